#pragma once
// The client side of SSL 3.0 with RSA key exchange and RC4, over any byte
// stream. The stream connection drives it; it never blocks: each step does
// what the bytes at hand allow and returns.
#include "net/crypto/Arc4.h"
#include "net/crypto/Md5.h"
#include "net/crypto/Sha1.h"
#include "net/socket/Cert.h"

#include <cstdint>

// The byte stream below the SSL layer. send returns the bytes taken (0 when
// none can be taken now) or a negative value on failure; recv returns the
// bytes read, 0 when nothing has arrived yet, or a negative value when the
// stream has closed or failed.
struct SslIo {
    void* context;
    int (*send)(void* context, const void* data, int length);
    int (*recv)(void* context, void* buffer, int size);
};

// Fills length bytes from the system's random generator; false on failure.
bool SslRandom(uint8_t* bytes, int length);

constexpr int kSslSuiteRc4Sha = 0x0005;
constexpr int kSslSuiteRc4Md5 = 0x0004;
constexpr int kSslRecordMax = 16384; // header included
constexpr int kSslFragmentMax = kSslRecordMax - 5;
constexpr int kSslSendChunkMax = 16000;

// Handshake and session steps of a connection (the stream connection's
// states 20 to 26, 30 and the failures).
enum SslStep : int {
    kSslSendHello = 20,
    kSslReadServer = 21,
    kSslSendKeyExchange = 22,
    kSslSendChangeCipher = 23,
    kSslSendFinished = 24,
    kSslReadChangeCipher = 25,
    kSslReadFinished = 26,
    kSslEstablished = 30,
    kSslCertificateRejected = 4099,
    kSslFailed = 4100,
};

struct SslDirection {
    bool active; // switched to RC4 and the MAC
    Arc4State rc4;
    uint8_t macSecret[20];
    uint64_t sequence;
};

struct SslState {
    int step;
    bool closed;    // close_notify received
    bool alertSent; // the one fatal alert has gone out
    uint8_t clientRandom[32];
    uint8_t serverRandom[32];
    int suite;
    int macLength; // 20 (SHA-1) or 16 (MD5)
    uint8_t preMaster[48];
    uint8_t master[48];
    uint8_t keyBlock[80];
    SslDirection send;
    SslDirection recv;
    Md5State handshakeMd5;
    Sha1State handshakeSha1;
    // Handshake messages seen from the server, in order: 1 ServerHello,
    // 2 Certificate, 3 ServerKeyExchange.
    int serverProgress;
    bool keyVerified;
    CertInfo certificate; // issuer and subject names, key (signedPart unused)
    // Outgoing records waiting for the stream.
    uint8_t out[kSslRecordMax];
    int outUsed;
    int outSent;
    // The record being received: header and fragment.
    uint8_t in[kSslRecordMax];
    int inUsed;   // bytes of the record received so far
    int inLength; // fragment length once the header is in, -1 before
    // Application data of the current record still to be read.
    int appPos;
    int appEnd;
    // Handshake bytes carried over between records.
    uint8_t hs[kSslRecordMax];
    int hsUsed;
};

// Clears every secret and position, ready for a new connection.
void SslReset(SslState* ssl);

// Advances the handshake as far as the stream allows; returns the step
// reached (30 established, 4099/4100 failed). serverName is the name the
// certificate must carry; now is the calendar time for its validity.
int SslHandshake(SslState* ssl, const SslIo& io, const char* serverName, int64_t now);

// Once established: queues one application-data record of at most 16000
// bytes and starts sending it. Returns the bytes taken, 0 while an earlier
// record is still going out, -1 when not established or the stream failed.
int SslSend(SslState* ssl, const SslIo& io, const void* data, int length);

// Pushes out what is waiting. False when the stream failed.
bool SslFlush(SslState* ssl, const SslIo& io);

// Once established: reads application data into buffer. Returns the bytes
// read (0 when none has arrived), -1 after close_notify, a failure or in any
// other step. Reads the next record when the current one is used up.
int SslRecv(SslState* ssl, const SslIo& io, void* buffer, int size);
