// Sorting a full render list (5,000 entries of mixed opaque and depth keys)
// with the render lists' sort, beside std::stable_sort on the same entries.
// Each iteration copies the unsorted entries in first, in both.
#include "render/frame/RenderListSort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

std::vector<render::RenderListEntry> Entries() {
    std::vector<render::RenderListEntry> entries(render::kMaxRenderListEntries);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Opaque keys repeat by effect and state; depth keys spread.
        const uint32_t key = (i % 4 == 0) ? 0x80000000u | (seed >> 12) : ((seed >> 27) << 24) | (seed & 0xFF);
        entries[i] = {i, key};
    }
    return entries;
}

void BM_SortRenderListEntries(benchmark::State& state) {
    const std::vector<render::RenderListEntry> entries = Entries();
    std::vector<render::RenderListEntry> work(entries.size());
    for (auto _ : state) {
        std::copy(entries.begin(), entries.end(), work.begin());
        render::SortRenderListEntries(work.data(), uint32_t(work.size()));
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_SortRenderListEntries);

void BM_StdStableSort(benchmark::State& state) {
    const std::vector<render::RenderListEntry> entries = Entries();
    std::vector<render::RenderListEntry> work(entries.size());
    for (auto _ : state) {
        std::copy(entries.begin(), entries.end(), work.begin());
        std::stable_sort(
            work.begin(), work.end(),
            [](const render::RenderListEntry& a, const render::RenderListEntry& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_StdStableSort);

} // namespace
