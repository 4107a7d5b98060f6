/*
 * Takes a byte stream through the client half of an SSL 3.0 handshake and then carries application
 * data over it, with ssl->step as the state machine's position. SslReset comes first, then
 * SslHandshake is called until the step is established or failed, and after that SslSend and
 * SslRecv move data. QueueRecord builds outgoing records in ssl->out for SslFlush to push.
 * ReadRecord gathers one incoming record in ssl->in, and handshake bytes move on to ssl->hs, where
 * messages are cut out. Handshake messages of both sides run into the same two hashes, so the
 * order of hashing decides whether the Finished messages match.
 */
#include "net/socket/SslClient.h"

#include "net/crypto/Rsa.h"
#include "net/crypto/SecureMem.h"

#include "platform/sys/Random.h"

#include <cstring>

namespace {

constexpr uint8_t kChangeCipherSpec = 20;
constexpr uint8_t kAlert = 21;
constexpr uint8_t kHandshake = 22;
constexpr uint8_t kApplicationData = 23;

constexpr uint8_t kAlertBadRecordMac = 20;
constexpr uint8_t kAlertHandshakeFailure = 40;
constexpr uint8_t kAlertBadCertificate = 42;

// The 11 extra bytes are a zero byte, the type byte, at least eight padding bytes and the zero
// that ends them, so a modulus under 59 bytes cannot hold the pre-master secret.
constexpr int kPreMasterBlockMin = 48 + 11; // a type-2 block around 48 bytes

// The wire order is most significant byte first. Higher bits are dropped silently, so a length
// must be bounded before it gets here.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void Put24(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 16);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v);
}
uint32_t Get16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t Get24(const uint8_t* p) {
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// hash(secret + pad2 + hash(secret + pad1 + sequence + type + length + data))
void ComputeMac(const SslDirection& dir, int macLength, uint8_t type, const uint8_t* data, int length,
                uint8_t* out) {
    // Eight bytes of sequence number, one of type and two of length. The sequence number is not
    // sent, so both ends must count records alike or the MACs stop matching.
    uint8_t head[11];
    for (int i = 0; i < 8; i++)
        head[i] = uint8_t(dir.sequence >> (56 - 8 * i));
    head[8] = type;
    Put16(head + 9, uint32_t(length));
    uint8_t pad1[48], pad2[48], inner[20];
    memset(pad1, 0x36, sizeof pad1);
    memset(pad2, 0x5C, sizeof pad2);
    // The pad length depends on the hash: SHA-1 takes 40 of the 48 pad bytes, MD5 takes all 48.
    if (macLength == 20) {
        Sha1State s;
        Sha1Init(&s);
        Sha1Update(&s, dir.macSecret, 20);
        Sha1Update(&s, pad1, 40);
        Sha1Update(&s, head, 11);
        Sha1Update(&s, data, length);
        Sha1Final(&s, inner, 20);
        Sha1Init(&s);
        Sha1Update(&s, dir.macSecret, 20);
        Sha1Update(&s, pad2, 40);
        Sha1Update(&s, inner, 20);
        Sha1Final(&s, out, 20);
        SecureWipe(&s, sizeof s);
    } else {
        Md5State s;
        Md5Init(&s);
        Md5Update(&s, dir.macSecret, 16);
        Md5Update(&s, pad1, 48);
        Md5Update(&s, head, 11);
        Md5Update(&s, data, length);
        Md5Final(&s, inner, 16);
        Md5Init(&s);
        Md5Update(&s, dir.macSecret, 16);
        Md5Update(&s, pad2, 48);
        Md5Update(&s, inner, 16);
        Md5Final(&s, out, 16);
        SecureWipe(&s, sizeof s);
    }
    SecureWipe(inner, sizeof inner);
}

// Appends one record (MAC and RC4 once the send direction is switched).
bool QueueRecord(SslState* ssl, uint8_t type, const void* data, int length) {
    int macLength = ssl->send.active ? ssl->macLength : 0;
    int total = 5 + length + macLength;
    // This test comes before the buffer, the cipher and the sequence number are touched, so a
    // refused record leaves the send direction in step. A full 16000-byte chunk with a SHA-1 MAC
    // needs 5 + 16000 + 20 = 16025 bytes and fits an empty buffer of 16384.
    if (length > kSslFragmentMax - macLength || ssl->outUsed + total > kSslRecordMax) return false;
    uint8_t* r = ssl->out + ssl->outUsed;
    r[0] = type;
    r[1] = 3;
    r[2] = 0;
    Put16(r + 3, uint32_t(length + macLength));
    if (length > 0) memcpy(r + 5, data, size_t(length));
    if (ssl->send.active) {
        // The MAC covers the plain content, so it must be computed before the RC4 pass, which then
        // covers content and MAC together. RC4 is one running stream: records must leave in the
        // order they were enciphered here.
        ComputeMac(ssl->send, macLength, type, r + 5, length, r + 5 + length);
        ssl->send.sequence++;
        Arc4Crypt(&ssl->send.rc4, r + 5, length + macLength);
    }
    ssl->outUsed += total;
    return true;
}

// Takes whole messages with their 4-byte header but without the record header, so the result does
// not depend on how messages were split into records.
void HashHandshake(SslState* ssl, const uint8_t* data, int length) {
    Md5Update(&ssl->handshakeMd5, data, length);
    Sha1Update(&ssl->handshakeSha1, data, length);
}

bool QueueHandshake(SslState* ssl, const uint8_t* message, int length) {
    HashHandshake(ssl, message, length);
    return QueueRecord(ssl, kHandshake, message, length);
}

// Ends the connection: one fatal alert at most, then nothing more is read
// or sent.
int Fail(SslState* ssl, const SslIo& io, int step, uint8_t alert) {
    // A closed stream gets no alert, and alertSent is set before the sending, so a second failure
    // stays silent. If the out buffer has no room, the alert is dropped and the step changes all
    // the same.
    if (!ssl->alertSent && !ssl->closed) {
        ssl->alertSent = true;
        const uint8_t body[2] = {2, alert};
        if (QueueRecord(ssl, kAlert, body, 2)) SslFlush(ssl, io);
    }
    ssl->step = step;
    ssl->appPos = ssl->appEnd = 0;
    return step;
}

// The sender's Finished hashes over the handshake so far (the running
// states are copied, not finished).
void FinishedHashes(const SslState* ssl, const char* sender, uint8_t* out36) {
    uint8_t pad1[48], pad2[48], inner[20];
    memset(pad1, 0x36, sizeof pad1);
    memset(pad2, 0x5C, sizeof pad2);
    Md5State m = ssl->handshakeMd5;
    // Just the four letters of the label are hashed, without the terminating zero. Label and
    // master secret follow the handshake bytes because those are already in the running state.
    Md5Update(&m, sender, 4);
    Md5Update(&m, ssl->master, 48);
    Md5Update(&m, pad1, 48);
    Md5Final(&m, inner, 16);
    Md5Init(&m);
    Md5Update(&m, ssl->master, 48);
    Md5Update(&m, pad2, 48);
    Md5Update(&m, inner, 16);
    // The 36 bytes are the MD5 result in 0 to 15 and the SHA-1 result in 16 to 35.
    Md5Final(&m, out36, 16);
    Sha1State s = ssl->handshakeSha1;
    Sha1Update(&s, sender, 4);
    Sha1Update(&s, ssl->master, 48);
    Sha1Update(&s, pad1, 40);
    Sha1Final(&s, inner, 20);
    Sha1Init(&s);
    Sha1Update(&s, ssl->master, 48);
    Sha1Update(&s, pad2, 40);
    Sha1Update(&s, inner, 20);
    Sha1Final(&s, out36 + 16, 20);
    SecureWipe(&m, sizeof m);
    SecureWipe(&s, sizeof s);
    SecureWipe(inner, sizeof inner);
}

// out = MD5(secret + SHA(salt + secret + a + b)) for salts A, BB, CCC ...
void DeriveBlock(const uint8_t* secret, const uint8_t* a, const uint8_t* b, uint8_t* out, int blocks) {
    // Each round yields 16 bytes: three rounds make the 48-byte master secret, five the 80-byte
    // key block. Round i = 2 is salted with "CCC". The salt buffer limits the count to eight
    // rounds.
    for (int i = 0; i < blocks; i++) {
        uint8_t salt[8], inner[20];
        memset(salt, 'A' + i, size_t(i + 1));
        Sha1State s;
        Sha1Init(&s);
        Sha1Update(&s, salt, i + 1);
        Sha1Update(&s, secret, 48);
        Sha1Update(&s, a, 32);
        Sha1Update(&s, b, 32);
        Sha1Final(&s, inner, 20);
        Md5State m;
        Md5Init(&m);
        Md5Update(&m, secret, 48);
        Md5Update(&m, inner, 20);
        Md5Final(&m, out + 16 * i, 16);
        SecureWipe(&s, sizeof s);
        SecureWipe(&m, sizeof m);
        SecureWipe(inner, sizeof inner);
    }
}

// Called right after the change-cipher record of its direction. The sequence restarts at 0, so the
// Finished message is record 0 under the new keys. With MD5 only 16 bytes of the secret are filled
// and the rest stay zero.
void SwitchDirection(SslDirection* dir, const uint8_t* macSecret, int macLength, const uint8_t* key) {
    memset(dir->macSecret, 0, sizeof dir->macSecret);
    memcpy(dir->macSecret, macSecret, size_t(macLength));
    Arc4Init(&dir->rc4, key, 16, 1);
    dir->sequence = 0;
    dir->active = true;
}

bool RandomForRsa(void*, uint8_t* bytes, int length) {
    return SslRandom(bytes, length);
}

// Reads what the current record still lacks. 1: a whole record is in `in`
// (deciphered and its MAC checked; inLength then counts the content only);
// 0: not yet; -1: the connection failed or the stream closed.
int ReadRecord(SslState* ssl, const SslIo& io) {
    // A record that was handed out but not yet released by NextRecord is returned as it is.
    // Deciphering it a second time would garble it and advance the RC4 stream.
    if (ssl->inLength >= 0 && ssl->inUsed == 5 + ssl->inLength) return 1;
    for (;;) {
        // First the 5 header bytes are wanted, then exactly the fragment, so bytes of the
        // following record stay in the stream. With a fragment of 100 bytes of which 40 have come,
        // inUsed is 45 and 60 are still wanted.
        int want = ssl->inLength < 0 ? 5 - ssl->inUsed : 5 + ssl->inLength - ssl->inUsed;
        // An empty fragment wants nothing. Asking the stream for 0 bytes could return 0 and be
        // mistaken for data that has not arrived.
        if (want > 0) {
            int got = io.recv(io.context, ssl->in + ssl->inUsed, want);
            if (got < 0) {
                // Set before Fail so that no alert is written to a stream that is gone.
                ssl->closed = true;
                Fail(ssl, io, kSslFailed, kAlertBadRecordMac);
                return -1;
            }
            // inUsed and inLength keep the position, so the next call resumes in the middle of the
            // header or fragment.
            if (got == 0) return 0;
            if (got > want) got = want;
            ssl->inUsed += got;
        }
        if (ssl->inLength < 0) {
            if (ssl->inUsed < 5) continue;
            const uint8_t* h = ssl->in;
            int length = int(Get16(h + 3));
            int macLength = ssl->recv.active ? ssl->macLength : 0;
            // The upper bound keeps header and fragment within ssl->in. The lower bound keeps the
            // content length below from going negative once a MAC is expected.
            if (h[0] < kChangeCipherSpec || h[0] > kApplicationData || h[1] != 3 || h[2] != 0 ||
                length > kSslFragmentMax || length < macLength) {
                Fail(ssl, io, kSslFailed, kAlertBadRecordMac);
                return -1;
            }
            ssl->inLength = length;
            continue;
        }
        if (ssl->inUsed < 5 + ssl->inLength) continue;
        if (ssl->recv.active) {
            uint8_t* body = ssl->in + 5;
            Arc4Crypt(&ssl->recv.rc4, body, ssl->inLength);
            // With SHA-1 a fragment of 120 bytes holds 100 of content. inLength becomes 100 and
            // inUsed 105, which keeps the two consistent for the whole-record test at the top.
            int content = ssl->inLength - ssl->macLength;
            uint8_t mac[20];
            ComputeMac(ssl->recv, ssl->macLength, ssl->in[0], body, content, mac);
            // The comparison takes the same time wherever the first difference lies.
            bool good = ConstantTimeEqual(mac, body + content, size_t(ssl->macLength));
            SecureWipe(mac, sizeof mac);
            if (!good) {
                Fail(ssl, io, kSslFailed, kAlertBadRecordMac);
                return -1;
            }
            ssl->recv.sequence++;
            ssl->inLength = content;
            ssl->inUsed = 5 + content;
        }
        return 1;
    }
}

// Resets the counters but leaves the bytes in ssl->in. SslRecv depends on this, since it goes on
// reading the content after releasing the record.
void NextRecord(SslState* ssl) {
    ssl->inUsed = 0;
    ssl->inLength = -1;
}

// Handles an alert record: close_notify marks the connection closed, any
// other alert fails it. Returns the step.
int HandleAlert(SslState* ssl, const SslIo& io) {
    if (ssl->inLength != 2) return Fail(ssl, io, kSslFailed, kAlertBadRecordMac);
    if (ssl->in[5] == 1 && ssl->in[6] == 0) {
        // After the handshake the step stays established and the closed flag alone makes SslRecv
        // report the end. During the handshake the same alert is a failure, because no session
        // exists yet.
        ssl->closed = true;
        NextRecord(ssl);
        if (ssl->step != kSslEstablished) ssl->step = kSslFailed;
        return ssl->step;
    }
    ssl->closed = true; // the peer ends the connection after its alert
    ssl->step = kSslFailed;
    return ssl->step;
}

// serverProgress enforces the message order: 0 before ServerHello, 1 after it, 2 after the
// certificate, 3 after the optional key exchange message. msg includes the 4-byte header. The
// caller ignores the return value and looks at ssl->step.
int HandleServerMessage(SslState* ssl, const SslIo& io, const uint8_t* msg, int length,
                        const char* serverName, int64_t now) {
    const uint8_t type = msg[0];
    const uint8_t* body = msg + 4;
    const int bodyLength = length - 4;
    switch (type) {
    case 2: { // ServerHello
        // 38 is the shortest body: 2 version bytes, 32 random bytes, 1 session length, 2 for the
        // suite and 1 for the compression.
        if (ssl->serverProgress != 0 || bodyLength < 38)
            return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
        if (body[0] != 3 || body[1] != 0) return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
        memcpy(ssl->serverRandom, body + 2, 32);
        int sessionLength = body[34];
        // The session identifier shifts what follows it. With 32 bytes of it the suite is at 67,
        // the compression at 69, and the body needs at least 70 bytes.
        if (sessionLength > 32 || 35 + sessionLength + 3 > bodyLength)
            return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
        int suite = int(Get16(body + 35 + sessionLength));
        int compression = body[37 + sessionLength];
        if ((suite != kSslSuiteRc4Sha && suite != kSslSuiteRc4Md5) || compression != 0)
            return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
        ssl->suite = suite;
        ssl->macLength = suite == kSslSuiteRc4Sha ? 20 : 16;
        ssl->serverProgress = 1;
        return ssl->step;
    }
    case 11: { // Certificate
        if (ssl->serverProgress != 1 || bodyLength < 6)
            return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
        uint32_t list = Get24(body);
        uint32_t first = Get24(body + 3);
        // A body of at least 6 bytes gives a list of at least 3, so list - 3 cannot wrap. A body
        // of 1006 bytes must announce a list of 1003 and a first certificate of at most 1000.
        // Later certificates in the list are not read.
        if (list != uint32_t(bodyLength - 3) || first > list - 3 || first == 0)
            return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
        CertInfo* info = &ssl->certificate;
        if (!SslParseCertificate(body + 6, int(first), info) ||
            SslCheckCertificate(*info, serverName, now) != 0) {
            // Leaves no partly parsed or refused key behind. The separate step value lets the
            // caller tell a refused certificate from other failures.
            memset(info, 0, sizeof *info);
            return Fail(ssl, io, kSslCertificateRejected, kAlertBadCertificate);
        }
        info->signedPart = nullptr; // points into the handshake buffer
        info->signedLength = 0;
        ssl->keyVerified = info->rsaKey;
        ssl->serverProgress = 2;
        return ssl->step;
    }
    case 12: // ServerKeyExchange: accepted, its content is not used
        if (ssl->serverProgress != 2 || bodyLength < 1 || body[0] != 1)
            return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
        ssl->serverProgress = 3;
        return ssl->step;
    case 14: // ServerHelloDone
        if ((ssl->serverProgress != 2 && ssl->serverProgress != 3) || bodyLength != 0)
            return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
        ssl->step = kSslSendKeyExchange;
        return ssl->step;
    default: // CertificateRequest and anything out of order
        return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
    }
}

// Takes complete handshake messages out of the carried-over bytes.
// handle returns false to stop taking messages.
template <typename Handle> int TakeMessages(SslState* ssl, const SslIo& io, Handle handle) {
    int at = 0;
    while (ssl->hsUsed - at >= 4) {
        uint32_t length = Get24(ssl->hs + at + 1);
        // Such a message could never fit in the buffer, so waiting for the rest of it would never
        // end.
        if (length > uint32_t(sizeof ssl->hs - 4)) return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
        if (uint32_t(ssl->hsUsed - at - 4) < length) break;
        int total = int(length) + 4;
        bool more = handle(ssl->hs + at, total);
        at += total;
        if (!more) break;
    }
    if (ssl->step >= kSslCertificateRejected) return ssl->step;
    memmove(ssl->hs, ssl->hs + at, size_t(ssl->hsUsed - at));
    ssl->hsUsed -= at;
    return ssl->step;
}

// Must run before NextRecord, while inLength still tells the size of the fragment. The limit
// covers bytes carried over plus the new ones.
bool AppendHandshake(SslState* ssl) {
    if (ssl->hsUsed + ssl->inLength > int(sizeof ssl->hs)) return false;
    memcpy(ssl->hs + ssl->hsUsed, ssl->in + 5, size_t(ssl->inLength));
    ssl->hsUsed += ssl->inLength;
    return true;
}

int SendHello(SslState* ssl, const SslIo& io) {
    if (!SslRandom(ssl->clientRandom, 32)) return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
    // The body of 43 bytes is 2 version, 32 random, 1 session length, 2 suite length, 4 for two
    // suites, 1 compression count and 1 compression method.
    uint8_t hello[4 + 43];
    hello[0] = 1;
    Put24(hello + 1, 43);
    uint8_t* b = hello + 4;
    b[0] = 3;
    b[1] = 0;
    memcpy(b + 2, ssl->clientRandom, 32);
    b[34] = 0;        // no session identifier
    Put16(b + 35, 4); // two suites, in order of preference
    Put16(b + 37, kSslSuiteRc4Sha);
    Put16(b + 39, kSslSuiteRc4Md5);
    b[41] = 1; // one compression method: none
    b[42] = 0;
    if (!QueueHandshake(ssl, hello, int(sizeof hello)))
        return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
    ssl->step = kSslReadServer;
    return ssl->step;
}

int SendKeyExchange(SslState* ssl, const SslIo& io) {
    const CertInfo& cert = ssl->certificate;
    if (!ssl->keyVerified || cert.modulusLength < kPreMasterBlockMin || cert.exponentLength > 4)
        return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
    // The pre-master secret is the two version bytes followed by 46 random ones.
    ssl->preMaster[0] = 3;
    ssl->preMaster[1] = 0;
    if (!SslRandom(ssl->preMaster + 2, 46)) return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
    RsaOperation op;
    bool ok = RsaSetKey(&op, cert.modulus, cert.modulusLength, cert.exponent, cert.exponentLength) &&
              RsaSetBlockType2(&op, ssl->preMaster, 48, RandomForRsa, nullptr) && RsaCompute(&op);
    if (!ok) {
        // The operation was given the pre-master secret, so it is wiped on this path as well as
        // after success.
        SecureWipe(&op, sizeof op);
        return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
    }
    uint8_t message[4 + 128];
    message[0] = 16;
    Put24(message + 1, uint32_t(op.modulusLength));
    memcpy(message + 4, op.block, size_t(op.modulusLength)); // no length prefix before the block
    int messageLength = 4 + op.modulusLength;
    SecureWipe(&op, sizeof op);
    if (!QueueHandshake(ssl, message, messageLength))
        return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);

    // The random values go in client first for the master secret and server first for the key
    // block. Swapping them gives keys that do not match the server's. The pre-master secret has no
    // further use after this and is wiped.
    DeriveBlock(ssl->preMaster, ssl->clientRandom, ssl->serverRandom, ssl->master, 3);
    SecureWipe(ssl->preMaster, sizeof ssl->preMaster);
    DeriveBlock(ssl->master, ssl->serverRandom, ssl->clientRandom, ssl->keyBlock, 5);
    ssl->step = kSslSendChangeCipher;
    return ssl->step;
}

} // namespace

// The sign test comes first because a negative length would turn into a huge size_t.
bool SslRandom(uint8_t* bytes, int length) {
    return length >= 0 && platform::sys::OsRandomBytes(bytes, size_t(length));
}

void SslReset(SslState* ssl) {
    // The wipe also supplies the zero start values of the buffer positions, flags and
    // serverProgress. Only what must not start at zero is set below, with inLength at -1 meaning
    // that no header has been read.
    SecureWipe(ssl, sizeof *ssl);
    ssl->step = kSslSendHello;
    ssl->inLength = -1;
    Md5Init(&ssl->handshakeMd5);
    Sha1Init(&ssl->handshakeSha1);
}

bool SslFlush(SslState* ssl, const SslIo& io) {
    while (ssl->outSent < ssl->outUsed) {
        int sent = io.send(io.context, ssl->out + ssl->outSent, ssl->outUsed - ssl->outSent);
        if (sent < 0) return false;
        // True here means that the stream is busy, not that everything has gone. outSent keeps the
        // position, and a caller that needs an empty buffer must check outUsed.
        if (sent == 0) return true;
        ssl->outSent += sent;
    }
    // Space in ssl->out comes back only here, once the last waiting byte has been taken.
    ssl->outSent = ssl->outUsed = 0;
    return true;
}

int SslHandshake(SslState* ssl, const SslIo& io, const char* serverName, int64_t now) {
    for (;;) {
        // The failure steps are numbered above kSslEstablished, so this one test ends the loop for
        // success and failure alike.
        if (ssl->step >= kSslEstablished) return ssl->step;
        switch (ssl->step) {
        case kSslSendHello:
            SendHello(ssl, io);
            break;
        case kSslReadServer:
        case kSslReadFinished: {
            int r = ReadRecord(ssl, io);
            // With 0 the step is unchanged and the caller tries again later. With -1 Fail has
            // already set the failed step, so returning the step serves both cases.
            if (r <= 0) return ssl->step;
            if (ssl->in[0] == kAlert) {
                HandleAlert(ssl, io);
                break;
            }
            if (ssl->in[0] != kHandshake) return Fail(ssl, io, kSslFailed, kAlertBadRecordMac);
            if (!AppendHandshake(ssl)) return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
            NextRecord(ssl);
            if (ssl->step == kSslReadServer) {
                TakeMessages(ssl, io, [&](const uint8_t* msg, int length) {
                    // The message is hashed before it is handled, so that everything up to
                    // ServerHelloDone is in the hashes when the client's next message is added.
                    HashHandshake(ssl, msg, length);
                    HandleServerMessage(ssl, io, msg, length, serverName, now);
                    return ssl->step == kSslReadServer;
                });
                // Nothing may follow ServerHelloDone before our Finished.
                if (ssl->step == kSslSendKeyExchange && ssl->hsUsed != 0)
                    Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
            } else {
                TakeMessages(ssl, io, [&](const uint8_t* msg, int length) {
                    uint8_t expected[36];
                    // Computed before this message is hashed, since a Finished message covers what
                    // came before it but not itself.
                    FinishedHashes(ssl, "SRVR", expected);
                    // The length test guards the comparison: 40 is the 4-byte header plus 36 bytes
                    // of hashes, and a shorter message is not read beyond its end.
                    bool good = msg[0] == 20 && length == 40 && ConstantTimeEqual(expected, msg + 4, 36);
                    SecureWipe(expected, sizeof expected);
                    if (!good) {
                        Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
                        return false;
                    }
                    HashHandshake(ssl, msg, length);
                    ssl->step = kSslEstablished;
                    return false;
                });
                // A handshake message after the server's Finished is refused.
                if (ssl->step == kSslEstablished && ssl->hsUsed != 0)
                    Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
            }
            break;
        }
        case kSslSendKeyExchange:
            SendKeyExchange(ssl, io);
            break;
        case kSslSendChangeCipher: {
            const uint8_t one = 1;
            if (!QueueRecord(ssl, kChangeCipherSpec, &one, 1))
                return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
            const uint8_t* kb = ssl->keyBlock;
            // The change-cipher record itself goes out under the old state, so the switch must
            // follow it. The key block holds client MAC secret, server MAC secret, client key and
            // server key. With SHA-1 they start at 0, 20, 40 and 56, with MD5 at 0, 16, 32 and 48.
            SwitchDirection(&ssl->send, kb, ssl->macLength, kb + 2 * ssl->macLength);
            ssl->step = kSslSendFinished;
            break;
        }
        case kSslSendFinished: {
            uint8_t message[4 + 36];
            message[0] = 20;
            Put24(message + 1, 36);
            // Must precede QueueHandshake, which adds this message to the hashes. The server's
            // Finished is then expected to cover it.
            FinishedHashes(ssl, "CLNT", message + 4);
            bool queued = QueueHandshake(ssl, message, int(sizeof message));
            SecureWipe(message, sizeof message);
            if (!queued) return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
            ssl->step = kSslReadChangeCipher;
            break;
        }
        case kSslReadChangeCipher: {
            // When the handshake resumes here, the client's Finished may still be partly unsent,
            // and the server has no reason to answer before it arrives.
            if (!SslFlush(ssl, io)) return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
            int r = ReadRecord(ssl, io);
            if (r <= 0) return ssl->step;
            if (ssl->in[0] == kAlert) {
                HandleAlert(ssl, io);
                break;
            }
            // Leftover handshake bytes are refused because a message must not begin before the
            // switch of keys and end after it.
            if (ssl->in[0] != kChangeCipherSpec || ssl->inLength != 1 || ssl->in[5] != 1 || ssl->hsUsed != 0)
                return Fail(ssl, io, kSslFailed, kAlertBadRecordMac);
            NextRecord(ssl);
            const uint8_t* kb = ssl->keyBlock;
            SwitchDirection(&ssl->recv, kb + ssl->macLength, ssl->macLength, kb + 2 * ssl->macLength + 16);
            ssl->step = kSslReadFinished;
            break;
        }
        default:
            return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
        }
        // An established step passes this test so that waiting output is flushed once more before
        // the top of the loop returns.
        if (ssl->step >= kSslCertificateRejected) return ssl->step;
        if (!SslFlush(ssl, io)) return Fail(ssl, io, kSslFailed, kAlertHandshakeFailure);
    }
}

// One record is in transit at a time. For 40000 bytes, successive calls take 16000, 16000 and 8000
// as the stream allows. The returned bytes have been copied into ssl->out and may still be waiting
// there, so a later call or SslFlush has to push them out.
int SslSend(SslState* ssl, const SslIo& io, const void* data, int length) {
    if (ssl->step != kSslEstablished || ssl->closed || length < 0) return -1;
    if (!SslFlush(ssl, io)) return -1;
    if (ssl->outUsed != 0 || length == 0) return 0;
    int chunk = length < kSslSendChunkMax ? length : kSslSendChunkMax;
    if (!QueueRecord(ssl, kApplicationData, data, chunk)) return 0;
    if (!SslFlush(ssl, io)) return -1;
    return chunk;
}

int SslRecv(SslState* ssl, const SslIo& io, void* buffer, int size) {
    if (ssl->step != kSslEstablished) return -1;
    // Empty records are passed over by looping. The closed flag is tested only when no content is
    // left, so data received before close_notify is still delivered.
    while (ssl->appPos >= ssl->appEnd) {
        if (ssl->closed) return -1;
        int r = ReadRecord(ssl, io);
        if (r < 0) return -1;
        if (r == 0) return 0;
        uint8_t type = ssl->in[0];
        if (type == kAlert) {
            if (HandleAlert(ssl, io) != kSslEstablished) return -1;
            // This was close_notify: the closed flag is now set, and the test at the top of the
            // loop returns -1.
            continue;
        }
        if (type != kApplicationData) {
            Fail(ssl, io, kSslFailed, kAlertBadRecordMac);
            return -1;
        }
        ssl->appPos = 5;
        ssl->appEnd = 5 + ssl->inLength;
        // The content stays readable in ssl->in because ReadRecord is not called again until
        // appPos reaches appEnd.
        NextRecord(ssl);
    }
    // A record of 100 bytes read with a 40-byte buffer comes out as 40, 40 and 20.
    int n = ssl->appEnd - ssl->appPos;
    if (n > size) n = size;
    if (n > 0) memcpy(buffer, ssl->in + ssl->appPos, size_t(n));
    ssl->appPos += n;
    return n;
}
