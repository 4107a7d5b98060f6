#pragma once
// Value-returning vector arithmetic for the collision code, which works on
// whole vectors in expressions rather than through out-parameters.
#include "core/Vector.h"

#include <cmath>

namespace WVectorOps {

inline Vector3 Sub(const Vector3& a, const Vector3& b) {
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector3 Add(const Vector3& a, const Vector3& b) {
    return Vector3{a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector3 Scale(const Vector3& a, float s) {
    return Vector3{a.x * s, a.y * s, a.z * s};
}
inline float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vector3 Cross(const Vector3& a, const Vector3& b) {
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float LenSq(const Vector3& a) {
    return Dot(a, a);
}
// A zero vector stays zero.
inline Vector3 Normalise(const Vector3& a) {
    const float l = std::sqrt(LenSq(a));
    return l > 0.0f ? Scale(a, 1.0f / l) : a;
}
inline Vector3 V3(const bVector3& v) {
    return Vector3{v.x, v.y, v.z};
}

} // namespace WVectorOps
