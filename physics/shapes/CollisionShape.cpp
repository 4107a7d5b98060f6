#include "physics/shapes/CollisionShape.h"

#include <cmath>
#include <emmintrin.h>

namespace {

// Small value type for the tests' arithmetic.
struct V3 {
    float x, y, z;
};
inline V3 Load(const bVector3& v) {
    return {v.x, v.y, v.z};
}
inline V3 Load(const Vector3& v) {
    return {v.x, v.y, v.z};
}
inline void Store(bVector3& out, const V3& v) {
    out.x = v.x;
    out.y = v.y;
    out.z = v.z;
}
inline V3 operator+(const V3& a, const V3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(const V3& a, const V3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator-(const V3& a) {
    return {-a.x, -a.y, -a.z};
}
inline V3 operator*(const V3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float Dot(const V3& a, const V3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

constexpr float kParallelLimit = 1e-6f;

bool SegmentPlane(const V3& n, const V3& onPlane, const V3& start, const V3& end, V3& out) {
    const V3 dir = end - start;
    const float denom = Dot(n, dir);
    if (!(std::fabs(denom) > kParallelLimit)) return false;
    const float t = Dot(n, onPlane - start) / denom;
    if (!(t >= 0.0f && t <= 1.0f)) return false;
    out = start + dir * t;
    return true;
}

float SphereExit(const V3& centre, const V3& dir, const V3& point, float radius) {
    const V3 rel = point - centre;
    const float c = Dot(rel, rel) - radius * radius;
    if (!(c < 0.0f)) return 0.0f; // not inside
    const float b = 2.0f * Dot(dir, rel);
    const float disc = b * b - 4.0f * c;
    if (!(disc >= 0.0f)) return 0.0f;
    return (std::sqrt(disc) - b) * 0.5f;
}

// ---- sphere against sphere --------------------------------------------------

bool SphereSphere(const CollisionShape& a, const CollisionShape& b, CollisionShape& result) {
    const V3 ca = Load(a.centre), cb = Load(b.centre);
    const float ra = a.Radius(), rb = b.Radius();
    const V3 d = ca - cb;
    const float len = std::sqrt(Dot(d, d));
    V3 n, point;
    float depth;
    if (len != 0.0f) {
        // Written so that a NaN distance reads as apart.
        if (!(len < ra + rb)) return false;
        n = d * (1.0f / len);
        depth = len - (ra + rb);
        point = cb + n * (len - ra);
    } else {
        if (std::isnan(ra + rb)) return false; // broken radii
        n = {0.0f, -1.0f, 0.0f};
        depth = -ra;
        point = {ca.x, ca.y + ra, ca.z};
    }
    // The point lies on a's surface.
    const bool onA = &result == &a;
    Store(result.contactPoint, point);
    Store(result.normal, onA ? n : -n);
    result.depth = depth;
    result.pointOnFirst = onA ? 1 : 0;
    return true;
}

// ---- sphere against box -----------------------------------------------------

// Vectors in the lanes of one register (x, y, z, lane 3 unused). Every lane
// rounds as the scalar expression does, so the results are the same as the
// axis-by-axis arithmetic.
inline __m128 Lanes(const Vector3& v) {
    return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&v.x)),
                         _mm_load_ss(&v.z));
}
inline __m128 Lanes(const bVector3& v) {
    return _mm_loadu_ps(&v.x);
}
template <int i> inline __m128 Splat(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(i, i, i, i));
}
inline __m128 Scale(__m128 v, float s) {
    return _mm_mul_ps(v, _mm_set1_ps(s));
}
inline V3 ToV3(__m128 v) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return {f[0], f[1], f[2]};
}
// x·x + y·y + z·z in the scalar order.
inline float Dot(__m128 a, __m128 b) {
    const __m128 m = _mm_mul_ps(a, b);
    return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(m, Splat<1>(m)), _mm_movehl_ps(m, m)));
}
// The dot products of v with three vectors given by their x, y and z lanes.
inline __m128 Dots(__m128 v, __m128 xs, __m128 ys, __m128 zs) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(Splat<0>(v), xs), _mm_mul_ps(Splat<1>(v), ys)),
                      _mm_mul_ps(Splat<2>(v), zs));
}
inline __m128 Select(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}
// Stores x, y and z with w 0, as a test leaves the w of its results.
inline void StoreXyz(bVector3& out, __m128 v) {
    _mm_storeu_ps(&out.x, _mm_and_ps(v, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))));
}
inline float Lane(__m128 v, int i) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[i];
}

// The three axes of the box are tested side by side, lane i for axis i.
bool SphereBox(const CollisionShape& sphere, const CollisionShape& box, CollisionShape& result) {
    const __m128 cs = Lanes(sphere.centre);
    const float r = sphere.Radius();
    const __m128 mr = _mm_sub_ps(Lanes(sphere.motion), Lanes(box.motion));
    const __m128 d = _mm_sub_ps(cs, Lanes(box.centre));
    const __m128 d0 = _mm_sub_ps(d, mr);
    __m128 ax = Lanes(box.axes[0]), ay = Lanes(box.axes[1]), az = Lanes(box.axes[2]), aw = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(ax, ay, az, aw);
    const __m128 h = Lanes(box.halfExtents);
    const __m128 hr = _mm_add_ps(h, _mm_set1_ps(r));
    const __m128 dd = Dots(d, ax, ay, az);
    const __m128 dd0 = Dots(d0, ax, ay, az);
    // The side the sphere was on before the step.
    const __m128 g = Select(_mm_cmpgt_ps(dd0, _mm_setzero_ps()), _mm_set1_ps(1.0f), _mm_set1_ps(-1.0f));
    const __m128 q = _mm_mul_ps(g, dd);
    // Written so that NaN reads as apart.
    if ((_mm_movemask_ps(_mm_cmpnlt_ps(q, hr)) & 7) != 0) return false;
    const __m128 insideMask = _mm_cmple_ps(q, h);
    const int inside = _mm_movemask_ps(insideMask) & 7;
    const __m128 p = _mm_sub_ps(hr, q);

    const float hx = box.halfExtents.x, hy = box.halfExtents.y, hz = box.halfExtents.z;
    const float area[3] = {4.0f * hy * hz, 4.0f * hx * hz, 4.0f * hx * hy};
    const bool flat = !(area[0] * area[1] * area[2] > 0.0f);

    __m128 point, normal = _mm_setzero_ps();
    float depth;
    if (inside != 7) {
        // The point of the box nearest the sphere centre. Each axis's step is
        // taken or left by a select rather than a branch: which axes the
        // centre is outside of is as good as random.
        const __m128 step = _mm_mul_ps(g, _mm_sub_ps(h, q));
        point = cs;
        point = Select(Splat<0>(insideMask), point,
                       _mm_add_ps(point, _mm_mul_ps(Lanes(box.axes[0]), Splat<0>(step))));
        point = Select(Splat<1>(insideMask), point,
                       _mm_add_ps(point, _mm_mul_ps(Lanes(box.axes[1]), Splat<1>(step))));
        point = Select(Splat<2>(insideMask), point,
                       _mm_add_ps(point, _mm_mul_ps(Lanes(box.axes[2]), Splat<2>(step))));

        // A flat box (a wall) is met through one of its faces.
        int face = -1;
        if (flat) {
            for (int i = 0; i < 3 && face < 0; ++i)
                if (!(inside >> i & 1) && area[i] > 0.0f) face = i;
            if (face < 0) return false;
            normal = Scale(Lanes(box.axes[face]), Lane(g, face));
        }

        const float mr2 = Dot(mr, mr);
        const __m128 c0 = _mm_sub_ps(cs, mr);
        float along;
        if (mr2 > 1e-6f && (along = Dot(mr, _mm_sub_ps(point, c0))) > 0.0f && along < mr2) {
            // The sphere's path passes the point within this step.
            const __m128 o = _mm_add_ps(c0, Scale(mr, along / mr2));
            const __m128 ox = _mm_sub_ps(o, point);
            const float k = Dot(ox, ox);
            if (!(r * r - k >= 1e-6f)) return false;
            if (flat) {
                depth = -Lane(p, face);
            } else {
                const __m128 y = _mm_sub_ps(o, Scale(mr, std::sqrt(r * r - k) / std::sqrt(mr2)));
                const __m128 yx = _mm_sub_ps(y, point);
                normal = Scale(yx, 1.0f / std::sqrt(Dot(yx, yx)));
                depth = std::sqrt(k) - r;
            }
        } else if (flat) {
            const __m128 xs = _mm_sub_ps(point, cs);
            if (!(std::sqrt(Dot(xs, xs)) < r)) return false;
            const float exit = SphereExit(ToV3(cs), -ToV3(normal), ToV3(point), r);
            if (!(exit > 1e-6f)) return false;
            depth = -exit;
        } else {
            const __m128 xs = _mm_sub_ps(point, cs);
            const float len = std::sqrt(Dot(xs, xs));
            if (!(len > 1e-6f)) return false;
            const __m128 n = Scale(xs, 1.0f / len);
            if (!(len <= Dot(n, mr) + r)) return false;
            depth = len - r;
            normal = _mm_xor_ps(n, _mm_set1_ps(-0.0f));
        }
    } else {
        // The centre is inside: leave through the face it was least deep
        // behind before the step.
        alignas(16) float p0[4];
        _mm_store_ps(p0, _mm_sub_ps(hr, _mm_andnot_ps(_mm_set1_ps(-0.0f), dd0)));
        int face = -1;
        for (int i = 0; i < 3; ++i)
            if (area[i] > 0.0f && (face < 0 || p0[i] < p0[face])) face = i;
        if (face < 0) return false;
        const float pf = Lane(p, face);
        normal = Scale(Lanes(box.axes[face]), Lane(g, face));
        depth = -pf;
        point = _mm_add_ps(cs, Scale(normal, pf));
    }
    if (!(depth < 0.0f)) return false;

    // The normal points from the box towards the sphere.
    const bool onSphere = &result == &sphere;
    StoreXyz(result.contactPoint, point);
    StoreXyz(result.normal, onSphere ? normal : _mm_xor_ps(normal, _mm_set1_ps(-0.0f)));
    result.depth = depth;
    result.pointOnFirst = onSphere ? 0 : 1;
    return true;
}

// ---- box against box ----------------------------------------------------------

// Separating-axis test on the six face normals with one contact: the corner
// of the incident box deepest along the reference face's normal, or where one
// of its edges crosses a side of the reference face.
bool BoxBox(const CollisionShape& a, const CollisionShape& b, CollisionShape& result) {
    const CollisionShape* shapes[2] = {&a, &b};
    const CollisionShape* ref = nullptr;
    int refAxis = 0;
    V3 refN{}, corner{}, refMr{};
    float refDepth = 0.0f, bestScore = 0.0f;

    for (int s = 0; s < 2; ++s) {
        const CollisionShape& P = *shapes[s];
        const CollisionShape& Q = *shapes[1 - s];
        const V3 mr = Load(P.motion) - Load(Q.motion);
        const V3 cq = Load(Q.centre);
        const V3 d = Load(P.centre) - cq;
        const V3 d0 = d - mr;
        const float hp[3] = {P.halfExtents.x, P.halfExtents.y, P.halfExtents.z};
        const V3 sq[3] = {Load(Q.scaledAxes[0]), Load(Q.scaledAxes[1]), Load(Q.scaledAxes[2])};
        for (int i = 0; i < 3; ++i) {
            V3 n = Load(P.axes[i]);
            if (Dot(d0, n) < 0.0f) n = -n; // from Q towards P as they stood before the step
            float sep = Dot(d, n) - hp[i];
            V3 e = cq;
            for (int k = 0; k < 3; ++k) {
                const float proj = Dot(sq[k], n);
                sep -= std::fabs(proj);
                if (proj > 0.0f)
                    e = e + sq[k];
                else if (proj < 0.0f)
                    e = e - sq[k];
            }
            // Written so that NaN reads as apart.
            if (!(sep <= 0.0f)) return false;
            // The separation along n before this step's relative motion;
            // the earlier face keeps a tie.
            const float score = sep - Dot(n, mr);
            if (ref == nullptr || score > bestScore) {
                bestScore = score;
                ref = &P;
                refAxis = i;
                refN = n;
                corner = e;
                refDepth = sep;
                refMr = mr;
            }
        }
    }

    const CollisionShape& P = *ref;
    const CollisionShape& Q = ref == &a ? b : a;
    const V3 cp = Load(P.centre), cq = Load(Q.centre);
    const float hp[3] = {P.halfExtents.x, P.halfExtents.y, P.halfExtents.z};
    const V3 ap[3] = {Load(P.axes[0]), Load(P.axes[1]), Load(P.axes[2])};
    const V3 rel = corner - cp;
    const int side[2] = {(refAxis + 1) % 3, (refAxis + 2) % 3};

    // The result's normal points from the second shape towards the first.
    const bool refIsResult = ref == &result;
    const V3 normal = refIsResult ? refN : -refN;
    const uint16_t flag = refIsResult ? 0 : 1;

    V3 point = corner;
    float depth = refDepth;
    bool found = true;
    for (int j = 0; j < 2 && found; ++j)
        found = Dot(rel, ap[side[j]]) * (Dot(rel + refMr, ap[side[j]]) < 0.0f ? -1.0f : 1.0f) <= hp[side[j]];

    if (!found) {
        // The corner lies beyond a side of the reference face: look for an
        // edge of the incident box that enters the face through that side.
        for (int j = 0; j < 2 && !found; ++j) {
            const int sj = side[j], other = side[1 - j];
            V3 t = ap[sj];
            if (Dot(rel + refMr, t) < 0.0f) t = -t;
            if (Dot(t, rel) <= hp[sj]) continue;
            const V3 onSide = cp + t * hp[sj];
            for (int k = 0; k < 3 && !found; ++k) {
                const V3 aq = Load(Q.axes[k]);
                const V3 neighbour = corner - aq * (2.0f * Dot(corner - cq, aq));
                V3 x;
                if (!SegmentPlane(t, onSide, neighbour, corner, x)) continue;
                const V3 xr = x - cp;
                const float below = -Dot(xr, refN) - hp[refAxis];
                if (below < 0.0f && std::fabs(Dot(xr, ap[other])) <= hp[other]) {
                    point = x;
                    depth = below;
                    found = true;
                }
            }
        }
    }

    if (!found) {
        // When a face of the incident box lies parallel to the reference face,
        // its "corner" is a face centre and the edge step above has no edge to
        // follow, although the boxes overlap. Clamp the candidate into the
        // reference face; when that point lies within the incident box too,
        // the boxes share it and the contact takes the reference face's depth.
        V3 clamped = cp + refN * Dot(rel, refN);
        for (int j = 0; j < 2; ++j) {
            const float c = Dot(rel, ap[side[j]]);
            const float lim = hp[side[j]];
            clamped = clamped + ap[side[j]] * (c > lim ? lim : (c < -lim ? -lim : c));
        }
        const V3 cr = clamped - cq;
        float scale = 1.0f;
        const float coords[6] = {cp.x, cp.y, cp.z, cq.x, cq.y, cq.z};
        for (float c : coords)
            scale = std::fmax(scale, std::fabs(c));
        const float hq[3] = {Q.halfExtents.x, Q.halfExtents.y, Q.halfExtents.z};
        bool within = true;
        for (int k = 0; k < 3 && within; ++k) {
            // Rounding of world-sized coordinates is allowed for.
            const float tol = 2e-6f * (scale + hq[k] + hp[0] + hp[1] + hp[2]);
            within = std::fabs(Dot(cr, Load(Q.axes[k]))) <= hq[k] + tol;
        }
        if (!within) return false;
        point = clamped;
        depth = refDepth;
    }

    Store(result.contactPoint, point);
    Store(result.normal, normal);
    result.depth = depth;
    result.pointOnFirst = flag;
    return true;
}

bool BoxSphere(const CollisionShape& box, const CollisionShape& sphere, CollisionShape& result) {
    return SphereBox(sphere, box, result);
}

using PairTest = bool (*)(const CollisionShape&, const CollisionShape&, CollisionShape&);

// Row: type of the first shape; column: type of the second.
constexpr PairTest kPairTests[CollisionShape::kTypeCount][CollisionShape::kTypeCount] = {
    {nullptr, nullptr, nullptr},
    {nullptr, BoxBox, BoxSphere},
    {nullptr, SphereBox, SphereSphere},
};

} // namespace

void CollisionShape::Init(const Matrix4& matrix, const Vector3& c, const Vector3& h, int shapeType,
                          const Vector3& m) {
    const bVector3 zero{0.0f, 0.0f, 0.0f, 0.0f};
    centre = contactPoint = normal = zero;
    for (int i = 0; i < 3; ++i)
        axes[i] = scaledAxes[i] = zero;
    halfExtents = motion = Vector3{0.0f, 0.0f, 0.0f};
    if (shapeType == kBox) {
        centre = {c.x, c.y, c.z, 0.0f};
        const float ext[3] = {h.x, h.y, h.z};
        for (int i = 0; i < 3; ++i) {
            axes[i] = {matrix.m[i][0], matrix.m[i][1], matrix.m[i][2], 0.0f};
            scaledAxes[i] = {matrix.m[i][0] * ext[i], matrix.m[i][1] * ext[i], matrix.m[i][2] * ext[i], 0.0f};
        }
        halfExtents = h;
        motion = m;
        type = kBox;
    } else if (shapeType == kSphere) {
        centre = {c.x, c.y, c.z, 1.0f};
        float r = h.x;
        if (h.y > r) r = h.y;
        if (h.z > r) r = h.z;
        halfExtents = {r, r, r};
        motion = m;
        type = kSphere;
    } else {
        type = kNone;
    }
    depth = kNoContactDepth;
    pointOnFirst = 0;
}

bool CollisionShape::Collide(const CollisionShape& first, const CollisionShape& second,
                             CollisionShape& result) {
    result.contactPoint.w = 0.0f;
    result.normal.w = 0.0f;
    result.depth = kNoContactDepth;
    result.pointOnFirst = 0;
    // Types come from public fields: anything out of range has no test.
    if (first.type >= kTypeCount || second.type >= kTypeCount) return false;
    const PairTest test = kPairTests[first.type][second.type];
    return test != nullptr && test(first, second, result);
}

void CollisionShape::Translate(const Vector3& v) {
    centre.x += v.x;
    centre.y += v.y;
    centre.z += v.z;
    motion.x += v.x;
    motion.y += v.y;
    motion.z += v.z;
}

bool SegmentPlaneIntersect(const Vector3& n, const Vector3& pointOnPlane, const Vector3& start,
                           const Vector3& end, Vector3& out) {
    V3 x;
    if (!SegmentPlane(Load(n), Load(pointOnPlane), Load(start), Load(end), x)) return false;
    out = {x.x, x.y, x.z};
    return true;
}

float RaySphereExit(const Vector3& centre, const Vector3& direction, const Vector3& point, float radius) {
    return SphereExit(Load(centre), Load(direction), Load(point), radius);
}
