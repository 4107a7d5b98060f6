#pragma once
// Geometry the drivers, actions, controls and tactics share over the path
// ring: circles through three points of the road, and where a point lies
// across a node's race-line corridor or bounds. All in the horizontal
// (x, z) plane.
#include "ai/roadnav/PathRing.h"
#include "core/Vector.h"

namespace AIPath {

// The circle through a, b and c: the perpendicular bisectors of b->c and of
// a->b are intersected. Its signed radius (the distance from the centre to
// c, positive when the centre lies left of b->c); 0 when the points are
// almost in line (determinant of magnitude at most 0.0001) or the bisector
// parameter's magnitude is not below `limit`.
float CircleThrough(const Vector3& a, const Vector3& b, const Vector3& c, float limit);
// The same with limit 600, also giving the centre (x, z); false for 0.
bool CircleThrough(const Vector3& a, const Vector3& b, const Vector3& c, float& radius, Vector2& centre);

// A point's fraction across the node's race-line corridor, clamped to 0..1;
// false when the corridor is narrower than 0.00001.
bool PointCorridorFraction(const Vector3& point, const PathNode& node, float& fraction);
// A point's fraction across the node's bounds, not clamped; false when the
// bounds are less than 0.00001 apart.
bool PointBoundsFraction(const Vector3& point, const PathNode& node, float& fraction);
// The solution's fraction across the node's corridor, clamped to 0..1;
// false for a corridor narrower than 0.00001.
bool SolutionCorridorFraction(const PathNode& node, float& fraction);

// The points of a node at its lower bound, its upper bound and its
// solution, at the node's height.
Vector3 MinPoint(const PathNode& node);
Vector3 MaxPoint(const PathNode& node);
Vector3 SolutionPoint(const PathNode& node);
// The road's centre between the node's bounds.
Vector3 CentrePoint(const PathNode& node);

// One entry of the corner finder's work buffer.
struct CornerEntry {
    float x, z;       // the middle of the node's race-line corridor
    float radius;     // signed radius of the circle through its neighbours 4 away; 0 none
    float cx, cz;     // that circle's centre
    float latX, latZ; // the node's lateral axis
};
constexpr int kCornerEntries = 78;

// The tightest corner over logical nodes from .. from + n - 1 of the ring
// (n cut to the ring and to 78): the longest run of circles of one sign that
// stay within twice the tightest radius met, then the nodes around its
// tightest entry whose cross-sections point at their circle's centre. The
// corner's circle, its centre and its first and last logical nodes; false
// for fewer than 10 nodes or no run (the outputs untouched then).
bool FindTightestCorner(const PathRing& ring, int n, int from, CornerEntry* buffer, Vector2& centre,
                        float& radius, int& first, int& last);

} // namespace AIPath
