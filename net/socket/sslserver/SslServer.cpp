/*
 * Speaks the server side of an SSL 3.0 connection purely on byte vectors. Receive cuts the input
 * into records, decrypts and checks them; HandleRecord sorts them by content type, and
 * HandleHandshake answers through SendRecord, which collects its output until TakeOutput fetches
 * it. The handshake has a fixed order, since the randoms, the master secret and the handshake
 * transcript left by one step feed the next. Each direction has its own cipher and MAC state and
 * turns encryption on by itself. The functions after the class prepare keys and build certificates
 * as DER.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "net/socket/sslserver/SslServer.h"

#include <openssl/bn.h>
#include <openssl/md5.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rc4.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace sslserver {

// Cipher stream and sequence number run on from record to record, so each record must pass through
// exactly once and in order. Keys are filled in while active is still false.
struct SslServer::Direction {
    bool active = false;
    RC4_KEY rc4;
    Bytes macSecret;
    uint64_t sequence = 0;
};

namespace {

// The two vectors must differ: a vector cannot insert a range of itself.
void Append(Bytes& to, const Bytes& from) {
    to.insert(to.end(), from.begin(), from.end());
}
void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void Put24(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 16));
    Put16(b, v);
}
// The length counts the body alone, so an empty ServerHelloDone is 0E 00 00 00.
Bytes HandshakeMessage(uint8_t type, const Bytes& body) {
    Bytes m{type};
    Put24(m, uint32_t(body.size()));
    Append(m, body);
    return m;
}
// Hashes the parts as if they were joined, in the order given.
Bytes Md5Of(const std::vector<const Bytes*>& parts) {
    MD5_CTX c;
    MD5_Init(&c);
    for (auto* p : parts)
        MD5_Update(&c, p->data(), p->size());
    Bytes out(16);
    MD5_Final(out.data(), &c);
    return out;
}
Bytes Sha1Of(const std::vector<const Bytes*>& parts) {
    SHA_CTX c;
    SHA1_Init(&c);
    for (auto* p : parts)
        SHA1_Update(&c, p->data(), p->size());
    Bytes out(20);
    SHA1_Final(out.data(), &c);
    return out;
}
// MD5(secret + SHA(salt + secret + a + b)) for salts A, BB, CCC ...
Bytes Derive(const Bytes& secret, const Bytes& a, const Bytes& b, int blocks) {
    // Each block adds 16 bytes: 3 make the 48-byte master secret, 5 make 80 bytes of key material,
    // of which SHA-1 suites use 2 * 20 + 2 * 16 = 72 and MD5 suites 64.
    Bytes out;
    for (int i = 0; i < blocks; i++) {
        Bytes salt(size_t(i + 1), uint8_t('A' + i));
        Bytes inner = Sha1Of({&salt, &secret, &a, &b});
        Append(out, Md5Of({&secret, &inner}));
    }
    return out;
}

} // namespace

SslServer::SslServer(ServerConfig config)
    : config_(std::move(config)), send_(new Direction), recv_(new Direction) {
    suite = config_.suite;
    // 20 bytes for SHA-1, 16 for MD5; a ClientHello that leads to the other suite sets it again.
    macLength_ = suite == 0x0005 ? 20 : 16;
}

// The RSA key in config_ is not freed here and stays the caller's.
SslServer::~SslServer() {
    delete send_;
    delete recv_;
}

Bytes SslServer::TakeOutput() {
    Bytes out;
    // The swap empties output_, so no byte is handed out twice.
    out.swap(output_);
    return out;
}

// The SSL 3.0 MAC, a nested hash older than HMAC. It reads the sequence number without advancing
// it; the callers do that once per record.
Bytes SslServer::Mac(Direction& dir, uint8_t type, const Bytes& data) {
    Bytes head;
    for (int i = 0; i < 8; i++)
        head.push_back(uint8_t(dir.sequence >> (56 - 8 * i)));
    head.push_back(type);
    Put16(head, uint32_t(data.size()));
    // SSL 3.0 fixes these pad lengths: 48 bytes for MD5 and 40 for SHA-1.
    int padLength = macLength_ == 20 ? 40 : 48;
    Bytes pad1(size_t(padLength), 0x36), pad2(size_t(padLength), 0x5C);
    if (macLength_ == 20) {
        Bytes inner = Sha1Of({&dir.macSecret, &pad1, &head, &data});
        return Sha1Of({&dir.macSecret, &pad2, &inner});
    }
    Bytes inner = Md5Of({&dir.macSecret, &pad1, &head, &data});
    return Md5Of({&dir.macSecret, &pad2, &inner});
}

void SslServer::SendRecord(uint8_t type, const Bytes& body, bool faulty) {
    if (streamClosed_) return;
    Bytes content = body;
    uint8_t version[2] = {3, 0};
    Bytes mac;
    if (send_->active) {
        // The MAC covers the plain content, so it is made before encryption and is then encrypted
        // with it.
        mac = Mac(*send_, type, content);
        send_->sequence++;
        // One flipped bit after the calculation leaves the data itself intact, so only the MAC
        // check can fail.
        if (faulty && config_.fault == Fault::BadMac) mac[0] ^= 1;
        Append(content, mac);
        RC4(&send_->rc4, content.size(), content.data(), content.data());
    }
    if (faulty && config_.fault == Fault::BadVersion) version[1] = 1;
    // Changed after the MAC was made over the real type; only the header differs.
    if (faulty && config_.fault == Fault::BadType) type = 24;
    Bytes record{type, version[0], version[1]};
    uint32_t length = uint32_t(content.size());
    if (faulty && config_.fault == Fault::LongRecord) {
        length = 16380;
        // The announced bytes really follow, filled up with 0xAA, so the peer gets a whole record.
        content.resize(16380, 0xAA);
    }
    Put16(record, length);
    // The header already holds the full length: 5 data bytes and a 20-byte MAC announce 25, but 12
    // follow. Later sends then do nothing.
    if (faulty && config_.fault == Fault::Truncated) {
        content.resize(content.size() / 2);
        streamClosed_ = true;
    }
    Append(record, content);
    Append(output_, record);
}

void SslServer::SendHandshake(const Bytes& message) {
    // The transcript takes the message without its record header and before encryption, as the
    // Finished hashes need it.
    Append(handshake_, message);
    SendRecord(22, message);
}

// Gives 36 bytes, MD5 then SHA-1, over the transcript as it stands at the call. Exactly four
// characters of sender are read.
Bytes SslServer::Finished(const char* sender) {
    Bytes s(sender, sender + 4);
    Bytes pad1(48, 0x36), pad2(48, 0x5C), pad1s(40, 0x36), pad2s(40, 0x5C);
    Bytes innerMd5 = Md5Of({&handshake_, &s, &master_, &pad1});
    Bytes out = Md5Of({&master_, &pad2, &innerMd5});
    Bytes innerSha = Sha1Of({&handshake_, &s, &master_, &pad1s});
    Append(out, Sha1Of({&master_, &pad2s, &innerSha}));
    return out;
}

void SslServer::SendApplication(const Bytes& data) {
    // Only the first call can be faulty. Faults of the handshake also set this flag, but
    // SendRecord does not act on them.
    bool faulty = config_.fault != Fault::None && !faultDone_;
    faultDone_ = true;
    SendRecord(23, data, faulty);
}

void SslServer::SendCloseNotify() {
    // Level 1 is a warning, description 0 is close_notify.
    SendRecord(21, Bytes{1, 0});
}

void SslServer::Refuse(uint8_t description) {
    SendRecord(21, Bytes{2, description});
    // Stops Receive, even with whole records still waiting in its input.
    failed = true;
}

// Takes one whole message with its 4-byte header, as HandleRecord cuts it. Types other than
// ClientHello (1), ClientKeyExchange (16) and Finished (20) are ignored and stay out of the
// transcript.
void SslServer::HandleHandshake(const Bytes& message) {
    const uint8_t type = message[0];
    Bytes body(message.begin() + 4, message.end());
    if (type == 1) {
        // HandleRecord may still pass on messages from the same record after a refusal.
        if (failed) return;
        Append(handshake_, message);
        clientHellos++;
        // version (2), random (32), session id, suites, compression methods
        const size_t idLength = body.size() > 34 ? body[34] : 0;
        // Where the suite list's length stands: 35 for an empty session id, 67 for one of 32
        // bytes.
        const size_t at = 35 + idLength;
        if (body.size() < 35 || idLength > 32 || at + 2 > body.size()) return Refuse(kAlertIllegalParameter);
        clientRandom.assign(body.begin() + 2, body.begin() + 34);
        const size_t suites = size_t(body[at]) << 8 | body[at + 1];
        // The first size test guards the read of the compression count in the second. With no
        // session id and one suite, the count is at 39 and one method needs a body of 41 bytes.
        if (suites % 2 != 0 || at + 2 + suites + 1 > body.size() ||
            at + 3 + suites + body[at + 2 + suites] > body.size())
            return Refuse(kAlertIllegalParameter);
        offeredSuites.assign(body.begin() + long(at) + 2, body.begin() + long(at + 2 + suites));
        // The configured suite when the client offers it, else the other
        // one this server speaks; a hello with neither gets the alert.
        int chosen = 0;
        // The server's preference decides, not the client's order: set to 0x0005, it picks that
        // even when 0x0004 is offered first.
        for (const int wanted : {config_.suite, config_.suite == 0x0005 ? 0x0004 : 0x0005})
            for (size_t i = 0; chosen == 0 && i + 1 < offeredSuites.size(); i += 2)
                if ((offeredSuites[i] << 8 | offeredSuites[i + 1]) == wanted) chosen = wanted;
        if (chosen == 0) return Refuse(kAlertHandshakeFailure);
        suite = chosen;
        macLength_ = suite == 0x0005 ? 20 : 16;

        serverRandom_.resize(32);
        RAND_bytes(serverRandom_.data(), 32);
        // Only the hello's body claims 3.1; its record header still says 3.0.
        Bytes hello{3, uint8_t(config_.fault == Fault::HelloVersion31 ? 1 : 0)};
        Append(hello, serverRandom_);
        hello.push_back(0);
        Put16(hello, uint32_t(suite));
        hello.push_back(0);
        SendHandshake(HandshakeMessage(2, hello));
        if (config_.fault != Fault::NoCertificate) {
            Bytes list = config_.certificateMessage;
            if (list.empty()) {
                // The list's length comes first, then the certificate's own: 700 bytes of DER give
                // 703, then 700.
                Put24(list, uint32_t(config_.certificate.size() + 3));
                Put24(list, uint32_t(config_.certificate.size()));
                Append(list, config_.certificate);
            }
            SendHandshake(HandshakeMessage(11, list));
        }
        if (config_.keyExchange) SendHandshake(HandshakeMessage(12, Bytes{1, 0, 0, 0}));
        if (config_.fault == Fault::CertificateRequest)
            SendHandshake(HandshakeMessage(13, Bytes{1, 1, 0, 0}));
        SendHandshake(HandshakeMessage(14, Bytes{}));
    } else if (type == 16) {
        Append(handshake_, message);
        preMasterBlock.assign(size_t(RSA_size(config_.key)), 0);
        // SSL 3.0 sends the encrypted block with no length before it. Without padding removal the
        // whole block stays visible in preMasterBlock.
        if (RSA_private_decrypt(int(body.size()), body.data(), preMasterBlock.data(), config_.key,
                                RSA_NO_PADDING) < 0)
            return;
        // The secret is the block's last 48 bytes, so the key must be at least that long.
        preMaster.assign(preMasterBlock.end() - 48, preMasterBlock.end());
        master_ = Derive(preMaster, clientRandom, serverRandom_, 3);
        // The randoms change places here: client first for the master secret, server first for the
        // keys. Any other order gives keys the client does not share.
        Bytes keys = Derive(master_, serverRandom_, clientRandom, 5);
        size_t m = size_t(macLength_);
        // Order in the key block: client MAC secret, server MAC secret, client key, server key.
        // With SHA-1 they start at 0, 20, 40 and 56, with MD5 at 0, 16, 32 and 48.
        recv_->macSecret.assign(keys.begin(), keys.begin() + long(m));
        send_->macSecret.assign(keys.begin() + long(m), keys.begin() + long(2 * m));
        RC4_set_key(&recv_->rc4, 16, keys.data() + 2 * m);
        RC4_set_key(&send_->rc4, 16, keys.data() + 2 * m + 16);
    } else if (type == 20) {
        // Compared before the message joins the transcript, because the client hashed only what
        // came before it. The server's own Finished then covers it.
        clientFinishedGood = body == Finished("CLNT");
        Append(handshake_, message);
        SendRecord(20, Bytes{1});
        // ChangeCipherSpec above still goes out in the clear; the server's Finished is the first
        // encrypted record, with sequence number 0.
        send_->active = true;
        SendHandshake(HandshakeMessage(20, Finished("SRVR")));
        established = true;
        // Bypasses SendHandshake, since a HelloRequest does not belong in the Finished hashes.
        if (config_.fault == Fault::HandshakeAfterFinished) SendRecord(22, HandshakeMessage(0, Bytes{}));
    }
}

void SslServer::HandleRecord(uint8_t type, Bytes body) {
    // The first alert is not counted itself, as the list is still empty when it arrives.
    if (!alerts.empty()) recordsAfterFailure++;
    if (type == 20) {
        // Takes effect from the next record on; this one was read in the clear.
        recv_->active = true;
        return;
    }
    if (type == 21 && body.size() == 2) {
        alerts.emplace_back(body[0], body[1]);
        return;
    }
    if (type == 23) {
        Append(received, body);
        return;
    }
    if (type == 22) {
        // A message may span several records and a record may hold several messages, so the bytes
        // are joined first.
        Append(hsPending_, body);
        while (hsPending_.size() >= 4) {
            size_t length = size_t(hsPending_[1]) << 16 | size_t(hsPending_[2]) << 8 | hsPending_[3];
            // Every handshake message of this server's exchange is small.
            if (length > 65536) {
                badRecord = true;
                hsPending_.clear();
                break;
            }
            if (hsPending_.size() < length + 4) break;
            Bytes message(hsPending_.begin(), hsPending_.begin() + long(length + 4));
            hsPending_.erase(hsPending_.begin(), hsPending_.begin() + long(length + 4));
            HandleHandshake(message);
        }
    }
}

// Takes pieces of any size: an incomplete record stays in input_ until a later call completes it.
void SslServer::Receive(const uint8_t* data, size_t length) {
    if (failed) return;
    input_.insert(input_.end(), data, data + length);
    while (input_.size() >= 5 && !failed) {
        // The 5-byte header is type, two version bytes and a big-endian length.
        size_t bodyLength = size_t(input_[3]) << 8 | input_[4];
        // No SSL 3.0 record is longer than 2^14 bytes and its expansion: a
        // longer one is refused before it is waited for.
        if (bodyLength > 16384 + 2048) {
            badRecord = true;
            input_.clear();
            break;
        }
        if (input_.size() < 5 + bodyLength) break;
        uint8_t type = input_[0];
        if (input_[1] != 3 || input_[2] != 0) badRecord = true;
        Bytes body(input_.begin() + 5, input_.begin() + long(5 + bodyLength));
        input_.erase(input_.begin(), input_.begin() + long(5 + bodyLength));
        if (recv_->active) {
            RC4(&recv_->rc4, body.size(), body.data(), body.data());
            if (body.size() < size_t(macLength_)) {
                badRecord = true;
                continue;
            }
            Bytes mac(body.end() - macLength_, body.end());
            // The MAC is split off first because the length hashed by Mac counts the data alone.
            body.resize(body.size() - size_t(macLength_));
            if (Mac(*recv_, type, body) != mac) badRecord = true;
            recv_->sequence++;
        }
        HandleRecord(type, std::move(body));
    }
}

// The arguments go through the shell as they are, so the caller must quote what needs it.
bool RunOpenssl(const std::string& arguments) {
    std::string command = "openssl " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ssltestXXXXXX").string();
    // Replaces the X's in place, hence the local string. The folder stays until the caller removes
    // it; failure gives an empty string.
    const char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

Bytes ReadFile(const std::string& path) {
    // A file that cannot be opened gives the same empty result as an empty one.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

rsa_st* LoadPrivateKey(const std::string& pemPath) {
    FILE* f = fopen(pemPath.c_str(), "r");
    if (f == nullptr) return nullptr;
    EVP_PKEY* pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    fclose(f);
    if (pkey == nullptr) return nullptr;
    // Takes a reference of its own, so the key outlives pkey and the caller must free it. A key
    // that is not RSA gives null.
    RSA* rsa = EVP_PKEY_get1_RSA(pkey);
    EVP_PKEY_free(pkey);
    return rsa;
}

// Big-endian without leading zeros: 65537 becomes 01 00 01.
static Bytes BnBytes(const BIGNUM* n) {
    Bytes out(size_t(BN_num_bytes(n)));
    BN_bn2bin(n, out.data());
    return out;
}

Bytes Modulus(const rsa_st* key) {
    return BnBytes(RSA_get0_n(key));
}

Bytes PublicExponent(const rsa_st* key) {
    return BnBytes(RSA_get0_e(key));
}

namespace der {

// Uses the shortest length form: 5 is 05, 200 is 81 C8, 300 is 82 01 2C. The content must stay
// below 65536 bytes.
Bytes Tlv(uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    size_t n = content.size();
    if (n < 0x80) {
        out.push_back(uint8_t(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(uint8_t(n));
    } else {
        out.push_back(0x82);
        Put16(out, uint32_t(n));
    }
    Append(out, content);
    return out;
}

Bytes Seq(const std::vector<Bytes>& items) {
    Bytes content;
    for (auto& item : items)
        Append(content, item);
    return Tlv(0x30, content);
}

Bytes Integer(const Bytes& magnitude) {
    Bytes content;
    // DER integers are signed, so 80 is written as 00 80 to stay positive; an empty magnitude
    // becomes zero.
    if (magnitude.empty() || (magnitude[0] & 0x80)) content.push_back(0);
    Append(content, magnitude);
    return Tlv(0x02, content);
}

Bytes Oid(const Bytes& encoded) {
    return Tlv(0x06, encoded);
}

Bytes Name(const std::vector<Attribute>& attributes) {
    Bytes content;
    for (auto& a : attributes) {
        Bytes value(a.value.begin(), a.value.end());
        // Each attribute is a set of its own, holding the identifier 2.5.4.type (55 04 03 for a
        // common name) and a PrintableString.
        Append(content, Tlv(0x31, Seq({Oid({0x55, 0x04, uint8_t(a.type)}), Tlv(0x13, value)})));
    }
    return Tlv(0x30, content);
}

Bytes UtcTime(const std::string& text) {
    return Tlv(0x17, Bytes(text.begin(), text.end()));
}

Bytes AlgorithmSha1Rsa() {
    return Seq({Oid({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05}), Tlv(0x05, {})});
}

Bytes AlgorithmMd5Rsa() {
    return Seq({Oid({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x04}), Tlv(0x05, {})});
}

Bytes RsaPublicKeyInfo(const Bytes& modulus, const Bytes& exponent) {
    Bytes key = Seq({Integer(modulus), Integer(exponent)});
    // A BIT STRING starts with its number of unused bits, 0 for whole bytes.
    Bytes bits{0};
    Append(bits, key);
    return Seq(
        {Seq({Oid({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01}), Tlv(0x05, {})}), Tlv(0x03, bits)});
}

// Only the serial is a bare magnitude; the other arguments are already encoded. The tagged 2 at
// the start means version 3.
Bytes Tbs(const Bytes& serial, const Bytes& algorithm, const Bytes& issuer, const Bytes& notBefore,
          const Bytes& notAfter, const Bytes& subject, const Bytes& publicKeyInfo) {
    return Seq({Tlv(0xA0, Integer({2})), Integer(serial), algorithm, issuer, Seq({notBefore, notAfter}),
                subject, publicKeyInfo});
}

// The tbs bytes go in unchanged, since the signature covers exactly these.
Bytes Certificate(const Bytes& tbs, const Bytes& algorithm, const Bytes& signature) {
    Bytes bits{0};
    Append(bits, signature);
    return Seq({tbs, algorithm, Tlv(0x03, bits)});
}

Bytes Sign(const Bytes& tbs, rsa_st* key, bool md5) {
    Bytes hash = md5 ? Md5Of({&tbs}) : Sha1Of({&tbs});
    Bytes sig(size_t(RSA_size(key)));
    unsigned int length = 0;
    // RSA_sign adds the algorithm identifier and padding itself, so it gets the bare hash. Failure
    // returns an empty signature.
    if (RSA_sign(md5 ? NID_md5 : NID_sha1, hash.data(), unsigned(hash.size()), sig.data(), &length, key) != 1)
        return {};
    sig.resize(length);
    return sig;
}

} // namespace der

} // namespace sslserver
