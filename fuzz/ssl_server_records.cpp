// Bytes a client sends the local service's SSL 3.0 server: after a first
// byte n, the rest arrives in pieces of n + 1 bytes, as a network cuts a
// stream. The server answers with a key made for the run and a small
// certificate; what it sends back is taken and dropped.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "net/socket/sslserver/SslServer.h"

#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// A 512-bit key made once per process: the harness keeps no key of its
// own. Only a ClientKeyExchange of exactly the key's length reaches the
// steps whose outcome depends on it.
rsa_st* Key() {
    static rsa_st* key = [] {
        RSA* rsa = RSA_new();
        BIGNUM* exponent = BN_new();
        const bool made = rsa != nullptr && exponent != nullptr && BN_set_word(exponent, RSA_F4) == 1 &&
                          RSA_generate_key_ex(rsa, 512, exponent, nullptr) == 1;
        BN_free(exponent);
        if (!made) {
            RSA_free(rsa);
            return static_cast<RSA*>(nullptr);
        }
        return rsa;
    }();
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || Key() == nullptr) return 0;
    sslserver::ServerConfig config;
    config.key = Key();
    config.certificate = {0x30, 0x03, 0x02, 0x01, 0x07};
    sslserver::SslServer server(config);
    const size_t piece = size_t(data[0]) + 1;
    size_t answered = 0;
    for (size_t at = 1; at < size && !server.failed; at += piece) {
        server.Receive(data + at, std::min(piece, size - at));
        answered += server.TakeOutput().size();
    }
    return answered == size_t(-1) ? 1 : 0;
}
