// Throughput of the two name hashes on name-sized inputs (8 to 64 bytes).
#include "core/Hash.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// A set of distinct names of one length, so the loop is not one cached input.
std::vector<std::string> Names(size_t length) {
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i) {
        std::string name(length, 'A');
        // The remainder keeps each character between A and Z, so no zero byte cuts the name short
        // for the hashes that take a C string; i = 1, j = 1 gives 20, the letter U.
        for (size_t j = 0; j < length; ++j)
            name[j] = char('A' + (i * 7 + int(j) * 13) % 26);
        names.push_back(name);
    }
    return names;
}

void BM_UCrc32(benchmark::State& state) {
    const auto names = Names(size_t(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index over the 64 names, 63 being followed by 0. It works because 64
        // is a power of two, and it has to follow the count in Names.
        benchmark::DoNotOptimize(UCrc32(names[i++ & 63].c_str()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_HashBytes32(benchmark::State& state) {
    const auto names = Names(size_t(state.range(0)));
    const uint32_t length = uint32_t(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        // The length is passed in, so unlike the C-string hashes this one is not left to find the
        // terminator.
        benchmark::DoNotOptimize(HashBytes32(static_cast<const void*>(names[i++ & 63].data()), length));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_StringHash(benchmark::State& state) {
    const auto names = Names(size_t(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(StringHash(names[i++ & 63].c_str()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_StringHashNoCase(benchmark::State& state) {
    const auto names = Names(size_t(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        // The names hold upper-case letters alone, so the timing says nothing about lower-case or
        // mixed input.
        benchmark::DoNotOptimize(StringHashNoCase(names[i++ & 63].c_str()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_UCrc32)->RangeMultiplier(2)->Range(8, 64);
BENCHMARK(BM_HashBytes32)->RangeMultiplier(2)->Range(8, 64);
BENCHMARK(BM_StringHash)->RangeMultiplier(2)->Range(8, 64);
BENCHMARK(BM_StringHashNoCase)->RangeMultiplier(2)->Range(8, 64);
