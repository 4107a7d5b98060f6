// Loads a road network from its five blocks in a world tree, then walks a
// navigator over it as the rest of the input says: placements on segments
// and lanes, steps, turns, lane changes, path and trail queries. The loader
// must refuse what fails its checks, and the walk must neither read outside
// the tables nor stall.
// Input: five little-endian u16 lengths and the blocks (header, profiles,
// nodes, segments, roads), then the walk's bytes.
#include "ai/roadnav/WRoadNav.h"
#include "ai/roadnav/WRoadNetwork.h"
#include "core/Carp.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A tree: root 'Wrld' with one property, the network, whose five children
// are the blocks; nodes first, then each block on a 16-byte boundary.
std::vector<uint8_t> Tree(const std::vector<uint8_t> (&blocks)[5]) {
    static const uint32_t kTags[5] = {WRoadNetwork::kTagHeader, WRoadNetwork::kTagProfiles,
                                      WRoadNetwork::kTagNodes, WRoadNetwork::kTagSegments,
                                      WRoadNetwork::kTagRoads};
    const uint32_t nodesEnd = 16 * 7;
    uint32_t at = nodesEnd;
    uint32_t offsets[5];
    for (int i = 0; i < 5; ++i) {
        offsets[i] = blocks[i].empty() ? 0 : at;
        at += (uint32_t(blocks[i].size()) + 15) & ~15u;
    }
    std::vector<uint8_t> out(at, 0);
    auto put = [&](uint32_t where, uint32_t tag, uint32_t properties, uint32_t children, uint32_t target) {
        CARP::Node n{};
        n.tag = tag;
        n.flags = properties << CARP::Node::kPropertyCountShift;
        n.numChildren = children;
        if (target != 0) {
            n.flags |= CARP::Node::kRelative;
            n.offset = int32_t(target - where) / 16;
        }
        std::memcpy(&out[where], &n, sizeof n);
    };
    put(0, CARP::MakeTag('W', 'r', 'l', 'd'), 1, 0, 16);
    put(16, WRoadNetwork::kTagNetwork, 0, 5, 32);
    for (int i = 0; i < 5; ++i) {
        put(32 + 16 * uint32_t(i), kTags[i], 0, 0, offsets[i]);
        if (!blocks[i].empty()) std::memcpy(&out[offsets[i]], blocks[i].data(), blocks[i].size());
    }
    return out;
}

float Unit(uint8_t b) {
    return float(b) / 255.0f;
}

void Walk(const uint8_t* data, size_t size) {
    const int segments = WRoadNetwork::NumSegments();
    if (segments == 0) return;
    WRoadNavWithCookies nav;
    nav.SetPathMode(WRoadNav::kPathRoad);
    const Vector3 headings[4] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {0, 0, 0}};
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t op = data[i], arg = data[i + 1];
        switch (op % 12) {
        case 0:
            nav.InitAtSegment(arg % segments, Unit(op), Vector3{}, headings[op % 4], (op & 16) != 0);
            break;
        case 1:
            nav.InitAtLane(arg % segments, arg % 16, Unit(op));
            break;
        case 2:
            nav.IncNavPosition(float(arg) * 0.5f, headings[op % 4], (op & 32) != 0);
            break;
        case 3:
            nav.Reverse();
            break;
        case 4:
            nav.SetLateralOffset(float(int(arg) - 128) * 0.1f, float(op % 3) * 5.0f);
            break;
        case 5:
            nav.SnapToLane();
            break;
        case 6:
            nav.SetPathMode(1 + arg % 3);
            break;
        case 7:
            nav.SetNavMode(arg % 8);
            break;
        case 8:
            nav.SetLaneTypes(arg % 8);
            break;
        case 9: {
            uint16_t* path = nav.GetPathBuffer();
            if (path == nullptr) break;
            const int n = 1 + arg % 8;
            for (int k = 0; k < n; ++k)
                path[k] = uint16_t((arg + 7 * k) % segments);
            nav.pathCount = n;
            nav.goalSegment = int16_t(path[n - 1]);
            nav.SetPathMode(WRoadNav::kPathFollow);
            break;
        }
        case 10: {
            Vector3 point = nav.position, out, tangent;
            int index;
            float t;
            nav.ClosestPathPoint(point, out, tangent, index, t);
            nav.GetPathDistance(true);
            nav.IsInCorridor(point, 1.0f);
            nav.TrailContainsSegment(arg % segments, true);
            nav.CurrentShortcut();
            nav.BypassedShortcut();
            nav.OutermostBranch(arg % WRoadNetwork::NumNodes(), arg % segments);
            WRoadNetwork::FindBypassPartner(arg % WRoadNetwork::NumNodes());
            break;
        }
        default:
            nav.CopyFrom(nav, (arg & 1) != 0);
            break;
        }
    }
    WRoadNetwork::MarkRaceRoute(nav);
    WRoadNetwork::ClearRaceRoute();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10 || size > (1u << 18)) return 0;
    std::vector<uint8_t> blocks[5];
    size_t at = 10;
    for (int i = 0; i < 5; ++i) {
        const size_t length = size_t(data[2 * i]) | (size_t(data[2 * i + 1]) << 8);
        const size_t n = length < size - at ? length : size - at;
        blocks[i].assign(data + at, data + at + n);
        at += n;
    }
    std::vector<uint8_t> tree = Tree(blocks);
    // Room for the tree in 16-byte aligned storage.
    std::vector<uint8_t> storage(tree.size() + 16);
    uint8_t* aligned =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15));
    std::memcpy(aligned, tree.data(), tree.size());
    auto* root = reinterpret_cast<CARP::Node*>(aligned);
    if (!CARP::ResolveTree(1, uint32_t(tree.size()), root, 0)) return 0;
    WRoadNetwork::LoadTree(root, uint32_t(tree.size()));
    Walk(data + at, size - at);
    WRoadNetwork::Unload();
    return 0;
}
