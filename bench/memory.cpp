// Small-block allocator against the C heap and mimalloc where it is
// installed, and the numbered pools under a mixed allocate/free load.
#include "core/FastMem.h"
#include "core/MemoryPool.h"

#include <benchmark/benchmark.h>
#if defined(TM_BENCH_MIMALLOC)
#include <dlfcn.h>
#endif

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

#if defined(TM_BENCH_MIMALLOC)
// mimalloc is opened on its own, not linked: its library takes over malloc,
// calloc and free for every program that links it, and the C heap figures
// would then be its own.
struct Mimalloc {
    void* (*zalloc)(size_t) = nullptr;
    void (*free)(void*) = nullptr;
};
const Mimalloc& TheMimalloc() {
    static const Mimalloc m = [] {
        Mimalloc r;
        void* library = dlopen(TM_BENCH_MIMALLOC, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return r;
        r.zalloc = reinterpret_cast<void* (*)(size_t)>(dlsym(library, "mi_zalloc"));
        r.free = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
        return r;
    }();
    return m;
}
#endif

constexpr int kBatch = 64;

// Sizes 16..1,024, the same sequence for every contender.
const std::vector<size_t>& Sizes() {
    static const std::vector<size_t> sizes = [] {
        std::mt19937 rng(7);
        std::vector<size_t> s(4096);
        for (size_t& v : s)
            v = 16 + rng() % (1024 - 16 + 1);
        return s;
    }();
    return sizes;
}

// Each iteration allocates a batch of blocks, touches each, and frees them.
template <typename Alloc, typename Free> void RunBatches(benchmark::State& state, Alloc alloc, Free free) {
    const std::vector<size_t>& sizes = Sizes();
    void* blocks[kBatch];
    size_t at = 0;
    for (auto _ : state) {
        const size_t base = at;
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = alloc(sizes[base + i]);
            static_cast<char*>(blocks[i])[0] = 1;
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i)
            free(blocks[i], sizes[base + i]);
        at = (at + kBatch) % (sizes.size() - kBatch);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_FastMem(benchmark::State& state) {
    RunBatches(
        state, [](size_t n) { return gFastMem.Alloc(n); }, [](void* p, size_t n) { gFastMem.Free(p, n); });
}
BENCHMARK(BM_FastMem);

void BM_Malloc(benchmark::State& state) {
    RunBatches(
        state, [](size_t n) { return std::malloc(n); }, [](void* p, size_t) { std::free(p); });
}
BENCHMARK(BM_Malloc);

// What FastMem gives: zero-filled blocks.
void BM_Calloc(benchmark::State& state) {
    RunBatches(
        state, [](size_t n) { return std::calloc(1, n); }, [](void* p, size_t) { std::free(p); });
}
BENCHMARK(BM_Calloc);

#if defined(TM_BENCH_MIMALLOC)
// mimalloc's zero-filled blocks, the same as FastMem gives.
void BM_Mimalloc(benchmark::State& state) {
    const Mimalloc& mi = TheMimalloc();
    if (mi.zalloc == nullptr || mi.free == nullptr) {
        state.SkipWithError("mimalloc could not be opened");
        return;
    }
    RunBatches(
        state, [&mi](size_t n) { return mi.zalloc(n); }, [&mi](void* p, size_t) { mi.free(p); });
}
BENCHMARK(BM_Mimalloc);
#endif

// One block taken and returned at a time.
void BM_FastMemPingPong(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = gFastMem.Alloc(size);
        benchmark::DoNotOptimize(p);
        gFastMem.Free(p, size);
    }
}
BENCHMARK(BM_FastMemPingPong)->Arg(16)->Arg(256)->Arg(1024);

void BM_MallocPingPong(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_MallocPingPong)->Arg(16)->Arg(256)->Arg(1024);

// A window of live pool blocks of 64 bytes to 16 KiB, some from the top end,
// one allocated and one freed per step.
void BM_PoolMix(benchmark::State& state) {
    const int window = static_cast<int>(state.range(0));
    const int poolSize = 16 * 1024 * 1024;
    void* block = std::malloc(poolSize);
    const int pool = FindFreePoolNumber();
    InitPool(pool, block, poolSize, "BenchPool");
    std::mt19937 rng(11);
    std::vector<void*> live(window, nullptr);
    std::vector<int> sizes(8192);
    std::vector<unsigned> flags(8192);
    for (size_t i = 0; i < sizes.size(); ++i) {
        sizes[i] = 64 + static_cast<int>(rng() % (16 * 1024));
        flags[i] = static_cast<unsigned>(pool) | (rng() % 4 == 0 ? kMemoryPoolFromTop : 0u);
    }
    size_t at = 0;
    for (auto _ : state) {
        const size_t slot = rng() % window;
        PoolFree(live[slot]);
        live[slot] = PoolMallocImpl(sizes[at], "bench", flags[at]);
        at = (at + 1) % sizes.size();
    }
    for (void* p : live)
        PoolFree(p);
    DestroyPool(pool);
    std::free(block);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolMix)->Arg(16)->Arg(256);

} // namespace
