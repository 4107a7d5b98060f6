/*
 * Fits circles through road points, measures where a position lies across a node's corridor or
 * bounds, and locates a corner on the ring. Both CircleThrough overloads rest on Bisect, which
 * works purely in x and z, so heights don't affect a radius. FindTightestCorner builds on them: it
 * fills the caller's buffer with corridor midpoints, fits a circle around each inner entry, picks
 * a run of similar circles and widens the corner outward from the tightest one. The fraction
 * helpers signal failure with false and leave their output as it was.
 */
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
    // Segments in line give a determinant near 0. The negated comparison also rejects NaN, which a
    // plain <= test would let through.
    if (!(std::fabs(det) > 0.0001f)) return false;
    t = (pwx * dz - pwz * dx) / det;
    // t is measured in lengths of b->c, so the limit scales with spacing: with b and c 10 apart,
    // 600 admits a centre up to 6000 from their midpoint.
    if (!(std::fabs(t) < limit)) return false;
    // For a (0, 0), b (1, 0) and c (1, 1) in (x, z), det is 1, t is 0.5 and the centre is (0.5,
    // 0.5), a signed radius of about +0.71.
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
        // Only the radius is reset; centre keeps the caller's value because Bisect writes it on
        // success alone.
        radius = 0.0f;
        return false;
    }
    const float r = std::hypot(centre.x - c.x, centre.y - c.z);
    radius = t < 0.0f ? -r : r;
    return true;
}

bool PointCorridorFraction(const Vector3& point, const PathNode& node, float& fraction) {
    const float span = node.lineHigh - node.lineLow;
    // Testing the magnitude admits a corridor whose lineHigh is below lineLow: low 4, high 0 and a
    // lateral of 1 give 0.75.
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
    // The sign matters here: a corridor with lineHigh below lineLow is refused, unlike in
    // PointCorridorFraction.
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

bool FindTightestCorner(const PathRing& ring, int n, int from, CornerEntry* buffer, Vector2& centre,
                        float& radius, int& first, int& last) {
    if (buffer == nullptr || from < 0) return false;
    if (from + n > ring.GetCount()) n = ring.GetCount() - from;
    if (from + n > kCornerEntries) n = kCornerEntries - from;
    // A circle needs 4 entries on each side, so 10 nodes leave just entries 4 and 5. This also
    // stops a count that the cuts made negative.
    if (n < 10) return false;
    // Reads x and z back from the buffer, so it is valid only once the fill loop below has run.
    auto point = [&](int j) {
        const PathNode& node = ring.Node(from + j);
        return Vector3{buffer[j].x, node.height, buffer[j].z};
    };
    for (int j = 0; j < n; ++j) {
        const PathNode& node = ring.Node(from + j);
        buffer[j] = CornerEntry{node.baseX + node.dirX * node.lineMid,
                                node.baseZ + node.dirZ * node.lineMid,
                                0.0f,
                                0.0f,
                                0.0f,
                                node.dirX,
                                node.dirZ};
    }
    for (int j = 4; j <= n - 5; ++j) {
        float r = 0.0f;
        Vector2 c{};
        // The higher node goes first, so the sign is that of a walk against ring order. The final
        // circle keeps this order so that its sign agrees.
        if (CircleThrough(point(j + 4), point(j), point(j - 4), r, c)) {
            buffer[j].radius = r;
            buffer[j].cx = c.x;
            buffer[j].cz = c.y;
        }
    }

    // The run: circles of one sign within twice the tightest radius so far.
    constexpr float kNone = 100000.0f;
    float best = kNone;
    int g = -1, count = 0, end = -1;
    for (int j = 4; j <= n - 5; ++j) {
        const float r = buffer[j].radius;
        const bool sameSign = (r > 0.0f) == (best > 0.0f);
        // The first circle of a run may have either sign. Radii 50, 30, 70 break at 70, since the
        // tightest so far is 30 and 70 exceeds 60.
        if (r != 0.0f && std::fabs(r) <= 2.0f * std::fabs(best) && (sameSign || best == kNone)) {
            ++count;
            if (std::fabs(r) < std::fabs(best)) {
                best = r;
                g = j;
            }
            continue;
        }
        // The first run of at least five entries ends the scan, so corners further on are not
        // compared with it.
        if (count > 4) {
            end = r == 0.0f ? j : j - 1;
            break;
        }
        count = 0;
        best = kNone;
        g = -1;
    }
    // A run still open at the end ends at the last entry scanned.
    if (end < 0 && count > 4) end = n - 5;
    if (end < 0 || g < 0) return false;

    const float t = std::fabs(best) + 12.0f;
    auto passes = [&](int k, int neighbour) {
        const CornerEntry& e = buffer[k];
        if (e.radius == 0.0f) return false;
        // The entry lies on its own circle, so with a unit lateral axis this is the cosine between
        // that axis and the direction to the centre; 0.97 allows about 14 degrees.
        const float facing = (e.latX * (e.cx - e.x) + e.latZ * (e.cz - e.z)) / e.radius;
        if (!(std::fabs(facing) > 0.97f)) return false;
        // With a tightest radius of 30, t is 42: a radius of 41 passes outright, while 60 passes
        // beside a neighbour of 58 (about 3% apart) and 84 never does.
        if (std::fabs(e.radius) < t) return true;
        const float rn = buffer[neighbour].radius;
        return rn != 0.0f && std::fabs(e.radius - rn) / std::fabs(rn) < 0.05f &&
               std::fabs(e.radius) < 2.0f * t;
    };
    int lo = g, hi = g;
    for (int k = g - 1; k >= 4 && passes(k, k + 1); --k)
        lo = k;
    for (int k = g + 1; k < end - 4 && passes(k, k - 1); ++k)
        hi = k;
    // Each circle reaches 4 entries to either side, so the corner does too. lo and hi stay within
    // 4 and n - 5 until here, which keeps both ends inside the buffer.
    lo -= 4;
    hi += 4;
    float r = 0.0f;
    Vector2 c{};
    CircleThrough(point(hi), point((lo + hi) / 2), point(lo), r, c);
    radius = r;
    centre = c;
    first = lo + from;
    last = hi + from;
    return true;
}

} // namespace AIPath
