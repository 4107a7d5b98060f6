#pragma once
// Axis-aligned boxes and containment tests. A box is either a pair of corner
// vectors or a {min, max} record; both forms behave the same. The 2-D tests
// work on (x, y).
#include "core/Vector.h"

#include <cfloat>
#include <cmath>

template <Vec3Type V> struct BoundsBox { V min, max; };
using Bounds = BoundsBox<Vector3>;
using bBounds = BoundsBox<bVector3>;
static_assert(sizeof(Bounds) == 24);
static_assert(sizeof(bBounds) == 32);

// Sets a box to empty: minimum +FLT_MAX and maximum −FLT_MAX on every axis,
// so that the first point added becomes the box.
template <Vec3Type V> inline void BoundsReset(V& min, V& max) {
    min.x = min.y = min.z = FLT_MAX;
    max.x = max.y = max.z = -FLT_MAX;
}
template <Vec3Type V> inline void BoundsReset(BoundsBox<V>& box) {
    BoundsReset(box.min, box.max);
}

// Both corners become the point.
template <Vec3Type V> inline void BoundsInitFromPoint(V& min, V& max, const V& point) {
    min.x = max.x = point.x;
    min.y = max.y = point.y;
    min.z = max.z = point.z;
}

// Grows the box to contain the point; a box only grows.
template <Vec3Type V> inline void BoundsAddPoint(V& min, V& max, const V& p) {
    if (p.x < min.x) min.x = p.x;
    if (p.y < min.y) min.y = p.y;
    if (p.z < min.z) min.z = p.z;
    if (p.x > max.x) max.x = p.x;
    if (p.y > max.y) max.y = p.y;
    if (p.z > max.z) max.z = p.z;
}
template <Vec3Type V> inline void BoundsAddPoint(BoundsBox<V>& box, const V& p) {
    BoundsAddPoint(box.min, box.max, p);
}

// Grows the box to contain the sphere.
template <Vec3Type V> inline void BoundsAddSphere(V& min, V& max, const V& centre, float radius) {
    V lo = centre, hi = centre;
    lo.x -= radius;
    lo.y -= radius;
    lo.z -= radius;
    hi.x += radius;
    hi.y += radius;
    hi.z += radius;
    BoundsAddPoint(min, max, lo);
    BoundsAddPoint(min, max, hi);
}
template <Vec3Type V> inline void BoundsAddSphere(BoundsBox<V>& box, const V& centre, float radius) {
    BoundsAddSphere(box.min, box.max, centre, radius);
}

// Grows the box (min, max) to contain the box (boxMin, boxMax).
template <Vec3Type V> inline void BoundsAddBox(V& min, V& max, const V& boxMin, const V& boxMax) {
    BoundsAddPoint(min, max, boxMin);
    BoundsAddPoint(min, max, boxMax);
}
template <Vec3Type V> inline void BoundsAddBox(BoundsBox<V>& box, const V& boxMin, const V& boxMax) {
    BoundsAddBox(box.min, box.max, boxMin, boxMax);
}

// The (x, y) boxes overlap; touching edges do not count.
template <Vec3Type V> inline bool Boxes2DOverlap(const V& minA, const V& maxA, const V& minB, const V& maxB) {
    return minA.x < maxB.x && minB.x < maxA.x && minA.y < maxB.y && minB.y < maxA.y;
}

// The point lies inside the (x, y) box grown by the margin (edges included).
template <Vec3Type V>
inline bool PointInBox2D(const V& point, const V& boxMin, const V& boxMax, float margin) {
    return point.x >= boxMin.x - margin && point.x <= boxMax.x + margin && point.y >= boxMin.y - margin &&
           point.y <= boxMax.y + margin;
}

// The point lies within the box grown by the margin on every axis (edges
// included).
template <Vec3Type V>
inline bool PointInBoxWithMargin(const V& min, const V& max, const V& point, float margin) {
    return point.x >= min.x - margin && point.x <= max.x + margin && point.y >= min.y - margin &&
           point.y <= max.y + margin && point.z >= min.z - margin && point.z <= max.z + margin;
}

// The points differ by at most the tolerance in x and y (and z).
template <Vec3Type V> inline bool WithinToleranceXY(const V& a, const V& b, float tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}
template <Vec3Type V> inline bool WithinToleranceXYZ(const V& a, const V& b, float tolerance) {
    return WithinToleranceXY(a, b, tolerance) && std::fabs(a.z - b.z) <= tolerance;
}

// Crossing-number test of (x, y) against a polygon of count corners. Fewer
// than three corners contain nothing.
bool PointInPolygon2D(float x, float y, const Vector2* corners, int count);
// The same over corners of 16 bytes (x, y, z, w).
bool PointInPolygon2DVec4(float x, float y, const Vector4* corners, int count);
template <Vec3Type V> inline bool PointInPolygon2D(const V& point, const Vector2* corners, int count) {
    return PointInPolygon2D(point.x, point.y, corners, count);
}
template <Vec3Type V> inline bool PointInPolygon2DVec4(const V& point, const Vector4* corners, int count) {
    return PointInPolygon2DVec4(point.x, point.y, corners, count);
}

// The (x, y) distance from the point to the segment; a segment of zero length
// gives the distance to its start.
float DistancePointToSegment2D(float startX, float startY, float endX, float endY, float x, float y);
template <Vec3Type V> inline float DistancePointToSegment2D(const V& start, const V& end, const V& point) {
    return DistancePointToSegment2D(start.x, start.y, end.x, end.y, point.x, point.y);
}
