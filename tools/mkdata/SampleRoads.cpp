#include "tools/mkdata/SampleRoads.h"

#include "ai/AIVehicleController.h"
#include "ai/roadnav/WRoadNetwork.h"
#include "ai/roadnav/writers/RoadNetworkWriter.h"
#include "ai/writers/RaceLineWriter.h"
#include "core/Chunk.h"
#include "core/Curve.h"
#include "vehicle/performance/Curve.h"

#include <cmath>
#include <utility>
#include <vector>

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

// The race line along the network's road, a point every 5 m, with a narrow
// corridor so that the line, not the road, sets where the racers drive.
RaceLineWriter::Line Line() {
    std::vector<Vector3> route;
    const float end = kFirstNode + float(kPieces) * kNodeSpacing;
    for (float z = kFirstNode; z <= end; z += 5.0f)
        route.push_back(Vector3{SampleRaceLineOffset(z), 0.0f, z});
    return RaceLineWriter::FromRoute(kSampleLayoutKey, route, 0.5f, false);
}

// A curve in a collection's layout at `offset`: its points (input, output)
// normalised over their ranges, natural ends; one point gives a flat curve.
void WriteLayoutCurve(Attrib::VaultWriter& w, uint32_t cls, uint32_t collection, uint32_t offset,
                      const std::vector<std::pair<float, float>>& points) {
    Curve curve;
    curve.xMin = points.front().first;
    curve.xMax = points.back().first;
    curve.yMin = curve.yMax = points.front().second;
    for (const auto& p : points) {
        curve.yMin = std::fmin(curve.yMin, p.second);
        curve.yMax = std::fmax(curve.yMax, p.second);
    }
    const size_t n = points.size();
    if (n < 2) {
        w.SetLayoutBytes(cls, collection, offset, &curve, sizeof curve);
        return;
    }
    std::vector<float> x(n), y(n), y2(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = (points[i].first - curve.xMin) / (curve.xMax - curve.xMin);
        y[i] = curve.yMax != curve.yMin ? (points[i].second - curve.yMin) / (curve.yMax - curve.yMin) : 0.0f;
    }
    SplineSecondDerivatives(x.data(), y.data(), int(n), 1000.0f, 1000.0f, y2.data());
    curve.xCount = curve.yCount = curve.y2Count = uint32_t(n);
    w.SetLayoutBytes(cls, collection, offset, &curve, sizeof curve);
    w.SetLayoutPointer(cls, collection, offset + 16, w.AppendData(x.data(), uint32_t(n * 4)));
    w.SetLayoutPointer(cls, collection, offset + 24, w.AppendData(y.data(), uint32_t(n * 4)));
    w.SetLayoutPointer(cls, collection, offset + 32, w.AppendData(y2.data(), uint32_t(n * 4)));
}

} // namespace

float SampleRaceLineOffset(float z) {
    // One full wave over the road's length, 2 m to each side, to the right
    // of the middle at the start line (z = 0), where the player's car
    // stands, so the grid behind it does not drive into it.
    constexpr float kAmplitude = 2.0f;
    return kAmplitude * std::cos(6.28318530718f * z / SampleTrack::kRoadLength);
}

void AddComputerSteeringGains(DrivableCarWriter::CarFigures& figures) {
    // Proportional, integral and derivative gains.
    const std::pair<uint32_t, float> gains[3] = {{AIVehicleControlSteeringPid::kGainP, 0.6f},
                                                 {AIVehicleControlSteeringPid::kGainI, 0.0f},
                                                 {AIVehicleControlSteeringPid::kGainD, 0.03f}};
    for (const auto& g : gains)
        figures.spec.layout.push_back(g);
}

void AddComputerSteeringCurves(Attrib::VaultWriter& w) {
    // The gain (over speed in mph) falls as the distances the driver looks
    // ahead grow; the limit is flat.
    const uint32_t curves = AIVehicleControlSteeringPid::kCurveClass;
    w.AddClass(curves, 2 * sizeof(Curve));
    w.Define(curves, AIVehicleControlSteeringPid::kGainCurve, CurveTypeKey(), sizeof(Curve), false, 0);
    w.Define(curves, AIVehicleControlSteeringPid::kLimitCurve, CurveTypeKey(), sizeof(Curve), false,
             sizeof(Curve));
    w.AddCollection(curves, AIVehicleControlSteeringPid::kGainCollection);
    WriteLayoutCurve(
        w, curves, AIVehicleControlSteeringPid::kGainCollection, 0,
        {{5.0f, 7.3f}, {10.0f, 3.6f}, {20.0f, 1.8f}, {40.0f, 0.9f}, {80.0f, 0.45f}, {160.0f, 0.23f}});
    w.AddCollection(curves, AIVehicleControlSteeringPid::kLimitCollection);
    WriteLayoutCurve(w, curves, AIVehicleControlSteeringPid::kLimitCollection, sizeof(Curve), {{0.0f, 1.0f}});
}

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
