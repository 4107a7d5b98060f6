/*
 * Turns a plain network description into a loaded track for tests and takes it down again. The
 * description is written to blocks, wrapped as a property of the tree's root, and placed in a grid
 * that also lists which cells each segment touches. The fixture then builds a track from that grid
 * and loads the road network from it. Loading and unloading are static calls on one network, so
 * fixtures that overlap in lifetime would disturb each other.
 */
#include "ai/roadnav/tests/support/RoadNetFixture.h"

#include "game/sim/Activity.h"
#include "world/collision/WCollisionAssets.h"

#include <algorithm>
#include <cmath>

namespace RoadNetTest {

ScopedPathSearch::ScopedPathSearch() {
    activity = Sim::Activity::Create(UCrc32("AStarSearch"), Sim::Param());
}

// The flush comes after the release, so that a release left pending is carried out before the next
// test starts.
ScopedPathSearch::~ScopedPathSearch() {
    if (activity != nullptr) activity->Release();
    Sim::FlushDeferredReleases();
}

using namespace RoadNetworkWriter;

WorldTest::CarpSpec NetworkProperty(const Blocks& blocks) {
    std::vector<WorldTest::CarpSpec> children;
    for (const TaggedBlock& b : Tagged(blocks))
        children.push_back(WorldTest::CarpSpec::Leaf(b.tag, *b.bytes));
    return WorldTest::CarpSpec::Branch(WRoadNetwork::kTagNetwork, {}, std::move(children));
}

// Bounds are taken in x and z only. Nodes from z 0 to 200 on x 0, with margin 40 and cells of 10,
// give origin (-40, 0, -40), 8 columns and 28 rows.
WorldTest::GridSpec GridFor(const NetworkSpec& network, const Blocks& blocks, float cellSize, float margin) {
    float minX = 0.0f, maxX = 0.0f, minZ = 0.0f, maxZ = 0.0f;
    for (size_t i = 0; i < network.nodes.size(); ++i) {
        const Vector3& p = network.nodes[i].position;
        // The first node seeds the bounds, so a network far from the origin is not stretched to
        // include it. Without nodes the grid covers just the margin.
        minX = i == 0 ? p.x : std::min(minX, p.x);
        maxX = i == 0 ? p.x : std::max(maxX, p.x);
        minZ = i == 0 ? p.z : std::min(minZ, p.z);
        maxZ = i == 0 ? p.z : std::max(maxZ, p.z);
    }
    WorldTest::GridSpec grid;
    grid.cellSize = cellSize;
    grid.origin = Vector3{minX - margin, 0.0f, minZ - margin};
    grid.columns = uint32_t(std::ceil((maxX - minX + 2.0f * margin) / cellSize));
    grid.rows = uint32_t(std::ceil((maxZ - minZ + 2.0f * margin) / cellSize));
    grid.rootProperties.push_back(NetworkProperty(blocks));
    // The cell numbers depend on the column count and origin, so the shape must repeat the grid's
    // own values.
    GridShape shape{grid.origin, grid.cellSize, grid.rows, grid.columns};
    grid.roadSegments = SegmentCells(network, shape);
    return grid;
}

WorldTest::GridSpec GridFor(const NetworkSpec& network, float cellSize, float margin) {
    return GridFor(network, Write(network), cellSize, margin);
}

LoadedNetwork::LoadedNetwork(const NetworkSpec& network, float cellSize)
    : LoadedNetwork(GridFor(network, cellSize)) {}

LoadedNetwork::LoadedNetwork(const WorldTest::GridSpec& grid, std::vector<WorldTest::PackSpec> packs) {
    track = std::make_unique<WorldTest::Track>(grid, std::move(packs));
    // Clears a network left loaded earlier; the track must already exist for the load to find its
    // tree.
    WRoadNetwork::Unload();
    WRoadNetwork::Load();
}

LoadedNetwork::~LoadedNetwork() {
    // The network goes before the track it was loaded from.
    WRoadNetwork::Unload();
    track.reset();
}

ProfileSpec TwoLanes() {
    ProfileSpec p;
    p.lanes = {LaneSpec{1, 3.5f, 1.75f}, LaneSpec{1, 3.5f, 1.75f}};
    p.split = 1;
    return p;
}

NetworkSpec Straight(const Vector3& start, int pieces, float length) {
    NetworkSpec n;
    n.profiles.push_back(TwoLanes());
    n.roads.push_back(RoadSpec{});
    // One node more than pieces, as each segment joins nodes i and i + 1.
    for (int i = 0; i <= pieces; ++i)
        n.nodes.push_back(NodeSpec{Vector3{start.x, start.y, start.z + float(i) * length}, 0});
    for (int i = 0; i < pieces; ++i)
        n.segments.push_back(SegmentSpec{i, i + 1, 0});
    return n;
}

namespace Junction {

NetworkSpec Network() {
    NetworkSpec n;
    n.profiles.push_back(TwoLanes());
    n.roads.assign(4, RoadSpec{});
    // Nodes and segments are named by position, so both lists must keep the order of the enums
    // Node and Segment.
    n.nodes = {
        {{0.0f, 0.0f, 0.0f}, 0},     {{0.0f, 0.0f, 100.0f}, 0},    {{0.0f, 0.0f, 110.0f}, 0},
        {{10.0f, 0.0f, 105.0f}, 0},  {{-10.0f, 0.0f, 105.0f}, 0},  {{0.0f, 0.0f, 210.0f}, 0},
        {{110.0f, 0.0f, 105.0f}, 0}, {{-110.0f, 0.0f, 105.0f}, 0},
    };
    n.segments = {
        {kSouth, kJunction, 0},
        {kJunction, kNorthStart, -1, WRoadSegment::kConnector},
        {kJunction, kEastStart, -1, WRoadSegment::kConnector},
        {kJunction, kWestStart, -1, WRoadSegment::kConnector},
        {kNorthStart, kNorthEnd, 1},
        {kEastStart, kEastEnd, 2, WRoadSegment::kOneWay},
        {kWestStart, kWestEnd, 3},
    };
    return n;
}

} // namespace Junction

} // namespace RoadNetTest
