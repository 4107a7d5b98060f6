#include "ai/AIPathGeometry.h"

#include <cmath>

namespace AIPath {

namespace {

// Intersects the bisectors; false when they miss or the centre lies too far.
bool Bisect(const Vector3& a, const Vector3& b, const Vector3& c, float limit, float& t, Vector2& centre) {
    // u = c - b, w = b - a, and their left perpendiculars.
    const float ux = c.x - b.x, uz = c.z - b.z, wx = b.x - a.x, wz = b.z - a.z;
    const float pux = -uz, puz = ux, pwx = -wz, pwz = wx;
    const float m1x = (b.x + c.x) * 0.5f, m1z = (b.z + c.z) * 0.5f;
    const float m2x = (a.x + b.x) * 0.5f, m2z = (a.z + b.z) * 0.5f;
    const float dx = m2x - m1x, dz = m2z - m1z;
    // m1 + t pu = m2 + s pw.
    const float det = pwx * puz - pwz * pux;
    if (!(std::fabs(det) > 0.0001f)) return false;
    t = (pwx * dz - pwz * dx) / det;
    if (!(std::fabs(t) < limit)) return false;
    centre = Vector2{m1x + t * pux, m1z + t * puz};
    return true;
}

} // namespace

float CircleThrough(const Vector3& a, const Vector3& b, const Vector3& c, float limit) {
    float t;
    Vector2 centre;
    if (!Bisect(a, b, c, limit, t, centre)) return 0.0f;
    const float r = std::hypot(centre.x - c.x, centre.y - c.z);
    return t < 0.0f ? -r : r;
}

bool CircleThrough(const Vector3& a, const Vector3& b, const Vector3& c, float& radius, Vector2& centre) {
    float t;
    if (!Bisect(a, b, c, 600.0f, t, centre)) {
        radius = 0.0f;
        return false;
    }
    const float r = std::hypot(centre.x - c.x, centre.y - c.z);
    radius = t < 0.0f ? -r : r;
    return true;
}

bool PointCorridorFraction(const Vector3& point, const PathNode& node, float& fraction) {
    const float span = node.lineHigh - node.lineLow;
    if (!(std::fabs(span) >= 0.00001f)) return false;
    const float f = (node.Lateral(point) - node.lineLow) / span;
    if (!std::isfinite(f)) return false;
    fraction = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    return true;
}

bool PointBoundsFraction(const Vector3& point, const PathNode& node, float& fraction) {
    const float span = node.maxOffset - node.minOffset;
    if (!(std::fabs(span) >= 0.00001f)) return false;
    const float f = (node.Lateral(point) - node.minOffset) / span;
    if (!std::isfinite(f)) return false;
    fraction = f;
    return true;
}

bool SolutionCorridorFraction(const PathNode& node, float& fraction) {
    const float span = node.lineHigh - node.lineLow;
    if (!(span > 0.00001f)) return false;
    const float f = (node.offset - node.lineLow) / span;
    if (!std::isfinite(f)) return false;
    fraction = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    return true;
}

Vector3 MinPoint(const PathNode& node) {
    return Vector3{node.baseX + node.dirX * node.minOffset, node.height,
                   node.baseZ + node.dirZ * node.minOffset};
}

Vector3 MaxPoint(const PathNode& node) {
    return Vector3{node.baseX + node.dirX * node.maxOffset, node.height,
                   node.baseZ + node.dirZ * node.maxOffset};
}

Vector3 SolutionPoint(const PathNode& node) {
    return node.Point3();
}

Vector3 CentrePoint(const PathNode& node) {
    const float c = PathNode::Middle(node.minOffset, node.maxOffset);
    return Vector3{node.baseX + node.dirX * c, node.height, node.baseZ + node.dirZ * c};
}

} // namespace AIPath
