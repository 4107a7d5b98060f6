#pragma once
// Vector types and routines. Vectors are row vectors: "rotate" is v·M without
// translation and "transform" is (v, 1)·M.
//
// The simulation keeps 12-byte `Vector3`s, the renderer and audio 16-byte
// `bVector3`s; the Vector3 routines accept either (never mixed), and touch
// only x, y and z of a `bVector3`.
#include "core/Math.h"

#include <cmath>
#include <type_traits>

struct Vector2 {
    float x, y;
};

struct Vector3 {
    float x, y, z;

    // dst = this + b
    void AddTo(const Vector3& b, Vector3& dst) const {
        dst.x = x + b.x;
        dst.y = y + b.y;
        dst.z = z + b.z;
    }
    // dst = this - b
    void SubTo(const Vector3& b, Vector3& dst) const {
        dst.x = x - b.x;
        dst.y = y - b.y;
        dst.z = z - b.z;
    }
};

// x, y, z and a fourth float that the renderer uses as padding or w.
struct bVector3 {
    float x, y, z, w;
};

struct Vector4 {
    float x, y, z, w;
};

static_assert(sizeof(Vector2) == 8);
static_assert(sizeof(Vector3) == 12);
static_assert(sizeof(bVector3) == 16);
static_assert(sizeof(Vector4) == 16);
static_assert(std::is_trivially_copyable_v<Vector3> && std::is_standard_layout_v<Vector3>);
static_assert(std::is_trivially_copyable_v<bVector3> && std::is_standard_layout_v<bVector3>);

// ---- the two axis conventions ---------------------------------------------
// The simulation is y up; the world's data and the renderer are z up. The
// simulation's (x, y, z) is the renderer's (z, -x, y), and back again the
// renderer's (x, y, z) is the simulation's (-y, z, x).
inline bVector3 SimToRenderAxes(const Vector3& s) {
    return bVector3{s.z, -s.x, s.y, 0.0f};
}
inline Vector3 RenderToSimAxes(float x, float y, float z) {
    return Vector3{-y, z, x};
}

struct Matrix4;

template <typename V>
concept Vec3Type = std::is_same_v<V, Vector3> || std::is_same_v<V, bVector3>;

template <typename V>
concept Vec4Type = std::is_same_v<V, Vector4> || std::is_same_v<V, bVector3>;

// ---- lengths and distances ------------------------------------------------

template <Vec3Type V> inline float Vector3Dot(const V& a, const V& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <Vec3Type V> inline float Vector3LengthSquared(const V& v) {
    return Vector3Dot(v, v);
}
template <Vec3Type V> inline float Vector3Length(const V& v) {
    return std::sqrt(Vector3Dot(v, v));
}
template <Vec3Type V> inline float Vector3DistanceSquared(const V& a, const V& b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return dx * dx + dy * dy + dz * dz;
}
template <Vec3Type V> inline float Vector3Distance(const V& a, const V& b) {
    return std::sqrt(Vector3DistanceSquared(a, b));
}
// The distance from a to b (the same value as Vector3Distance).
template <Vec3Type V> inline float Vector3DistanceTo(const V& a, const V& b) {
    return Vector3Distance(a, b);
}

inline float Vector2Length(const Vector2& v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

// ---- arithmetic -------------------------------------------------------------

// out = v × s
template <Vec3Type V> inline void Vector3Scale(V& out, const V& v, float s) {
    out.x = v.x * s;
    out.y = v.y * s;
    out.z = v.z * s;
}
// out = a − b
template <Vec3Type V> inline void Vector3Sub(V& out, const V& a, const V& b) {
    out.x = a.x - b.x;
    out.y = a.y - b.y;
    out.z = a.z - b.z;
}
// out = a − b
template <Vec3Type V> inline void Vector3DiffTo(const V& a, const V& b, V& out) {
    Vector3Sub(out, a, b);
}
// out = a + b × s
template <Vec3Type V> inline void Vector3ScaleAdd(V& out, const V& a, const V& b, float s) {
    out.x = a.x + b.x * s;
    out.y = a.y + b.y * s;
    out.z = a.z + b.z * s;
}
// out = a + (b − a) × t
template <Vec3Type V> inline void Vector3Lerp(const V& a, const V& b, float t, V& out) {
    out.x = a.x + (b.x - a.x) * t;
    out.y = a.y + (b.y - a.y) * t;
    out.z = a.z + (b.z - a.z) * t;
}
// out = a + (b − a) × t on all four components, with no renormalisation
// (orientation quaternions and colours are interpolated with it).
template <Vec4Type V> inline void Vector4Lerp(const V& a, const V& b, float t, V& out) {
    out.x = a.x + (b.x - a.x) * t;
    out.y = a.y + (b.y - a.y) * t;
    out.z = a.z + (b.z - a.z) * t;
    out.w = a.w + (b.w - a.w) * t;
}

// out[i] = a[i] + b[i] and out[i] = a[i] − b[i] over count packed vectors.
void Vector3AddArray(Vector3* out, const Vector3* a, const Vector3* b, int count);
void Vector3SubArray(Vector3* out, const Vector3* a, const Vector3* b, int count);

// ---- cross products ---------------------------------------------------------
// Two argument orders exist and both are used: Vector3Cross and
// Vector3CrossTo put the result last, Vec3Cross puts it first. out may be
// one of the inputs.

template <Vec3Type V> inline void Vector3Cross(const V& a, const V& b, V& out) {
    const float x = a.y * b.z - a.z * b.y;
    const float y = a.z * b.x - a.x * b.z;
    const float z = a.x * b.y - a.y * b.x;
    out.x = x;
    out.y = y;
    out.z = z;
}
template <Vec3Type V> inline void Vector3CrossTo(const V& a, const V& b, V& out) {
    Vector3Cross(a, b, out);
}
template <Vec3Type V> inline V& Vec3Cross(V& out, const V& a, const V& b) {
    Vector3Cross(a, b, out);
    return out;
}

// ---- normalisation ----------------------------------------------------------
// Each variant has its own result for a zero vector; callers rely on them.

// Normalises in place and returns the former length; a zero vector is left
// unchanged.
template <Vec3Type V> inline float Vector3Normalize(V& v) {
    const float len = Vector3Length(v);
    if (len != 0.0f) {
        const float inv = 1.0f / len;
        v.x *= inv;
        v.y *= inv;
        v.z *= inv;
    }
    return len;
}
// Normalises in place; a zero vector is left unchanged.
template <Vec3Type V> inline void Vector3NormalizeInPlace(V& v) {
    Vector3Normalize(v);
}
// out = in / |in| and returns |in|; a zero vector gives (0, 0, 0).
template <Vec3Type V> inline float Vector3NormalizeLength(const V& in, V& out) {
    out.x = in.x;
    out.y = in.y;
    out.z = in.z;
    return Vector3Normalize(out);
}
// out = v / |v|; a zero vector gives (0, 0, 0). Returns out.
template <Vec3Type V> inline V& Vector3NormalizeCopy(const V& v, V& out) {
    Vector3NormalizeLength(v, out);
    return out;
}
// dst = src scaled to the given length; a zero vector gives (length, 0, 0).
template <Vec3Type V> inline void Vector3ScaleToLength(V& dst, const V& src, float length) {
    const float len = Vector3Length(src);
    if (len == 0.0f) {
        dst.x = length;
        dst.y = 0.0f;
        dst.z = 0.0f;
        return;
    }
    const float s = length / len;
    dst.x = src.x * s;
    dst.y = src.y * s;
    dst.z = src.z * s;
}
// dst = the unit vector of src; a zero vector gives (1, 0, 0).
template <Vec3Type V> inline void Vector3NormalizeTo(V& dst, const V& src) { Vector3ScaleToLength(dst, src, 1.0f); }
// dst = the unit vector of src; a zero vector gives (1, 0).
inline void Vector2NormalizeTo(Vector2& dst, const Vector2& src) {
    const float len = Vector2Length(src);
    if (len == 0.0f) {
        dst.x = 1.0f;
        dst.y = 0.0f;
        return;
    }
    const float inv = 1.0f / len;
    dst.x = src.x * inv;
    dst.y = src.y * inv;
}
// dst.xyz = src.xyz divided by the length of all four components; dst.w is
// not written. A zero vector gives (1, 0, 0).
template <Vec4Type V> inline void Vector4NormalizeTo(V& dst, const V& src) {
    const float len = std::sqrt(src.x * src.x + src.y * src.y + src.z * src.z + src.w * src.w);
    if (len == 0.0f) {
        dst.x = 1.0f;
        dst.y = 0.0f;
        dst.z = 0.0f;
        return;
    }
    const float inv = 1.0f / len;
    dst.x = src.x * inv;
    dst.y = src.y * inv;
    dst.z = src.z * inv;
}

// ---- physics helpers --------------------------------------------------------

// Diagonal inertia of a solid box of the given full dimensions:
// (mass (y² + z²) / 12, mass (x² + z²) / 12, mass (x² + y²) / 12).
void BoxInertia(Vector3& out, float mass, float x, float y, float z);
// out_i = −0.5 × density × |velocity| × coefficient_i × area_i × velocity_i.
void ComputeAirDrag(Vector3& out, const Vector3& velocity, const Vector3& coefficients, const Vector3& areas,
                    float density);
