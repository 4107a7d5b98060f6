/*
 * Works out whether two predicted cars meet and how much of a path node's width remains beside
 * one. Boxes are turned into corners and projected on a node's lateral axis; the resulting extents
 * then narrow the node's offsets. Both narrowing functions end in the same two helpers, which only
 * ever tighten a bound, so several cars can be applied to one node in turn.
 */
#include "ai/AITrafficPlan.h"

#include "ai/AIPathGeometry.h"
#include "ai/roadnav/PathSolver.h"

#include <algorithm>
#include <cmath>

namespace AITraffic {

namespace {

float Dot(const Vector2& a, float x, float z) {
    return a.x * x + a.y * z;
}

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The four corners of a prediction's box (x, z).
void Corners(const AIMotionPrediction& p, Vector2 out[4]) {
    // The side axis is the heading turned by a right angle, so it has unit length whenever the
    // heading has.
    const float sideX = p.dirZ, sideZ = -p.dirX;
    int k = 0;
    for (float a : {1.0f, -1.0f})
        for (float b : {1.0f, -1.0f})
            out[k++] = Vector2{p.position.x + p.dirX * p.halfLength * a + sideX * p.halfWidth * b,
                               p.position.z + p.dirZ * p.halfLength * a + sideZ * p.halfWidth * b};
}

// Blends from the road's bound to the edge by w: roadMax 5, edge 1 and w 0.5 give 3. The inner max
// stops the cap at minOffset, so the range can shrink to nothing but not invert, and the outer min
// keeps a tighter earlier cap.
void CapHigh(PathNode& node, float edge, float w) {
    node.maxOffset =
        std::min(node.maxOffset, std::max(node.minOffset, node.roadMax + (edge - node.roadMax) * w));
}

void RaiseLow(PathNode& node, float edge, float w) {
    node.minOffset =
        std::min(node.maxOffset, std::max(node.minOffset, node.roadMin + (edge - node.roadMin) * w));
}

} // namespace

const PathNode& CurrentNode(const AIMotionPrediction& p) {
    return p.ring->Node(p.index);
}

// Both predictions need a ring, since their current nodes are read. On a straight road with half
// lengths 2, margin 1, D at 0 and a standing X at 5, D covers -3 to 3 and X covers 2 to 8; they
// overlap and -3 is at most 2 - 1, so they meet.
bool Meets(const AIMotionPrediction& d, const AIMotionPrediction& x, float s, float m) {
    const float dx = d.position.x - x.position.x, dz = d.position.z - x.position.z;
    if (dx * dx + dz * dz > kMeetDistance * kMeetDistance) return false;
    const Vector2 f = NodeForward(CurrentNode(d));
    const Vector2 g = NodeForward(CurrentNode(x));
    const float ownReach = d.halfLength + m;
    const float ownFront = Dot(f, d.position.x + f.x * ownReach, d.position.z + f.y * ownReach);
    const float ownRear = Dot(f, d.position.x - f.x * ownReach, d.position.z - f.y * ownReach);
    const float back = x.halfLength + m;
    const float ahead = x.halfLength + m + x.speed * s;
    const float otherRear = Dot(f, x.position.x - g.x * back, x.position.z - g.y * back);
    const float otherReach = Dot(f, x.position.x + g.x * ahead, x.position.z + g.y * ahead);
    return ownFront > otherRear && otherReach > ownRear && ownRear <= otherRear - m;
}

void LateralExtent(const AIMotionPrediction& p, const PathNode& node, float& low, float& high) {
    Vector2 corners[4];
    Corners(p, corners);
    low = high = node.Lateral(corners[0].x, corners[0].y);
    for (int k = 1; k < 4; ++k) {
        const float o = node.Lateral(corners[k].x, corners[k].y);
        low = std::min(low, o);
        high = std::max(high, o);
    }
}

void Widened(const AIMotionPrediction& p, const PathNode& node, float margin, float& low, float& high) {
    LateralExtent(p, node, low, high);
    // Clamping follows the widening, so a low of -3.5 with margin 1.2 stops at a roadMin of -4
    // instead of reaching -4.7.
    low = Clamp(low - margin, node.roadMin, node.roadMax);
    high = Clamp(high + margin, node.roadMin, node.roadMax);
}

void Advance(AIMotionPrediction& p, float time) {
    if (p.ring == nullptr || p.ring->GetCount() == 0) return;
    const int before = p.index;
    AdvanceAlongPath(p.position, p.index, *p.ring, time, p.speed);
    // The heading needs a preceding node, which index 0 lacks; with no new node reached, the old
    // heading stands.
    if (p.index == before || p.index == 0) return;
    const Vector3 a = AIPath::SolutionPoint(p.ring->Node(p.index - 1));
    const Vector3 b = AIPath::SolutionPoint(p.ring->Node(p.index));
    const float hx = b.x - a.x, hz = b.z - a.z;
    const float length = std::sqrt(hx * hx + hz * hz);
    // Coincident solution points give no direction, so the earlier heading is kept.
    if (length > 0.0f) {
        p.dirX = hx / length;
        p.dirZ = hz / length;
    }
}

void NarrowBounds(const AIMotionPrediction& x, PathNode& node, float margin, bool passLow, float w) {
    float low, high;
    LateralExtent(x, node, low, high);
    if (passLow)
        CapHigh(node, low - margin, w);
    else
        RaiseLow(node, high + margin, w);
}

void NarrowBoundsCrossing(const Vector3& s, const AIMotionPrediction& x, PathNode& node, float margin,
                          bool passLow, float w) {
    const Vector2 f = NodeForward(node);
    const float c = node.Lateral(x.position);
    Vector2 corners[4];
    Corners(x, corners);
    float lowest = 0.0f, highest = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const Vector2& K = corners[k];
        // A corner that is not between S and the cross-section counts at the offset of the car's
        // centre.
        float r = c;
        if (Dot(f, K.x - s.x, K.y - s.z) > 0.0f && Dot(f, K.x - node.baseX, K.y - node.baseZ) < 0.0f) {
            const float dX = K.x - s.x, dZ = K.y - s.z;
            const float q = dX * node.dirZ - dZ * node.dirX;
            // Intersects the sight line with the node's lateral line; a q near zero means they are
            // almost parallel and the centre offset stays. With S at (0, 0), base (0, 10), lateral
            // axis (1, 0) and a corner at (1, 5), q is -5 and r is 2: halfway to the node, an
            // offset of 1 hides 2.
            if (std::fabs(q) >= 1e-6f) r = (dZ * (node.baseX - s.x) - dX * (node.baseZ - s.z)) / q;
        }
        if (k == 0 || r < lowest) lowest = r;
        if (k == 0 || r > highest) highest = r;
    }
    if (passLow)
        CapHigh(node, lowest - margin, w);
    else
        RaiseLow(node, highest + margin, w);
}

} // namespace AITraffic
