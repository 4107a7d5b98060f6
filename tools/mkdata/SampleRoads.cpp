#include "tools/mkdata/SampleRoads.h"

#include "ai/roadnav/WRoadNetwork.h"
#include "ai/roadnav/writers/RoadNetworkWriter.h"
#include "ai/writers/RaceLineWriter.h"
#include "core/Chunk.h"

namespace SampleData {

namespace {

using TrackWriters::SampleTrack;

// Nodes every 50 m from 10 m past the road's start to 10 m before its end.
constexpr float kNodeSpacing = 50.0f;
constexpr float kFirstNode = SampleTrack::kRoadStart + 10.0f;
constexpr int kPieces = int((SampleTrack::kRoadLength - 20.0f) / kNodeSpacing);

RoadNetworkWriter::NetworkSpec Network() {
    using namespace RoadNetworkWriter;
    NetworkSpec n;
    ProfileSpec lanes;
    lanes.lanes = {LaneSpec{1, 3.5f, 1.75f}, LaneSpec{1, 3.5f, 1.75f}};
    lanes.split = 1;
    n.profiles.push_back(lanes);
    n.roads.push_back(RoadSpec{});
    for (int i = 0; i <= kPieces; ++i)
        n.nodes.push_back(NodeSpec{Vector3{0.0f, 0.0f, kFirstNode + float(i) * kNodeSpacing}, 0});
    for (int i = 0; i < kPieces; ++i)
        n.segments.push_back(SegmentSpec{i, i + 1, 0});
    return n;
}

// The race line along the network's road, a point every 5 m.
RaceLineWriter::Line Line() {
    std::vector<Vector3> route;
    const float end = kFirstNode + float(kPieces) * kNodeSpacing;
    for (float z = kFirstNode; z <= end; z += 5.0f)
        route.push_back(Vector3{0.0f, 0.0f, z});
    return RaceLineWriter::FromRoute(kSampleLayoutKey, route, 1.5f, false);
}

} // namespace

TrackWriters::SampleTrack::Extras SampleTrackRoads() {
    using namespace RoadNetworkWriter;
    const NetworkSpec network = Network();
    const Blocks blocks = Write(network);
    std::vector<WorldWriters::CarpSpec> children;
    for (const TaggedBlock& b : Tagged(blocks))
        children.push_back(WorldWriters::CarpSpec::Leaf(b.tag, *b.bytes));
    SampleTrack::Extras extras;
    extras.rootProperties.push_back(
        WorldWriters::CarpSpec::Branch(WRoadNetwork::kTagNetwork, {}, std::move(children)));
    const GridShape grid{SampleTrack::GridOrigin(), SampleTrack::kCellSize, SampleTrack::kCells,
                         SampleTrack::kCells};
    extras.roadSegments = SegmentCells(network, grid);
    extras.chunks.push_back({ChunkIdFromName(WRaceLineTable::kChunkName),
                             RaceLineWriter::TablePayload({RaceLineWriter::TableEntry(Line())})});
    return extras;
}

File SampleRaceLineFile() {
    return File{RaceLineWriter::FilePath(SampleTrack::kName, kSampleLayoutKey),
                RaceLineWriter::FileBytes(Line())};
}

} // namespace SampleData
