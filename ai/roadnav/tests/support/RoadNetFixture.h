#pragma once
// Road networks for tests: a written network put into a loaded track's
// world tree (the grid's cells list its segments), loaded through the
// simulation service's load, and small networks to drive on.
#include "ai/roadnav/WRoadNetwork.h"
#include "ai/roadnav/writers/RoadNetworkWriter.h"
#include "world/collision/tests/support/CollisionFixture.h"

#include <memory>
#include <vector>

namespace Sim {
class IActivity;
}

namespace RoadNetTest {

// The path search, made by name as the simulation makes it, for the
// object's lifetime.
class ScopedPathSearch {
public:
    ScopedPathSearch();
    ~ScopedPathSearch();
    ScopedPathSearch(const ScopedPathSearch&) = delete;
    ScopedPathSearch& operator=(const ScopedPathSearch&) = delete;
    Sim::IActivity* activity = nullptr;
};

using RoadNetworkWriter::NetworkSpec;

// The network's property of the world tree's root, from written blocks.
WorldTest::CarpSpec NetworkProperty(const RoadNetworkWriter::Blocks& blocks);

// A grid of square cells covering every node with a margin of `margin`
// metres, with the network's property and the segments' cells.
WorldTest::GridSpec GridFor(const NetworkSpec& network, float cellSize = 10.0f, float margin = 40.0f);
// The same grid with blocks written elsewhere (damaged ones, say).
WorldTest::GridSpec GridFor(const NetworkSpec& network, const RoadNetworkWriter::Blocks& blocks,
                            float cellSize = 10.0f, float margin = 40.0f);

// A track whose world tree carries the network, attached through the world's
// chunk loaders, and the network loaded from it as the simulation loads it.
// Everything goes with the fixture.
class LoadedNetwork {
public:
    explicit LoadedNetwork(const NetworkSpec& network, float cellSize = 10.0f);
    LoadedNetwork(const WorldTest::GridSpec& grid, std::vector<WorldTest::PackSpec> packs = {});
    ~LoadedNetwork();
    LoadedNetwork(const LoadedNetwork&) = delete;
    LoadedNetwork& operator=(const LoadedNetwork&) = delete;

    std::unique_ptr<WorldTest::Track> track;
};

// Two lanes, one each way: lanes 3.5 m wide centred 1.75 m off the line.
RoadNetworkWriter::ProfileSpec TwoLanes();

// A straight road along +z from `start`, `pieces` segments of `length`
// metres, one road, every node with profile 0 (TwoLanes).
NetworkSpec Straight(const Vector3& start, int pieces, float length);

// A T-shaped junction: road 0 arrives from the south at node 1 (0, 100);
// connectors lead on to road 1 (straight north), road 2 (east, one-way away
// from the junction) and road 3 (west). Roads 1 to 3 end in dead ends.
namespace Junction {
enum Node { kSouth, kJunction, kNorthStart, kEastStart, kWestStart, kNorthEnd, kEastEnd, kWestEnd };
enum Segment { kArriving, kToNorth, kToEast, kToWest, kNorth, kEast, kWest };
NetworkSpec Network();
} // namespace Junction

} // namespace RoadNetTest
