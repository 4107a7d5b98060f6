/*
 * Ties a frame to a deforming mesh by storing four points, its origin and axis tips, relative to
 * one triangle, and rebuilds the frame once the mesh has moved. BindFrameToMesh writes corner
 * indices, weights and signed heights into a MeshAnchor; AnchorToMatrix reads them back, so both
 * must keep the same corner order and normal direction. A negative d marks a triangle anchor, the
 * kind bound here; otherwise the anchor is a quad whose first two coords are u and v.
 */
#include "physics/damage/MeshAnchors.h"

#include "physics/damage/RigMath.h"

#include <cmath>
#include <initializer_list>

namespace Rig {

namespace {

Vector3 ClosestOnSegment(const Vector3& p, const Vector3& a, const Vector3& b) {
    const Vector3 ab = Sub(b, a);
    const float l2 = Dot(ab, ab);
    // Coincident ends would divide by zero below, so the segment counts as the point a.
    if (!(l2 > 0.0f)) return a;
    float t = Dot(Sub(p, a), ab) / l2;
    // With a = (0, 0, 0), b = (2, 0, 0) and p = (3, 1, 0), t is 6 / 4 = 1.5 and clamps to 1, the
    // end b.
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return Add(a, Scale(ab, t));
}

float DistanceSquared(const Vector3& a, const Vector3& b) {
    const Vector3 d = Sub(a, b);
    return Dot(d, d);
}

// The point of triangle abc nearest to p (its normal n unnormalised, n.n > 0).
Vector3 ClosestOnTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c,
                          const Vector3& n) {
    const float nn = Dot(n, n);
    const Vector3 q = Sub(p, Scale(n, Dot(Sub(p, a), n) / nn));
    // n follows the corner order, so either winding works; a point on an edge counts as inside.
    const bool inside = Dot(Cross(Sub(b, a), Sub(q, a)), n) >= 0.0f &&
                        Dot(Cross(Sub(c, b), Sub(q, b)), n) >= 0.0f &&
                        Dot(Cross(Sub(a, c), Sub(q, c)), n) >= 0.0f;
    if (inside) return q;
    Vector3 best = ClosestOnSegment(p, a, b);
    float bestD = DistanceSquared(p, best);
    for (const Vector3& e : {ClosestOnSegment(p, b, c), ClosestOnSegment(p, c, a)}) {
        const float d = DistanceSquared(p, e);
        if (d < bestD) bestD = d, best = e;
    }
    return best;
}

bool Indices(const MeshAnchor& anchor, int32_t pointCount) {
    const int count = anchor.d < 0 ? 3 : 4;
    const int16_t v[4] = {anchor.a, anchor.b, anchor.c, anchor.d};
    for (int i = 0; i < count; ++i)
        if (v[i] < 0 || v[i] >= pointCount) return false;
    return true;
}

} // namespace

bool BindFrameToMesh(const Matrix4& F, const SkinTriangle* triangles, int32_t triangleCount, MeshAnchor& out,
                     const DeformPoint* points, int32_t pointCount, float scale) {
    if (triangles == nullptr || points == nullptr) return false;
    const Vector3 o = Row(F, 3);
    const Vector3 tips[4] = {o, Add(o, Scale(Row(F, 0), scale)), Add(o, Scale(Row(F, 1), scale)),
                             Add(o, Scale(Row(F, 2), scale))};
    int best = -1;
    float bestD = 0.0f;
    for (int32_t t = 0; t < triangleCount; ++t) {
        const SkinTriangle& tri = triangles[t];
        if (tri.v[0] >= pointCount || tri.v[1] >= pointCount || tri.v[2] >= pointCount) continue;
        const Vector3 &a = points[tri.v[0]].position, &b = points[tri.v[1]].position,
                      &c = points[tri.v[2]].position;
        const Vector3 n = Cross(Sub(b, a), Sub(c, a));
        if (!(Dot(n, n) > 0.0f)) continue; // no area: no plane to project on
        const float d = DistanceSquared(o, ClosestOnTriangle(o, a, b, c, n));
        // Strictly less, so the first of equally near triangles wins, as when the nearest point is
        // on a shared edge.
        if (best < 0 || d < bestD) best = t, bestD = d;
    }
    if (best < 0) return false;
    const SkinTriangle& tri = triangles[best];
    const Vector3 &a = points[tri.v[0]].position, &b = points[tri.v[1]].position,
                  &c = points[tri.v[2]].position;
    const Vector3 n = Cross(Sub(b, a), Sub(c, a));
    const float nn = Dot(n, n);
    const Vector3 unit = Normalised(n);
    out.a = tri.v[0];
    out.b = tri.v[1];
    out.c = tri.v[2];
    out.d = -1;
    for (int k = 0; k < 4; ++k) {
        const Vector3& p = tips[k];
        const float height = Dot(Sub(p, a), unit);
        const Vector3 q = Sub(p, Scale(unit, height));
        // Each weight is the signed area opposite its corner over the whole area. For a = (0, 0,
        // 0), b = (1, 0, 0), c = (0, 1, 0) and q = (0.25, 0.25, 0) they are 0.5, 0.25, 0.25. A tip
        // outside the triangle gets a negative weight, which still rebuilds it.
        out.coords[k][0] = Dot(Cross(Sub(b, q), Sub(c, q)), n) / nn;
        out.coords[k][1] = Dot(Cross(Sub(c, q), Sub(a, q)), n) / nn;
        out.coords[k][2] = Dot(Cross(Sub(a, q), Sub(b, q)), n) / nn;
        out.heights[k] = height;
    }
    return true;
}

Matrix4 AnchorToMatrix(const DeformPoint* points, int32_t pointCount, const MeshAnchor& anchor) {
    Matrix4 m = Matrix4Identity();
    if (points == nullptr || !Indices(anchor, pointCount)) return m;
    Vector3 at[4];
    const Vector3 &a = points[anchor.a].position, &b = points[anchor.b].position,
                  &c = points[anchor.c].position;
    if (anchor.d < 0) {
        // Taken from the current points, so the heights tilt with the surface; a collapsed
        // triangle gives a zero normal and the heights drop out.
        const Vector3 unit = Normalised(Cross(Sub(b, a), Sub(c, a)));
        for (int k = 0; k < 4; ++k)
            at[k] = Add(Add(Add(Scale(a, anchor.coords[k][0]), Scale(b, anchor.coords[k][1])),
                            Scale(c, anchor.coords[k][2])),
                        Scale(unit, anchor.heights[k]));
    } else {
        // Bilinear over a, b, c, d in order: (u, v) = (0, 0) at a, (1, 0) at
        // b, (1, 1) at c, (0, 1) at d.
        const Vector3& d = points[anchor.d].position;
        for (int k = 0; k < 4; ++k) {
            const float u = anchor.coords[k][0], v = anchor.coords[k][1];
            const Vector3 p = Add(Add(Scale(a, (1 - u) * (1 - v)), Scale(b, u * (1 - v))),
                                  Add(Scale(c, u * v), Scale(d, (1 - u) * v)));
            // du and dv are the derivatives of p along u and v; their cross product is the surface
            // normal at this point, which varies over a twisted quad.
            const Vector3 du = Add(Scale(Sub(b, a), 1 - v), Scale(Sub(c, d), v));
            const Vector3 dv = Add(Scale(Sub(d, a), 1 - u), Scale(Sub(c, b), u));
            at[k] = Add(p, Scale(Normalised(Cross(du, dv)), anchor.heights[k]));
        }
    }
    for (int r = 0; r < 3; ++r)
        SetRow(m, r, Sub(at[r + 1], at[0]), 0.0f);
    SetRow(m, 3, at[0], 1.0f);
    // Removes the binding scale and any stretch of the mesh. Z is rebuilt from rows 0 and 1, so
    // the third tip does not affect the result.
    Orthonormalise(m);
    return m;
}

} // namespace Rig
