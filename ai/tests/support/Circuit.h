#pragma once
// A closed circuit for the racing tests and benchmarks: about 2.5 km of road
// 12 m wide with verges of another surface, driven clockwise. From the start
// line at the origin heading +z: the start straight, a fast sweeper of
// 150 m radius, a straight, a chicane, a hairpin of 25 m radius at the end
// of a short straight, the back straight, and three corners of 80 m radius
// joined by straights back onto the start straight. No straight is longer
// than a driver sees ahead when it must brake for the corner at its end.
// Flat ground; a road network of one road of two lanes along the centre
// line.
#include "ai/roadnav/writers/RoadNetworkWriter.h"
#include "ai/tests/support/DriveRig.h"
#include "core/Vector.h"
#include "world/collision/tests/support/CollisionFixture.h"

#include <memory>
#include <vector>

namespace DriveTest {
namespace Circuit {

inline constexpr float kRoadHalfWidth = 6.0f;
inline constexpr float kVergeWidth = 8.0f;
// Flat run-off of the verge's surface beyond each verge (narrower on the
// inside of the hairpin), so that a car that leaves the road at speed slides
// to a stop on the ground instead of tipping off its edge.
inline constexpr float kRunOffWidth = 16.0f;
inline constexpr float kHairpinRadius = 25.0f;
inline constexpr float kSweeperRadius = 150.0f;
inline constexpr float kCornerRadius = 80.0f;

// One piece of the centre line: a straight of `length` metres (radius 0) or
// an arc of `radius` turning by `turn` radians (positive to the right).
struct Piece {
    enum Kind { kStraight, kSweeper, kChicane, kHairpin, kCorner };
    Kind kind;
    float length;
    float radius;
    float turn;
};
const std::vector<Piece>& Pieces();
// The centre line's length (m).
float Length();

// Where the centre line is `s` metres from the start line (wrapping), and its
// unit heading there.
struct Station {
    Vector3 point{};
    Vector3 heading{0.0f, 0.0f, 1.0f};
    int piece = 0;
};
Station At(float s);
// The station nearest a point (x, z), its distance along the line and the
// point's signed offset from it (positive to the right).
struct Located {
    float distance = 0.0f;
    float lateral = 0.0f;
    int piece = 0;
};
Located Locate(const Vector3& p);

// The car the circuit's racers drive: the rig's car with rear tyres that
// grip a little more than the front ones (stable at speed).
DriveTest::CarFigures RacerCar();

// The track: the ground of road and verges (surfaces `road` and `verge`)
// with the road network in its world tree.
std::unique_ptr<WorldTest::Track> WriteTrack(uint32_t road, uint32_t verge);
RoadNetworkWriter::NetworkSpec Network();
// Marks the loaded network's road as the race route, clockwise, as a race
// status marks its route at the start.
void MarkRoute();

// A piece of road between two cross-sections (each its centre-line point
// and the unit vector to the right): one instance whose article holds the
// two verges and the road between them (surface 0 the road, 1 the verge),
// and beyond the verges bands of run-off of the verge's surface, `runOff[0]`
// wide on the left and `runOff[1]` on the right.
void AddRoadPiece(WorldTest::PackSpec& pack, const Vector3& c0, const Vector3& r0, const Vector3& c1,
                  const Vector3& r1, float roadHalfWidth, float vergeWidth, uint32_t road, uint32_t verge,
                  const float (&runOff)[2] = {0.0f, 0.0f});

} // namespace Circuit
} // namespace DriveTest
