/*
 * Lays out one flat, closed test circuit from straights and arcs and derives from it a road
 * network, a drivable course mesh and the two-way mapping between world points and distance along
 * the centre line. The layout is built once on first use, and the queries and both builders read
 * that same copy, so the network and the mesh follow one line. Distances start at the origin,
 * heading +z, and grow in the driving direction. Marking the race route works on the loaded
 * network and relies on its segments having been written in driving order.
 */
#include "ai/tests/support/Circuit.h"

#include "ai/roadnav/WRoadNav.h"
#include "ai/roadnav/WRoadNetwork.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "core/Math.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace DriveTest {
namespace Circuit {

namespace {

// Angle 0 faces +z and a quarter turn faces +x, so a growing angle is a right-hand turn. The signs
// of turns and lateral offsets below depend on this.
Vector3 HeadingOf(float a) {
    return Vector3{std::sin(a), 0.0f, std::cos(a)};
}

Vector3 RightOf(float a) {
    return Vector3{std::cos(a), 0.0f, -std::sin(a)};
}

Vector3 Along(const Vector3& p, const Vector3& d, float u) {
    return Vector3{p.x + d.x * u, p.y + d.y * u, p.z + d.z * u};
}

// Where each piece starts: its point and heading angle.
struct Start {
    Vector3 point;
    // In radians, summed from piece to piece and not wrapped: the circuit's turns add up to one
    // full right turn, so the line ends at about 2 pi.
    float angle;
    // Metres along the centre line from the start line to this piece.
    float distance;
};

// A point of piece k, u metres into it, and the heading angle there.
void PieceAt(const Piece& piece, const Start& start, float u, Vector3& point, float& angle) {
    // A radius of zero marks a straight, whose turn is not read.
    if (piece.radius <= 0.0f) {
        point = Along(start.point, HeadingOf(start.angle), u);
        angle = start.angle;
        return;
    }
    // The centre lies to the right for a right turn and to the left for a left one. Example: from
    // (0, 0, 300) at angle 0, a right quarter turn of radius 60 has its centre at (60, 0, 300) and
    // ends at (60, 0, 360), heading +x.
    const float s = piece.turn > 0.0f ? 1.0f : -1.0f;
    const Vector3 centre = Along(start.point, RightOf(start.angle), s * piece.radius);
    angle = start.angle + s * u / piece.radius;
    point = Along(centre, RightOf(angle), -s * piece.radius);
}

// The two vectors run in parallel: starts[k] belongs to pieces[k].
struct Layout {
    std::vector<Piece> pieces;
    std::vector<Start> starts;
    float length = 0.0f;
};

// The pieces; the last two straights are sized so that the line closes on
// the start line.
Layout Build() {
    Layout l;
    const float quarter = kPi / 2.0f, sixth = kPi / 6.0f;
    // Arcs leave their length at 0 here and get it from radius and turn in the walk below. The
    // chicane's turns of -30, +60 and -30 degrees cancel, so the road leaves it on the heading it
    // came in with.
    l.pieces = {
        {Piece::kStraight, 300.0f, 0.0f, 0.0f},       {Piece::kSweeper, 0.0f, kSweeperRadius, quarter},
        {Piece::kStraight, 300.0f, 0.0f, 0.0f},       {Piece::kChicane, 0.0f, 60.0f, -sixth},
        {Piece::kChicane, 0.0f, 60.0f, 2.0f * sixth}, {Piece::kChicane, 0.0f, 60.0f, -sixth},
        {Piece::kStraight, 200.0f, 0.0f, 0.0f},       {Piece::kHairpin, 0.0f, kHairpinRadius, kPi},
        {Piece::kStraight, 300.0f, 0.0f, 0.0f},       {Piece::kCorner, 0.0f, kCornerRadius, -quarter}};
    Start at{Vector3{}, 0.0f, 0.0f};
    // Takes the piece by reference because it writes the arc's length back. It records where the
    // piece starts before moving on to its end.
    auto walk = [&](Piece& p) {
        if (p.radius > 0.0f) p.length = p.radius * std::fabs(p.turn);
        l.starts.push_back(at);
        Vector3 end;
        float angle;
        PieceAt(p, at, p.length, end, angle);
        at = Start{end, angle, at.distance + p.length};
    };
    for (Piece& p : l.pieces)
        walk(p);
    // Heading -z now: south, west round a corner, then north round another
    // onto the start line.
    const Vector3 here = at.point;
    // The first straight runs down to z = 0, and the corner after it ends one radius below that,
    // heading -x. The second stops at x = kCornerRadius, from where the last corner ends at the
    // origin heading +z. Both lengths must stay positive, so changes to the pieces above must keep
    // here.z above 0 and here.x above two corner radii.
    const Piece rest[] = {{Piece::kStraight, here.z, 0.0f, 0.0f},
                          {Piece::kCorner, 0.0f, kCornerRadius, quarter},
                          {Piece::kStraight, here.x - 2.0f * kCornerRadius, 0.0f, 0.0f},
                          {Piece::kCorner, 0.0f, kCornerRadius, quarter}};
    for (const Piece& p : rest) {
        // Stored first and walked in place, so that the computed arc length lands in the layout
        // and not in the local table.
        l.pieces.push_back(p);
        walk(l.pieces.back());
    }
    l.length = at.distance;
    return l;
}

const Layout& TheLayout() {
    static const Layout layout = Build();
    return layout;
}

// A quad of the course over its four corners (world points): p[0] to p[1]
// along one edge, p[2] to p[3] along the other; the strip's vertices are
// relative to the instance at `origin`, wound so that the first triangle
// faces up.
WorldTest::StripSpec CourseQuad(Vector3 p[4], const Vector3& origin, uint8_t surface) {
    const Vector3 a{p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
    const Vector3 b{p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
    // The expression is the upward part of a x b. Swapping the middle two vertices flips the
    // winding but keeps the diagonal they form, so the strip still covers the same quad. The swap
    // is made in the caller's array.
    if (a.z * b.x - a.x * b.z < 0.0f) std::swap(p[1], p[2]);
    WorldTest::StripSpec strip;
    Vector3 centre{};
    for (int i = 0; i < 4; ++i) {
        const Vector3 v{p[i].x - origin.x, p[i].y - origin.y, p[i].z - origin.z};
        strip.verts.push_back(v);
        centre = Vector3{centre.x + v.x / 4.0f, centre.y + v.y / 4.0f, centre.z + v.z / 4.0f};
    }
    strip.centre = centre;
    for (const Vector3& v : strip.verts)
        strip.radius =
            std::fmax(strip.radius, std::hypot(std::hypot(v.x - centre.x, v.y - centre.y), v.z - centre.z));
    strip.radius += 0.5f;
    strip.extras = {surface, surface};
    return strip;
}

} // namespace

const std::vector<Piece>& Pieces() {
    return TheLayout().pieces;
}

float Length() {
    return TheLayout().length;
}

Station At(float s) {
    const Layout& l = TheLayout();
    // Takes distances beyond a lap and negative ones: -50 becomes 50 m before the start line.
    s = std::fmod(s, l.length);
    if (s < 0.0f) s += l.length;
    // Searches from the back for the last piece starting at or before s, so a joint belongs to the
    // piece after it: 300 gives the sweeper at 0 m, not the end of the first straight.
    int k = int(l.pieces.size()) - 1;
    while (k > 0 && l.starts[size_t(k)].distance > s)
        --k;
    Station st;
    float angle;
    PieceAt(l.pieces[size_t(k)], l.starts[size_t(k)], s - l.starts[size_t(k)].distance, st.point, angle);
    st.heading = HeadingOf(angle);
    st.piece = k;
    return st;
}

// Projects the point onto each piece, held within that piece's ends, and keeps the nearest result.
// Height is ignored, and on an equal gap the earlier piece wins, so the origin itself gives
// distance 0 and not a full lap.
Located Locate(const Vector3& p) {
    const Layout& l = TheLayout();
    Located best;
    float bestGap = 1e30f;
    for (size_t k = 0; k < l.pieces.size(); ++k) {
        const Piece& piece = l.pieces[k];
        const Start& start = l.starts[k];
        float u, lateral;
        if (piece.radius <= 0.0f) {
            const Vector3 h = HeadingOf(start.angle), r = RightOf(start.angle);
            const float dx = p.x - start.point.x, dz = p.z - start.point.z;
            u = std::clamp(dx * h.x + dz * h.z, 0.0f, piece.length);
            lateral = dx * r.x + dz * r.z;
        } else {
            const float s = piece.turn > 0.0f ? 1.0f : -1.0f;
            const Vector3 c = Along(start.point, RightOf(start.angle), s * piece.radius);
            const float dx = p.x - c.x, dz = p.z - c.z, d = std::hypot(dx, dz);
            // At the centre itself no direction along the arc is defined.
            if (!(d > 0.0f)) continue;
            // The heading angle whose station lies toward the point.
            float a = std::atan2(s * dz / d, -s * dx / d);
            // Angle travelled from the arc's start in its own turning direction, brought into 0 to
            // 2 pi.
            float swept = s * (a - start.angle);
            swept = std::fmod(swept, kTwoPi);
            if (swept < 0.0f) swept += kTwoPi;
            const float span = std::fabs(piece.turn);
            // Outside the arc the nearer end is taken. On a 90 degree arc, 120 is 30 past the end
            // and gives 90, while 350 is 10 short of the start and gives 0.
            if (swept > span) swept = swept - span < kTwoPi - swept ? span : 0.0f;
            u = swept * piece.radius;
            // Positive is to the right of travel, as on the straights: toward the centre in a
            // right turn, away from it in a left one.
            lateral = s * (piece.radius - d);
        }
        Vector3 on;
        float angle;
        PieceAt(piece, start, u, on, angle);
        const float gap = std::hypot(p.x - on.x, p.z - on.z);
        if (gap < bestGap) {
            bestGap = gap;
            best.distance = start.distance + u;
            best.lateral = lateral;
            best.piece = int(k);
        }
    }
    return best;
}

void AddRoadPiece(WorldTest::PackSpec& pack, const Vector3& c0, const Vector3& r0, const Vector3& c1,
                  const Vector3& r1, float roadHalfWidth, float vergeWidth, uint32_t road, uint32_t verge,
                  const float (&runOff)[2]) {
    using namespace WorldTest;
    // The edges across the road, from the left run-off's outer edge to the
    // right one's, as offsets to the right of the centre line (a band of no
    // width is left out).
    const float edges[6] = {-roadHalfWidth - vergeWidth - runOff[0],
                            -roadHalfWidth - vergeWidth,
                            -roadHalfWidth,
                            roadHalfWidth,
                            roadHalfWidth + vergeWidth,
                            roadHalfWidth + vergeWidth + runOff[1]};
    const Vector3 mid{(c0.x + c1.x) / 2.0f, (c0.y + c1.y) / 2.0f, (c0.z + c1.z) / 2.0f};
    // Read before the instance is appended, so it is the new instance's own index and also the key
    // of its article.
    const uint16_t index = uint16_t(pack.instances.size());
    ArticleSpec article;
    article.surfaceKeys = {road, verge};
    float reach = 0.0f;
    for (int band = 0; band < 5; ++band) {
        const float e[2] = {edges[band], edges[band + 1]};
        if (!(e[1] > e[0])) continue;
        Vector3 q[4];
        for (int k = 0; k < 2; ++k) {
            // Corners go in pairs along the road, from the c0 end to the c1 end, as CourseQuad
            // expects.
            q[2 * k] = Vector3{c0.x + r0.x * e[k], c0.y, c0.z + r0.z * e[k]};
            q[2 * k + 1] = Vector3{c1.x + r1.x * e[k], c1.y, c1.z + r1.z * e[k]};
        }
        for (const Vector3& v : q)
            reach = std::fmax(reach, std::hypot(v.x - mid.x, v.z - mid.z));
        // Band 2 is the road and takes surface key 0; verges and run-offs share key 1.
        article.strips.push_back(CourseQuad(q, mid, band == 2 ? 0 : 1));
    }
    pack.articles[index] = article;
    InstanceSpec inst;
    inst.position = mid;
    inst.article = index;
    inst.half = Vector3{reach, 20.0f, reach};
    inst.radius = reach + 1.0f;
    pack.instances.push_back(inst);
}

DriveTest::CarFigures RacerCar() {
    DriveTest::CarFigures figures;
    figures.spec.bandGrip.assign(12, {1.0f, 1.1f});
    return figures;
}

RoadNetworkWriter::NetworkSpec Network() {
    using namespace RoadNetworkWriter;
    const Layout& l = TheLayout();
    NetworkSpec n;
    ProfileSpec lanes;
    lanes.lanes = {LaneSpec{1, kRoadHalfWidth, kRoadHalfWidth / 2.0f},
                   LaneSpec{1, kRoadHalfWidth, kRoadHalfWidth / 2.0f}};
    lanes.split = 1;
    n.profiles.push_back(lanes);
    n.roads.push_back(RoadSpec{});
    n.nodes.push_back(NodeSpec{Vector3{}, 0});
    // Straights in pieces of at most 100 m, arcs of at most 15 degrees; the
    // last segment closes on the first node.
    for (size_t k = 0; k < l.pieces.size(); ++k) {
        const Piece& piece = l.pieces[k];
        const bool arc = piece.radius > 0.0f;
        const int parts =
            std::max(1, int(std::ceil(arc ? std::fabs(piece.turn) / (kPi / 12.0f) : piece.length / 100.0f)));
        for (int i = 0; i < parts; ++i) {
            const bool closing = k + 1 == l.pieces.size() && i + 1 == parts;
            Vector3 end;
            float a1, a0;
            Vector3 start;
            PieceAt(piece, l.starts[k], piece.length * float(i) / float(parts), start, a0);
            PieceAt(piece, l.starts[k], piece.length * float(i + 1) / float(parts), end, a1);
            // Must be read before the end node is added, or the segment would start at its own
            // end.
            const int from = int(n.nodes.size()) - 1;
            // The closing segment returns to node 0 instead of adding a second node at the same
            // place, which would leave the loop open.
            int to = 0;
            if (!closing) {
                n.nodes.push_back(NodeSpec{end, 0});
                to = int(n.nodes.size()) - 1;
            }
            SegmentSpec s{from, to, 0};
            if (arc) {
                s.flags = WRoadSegment::kCurved;
                const float step = std::fabs(a1 - a0);
                // The usual handle length for a cubic curve that follows a circular arc: 15
                // degrees at radius 60 gives about 5.2 m. The handles are offsets from the nodes,
                // the second pointing back against travel.
                const float handle = 4.0f / 3.0f * std::tan(step / 4.0f) * piece.radius;
                const Vector3 h0 = HeadingOf(a0), h1 = HeadingOf(a1);
                s.handleA = Vector3{handle * h0.x, 0.0f, handle * h0.z};
                s.handleB = Vector3{-handle * h1.x, 0.0f, -handle * h1.z};
            }
            n.segments.push_back(s);
        }
    }
    return n;
}

std::unique_ptr<WorldTest::Track> WriteTrack(uint32_t road, uint32_t verge) {
    using namespace WorldTest;
    const Layout& l = TheLayout();
    PackSpec pack;
    for (size_t k = 0; k < l.pieces.size(); ++k) {
        const Piece& piece = l.pieces[k];
        const bool arc = piece.radius > 0.0f;
        // Finer than the network's arcs because these quads have straight edges: a 5 degree chord
        // at radius 60 strays about 6 cm from the arc, a 15 degree one about half a metre.
        const int parts =
            std::max(1, int(std::ceil(arc ? std::fabs(piece.turn) / (kPi / 36.0f) : piece.length / 100.0f)));
        for (int i = 0; i < parts; ++i) {
            Vector3 c0, c1;
            float a0, a1;
            PieceAt(piece, l.starts[k], piece.length * float(i) / float(parts), c0, a0);
            PieceAt(piece, l.starts[k], piece.length * float(i + 1) / float(parts), c1, a1);
            // The run-off on the inside of a bend stops short of its centre.
            float runOff[2] = {kRunOffWidth, kRunOffWidth};
            if (arc)
                runOff[piece.turn > 0.0f ? 1 : 0] =
                    std::clamp(piece.radius - kRoadHalfWidth - kVergeWidth - 1.0f, 0.0f, kRunOffWidth);
            // Neighbouring parts use the same centre point and angle at their joint, so their
            // cross sections meet.
            AddRoadPiece(pack, c0, RightOf(a0), c1, RightOf(a1), kRoadHalfWidth, kVergeWidth, road, verge,
                         runOff);
        }
    }
    // Cells of 20 m over the centre line and 40 m around it, wider than the
    // road and its verges.
    return std::make_unique<Track>(RoadNetTest::GridFor(Network(), 20.0f, 40.0f),
                                   std::vector<PackSpec>{pack});
}

void MarkRoute() {
    // Needs the network loaded first; otherwise it returns with no route marked.
    if (!WRoadNetwork::IsLoaded()) return;
    WRoadNav route;
    uint16_t* path = route.GetPathBuffer();
    // A network with more segments than the path holds has just its first kPathCapacity segments
    // marked.
    const int n = std::min(WRoadNetwork::NumSegments(), WRoadNav::kPathCapacity);
    if (path == nullptr || n == 0) return;
    // The network's segments run in order round the circuit.
    for (int i = 0; i < n; ++i)
        path[i] = uint16_t(i);
    route.pathCount = n;
    route.SetPathMode(WRoadNav::kPathFollow);
    WRoadNetwork::MarkRaceRoute(route);
    WRoadNetwork::SetRouteMarked(true);
}

} // namespace Circuit
} // namespace DriveTest
