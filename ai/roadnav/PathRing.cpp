/*
 * Keeps a ring of path nodes in step with a navigator's trail, each node in the same slot as the
 * sample it was made from. Rebuild fills the ring afresh, while Update drops nodes from the old
 * end and appends the new samples, leaving the kept nodes and their solution untouched. CarryOver
 * moves a solution from one ring to another whose nodes lie elsewhere. SetRaceLineCorridor then
 * narrows each node's range to where two polylines cross it, using CrossPolyline.
 */
#include "ai/roadnav/PathRing.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSlots = PathRing::kSlots;

float Finite(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

// NaN fails both comparisons and comes out unchanged, which is why callers pass doubtful values
// through Finite first.
float Clamp(float x, float lo, float hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}

// The trail the ring windows: 78 slots, its count and newest slot in range.
bool UsableTrail(const WRoadNavCookieRing& trail) {
    if (trail.capacity != kSlots || trail.count < 0 || trail.count > kSlots) return false;
    return trail.count == 0 || (trail.head >= 0 && trail.head < kSlots);
}

// The slot of logical sample m (0 the oldest).
int SlotOf(const WRoadNavCookieRing& trail, int m) {
    // With head 2 and count 5 the oldest sample is at 2 + 1 - 5 = -2, which wraps to slot 76, and
    // sample 4 is at slot 2.
    const int slot = (trail.head + 1 - trail.count + m) % kSlots;
    return slot < 0 ? slot + kSlots : slot;
}

// Appends nodes for samples from..count-1 at the ring's end, each in its
// sample's slot; answers the number appended.
int AppendSamples(PathRing& ring, const WRoadNavCookieRing& trail, int from) {
    int appended = 0;
    // The ring's end has to be the slot of sample from already, since nodes are stored by trail
    // slot while only the count is raised.
    for (int m = std::max(from, 0); m < trail.count && ring.GetCount() < kSlots; ++m, ++appended) {
        ring.nodes[SlotOf(trail, m)] = PathNode::FromCookie(trail.Slots()[SlotOf(trail, m)]);
        ++ring.count;
    }
    return appended;
}

Vector2 Solution(const PathNode& n) {
    return n.PointAt(n.offset);
}

Vector2 Target(const PathNode& n) {
    return n.PointAt(n.targetOffset);
}

// The offset across node s of a point, within its bounds.
float Project(const PathNode& s, const Vector2& p) {
    // A lateral position that is not a number becomes 0 before clamping, so the result lies within
    // the bounds in any case.
    return Clamp(Finite(s.Lateral(p.x, p.y)), s.minOffset, s.maxOffset);
}

// Node s takes old node o's solution by projection.
void TakeProjected(PathNode& s, const PathNode& o) {
    s.offset = Project(s, Solution(o));
    s.targetOffset = Project(s, Target(o));
    s.curvatureWeight = o.curvatureWeight;
    s.targetWeight = o.targetWeight;
    s.speed = o.speed;
    s.speedLimit = o.speedLimit;
}

float Lerp(float a, float b, float u) {
    return a + (b - a) * u;
}

Vector2 Lerp(const Vector2& a, const Vector2& b, float u) {
    return Vector2{Lerp(a.x, b.x, u), Lerp(a.y, b.y, u)};
}

// Node s takes old nodes p and q by interpolation along its forward
// direction.
void TakeInterpolated(PathNode& s, const PathNode& p, const PathNode& q) {
    // The forward direction is the across direction turned by a quarter. The ratio below measures
    // progress from p to q along it: p at 0 m, q at 10 m and s at 4 m give 0.4.
    const float fx = -s.dirZ, fz = s.dirX;
    const float num = fx * (s.baseX - p.baseX) + fz * (s.baseZ - p.baseZ);
    const float den = fx * (q.baseX - p.baseX) + fz * (q.baseZ - p.baseZ);
    float u = num / den;
    // Old nodes with no forward distance between them make the division fail; the solution is then
    // taken from p alone.
    u = std::isfinite(u) ? Clamp(u, 0.0f, 1.0f) : 0.0f;
    s.offset = Project(s, Lerp(Solution(p), Solution(q), u));
    s.targetOffset = Project(s, Lerp(Target(p), Target(q), u));
    s.curvatureWeight = Lerp(p.curvatureWeight, q.curvatureWeight, u);
    s.targetWeight = Lerp(p.targetWeight, q.targetWeight, u);
    s.speed = Lerp(p.speed, q.speed, u);
    s.speedLimit = Lerp(p.speedLimit, q.speedLimit, u);
}

} // namespace

PathNode PathNode::FromCookie(const WRoadNavCookie& sample) {
    PathNode n;
    n.baseX = Finite(sample.centreX);
    n.baseZ = Finite(sample.centreZ);
    n.height = Finite(sample.centreY);
    float dx = Finite(sample.rightX - sample.leftX), dz = Finite(sample.rightZ - sample.leftZ);
    const float length = std::sqrt(dx * dx + dz * dz);
    // A direction too short to normalise is used as it is.
    if (length > 1.1920929e-7f && std::isfinite(length)) {
        dx /= length;
        dz /= length;
    }
    n.dirX = dx;
    n.dirZ = dz;
    // Bounds that are not numbers count as the centre; reversed ones are
    // put in order, so that a solution always fits between them.
    const float left = Finite(sample.leftOffset), right = Finite(sample.rightOffset);
    // The line corridor starts as the full width and stays so until SetRaceLineCorridor narrows
    // it.
    n.minOffset = n.lineLow = n.roadMin = std::min(left, right);
    n.maxOffset = n.lineHigh = n.roadMax = std::max(left, right);
    n.lineMid = PathNode::Middle(n.minOffset, n.maxOffset);
    n.offset = n.targetOffset = n.lineMid;
    return n;
}

bool PathRing::Append(const PathNode& node) {
    if (GetCount() >= kSlots) return false;
    // Brings start into range before a slot is derived from it.
    start %= kSlots;
    Node(GetCount()) = node;
    ++count;
    return true;
}

void PathRing::Rebuild(PathRing& ring, const WRoadNavCookieRing& trail, int first) {
    ring.count = 0;
    if (!UsableTrail(trail)) return;
    // A first equal to the trail's count is allowed: it leaves the ring empty, with its start at
    // the slot the next sample will take.
    first = std::clamp(first, 0, trail.count);
    ring.start = uint32_t(SlotOf(trail, first));
    AppendSamples(ring, trail, first);
}

int PathRing::Update(PathRing& ring, const WRoadNavCookieRing& trail, int first) {
    if (!UsableTrail(trail)) {
        ring.count = 0;
        return 0;
    }
    ring.start %= kSlots;
    ring.count = std::min(ring.count, uint32_t(kSlots));
    first = std::clamp(first, 0, trail.count);
    // The number of slots from the ring's start forward to the wanted sample. With the start at 70
    // and the sample in slot 3, -67 becomes 11, so the 11 oldest nodes are dropped.
    int shift = (SlotOf(trail, first) - int(ring.start)) % kSlots;
    if (shift < 0) shift += kSlots;
    // A shift of 76 or 77 is really one or two slots backward; first is then moved on to the
    // sample that the ring already starts with.
    if (shift >= kSlots - 2) {
        // The wanted sample lies a step behind the ring: keep the ring.
        first += kSlots - shift;
    } else if (shift > ring.GetCount()) {
        ring.count = 0;
        ring.start = uint32_t(SlotOf(trail, first));
    } else {
        ring.start = (ring.start + uint32_t(shift)) % kSlots;
        ring.count -= uint32_t(shift);
    }
    // Nodes past the newest sample (a trail that shrank) cannot stay.
    if (first + ring.GetCount() > trail.count) ring.count = uint32_t(std::max(0, trail.count - first));
    // Only samples past the kept nodes are converted, and their number is the answer.
    return AppendSamples(ring, trail, first + ring.GetCount());
}

// New nodes before the old ring take its first node, those within it are interpolated, and those
// beyond take its last. With old nodes at 0, 10 and 20 m, a new node at 5 m lies halfway between
// the first two and one at 25 m takes the last. An empty old ring changes nothing.
void PathRing::CarryOver(const PathRing& old, PathRing& ring) {
    const int oldCount = old.GetCount(), count = ring.GetCount();
    if (oldCount == 0) return;
    const PathNode& first = old.Node(0);
    int i = 0;
    while (i < count && ring.Node(i).IsAhead(first.baseX, first.baseZ)) {
        TakeProjected(ring.Node(i), first);
        ++i;
    }
    int j = 1;
    for (; i < count; ++i) {
        PathNode& s = ring.Node(i);
        // j is not reset between nodes, so both rings are passed through once; this relies on
        // their running the same way.
        while (j < oldCount && !s.IsAhead(old.Node(j).baseX, old.Node(j).baseZ))
            ++j;
        if (j == oldCount) break;
        TakeInterpolated(s, old.Node(j - 1), old.Node(j));
    }
    for (; i < count; ++i)
        TakeProjected(ring.Node(i), old.Node(oldCount - 1));
}

// Finds where the polyline crosses the line through the node's two bounds, starting at the edge
// named by cursor. On success cursor names the edge that was hit, so the next node can search from
// there; the offset may lie outside the bounds. With fewer than two points the offset becomes 0,
// and after a search without a hit it is left as it was.
bool CrossPolyline(float& offset, const PathNode& node, const PathPolyline& line, int& cursor, bool closed) {
    const int n = line.points != nullptr ? line.count : 0;
    if (n < 2) {
        offset = 0.0f;
        return false;
    }
    cursor %= n;
    if (cursor < 0) cursor += n;
    const int c = cursor;
    const Vector2 a = node.PointAt(node.minOffset);
    const Vector2 b = node.PointAt(node.maxOffset);
    const float ux = b.x - a.x, uz = b.y - a.y;
    bool haveBest = false;
    float bestL = 0.0f, bestM = 0.0f;
    int bestJ = c;
    // Every step moves the cursor on and none passes the start: at most n.
    for (int guard = 0; guard <= n; ++guard) {
        const int j = cursor, next = (j + 1) % n;
        const Vector2& q0 = line.points[j];
        const float ex = line.points[next].x - q0.x, ez = line.points[next].y - q0.y;
        const float den = uz * ex - ux * ez;
        const float num = ux * (q0.y - a.y) - uz * (q0.x - a.x);
        // The negated comparison also catches NaN and a node of zero width, where both values are
        // 0.
        const bool parallel = !(std::fabs(den) > std::fabs(num * 1.1920929e-7f));
        if ((next == 0 && !closed) || parallel) {
            cursor = next;
            if (cursor == c) break;
            continue;
        }
        const float s = num / den;
        const float sc = Clamp(s, 0.0f, 1.0f);
        const float xx = q0.x + ex * sc, xz = q0.y + ez * sc;
        const float l = node.dirX * (xx - node.baseX) + node.dirZ * (xz - node.baseZ);
        // The small margin at both ends keeps a crossing at a shared point from slipping between
        // two edges.
        if (s > -0.001f && s < 1.001f) {
            // How far the crossing lies outside the bounds, negative when inside. For bounds of -4
            // and 4, an offset of 5 gives 1 and is taken at once, while 7 gives 3 and is only
            // remembered as the best so far.
            const float m = std::max(node.minOffset - l, l - node.maxOffset);
            if (m < 1.5f) {
                cursor = j;
                offset = l;
                return true;
            }
            if (!haveBest || m < bestM) {
                haveBest = true;
                bestL = l;
                bestJ = j;
                bestM = m;
            }
        }
        // Skip ahead by the distance the crossing lies from the road, 5 m a point.
        const Vector2 on = node.PointAt(Clamp(l, node.minOffset, node.maxOffset));
        const float q = std::hypot(on.x - xx, on.y - xz) / 5.0f;
        // A crossing 23 m from the road gives 4.6 and skips 4 points; under 5 m the search moves
        // on by one.
        int k = q >= 1.0f ? (q < float(n) ? int(q) : n) : 1;
        if (!closed) k = std::min(k, n - j - 1);
        // Stops before the cursor would reach its start again: with 10 points, start 2 and edge 8,
        // three steps are left and a skip of 4 ends the search.
        if ((n + c - j - 1) % n < k) break;
        cursor = (j + k) % n;
    }
    if (haveBest) {
        cursor = bestJ;
        offset = bestL;
        return true;
    }
    cursor = c;
    return false;
}

void SetRaceLineCorridor(PathRing& ring, int first, int end, const PathPolyline& low,
                         const PathPolyline& high, int& lowCursor, int& highCursor, bool closed,
                         bool noLine) {
    end = std::min(end, ring.GetCount());
    // The two cursors carry on from node to node, so consecutive nodes should be passed in road
    // order to keep each search short.
    for (int k = std::max(first, 0); k < end; ++k) {
        PathNode& node = ring.Node(k);
        float lo = node.minOffset, hi = node.maxOffset;
        if (!noLine) {
            float x;
            if (CrossPolyline(x, node, low, lowCursor, closed)) lo = x;
            if (CrossPolyline(x, node, high, highCursor, closed)) hi = x;
        }
        // A polyline that was not crossed leaves its side at the road bound, and a crossing
        // outside is pulled back: 5 with a bound of 4 becomes 4.
        node.lineLow = Clamp(Finite(lo), node.minOffset, node.maxOffset);
        node.lineHigh = Clamp(Finite(hi), node.minOffset, node.maxOffset);
        node.lineMid = PathNode::Middle(node.lineLow, node.lineHigh);
    }
}

