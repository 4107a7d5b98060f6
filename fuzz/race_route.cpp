// Builds a small road network from the input (nodes, segments, roads with
// branch numbers), loads it on a track and lays a race route over it: any
// number of checkpoints at any positions and headings, loop or point to
// point, any lap count, then sector ends and distances. Legs stay within
// their table, lengths are finite and not negative, a loop's node distances
// lie within one lap and the sector share within 0..100.
#include "ai/roadnav/AStarSearch.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "game/sim/Activity.h"
#include "gameplay/GRaceStatus.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace RoadNetworkWriter;

// Past the end of the input Byte() gives 0, so a short input still yields a whole case.
// Coordinate() runs from -384 (byte 0) to 381 (byte 255) in steps of 3, so an exhausted reader
// puts points at -384.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    float Coordinate() { return float(int(Byte()) - 128) * 3.0f; }
};

void Trap(bool ok) {
    if (!ok) __builtin_trap();
}

// Gives 2 to 15 nodes, 1 to 6 roads and up to 20 segments that refer to them by index. Positions
// may coincide, since nothing compares them.
NetworkSpec Network(Reader& in) {
    NetworkSpec n;
    n.profiles.push_back(RoadNetTest::TwoLanes());
    const int nodes = 2 + in.Byte() % 14;
    for (int i = 0; i < nodes; ++i) {
        const float x = in.Coordinate(), z = in.Coordinate();
        n.nodes.push_back(NodeSpec{Vector3{x, 0.0f, z}, 0});
    }
    const int roads = 1 + in.Byte() % 6;
    for (int i = 0; i < roads; ++i)
        n.roads.push_back(RoadSpec{});
    // Counts the segment ends at each node, so that no node gets more than kMaxSegments.
    std::vector<int> degree(size_t(nodes), 0);
    const int wanted = 1 + in.Byte() % 20;
    for (int i = 0; i < wanted; ++i) {
        const int a = in.Byte() % nodes, b = in.Byte() % nodes;
        const uint8_t f = in.Byte();
        // All three bytes are read before this test, so a rejected pair does not shift the bytes
        // of later ones. If every pair is rejected the list stays empty, and the caller returns
        // before loading.
        if (a == b || degree[size_t(a)] >= WRoadNode::kMaxSegments ||
            degree[size_t(b)] >= WRoadNode::kMaxSegments)
            continue;
        // One byte gives both road and direction: with 4 roads, 0x47 (71) picks road 3 and, having
        // bit 0x40, makes the segment one-way.
        n.segments.push_back(
            SegmentSpec{a, b, int(f) % roads, uint16_t((f & 0x40) ? WRoadSegment::kOneWay : 0)});
        ++degree[size_t(a)];
        ++degree[size_t(b)];
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 2048) return 0;
    Reader in{data, size};
    const NetworkSpec spec = Network(in);
    if (spec.segments.empty()) return 0;
    RoadNetTest::LoadedNetwork net(spec, 20.0f);
    if (!WRoadNetwork::IsLoaded()) return 0;
    for (int i = 0; i < WRoadNetwork::NumRoads(); ++i) {
        const uint8_t b = in.Byte();
        // Bytes below 64 give a branch number of 0 to 39 (45 becomes 5), so roads may share one;
        // the rest give none.
        WRoadNetwork::GetRoad(i).shortcut = b < 64 ? uint8_t(b % 40) : WRoadNetwork::kNoShortcut;
    }
    WRoadNetwork::MarkShortcutSegments();
    Sim::IActivity* activity = Sim::Activity::Create(UCrc32("AStarSearch"), Sim::Param());
    GRaceStatus* race = GRaceStatus::CreateInstance();
    {
        GRaceStatus::RouteSpec route;
        const int checkpoints = in.Byte() % 24;
        const Vector3 headings[4] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}};
        for (int i = 0; i < checkpoints + 2; ++i) {
            const float x = in.Coordinate(), z = in.Coordinate();
            route.positions.push_back(Vector3{x, 0.0f, z});
            route.directions.push_back(headings[in.Byte() % 4]);
        }
        const uint8_t mode = in.Byte();
        route.loop = (mode & 1) != 0;
        // The signed cast lets zero and negative lap counts through: 0xFF becomes -1.
        route.laps = int(int8_t(in.Byte()));
        race->BuildRoute(route);
        Trap(race->numLegs >= 0 && race->numLegs <= GRaceStatus::kMaxLegs);
        for (float v : {race->raceLength, race->lapLength, race->firstLapLength})
            Trap(std::isfinite(v) && v >= 0.0f);
        if (route.loop && race->lapLength > 0.0f)
            for (const auto& [node, d] : race->nodeDistances)
                Trap(d >= 0.0f && d <= race->lapLength);
        race->SetNumSectors(in.Byte());
        // Overwrites the distances with 0 to 2550 in any order, so they need not ascend.
        for (float& e : race->sectorDistances)
            e = float(in.Byte()) * 10.0f;
        for (int i = 0; i < 8; ++i) {
            // Distances run from -192 to 2868, thus below zero and beyond the largest sector end
            // set above.
            const float share = race->SectorPercent(float(int(in.Byte()) - 16) * 12.0f);
            Trap(share >= 0.0f && share <= 100.0f);
        }
        race->UpdateBranchGates();
    }
    // The process runs many inputs, so the race and activity are torn down each time, while the
    // network is still in scope.
    GRaceStatus::DestroyInstance();
    if (activity != nullptr) activity->Release();
    Sim::FlushDeferredReleases();
    return 0;
}
