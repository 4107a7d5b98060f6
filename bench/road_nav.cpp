// Speed of road navigation on a track-sized network: twelve navigators with
// their trails advancing half a metre each, the step of a field of drivers;
// and the closest-segment lookup.
#include "ai/roadnav/WRoadNav.h"
#include "ai/roadnav/WRoadNetwork.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace RoadNetworkWriter;

// Both benchmarks build a closed ring with Circuit() and load it through Track, then time calls on
// it. The navigators and FindSegment are not handed the Track, so it has to be alive, with its
// network loaded, before they are used. Start points and queries are computed from the same radius
// as the ring, which keeps them on or near the road.
constexpr int kSegments = 300;
constexpr float kRadius = 480.0f;

// A ring road of 300 curved segments (a 3 km circuit) with two lanes.
NetworkSpec Circuit() {
    NetworkSpec n;
    n.profiles.push_back(RoadNetTest::TwoLanes());
    n.roads.push_back(RoadSpec{});
    const float step = 2.0f * 3.14159265f / float(kSegments);
    // The usual handle length for a cubic curve that follows a circular arc. Here a step is about
    // 0.0209 rad, or 10.05 m of road, and the handle about 3.35 m, a third of that.
    const float handle = 4.0f / 3.0f * std::tan(step / 4.0f) * kRadius;
    for (int i = 0; i < kSegments; ++i) {
        const float a = step * float(i);
        n.nodes.push_back(NodeSpec{Vector3{kRadius * std::cos(a), 0.0f, kRadius * std::sin(a)}, 0});
    }
    for (int i = 0; i < kSegments; ++i) {
        const float a0 = step * float(i), a1 = step * float(i + 1);
        // The remainder closes the ring: segment 299 runs from node 299 back to node 0.
        SegmentSpec s{i, (i + 1) % kSegments, 0, WRoadSegment::kCurved};
        s.handleA = Vector3{-handle * std::sin(a0), 0.0f, handle * std::cos(a0)};
        // Points back along the circle from the end node, opposite to the direction of travel,
        // while handleA points forward from the start node.
        s.handleB = Vector3{handle * std::sin(a1), 0.0f, -handle * std::cos(a1)};
        n.segments.push_back(s);
    }
    return n;
}

// network must be declared before loaded: members are built in declaration order, and loaded is
// constructed from network.
struct Track {
    Track() : network(Circuit()), loaded(network, 20.0f) {}
    NetworkSpec network;
    RoadNetTest::LoadedNetwork loaded;
};

void BM_TwelveTrailNavigatorsStep(benchmark::State& state) {
    Track track;
    std::unique_ptr<WRoadNavWithCookies> navs[12];
    for (int i = 0; i < 12; ++i) {
        navs[i] = std::make_unique<WRoadNavWithCookies>();
        navs[i]->SetPathMode(WRoadNav::kPathRoad);
        // Starts are 0.5 rad, or 240 m, apart, from 0 to 5.5 rad, so the twelve fit within one
        // lap. Each heading is the tangent, towards growing angles.
        const float a = 0.5f * float(i);
        navs[i]->InitAtPoint(Vector3{kRadius * std::cos(a), 0.0f, kRadius * std::sin(a)},
                             Vector3{-std::sin(a), 0.0f, std::cos(a)}, true, 1.0f);
    }
    // One iteration is twelve advances, and positions carry over, so the navigators travel on
    // round the ring as the run goes on.
    for (auto _ : state)
        for (auto& nav : navs)
            nav->IncNavPosition(0.5f, nav->forward);
    benchmark::DoNotOptimize(navs[0]->position);
}
BENCHMARK(BM_TwelveTrailNavigatorsStep)->Unit(benchmark::kMicrosecond);

void BM_FindSegment(benchmark::State& state) {
    Track track;
    WRoadNav nav;
    int i = 0;
    for (auto _ : state) {
        const float a = 0.37f * float(i++ % 1000);
        // The query point weaves up to 6 m to either side of the ring's radius, so r stays between
        // 474 and 486. The sequence of points repeats after 1,000 queries.
        const float r = kRadius + 6.0f * std::sin(3.0f * a);
        Vector3 foot;
        float t;
        benchmark::DoNotOptimize(
            WRoadNetwork::FindSegment(nav, Vector3{r * std::cos(a), 0.0f, r * std::sin(a)},
                                      Vector3{-std::sin(a), 0.0f, std::cos(a)}, 1.0f, foot, t));
    }
}
BENCHMARK(BM_FindSegment)->Unit(benchmark::kMicrosecond);

} // namespace
