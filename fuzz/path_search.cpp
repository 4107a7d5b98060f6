// Builds a small road network from the input with the road network writer
// (nodes, segments with their one-way, connector and barrier flags, roads
// with shortcut numbers), loads it on a track, and serves path requests of
// navigators placed as the rest of the input says, in every navigation mode
// and with shortcut tables. Every written path must list segments of the
// network, and the queue must drain.
#include "ai/roadnav/AStarSearch.h"
#include "ai/roadnav/WRoadNav.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "game/sim/Activity.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace RoadNetworkWriter;

// Turns one byte string into a road network, then into operations on four navigators that share
// one search. Reader hands the bytes out in order and yields 0 once they run out, so a short input
// still gives a complete network. Network takes the first bytes, the run-time marks the next ones,
// and the operation loop the rest. CheckPath looks at all navigators after each operation, because
// one call to Service may complete a request made by a different navigator earlier.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    bool More() const { return at < size; }
};

// The count returned through segments can be 0, when each attempt joined a node to itself; the
// caller must rule that out before using it as a divisor.
NetworkSpec Network(Reader& in, int& segments) {
    NetworkSpec n;
    n.profiles.push_back(RoadNetTest::TwoLanes());
    const int nodes = 2 + in.Byte() % 14;
    for (int i = 0; i < nodes; ++i) {
        const float x = float(int(in.Byte()) - 128) * 2.0f;
        const float z = float(int(in.Byte()) - 128) * 2.0f;
        n.nodes.push_back(NodeSpec{Vector3{x, 0.0f, z}, 0});
    }
    const int roads = 1 + in.Byte() % 8;
    for (int i = 0; i < roads; ++i)
        n.roads.push_back(RoadSpec{});
    std::vector<int> degree(size_t(nodes), 0);
    const int wanted = 1 + in.Byte() % 24;
    for (int i = 0; i < wanted; ++i) {
        const int a = in.Byte() % nodes, b = in.Byte() % nodes;
        const uint8_t f = in.Byte();
        // An attempt is dropped only after its three bytes are read, so the bytes that follow keep
        // their meaning whether or not the segment was accepted.
        if (a == b || degree[size_t(a)] >= WRoadNode::kMaxSegments ||
            degree[size_t(b)] >= WRoadNode::kMaxSegments)
            continue;
        uint16_t flags = 0;
        if (f & 1) flags |= WRoadSegment::kOneWay;
        if (f & 2) flags |= WRoadSegment::kConnector;
        // Bit 2 gives road -1 instead of an index. Otherwise the upper five bits choose: f = 42
        // with 4 roads gives 42 >> 3 = 5, then road 1.
        const int road = (f & 4) != 0 ? -1 : int(f >> 3) % roads;
        n.segments.push_back(SegmentSpec{a, b, road, flags});
        ++degree[size_t(a)];
        ++degree[size_t(b)];
    }
    segments = int(n.segments.size());
    return n;
}

void Trap(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckPath(const WRoadNav& nav) {
    if (nav.pathCount == 0) return;
    Trap(nav.path != nullptr && nav.pathCount <= WRoadNav::kPathCapacity);
    for (int i = 0; i < nav.pathCount; ++i)
        Trap(WRoadNetwork::IsSegmentIndex(nav.path[i]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 4096) return 0;
    Reader in{data, size};
    int segments = 0;
    const NetworkSpec spec = Network(in, segments);
    if (segments == 0) return 0;
    RoadNetTest::LoadedNetwork net(spec, 20.0f);
    if (!WRoadNetwork::IsLoaded() || WRoadNetwork::NumSegments() == 0) return 0;
    // Barrier marks and shortcut numbers are run-time marks: set some.
    for (int i = 0; i < WRoadNetwork::NumSegments(); ++i) {
        const uint8_t b = in.Byte();
        if (b & 1) WRoadNetwork::GetSegment(i).flags |= WRoadSegment::kBarrier1;
        if (b & 2) WRoadNetwork::GetSegment(i).flags |= WRoadSegment::kShortcut;
    }
    // Numbers run from 0 to 39, so 32 to 39 have no entry in the 32-entry tables below.
    for (int i = 0; i < WRoadNetwork::NumRoads(); ++i)
        WRoadNetwork::GetRoad(i).shortcut = uint8_t(in.Byte() % 40);

    Sim::IActivity* activity = Sim::Activity::Create(UCrc32("AStarSearch"), Sim::Param());
    AStarSearch* search = AStarSearch::Get();
    Trap(search != nullptr);
    {
        constexpr int kNavs = 4;
        std::unique_ptr<WRoadNav> navs[kNavs];
        uint8_t tables[kNavs][32];
        for (int i = 0; i < kNavs; ++i)
            navs[i] = (i & 1) != 0 ? std::make_unique<WRoadNavWithCookies>() : std::make_unique<WRoadNav>();
        const Vector3 headings[4] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}};
        while (in.More()) {
            // One byte picks both navigator and action: op = 6 gives navigator 6 % 4 = 2 and
            // action (6 >> 2) % 6 = 1, a queued request.
            const uint8_t op = in.Byte(), arg = in.Byte();
            WRoadNav& nav = *navs[op % kNavs];
            uint8_t* table = tables[op % kNavs];
            switch ((op >> 2) % 6) {
            case 0:
                nav.SetPathMode(WRoadNav::kPathRoad);
                nav.InitAtSegment(arg % segments, float(op) / 255.0f, Vector3{}, headings[arg % 4], true);
                nav.SetNavMode(arg % 9);
                break;
            case 1:
            case 2: {
                // The eight bits of arg repeat four times over the table. Bits 0 and 1 also decide
                // whether a direction and the table are passed: arg = 3 passes both, with heading
                // 1.
                for (int k = 0; k < 32; ++k)
                    table[k] = uint8_t((arg >> (k % 8)) & 1);
                const Vector3 goal{float(int(in.Byte()) - 128) * 2.0f, 0.0f,
                                   float(int(in.Byte()) - 128) * 2.0f};
                const Vector3* direction = (arg & 1) != 0 ? &headings[(arg >> 1) % 4] : nullptr;
                const uint8_t* shortcuts = (arg & 2) != 0 ? table : nullptr;
                if ((op >> 2) % 6 == 1)
                    nav.RequestPath(goal, direction, shortcuts);
                else
                    nav.FindPathNow(goal, direction, shortcuts);
                break;
            }
            case 3:
                search->Service(float(arg % 4));
                break;
            case 4:
                nav.ClearPath();
                break;
            default:
                nav.IncNavPosition(float(arg) * 0.5f, headings[op % 4]);
                break;
            }
            for (const auto& n : navs)
                CheckPath(*n);
        }
        // Requests still queued are served before the navigators go out of scope. A queue that
        // never empties shows up as a hang here, not as a trap.
        while (!search->IsEmpty())
            search->Service(1000.0f);
        for (const auto& n : navs)
            CheckPath(*n);
    }
    // Released after the inner block, so the navigators are destroyed while this reference is
    // still held.
    activity->Release();
    Sim::FlushDeferredReleases();
    return 0;
}
