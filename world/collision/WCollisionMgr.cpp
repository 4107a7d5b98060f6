/*
 * Answers point and segment queries against the geometry of the attached packs: the triangle under
 * a point, the first hit along a segment, the ground height. A query goes from position to grid
 * cells, from cells to candidate instances, then tests their strips or barriers, mostly in
 * instance coordinates, and maps back to world only what wins. The gathers share a running stamp
 * that they write into the instances, so one listed in several cells is taken once. A triangle
 * object keeps its last result and may answer the next query from it. Without a registry or cell
 * table the gathers add nothing.
 */
#include "world/collision/WCollisionMgr.h"

#include "world/WorldRecords.h"
#include "world/collision/WCollider.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WGrid.h"
#include "world/collision/WVectorOps.h"

#include <cmath>
#include <cstring>

using namespace WVectorOps;

namespace {

// Starting value for a nearest-hit search over squared distances; a real crossing has to come in
// below it.
constexpr float kNoHit = 9.9e31f;

uint16_t sQueryStamp = 0;

// Each gather draws one stamp and marks the instances it accepts for testing with it. After 65,535
// the counter wraps and continues at 1, because 0 would match instances that were never visited.
uint16_t NextStamp() {
    if (++sQueryStamp == 0) ++sQueryStamp; // stored stamps start at 0
    return sQueryStamp;
}

// Null when there is no grid, which callers treat as a world without geometry.
WGridCellTable* CellTable() {
    WGrid* grid = WGrid::Peek();
    return grid != nullptr ? grid->GetCellTable() : nullptr;
}

// Projects p onto the line and clamps to the ends; a segment of no length counts as the point a.
// With a = (0,0,0), b = (10,0,0) and p = (13,4,0), t is 1.3, clamped to 1, and the result is 9 +
// 16 = 25.
float DistSqPointSegment(const Vector3& p, const Vector3& a, const Vector3& b) {
    const Vector3 d = Sub(b, a);
    const float l = LenSq(d);
    float t = l > 0.0f ? Dot(Sub(p, a), d) / l : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return LenSq(Sub(p, Add(a, Scale(d, t))));
}

// The triangle under the point s (instance coordinates) in one strip; the
// strip flags and the triangle flags are tested against the mask.
bool StripTriangleUnder(const WCollisionArticle& article, const WCollisionStripSphere& bound,
                        const Vector3& s, uint32_t mask, WCollisionTriBlock& out) {
    const uint16_t stripFlags = StripFlags(article, bound);
    if ((stripFlags & mask) != 0) return false;
    bool found = false;
    // Bit 1 of the strip flags makes both windings acceptable. Such a strip also counts from its
    // underside, so its triangles are dropped when their lowest vertex is 1 m or more above the
    // point.
    const bool bothWindings = (stripFlags & 2) != 0;
    ForEachStripTriangle(
        article, bound,
        [&](const Vector3& a, const Vector3& b, const Vector3& c, uint16_t extra, uint32_t k) {
            const uint8_t triFlags = uint8_t(extra >> 8);
            // Returning true goes on to the next triangle and returning false ends the walk, so
            // the first triangle accepted in a strip is the one reported, not the nearest.
            if ((triFlags & WCollisionTri::kSkipUnder) != 0 || (triFlags & mask) != 0) return true;
            if (bothWindings) {
                const float lowest = std::fmin(a.y, std::fmin(b.y, c.y));
                if (!WCollisionGeom::PointOverTriangle(s, a, b, c, 2) || !(lowest < s.y + 1.0f)) return true;
            } else {
                // Winding alternates from triangle to triangle in a strip, and strip flag bit 0
                // says which way it starts. With the bit clear, triangle 0 is tested with winding
                // 1 and triangle 1 with winding 0; with the bit set it is the reverse.
                const bool negative = ((stripFlags & 1) != 0) != ((k & 1) != 0);
                if (!WCollisionGeom::PointOverTriangle(s, a, b, c, negative ? 0 : 1)) return true;
            }
            out.v0 = a;
            out.v1 = b;
            out.v2 = c;
            // The extra word holds the surface index in its low byte and the triangle flags in its
            // high byte: 0x1203 gives surface 3 and flags 0x12.
            out.surfaceIndex = uint8_t(extra & 0xFF);
            out.triFlags = triFlags;
            found = true;
            return false;
        });
    return found;
}

void ToWorld(const WCollisionInstance& inst, WCollisionTriBlock& t) {
    t.v0 = inst.ToWorld(t.v0);
    t.v1 = inst.ToWorld(t.v1);
    t.v2 = inst.ToWorld(t.v2);
}

// The triangle under the probe in one unrotated instance, with its distance
// below the probe.
bool UnderPointInInstance(const WCollisionInstance& inst, const Vector3& probe, WCollisionTriBlock& best,
                          float& bestW) {
    const WCollisionArticle* a = inst.article;
    if (a == nullptr || a->numStrips == 0) return false;
    const Vector3 s = inst.ToLocal(probe);
    // The half sizes are measured from the instance origin, so this rejects the whole instance
    // before any strip is read. Height is left out here and judged for each triangle below.
    if (std::fabs(s.x) > inst.halfX || std::fabs(s.z) > inst.halfZ) return false;
    bool found = false;
    for (uint32_t i = 0; i < a->numStrips; ++i) {
        const WCollisionStripSphere& bound = a->Strips()[i];
        const float r = bound.Radius();
        const float dx = bound.x - s.x, dz = bound.z - s.z;
        // Only the horizontal distance to the strip's bound matters, since the probe is a vertical
        // line.
        if (!(dx * dx + dz * dz < r * r)) continue;
        WCollisionTriBlock t{};
        if (!StripTriangleUnder(*a, bound, s, 0, t)) continue;
        Vector3 n;
        WCollisionGeom::TriangleNormal(t.v0, t.v1, t.v2, n);
        const float w = s.y - WCollisionGeom::PlaneHeight(t.v0, n, s);
        const float lowest = std::fmin(t.v0.y, std::fmin(t.v1.y, t.v2.y));
        // w is the height of the point above the triangle's plane, so the smallest positive w is
        // the ground directly below. With the point at 5.0 and planes at 3.0 and 4.2, w is 2.0 and
        // 0.8, and the second wins.
        if (s.y > lowest - 0.5f && w > 0.0f && (!found || w < bestW)) {
            best = t;
            bestW = w;
            found = true;
        }
    }
    if (found) ToWorld(inst, best);
    return found;
}

// Decodes vertex i of a strip in instance coordinates.
Vector3 StripVertex(const WCollisionStripSphere& bound, const WCollisionPackedVert* v, uint32_t i) {
    return Vector3{bound.x + float(v[i].x) * WCollisionIds::kVertexScale,
                   bound.y + float(v[i].y) * WCollisionIds::kVertexScale,
                   bound.z + float(v[i].z) * WCollisionIds::kVertexScale};
}

// The nearest triangle of one instance along the ray from S toward T, with
// its distance from S.
bool RayInInstance(const WCollisionInstance& inst, const Vector3& S, const Vector3& T, uint32_t mask,
                   WCollisionTriBlock& best, float& bestDistance) {
    const WCollisionArticle* a = inst.article;
    if (a == nullptr || a->numStrips == 0) return false;
    // The difference runs from T back to S, so in the frame built from it S is the origin, +y
    // points backward and the ray runs down -y. An arbitrary ray thus becomes a vertical probe,
    // and the x-z overlap test and plane height serve it unchanged.
    const Vector3 d = Sub(S, T);
    if (std::fabs(d.x) <= 0.0001f && std::fabs(d.y) <= 0.0001f && std::fabs(d.z) <= 0.0001f) return false;
    const Vector3 yAxis = Normalise(d);
    // The helper axis must not be nearly parallel to the ray, or the cross product would collapse.
    // A steep ray therefore takes the x axis and a flat one the y axis.
    Vector3 xAxis = std::fabs(yAxis.y) > 0.707f ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
    const Vector3 zAxis = Normalise(Cross(xAxis, yAxis));
    // Recomputed from the other two so that the three axes are perpendicular; the helper was only
    // a starting direction.
    xAxis = Cross(yAxis, zAxis);

    // Instance -> ray coordinates as one affine map: the inverse of the
    // instance transform (rows row0, row1, row2 transposed), then the ray
    // frame at S.
    const Vector3 r1 = inst.Row1();
    const float B[3][3] = {{inst.row0[0], inst.row0[1], inst.row0[2]},
                           {r1.x, r1.y, r1.z},
                           {inst.row2[0], inst.row2[1], inst.row2[2]}};
    const Vector3 axes[3] = {xAxis, yAxis, zAxis};
    float C[3][3];
    float offset[3];
    for (int k = 0; k < 3; ++k) {
        const float ax[3] = {axes[k].x, axes[k].y, axes[k].z};
        for (int j = 0; j < 3; ++j)
            C[k][j] = ax[0] * B[0][j] + ax[1] * B[1][j] + ax[2] * B[2][j];
        // An instance point s maps to world as B * (s - translation), and to ray coordinates as
        // axes * (world - S). Multiplied out, that is C * s plus this constant.
        offset[k] =
            -(C[k][0] * inst.translation[0] + C[k][1] * inst.translation[1] + C[k][2] * inst.translation[2]) -
            Dot(axes[k], S);
    }

    // The bounds are stored in instance coordinates, so the segment is brought to them once and
    // strips it misses are dropped before their vertices are read.
    const Vector3 sl = inst.ToLocal(S), tl = inst.ToLocal(T);
    const Vector3 origin{0.0f, 0.0f, 0.0f};
    bool found = false;
    const WCollisionStripSphere* bestBound = nullptr;
    uint32_t bestK = 0;
    for (uint32_t i = 0; i < a->numStrips; ++i) {
        const WCollisionStripSphere& bound = a->Strips()[i];
        const float r = bound.Radius();
        if (!(r * r > DistSqPointSegment(Vector3{bound.x, bound.y, bound.z}, sl, tl))) continue;
        if ((StripFlags(*a, bound) & mask) != 0) continue;
        const WCollisionPackedVert* v = a->StripVerts(bound);
        // The first vertex's extra word is the strip's vertex count, not surface and flags. Those
        // sit in the third vertex of each triangle.
        const uint32_t count = v[0].extra;
        if (count < 3) continue;
        // Each vertex is mapped once: base + (C * scale) * packed.
        float base[3], cs[3][3];
        for (int k = 0; k < 3; ++k) {
            base[k] = C[k][0] * bound.x + C[k][1] * bound.y + C[k][2] * bound.z + offset[k];
            for (int j = 0; j < 3; ++j)
                cs[k][j] = C[k][j] * WCollisionIds::kVertexScale;
        }
        auto toRay = [&](uint32_t n) {
            const float qx = float(v[n].x), qy = float(v[n].y), qz = float(v[n].z);
            return Vector3{base[0] + cs[0][0] * qx + cs[0][1] * qy + cs[0][2] * qz,
                           base[1] + cs[1][0] * qx + cs[1][1] * qy + cs[1][2] * qz,
                           base[2] + cs[2][0] * qx + cs[2][1] * qy + cs[2][2] * qz};
        };
        bool stripFound = false;
        float stripBest = 0.0f;
        uint32_t stripK = 0;
        // Neighbouring triangles share two vertices, so ra and rb slide along and only one new
        // vertex is mapped per step. A count of 5 gives k = 0, 1, 2, three triangles.
        Vector3 ra = toRay(0), rb = toRay(1);
        for (uint32_t k = 0; k + 2 < count; ++k) {
            const Vector3 rc = toRay(k + 2);
            const uint8_t triFlags = uint8_t(v[k + 2].extra >> 8);
            if ((triFlags & mask) == 0 && WCollisionGeom::PointOverTriangle(origin, ra, rb, rc, 2)) {
                Vector3 n;
                WCollisionGeom::TriangleNormal(ra, rb, rc, n);
                // The plane's height over the origin is negative for a hit ahead of S, so negating
                // it gives the distance along the ray. A height of -3 means a hit 3 m from S. The
                // axes have unit length, so distances compare across instances.
                const float dist = -WCollisionGeom::PlaneHeight(ra, n, origin);
                if (dist > -1.0f && (!stripFound || dist < stripBest)) {
                    stripFound = true;
                    stripBest = dist;
                    stripK = k;
                }
            }
            ra = rb;
            rb = rc;
        }
        // A strip counts only if its best distance is ahead of S. The bound and triangle index are
        // remembered rather than the vertices, which are still in ray coordinates here.
        if (stripFound && stripBest > 0.0f && (!found || stripBest < bestDistance)) {
            found = true;
            bestDistance = stripBest;
            bestBound = &bound;
            bestK = stripK;
        }
    }
    if (!found) return false;
    // The winner is decoded again from its packed vertices and placed in world coordinates. This
    // happens once per instance, however many triangles were tested.
    const WCollisionPackedVert* v = a->StripVerts(*bestBound);
    best.v0 = inst.ToWorld(StripVertex(*bestBound, v, bestK));
    best.v1 = inst.ToWorld(StripVertex(*bestBound, v, bestK + 1));
    best.v2 = inst.ToWorld(StripVertex(*bestBound, v, bestK + 2));
    best.surfaceIndex = uint8_t(v[bestK + 2].extra & 0xFF);
    best.triFlags = uint8_t(v[bestK + 2].extra >> 8);
    return true;
}

} // namespace

// ---- instance -------------------------------------------------------------------

Vector3 WCollisionInstance::Row1() const {
    // The record stores only two rows of the transform. For an unrotated instance the middle one
    // is world up; otherwise it follows from the other two, as row0 = (1,0,0) and row2 = (0,0,1)
    // give (0,1,0).
    if (!IsRotated()) return Vector3{0.0f, 1.0f, 0.0f};
    // row 2 x row 0
    return Vector3{row2[1] * row0[2] - row2[2] * row0[1], row2[2] * row0[0] - row2[0] * row0[2],
                   row2[0] * row0[1] - row2[1] * row0[0]};
}

// The translation is added after the rotation, so it is not the world position. An unrotated
// instance standing at (100, 0, 50) stores (-100, 0, -50).
Vector3 WCollisionInstance::ToLocal(const Vector3& p) const {
    const Vector3 r1 = Row1();
    return Vector3{p.x * row0[0] + p.y * r1.x + p.z * row2[0] + translation[0],
                   p.x * row0[1] + p.y * r1.y + p.z * row2[1] + translation[1],
                   p.x * row0[2] + p.y * r1.z + p.z * row2[2] + translation[2]};
}

Vector3 WCollisionInstance::ToWorld(const Vector3& s) const {
    // The rows are orthonormal: the inverse is the transpose.
    const Vector3 r1 = Row1();
    // Undoes the steps of ToLocal in reverse: the translation comes off first, then the rotation
    // is turned back.
    const Vector3 d{s.x - translation[0], s.y - translation[1], s.z - translation[2]};
    return Vector3{d.x * row0[0] + d.y * row0[1] + d.z * row0[2], d.x * r1.x + d.y * r1.y + d.z * r1.z,
                   d.x * row2[0] + d.y * row2[1] + d.z * row2[2]};
}

bool WCollisionInstance::IsPresent() const {
    // Group 0 means the instance belongs to no scenery group and is present whenever it has an
    // article.
    return article != nullptr && (groupId == 0 || GetSceneryGroupState(groupId) != 0);
}

// ---- geometry -------------------------------------------------------------------

namespace WCollisionGeom {

bool IsFinite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Works in the x-z plane and ignores y. Winding 0 wants all three edge values at or below zero, 1
// wants them at or above, and other values allow either side. For (x,z) corners (0,0), (1,0),
// (0,1) and the point (0.25,0.25) the values are -0.25, -0.5 and -0.25, so winding 0 accepts and 1
// rejects.
bool PointOverTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c, int winding) {
    auto E = [&](const Vector3& u, const Vector3& v) {
        return (p.z - v.z) * (u.x - v.x) - (u.z - v.z) * (p.x - v.x);
    };
    const float e1 = E(a, b), e2 = E(b, c), e3 = E(c, a);
    if (winding == 0) return e1 <= 0.0f && e2 <= 0.0f && e3 <= 0.0f;
    if (winding == 1) return e1 >= 0.0f && e2 >= 0.0f && e3 >= 0.0f;
    if (e1 <= 0.0f) return e2 <= 0.0f && e3 <= 0.0f;
    return e2 >= 0.0f && e3 >= 0.0f;
}

// The result never points down, whatever the vertex order, and a triangle without area gives
// straight up. The y part is capped at 0.9999, so the normal of level ground is slightly shorter
// than 1.
void TriangleNormal(const Vector3& a, const Vector3& b, const Vector3& c, Vector3& out) {
    Vector3 n = Cross(Sub(b, a), Sub(a, c));
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
        out = Vector3{0.0f, 1.0f, 0.0f};
        return;
    }
    n = Normalise(n);
    if (n.y < 0.0f) n = Scale(n, -1.0f);
    if (n.y >= 0.9999f) n.y = 0.9999f;
    out = n;
}

// Solves the plane through a for y at p's x and z; p.y is not used. With a = (0,2,0), n =
// (-0.6,0.8,0) and p.x = 4 the height is 2 + 2.4 / 0.8 = 5. A vertical plane has no single height
// and gives a.y.
float PlaneHeight(const Vector3& a, const Vector3& n, const Vector3& p) {
    if (n.y != 0.0f) return a.y - ((p.z - a.z) * n.z + (p.x - a.x) * n.x) / n.y;
    return a.y;
}

bool BarrierCrossing(const Vector3& s0, const Vector3& s1, const Vector3& b0, const Vector3& b1,
                     Vector3& out) {
    // u / f is the fraction along the segment and v / f the fraction along the barrier. For a
    // segment from (0,0) to (4,0) in (x,z) and a barrier from (1,-1) to (1,1), f is 8, u is 2 and
    // v is 4: a quarter of the way along the segment, at the middle of the barrier. Parallel lines
    // give f = 0 and no crossing.
    const float f = (b1.z - b0.z) * (s1.x - s0.x) - (b1.x - b0.x) * (s1.z - s0.z);
    if (f == 0.0f) return false;
    const float u = (b1.x - b0.x) * (s0.z - b0.z) - (b1.z - b0.z) * (s0.x - b0.x);
    const float v = (s1.x - s0.x) * (s0.z - b0.z) - (s1.z - s0.z) * (s0.x - b0.x);
    // Compares with f instead of dividing; f may have either sign, hence the two ranges. The small
    // tolerance applies at the start end only.
    auto within = [f](float x) { return (x >= -0.0001f && x <= f) || (x <= 0.0001f && x >= f); };
    if (!within(u) || !within(v)) return false;
    out = Add(s0, Scale(Sub(s1, s0), u / f));
    // The two end points also carry the wall's lower and upper height, in either order. The
    // crossing must lie strictly between them, so a barrier whose ends are equally high is never
    // hit.
    const float lo = std::fmin(b0.y, b1.y), hi = std::fmax(b0.y, b1.y);
    return out.y > lo && out.y < hi;
}

bool PlaneCrossing(const Vector3& start, const Vector3& end, const Vector3& a, const Vector3& n,
                   Vector3& out) {
    const Vector3 d = Sub(end, start);
    const float g = Dot(n, d);
    if (g == 0.0f) return false;
    // From y = 10 to y = 0 with a level plane at 4, g is -10 and the numerator -6, so t = 0.6. The
    // point is written even when t falls outside 0..1; only the return value tells whether it lies
    // on the segment.
    const float t = Dot(n, Sub(a, start)) / g;
    out = Add(start, Scale(d, t));
    return t >= 0.0f && t <= 1.0f;
}

} // namespace WCollisionGeom

// ---- info and triangle cache -----------------------------------------------------

void WCollisionInfo::Init() {
    // Clears everything, kind included, so a hit must be filled in after this call.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    point.w = 1.0f;
    normal.w = 1.0f;
}

// Zeroed flags mean no valid triangle, so the first query cannot be answered from the cache.
WCollisionTri::WCollisionTri(float probe) {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    probeHeight = probe;
}

void WCollisionTri::GetNormal(Vector3& out) const {
    WCollisionGeom::TriangleNormal(v0, v1, v2, out);
}

void WCollisionTri::GetNormalOrUp(Vector3& out) const {
    if (IsValid())
        GetNormal(out);
    else
        out = Vector3{0.0f, 1.0f, 0.0f};
}

float WCollisionTri::GetHeightAt(const Vector3& p) const {
    // 0 is also a possible real height, so a caller that needs to tell them apart checks validity
    // first.
    if (!IsValid()) return 0.0f;
    Vector3 n;
    GetNormal(n);
    return WCollisionGeom::PlaneHeight(v0, n, p);
}

// Replaces all flags, not just the valid bit. The surface is passed separately because the block
// holds only an index into its article's table.
void WCollisionTri::Take(const WCollisionTriBlock& block, SurfaceAttributes s) {
    static_cast<WCollisionTriBlock&>(*this) = block;
    flags = kValid;
    surface = s;
}

bool WCollisionTri::FindInInstances(const WCollisionInstanceList& list, const Vector3& probe) {
    // The valid bit goes first, so a search that finds nothing leaves the triangle invalid even
    // though the old vertices are still in it.
    flags &= uint16_t(~kValid);
    ++searchCounter;
    bool found = false;
    float best = 0.0f;
    WCollisionTriBlock bestTri{};
    const WCollisionInstance* bestInst = nullptr;
    for (const WCollisionInstance* inst : list) {
        WCollisionTriBlock t{};
        float dist = 0.0f;
        bool hit;
        if (inst->IsRotated()) {
            // The ray search finds planes past the probe's end too: ground
            // further down than the probe reaches is not under the point.
            hit = RayInInstance(*inst, Vector3{probe.x, probe.y + probeHeight, probe.z},
                                Vector3{probe.x, probe.y - 750.0f, probe.z}, 0, t, dist) &&
                  dist <= probeHeight + 750.0f;
            // The ray started probeHeight above the probe, whereas the other branch measures from
            // the probe itself. Subtracting the lift makes both comparable: with a lift of 0.025,
            // ground 2 m below the probe comes back as 2.025 and becomes 2.
            dist -= probeHeight;
        } else {
            hit = UnderPointInInstance(*inst, probe, t, dist);
        }
        if (hit && (!found || dist < best)) {
            found = true;
            best = dist;
            bestTri = t;
            bestInst = inst;
        }
    }
    // The article cannot be null here, as both searches report no hit for an instance without one.
    if (found) Take(bestTri, bestInst->article->Surface(bestTri.surfaceIndex));
    return found;
}

void WCollisionTri::FindSegmentHit(const WCollisionInstanceList& list, const Vector3& start,
                                   const Vector3& end, uint32_t mask) {
    flags &= uint16_t(~kValid);
    ++searchCounter;
    const Vector3 d = Sub(start, end);
    if (std::fabs(d.x) <= 0.0001f && std::fabs(d.y) <= 0.0001f && std::fabs(d.z) <= 0.0001f) return;
    // Hits past the probe's end are not along it.
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    bool found = false;
    float best = 0.0f;
    WCollisionTriBlock bestTri{};
    const WCollisionInstance* bestInst = nullptr;
    for (const WCollisionInstance* inst : list) {
        WCollisionTriBlock t{};
        float dist = 0.0f;
        if (RayInInstance(*inst, start, end, mask, t, dist) && dist <= length && (!found || dist < best)) {
            found = true;
            best = dist;
            bestTri = t;
            bestInst = inst;
        }
    }
    if (found) Take(bestTri, bestInst->article->Surface(bestTri.surfaceIndex));
}

// Returns whether a new search was made, not whether ground was found; validity tells that.
bool WCollisionTri::Update(const WCollisionInstanceList* list, const Vector3& p, bool useCache) {
    ++searchCounter;
    const Vector3 probe{p.x, p.y + probeHeight, p.z};
    // The cached triangle is kept while the point stays over it in x-z. Height is not compared, so
    // a caller that has moved to another level must turn the cache off.
    if (IsValid() && useCache && WCollisionGeom::PointOverTriangle(probe, v0, v1, v2, 2)) return false;
    if (list != nullptr) {
        FindInInstances(*list, probe);
    } else {
        WCollisionInstanceList near;
        near.reserve(16);
        WCollisionMgr(0).GatherInstancesNear(near, probe, 0.0f);
        FindInInstances(near, probe);
    }
    return true;
}

bool WCollisionTri::FindUnderPointWithCollider(const WCollider* collider, const Vector3& p, bool useCache) {
    if (collider != nullptr) return FindInCollider(collider, p, useCache);
    return Update(nullptr, p, useCache);
}

bool WCollisionTri::FindGroundPlane(const Vector3& p, WCollisionPlane& plane, bool useCache,
                                    const WCollider* collider, bool keepOld) {
    const bool wasValid = IsValid();
    // The search may overwrite the triangle, so the old one is copied beforehand for keepOld.
    const WCollisionTriBlock old = *this;
    const bool searched =
        collider != nullptr ? FindInCollider(collider, p, useCache) : Update(nullptr, p, useCache);
    if (!IsValid()) {
        // This also holds when the old triangle is put back below: its geometry returns, but the
        // surface stays the default one.
        surface = GetDefaultSurface();
        if (keepOld && wasValid) {
            static_cast<WCollisionTriBlock&>(*this) = old;
            flags |= kValid;
        } else {
            plane.d = -1.0f;
            return false;
        }
    }
    // After a cache hit the normal is left as the caller passed it, so the same plane object must
    // be handed in from call to call.
    if (searched) GetNormalOrUp(plane.normal);
    // Signed distance from p to the plane along the normal, negative when p is above it. For p 2 m
    // over level ground it is -1.9998, because of the capped normal.
    plane.d = Dot(Sub(v0, p), plane.normal);
    return true;
}

// ---- gathers --------------------------------------------------------------------

void WCollisionMgr::GatherInstancesNear(WCollisionInstanceList& out, const Vector3& p, float r) const {
    WCollisionAssets* assets = WCollisionAssets::Get();
    WGridCellTable* table = CellTable();
    if (assets == nullptr || table == nullptr || !WCollisionGeom::IsFinite(p) || !std::isfinite(r)) return;
    // Reused from call to call: the queries run every step for every car.
    thread_local WGridCellList cells;
    // The list outlives the call, so the cells of the previous query have to be dropped first.
    cells.clear();
    table->CellsNear(p, r, cells);
    const uint16_t stamp = NextStamp();
    for (uint32_t index : cells) {
        ForEachCellEntry(table->Cell(index), 0, [&](uint32_t handle) {
            WCollisionInstance* inst = assets->GetInstance(handle);
            // The stamp is tested and set before the distance test, so an instance found too far
            // away is not measured again from another cell.
            if (inst == nullptr || !inst->IsPresent() || (inst->flags & mMask) != 0 || inst->stamp == stamp)
                return;
            inst->stamp = stamp;
            // A rotated instance may reach further horizontally than its radius, so its largest
            // half size is used if greater.
            float R = inst->radius;
            if (inst->IsRotated())
                R = std::fmax(std::fmax(R, inst->halfX), std::fmax(inst->halfY, inst->halfZ));
            const Vector3 c = inst->Centre();
            const float dx = c.x - p.x, dz = c.z - p.z;
            // Two circles in the x-z plane; height is ignored. With R = 5, r = 2 and centres 6
            // apart, 49 > 36 accepts. With r = 0 the point itself must lie in the circle. Results
            // are appended; the list is not cleared.
            if ((R + r) * (R + r) > dx * dx + dz * dz) out.push_back(inst);
        });
    }
}

void WCollisionMgr::GatherInstancesAlong(WCollisionInstanceList& out, const Vector3& start,
                                         const Vector3& end) const {
    WCollisionAssets* assets = WCollisionAssets::Get();
    WGridCellTable* table = CellTable();
    if (assets == nullptr || table == nullptr || !WCollisionGeom::IsFinite(start) ||
        !WCollisionGeom::IsFinite(end))
        return;
    // Reused from call to call: the queries run every step for every car.
    thread_local WGridCellList cells;
    cells.clear();
    table->CellsAlong(start, end, cells);
    const uint16_t stamp = NextStamp();
    const float dx = end.x - start.x, dz = end.z - start.z;
    const float dd = dx * dx + dz * dz;
    const float lowY = std::fmin(start.y, end.y), highY = std::fmax(start.y, end.y);
    for (uint32_t index : cells) {
        ForEachCellEntry(table->Cell(index), 0, [&](uint32_t handle) {
            WCollisionInstance* inst = assets->GetInstance(handle);
            if (inst == nullptr || !inst->IsPresent() || (inst->flags & mMask) != 0 || inst->stamp == stamp)
                return;
            inst->stamp = stamp;
            const Vector3 c = inst->Centre();
            // Fraction of the segment nearest to the instance centre, seen from above. A vertical
            // segment has dd = 0 and is treated as its start point.
            float t = dd > 0.0f ? ((c.x - start.x) * dx + (c.z - start.z) * dz) / dd : 0.0f;
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            const float ex = c.x - (start.x + t * dx), ez = c.z - (start.z + t * dz);
            if (!(ex * ex + ez * ez < inst->radius * inst->radius)) return;
            // An unrotated instance must also overlap the segment in height: centre 5 with halfY 2
            // covers 3 to 7, so a segment from 0 to 2.9 misses. For a rotated one halfY is not a
            // world height, so it is passed on untested.
            if (inst->IsRotated() || (c.y + inst->halfY > lowY && highY > c.y - inst->halfY))
                out.push_back(inst);
        });
    }
}

// ---- segment test ---------------------------------------------------------------

bool WCollisionMgr::CheckHitWorld(const bVector3* segment, WCollisionInfo& info, uint32_t testFlags) {
    // Set before the early returns, so that a refused segment also reads as no hit.
    info.kind = WCollisionInfo::kNone;
    const Vector3 S = V3(segment[0]);
    Vector3 T = V3(segment[1]);
    if (!WCollisionGeom::IsFinite(S) || !WCollisionGeom::IsFinite(T)) return false;
    const float length = std::sqrt(LenSq(Sub(T, S)));
    if (length == 0.0f || !std::isfinite(length)) return false;
    // Very short segments are stretched along their own direction, since the triangle search
    // refuses differences of 0.0001 or less on all axes. A length of 0.002 is scaled by 5.
    if (length < 0.01f) T = Add(S, Scale(Sub(T, S), 0.01f / length));

    WCollisionInstanceList instances;
    instances.reserve(64);
    const uint32_t savedPrimitive = mPrimitive;
    mPrimitive = testFlags;
    GatherInstancesAlong(instances, S, T);
    mPrimitive = savedPrimitive;

    // Barriers come first because a barrier hit shortens the segment for the triangle test.
    if ((testFlags & kTestBarriers) != 0) {
        float bestSq = kNoHit;
        const WCollisionInstance* bestInst = nullptr;
        const WCollisionBarrier* bestBarrier = nullptr;
        Vector3 bestLocal{};
        for (const WCollisionInstance* inst : instances) {
            const WCollisionArticle* a = inst->article;
            if (a == nullptr || a->numBarriers == 0) continue;
            const Vector3 s0 = inst->ToLocal(S), s1 = inst->ToLocal(T);
            for (uint32_t b = 0; b < a->numBarriers; ++b) {
                const WCollisionBarrier& bar = a->Barriers()[b];
                if ((bar.flags & mMask) != 0) continue;
                Vector3 hit;
                if (!WCollisionGeom::BarrierCrossing(s0, s1, Vector3{bar.x0, bar.y0, bar.z0},
                                                     Vector3{bar.x1, bar.y1, bar.z1}, hit))
                    continue;
                // Instance transforms keep lengths, so squared distances taken in different
                // instances' coordinates can be compared directly.
                const float dsq = LenSq(Sub(hit, s0));
                if (dsq < bestSq) {
                    bestSq = dsq;
                    bestInst = inst;
                    bestBarrier = &bar;
                    bestLocal = hit;
                }
            }
        }
        if (bestBarrier != nullptr) {
            info.Init();
            const Vector3 p = bestInst->ToWorld(bestLocal);
            const Vector3 b0 = bestInst->ToWorld(Vector3{bestBarrier->x0, bestBarrier->y0, bestBarrier->z0});
            const Vector3 b1 = bestInst->ToWorld(Vector3{bestBarrier->x1, bestBarrier->y1, bestBarrier->z1});
            const float k = bestBarrier->invLength;
            // The barrier's direction turned a quarter in the x-z plane and scaled to length 1.
            // Ends at (0,0) and (0,4) in (x,z) with invLength 0.25 give (1, 0, 0). The next line
            // turns it toward the segment's start.
            Vector3 n{(b1.z - b0.z) * k, 0.0f, -(b1.x - b0.x) * k};
            if (n.x * (S.x - p.x) + n.z * (S.z - p.z) < 0.0f) n = Scale(n, -1.0f);
            info.point = bVector3{p.x, p.y, p.z, 1.0f};
            info.normal = bVector3{n.x, n.y, n.z, 0.0f};
            std::memcpy(info.barrierStart, &b0, sizeof(info.barrierStart));
            std::memcpy(&info.barrierWord, &bestBarrier->surface, sizeof(info.barrierWord));
            std::memcpy(info.barrierEnd, &b1, sizeof(info.barrierEnd));
            info.barrierInvLength = k;
            info.barrierSurface = bestInst->article->Surface(bestBarrier->surface);
            // This is the squared distance; the triangle test below compares it with another
            // squared value.
            info.distance = bestSq;
            info.instance = bestInst;
            info.instanceFlag = uint8_t(bestInst->flags & WCollisionInstance::kBarrierFlagBit);
            info.kind = WCollisionInfo::kBarrier;
            // Triangles behind the barrier cannot be the first hit, so the segment now ends at it.
            T = p;
        }
    }

    if ((testFlags & kTestTriangles) != 0) {
        WCollisionTri tri(0.025f);
        tri.FindSegmentHit(instances, S, T, mMask);
        Vector3 crossing;
        Vector3 n;
        tri.GetNormalOrUp(n);
        // The triangle search is not limited to the segment: a triangle
        // whose plane the segment does not cross is no hit.
        if (tri.IsValid() && WCollisionGeom::PlaneCrossing(S, T, tri.v0, n, crossing)) {
            const float dsq = LenSq(Sub(crossing, S));
            const bool barrier = info.kind == WCollisionInfo::kBarrier;
            if (!barrier || dsq < info.distance) {
                // Wipes the barrier result. A triangle hit therefore carries only point, normal
                // and kind, with distance and instance left cleared.
                info.Init();
                if (Dot(n, Sub(S, crossing)) < 0.0f) n = Scale(n, -1.0f);
                info.point = bVector3{crossing.x, crossing.y, crossing.z, 1.0f};
                info.normal = bVector3{n.x, n.y, n.z, 1.0f};
                info.kind = WCollisionInfo::kTriangle;
            }
        }
    }
    return info.kind != WCollisionInfo::kNone;
}

// ---- heights --------------------------------------------------------------------

bool FindWorldHeightFromGrid(const Vector3& p, float& height, Vector3* normal) {
    if (CellTable() == nullptr || !WCollisionGeom::IsFinite(p)) return false;
    WCollisionTri tri(0.025f);
    // The small lift lets a point lying exactly on the ground find it, as the search accepts only
    // planes below the probe.
    const Vector3 probe{p.x, p.y + 0.025f, p.z};
    WCollisionInstanceList near;
    near.reserve(16);
    WCollisionMgr(0).GatherInstancesNear(near, probe, 0.0f);
    if (!tri.FindInInstances(near, probe)) return false;
    // A triangle seen edge-on (damaged data) has no height at a point.
    const float h = tri.GetHeightAt(p);
    if (!std::isfinite(h)) return false;
    height = h;
    if (normal != nullptr) tri.GetNormal(*normal);
    return true;
}

bool FindWorldHeight(const Vector3& p, float& height, Vector3* normal) {
    if (CellTable() == nullptr || !WCollisionGeom::IsFinite(p)) return false;
    if (FindWorldHeightFromGrid(p, height, normal)) return true;
    // Nothing lies below, so the point may be under the ground. The segment runs upward from 2 m
    // below, so the lowest surface it meets wins: for p.y = 50 it covers 48 to 1050.
    const bVector3 segment[2] = {{p.x, p.y - 2.0f, p.z, 1.0f}, {p.x, p.y + 1000.0f, p.z, 1.0f}};
    WCollisionInfo info;
    info.Init();
    if (!WCollisionMgr(0).CheckHitWorld(segment, info, WCollisionMgr::kTestTriangles) ||
        info.kind != WCollisionInfo::kTriangle || !std::isfinite(info.point.y))
        return false;
    height = info.point.y;
    if (normal != nullptr) *normal = Vector3{info.normal.x, info.normal.y, info.normal.z};
    return true;
}
