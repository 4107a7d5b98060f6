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

using TrackWriters::SampleCircuit;
using TrackWriters::SampleTrack;

// Nodes about every 10 m round the circuit's centre line, the first on the
// start line; the last segment joins the last node to the first.
constexpr float kNodeSpacing = 10.0f;

RoadNetworkWriter::NetworkSpec Network() {
    using namespace RoadNetworkWriter;
    NetworkSpec n;
    ProfileSpec lanes;
    // Two lanes as wide as the road's halves, so the race line may use the
    // whole road.
    constexpr float kLane = SampleCircuit::kRoadHalfWidth;
    lanes.lanes = {LaneSpec{1, kLane, 0.5f * kLane}, LaneSpec{1, kLane, 0.5f * kLane}};
    lanes.split = 1;
    n.profiles.push_back(lanes);
    n.roads.push_back(RoadSpec{});
    const float length = SampleCircuit::Length();
    const int pieces = int(std::lround(length / kNodeSpacing));
    for (int i = 0; i < pieces; ++i)
        n.nodes.push_back(NodeSpec{SampleCircuit::At(length * float(i) / float(pieces)).point, 0});
    for (int i = 0; i < pieces; ++i)
        n.segments.push_back(SegmentSpec{i, (i + 1) % pieces, 0});
    return n;
}

// The race line round the circuit, a point every 5 m, closed, with a narrow
// corridor so that the line, not the road, sets where the racers drive.
RaceLineWriter::Line Line() {
    std::vector<Vector3> route;
    const float length = SampleCircuit::Length();
    const int points = int(std::lround(length / 5.0f));
    for (int i = 0; i < points; ++i)
        route.push_back(SampleRaceLinePoint(length * float(i) / float(points)));
    return RaceLineWriter::FromRoute(kSampleLayoutKey, route, 0.5f, true);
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

float SampleRaceLineOffset(float s) {
    // On the start straight (from 80 m before the line to 130 m after it)
    // the line keeps 5 m to the left of the middle, where the computer
    // racers' grid stands, clear of the player's car in the middle; it
    // joins the middle over the 40 m at each end, and keeps to it round the
    // rest of the circuit.
    constexpr float kStartSide = -5.0f;
    constexpr float kBefore = 80.0f, kAfter = 130.0f, kJoin = 40.0f;
    const float length = SampleCircuit::Length();
    const float d = s > 0.5f * length ? s - length : s; // signed, from the line
    float w = 1.0f;
    if (d > kAfter) w = 1.0f - std::fmin(1.0f, (d - kAfter) / kJoin);
    if (d < -kBefore) w = 1.0f - std::fmin(1.0f, (-kBefore - d) / kJoin);
    const float smooth = w * w * (3.0f - 2.0f * w);
    return kStartSide * smooth;
}

Vector3 SampleRaceLinePoint(float s) {
    const SampleCircuit::Station at = SampleCircuit::At(s);
    const float offset = SampleRaceLineOffset(s);
    // Right of the heading (x, z): (z, -x).
    return Vector3{at.point.x + offset * at.heading.z, 0.0f, at.point.z - offset * at.heading.x};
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
