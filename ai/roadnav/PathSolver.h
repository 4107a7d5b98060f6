#pragma once
// The line and speed solver over a path ring. For the logical nodes it plans
// it chooses the offsets inside each node's bounds whose polyline (from the
// vehicle's start point S along its unit heading h) has the least squared
// curvature, with a pull of each node toward its target offset: one sweep of
// single-node steps, then Newton steps over the runs of nodes that are on no
// bound, each a band system solved in the solver's private heap. It then
// plans the speed at every node from the speed model: cornering limits,
// acceleration from the present speed, braking in time for slower nodes,
// nitrous while it lasts, and the loss of grip and speed where the line
// would leave the ground over a crest. The same speed plan runs along a
// stretch of the stored race line. Everything works in place, on arrays of
// at most 78 entries on the stack; the general heap is touched only when the
// private heap is made.
#include "ai/roadnav/PathRing.h"
#include "ai/roadnav/PathSpeedModel.h"
#include "core/Vector.h"

#include <cstdint>
#include <vector>

class PrivateHeap;

namespace PathSolver {

// The private heap of 20,480 bytes that the band systems (and the drivers'
// racer relation records) come from, made from one block of the general
// heap when its first use is taken and given back when the last is dropped.
inline constexpr int kHeapSize = 20480;
void AcquireHeap();
void ReleaseHeap();
// The heap while a use is held; null otherwise.
PrivateHeap* GetHeap();
int GetHeapUses();

// The band system of a run of m nodes: the symmetric matrix's diagonal and
// the two diagonals on each side (m rows of 5, the diagonal at column 2), the
// multipliers of the elimination (m rows of 2) and the right-hand side, which
// the solve replaces by the solution. A pivot of magnitude at most 1e-15 is
// taken as 1e-15.
void SolveBand(float (*band)[5], float (*multipliers)[2], float* rhs, int m);

} // namespace PathSolver

// One sweep of single-node steps over logical nodes first .. last-1, each
// from its neighbours' current offsets; the start vertex weighs with node 0's
// curvature weight.
void SweepPathLine(PathRing& ring, int first, int last, const Vector3& start, const Vector3& heading);
// One Newton pass over logical nodes 0 .. n-1: Newton steps over runs of free
// nodes, sweeps over the others.
void SolvePathRuns(PathRing& ring, int n, const Vector3& start, const Vector3& heading, float startWeight);
// Chooses the offsets of logical nodes 0 .. n-1 (n at most the count): one
// sweep, then one Newton pass. `startWeight` weighs the vertex at the
// vehicle. Does nothing on an empty ring.
void OptimisePathLine(PathRing& ring, int n, const Vector3& start, const Vector3& heading, float startWeight);

// Writes the planned speed of every node. `entrySpeed` is the present
// speed, `nitrousTime` the seconds of nitrous left, `airborne` enables the
// crest handling. Does nothing for fewer than two nodes.
void ProfilePathSpeeds(PathRing& ring, const Vector3& start, const Vector3& heading, float entrySpeed,
                       float nitrousTime, bool airborne, const AISpeedModel& model);

// Consecutive points of a race-line polyline: points (x, z) held in a
// Vector2's x and y, one height each; point indices wrap at the polyline's
// end.
struct RaceLineStretch {
    const std::vector<Vector2>* points = nullptr;
    const std::vector<float>* heights = nullptr;
    int32_t first = 0;
    int32_t count = 0;
};

// The speed plan along a stretch of the race line, entered at `entry` along
// the unit `heading` at `entrySpeed`: bank 0, grip 1, no crest handling, no
// caps. The speed of point i goes to speeds[(first + i) mod size]. Does
// nothing for fewer than two points, no output, or a stretch whose points
// or heights are missing.
void ProfileRaceLineSpeeds(const RaceLineStretch& stretch, float* speeds, uint32_t size, const Vector3& entry,
                           const Vector3& heading, float entrySpeed, float nitrousTime,
                           const AISpeedModel& model);
template <class Alloc>
void ProfileRaceLineSpeeds(const RaceLineStretch& stretch, std::vector<float, Alloc>& speeds,
                           const Vector3& entry, const Vector3& heading, float entrySpeed, float nitrousTime,
                           const AISpeedModel& model) {
    ProfileRaceLineSpeeds(stretch, speeds.data(), uint32_t(speeds.size()), entry, heading, entrySpeed,
                          nitrousTime, model);
}

// Moves a predicted position along the planned line for `time` seconds from
// logical node `node` at `speed`, the speed changing linearly toward each
// node's planned speed; position, node and speed are updated. True when the time ran out
// between two nodes; false when the plan ended first (the index then at the
// last node reached, the position on it).
bool AdvanceAlongPath(Vector3& position, int& node, const PathRing& ring, float time, float& speed);
