// MD5, SHA-1 and RC4 over a 16 KB buffer, each beside libcrypto's on the same
// input: the SSL record layer hashes and enciphers records of that size.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "net/crypto/Arc4.h"
#include "net/crypto/Md5.h"
#include "net/crypto/Sha1.h"

#include <benchmark/benchmark.h>
#include <openssl/md5.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include <cstdint>
#include <vector>

namespace {

// The one message length for all six benchmarks, so each pair differs only in whose code runs.
constexpr int kSize = 16 * 1024;

// Starts from the same seed on each call, so a benchmark and its libcrypto partner get identical
// bytes. The byte is cut from the top of the word because the low bits of such a generator repeat
// quickly: with an odd multiplier and an odd increment, the lowest bit simply alternates.
std::vector<uint8_t> Input() {
    std::vector<uint8_t> data(kSize);
    uint32_t x = 0x9E3779B9u;
    for (auto& b : data) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return data;
}

const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void BM_Md5(benchmark::State& state) {
    const auto data = Input();
    uint8_t out[16];
    for (auto _ : state) {
        // A fresh state for each pass makes it a whole digest, set-up and finish included, which
        // is what the one-shot MD5() below does too.
        Md5State md5;
        Md5Init(&md5);
        Md5Update(&md5, data.data(), kSize);
        Md5Final(&md5, out, 16);
        benchmark::DoNotOptimize(out);
    }
    // The product is formed in 64 bits, since 131,072 passes of 16,384 bytes already reach 2^31.
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_Md5Libcrypto(benchmark::State& state) {
    const auto data = Input();
    uint8_t out[16];
    for (auto _ : state) {
        MD5(data.data(), kSize, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_Sha1(benchmark::State& state) {
    const auto data = Input();
    uint8_t out[20];
    for (auto _ : state) {
        Sha1State sha;
        Sha1Init(&sha);
        Sha1Update(&sha, data.data(), kSize);
        Sha1Final(&sha, out, 20);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_Sha1Libcrypto(benchmark::State& state) {
    const auto data = Input();
    uint8_t out[20];
    for (auto _ : state) {
        SHA1(data.data(), kSize, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_Rc4(benchmark::State& state) {
    // Not const, unlike the hashes' input: the cipher works in place, so each pass enciphers the
    // output of the one before. RC4 does the same work whatever the bytes are.
    auto data = Input();
    Arc4State rc4;
    // The key is set up once, outside the loop, so the key schedule is not in the figure.
    Arc4Init(&rc4, kKey, 16, 1);
    for (auto _ : state) {
        Arc4Crypt(&rc4, data.data(), kSize);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_Rc4Libcrypto(benchmark::State& state) {
    auto data = Input();
    RC4_KEY rc4;
    RC4_set_key(&rc4, 16, kKey);
    for (auto _ : state) {
        // Input and output are the same buffer, to match the in-place call above.
        RC4(&rc4, kSize, data.data(), data.data());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

} // namespace

BENCHMARK(BM_Md5);
BENCHMARK(BM_Md5Libcrypto);
BENCHMARK(BM_Sha1);
BENCHMARK(BM_Sha1Libcrypto);
BENCHMARK(BM_Rc4);
BENCHMARK(BM_Rc4Libcrypto);
