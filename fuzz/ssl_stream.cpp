// Bytes from a server into the SSL client: the handshake runs over a stream
// that hands out the input in pieces of varying size, then closes.
#include "net/socket/SslClient.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct Stream {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    size_t piece = 1;
    static int Send(void*, const void*, int length) { return length; }
    static int Recv(void* c, void* buffer, int room) {
        auto* s = static_cast<Stream*>(c);
        if (s->at >= s->size) return -1;
        size_t n = s->size - s->at;
        size_t want = s->piece % 97 + 1; // vary the pieces: records split anywhere
        s->piece = s->piece * 7 + 3;
        if (n > want) n = want;
        if (n > size_t(room)) n = size_t(room);
        memcpy(buffer, s->data + s->at, n);
        s->at += n;
        return int(n);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 17) return 0;
    auto ssl = std::make_unique<SslState>();
    SslReset(ssl.get());
    Stream stream{data, size};
    SslIo io{&stream, Stream::Send, Stream::Recv};
    int step = ssl->step;
    for (int round = 0; round < 4096 && step < kSslEstablished; round++)
        step = SslHandshake(ssl.get(), io, "test.server", 1700000000);
    if (step == kSslEstablished) {
        uint8_t buffer[256];
        for (int round = 0; round < 4096; round++)
            if (SslRecv(ssl.get(), io, buffer, sizeof buffer) < 0) break;
    }
    if (step != kSslEstablished && step != kSslCertificateRejected && step != kSslFailed && stream.at < size)
        __builtin_trap(); // stopped with input left and no decision
    return 0;
}
