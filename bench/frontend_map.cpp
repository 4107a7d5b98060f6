// The map screen's per-frame work that exists today: a directional search
// over 11 tiers of 8 hubs and both animators carrying the map to the new
// hub's pan group. Budget 50 µs a frame on an IA-32 machine.
#include "frontend/screens/career/FEMapView.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_MapFrameOf88Hubs(benchmark::State& state) {
    std::vector<FEMapCandidate> hubs;
    for (int tier = 0; tier < 11; ++tier)
        for (int hub = 0; hub < 8; ++hub)
            hubs.push_back({float(tier * 120 + hub * 14), float((hub % 4) * 30 - 45), true});
    const FEMapSearch search = FEMapSearchParameters(false, true);
    FEMapAnimators animators;
    animators.SetTarget(FEMapPanTarget(0, false), false, false);
    int current = 0;
    int frame = 0;
    for (auto _ : state) {
        // A push to the right every eighth frame, as a held stick repeats.
        if (frame++ % 8 == 0) {
            const FEMapCandidate& from = hubs[size_t(current)];
            const int next =
                FEMapFindInDirection(from.x, from.y, 1.0f, 0.0f, hubs.data(), int(hubs.size()), search);
            current = next >= 0 ? next : 0;
            animators.SetTarget(FEMapPanTarget(2 + current / 8, false), true, true);
        }
        animators.Advance(1.0f / 60.0f);
        float x = 0, y = 0;
        animators.GroupCentre(&x, &y);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
    }
    state.counters["hubs"] = double(hubs.size());
}
BENCHMARK(BM_MapFrameOf88Hubs)->Unit(benchmark::kMicrosecond);

} // namespace
