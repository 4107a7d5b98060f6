#pragma once
// Value-returning helpers of the solvers and bodies, beside the collision
// code's vector arithmetic: rotation by a row-vector matrix and by a
// quaternion, lengths, and Hamilton products.
#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "world/collision/WVectorOps.h"

#include <cmath>

namespace DynamicsMath {

using namespace WVectorOps;

// Add under a name that the registries' own Add of a listed class does not
// hide inside its members.
inline Vector3 Plus(const Vector3& a, const Vector3& b) {
    return Add(a, b);
}
inline float Length(const Vector3& v) {
    return std::sqrt(LenSq(v));
}
// v·M without translation: body axes into world axes.
inline Vector3 Rotate(const Vector3& v, const Matrix4& m) {
    Vector3 out;
    Vector3Rotate(v, m, out);
    return out;
}
// v·M^T: world axes into body axes.
inline Vector3 Unrotate(const Vector3& v, const Matrix4& m) {
    return Vector3{v.x * m.m[0][0] + v.y * m.m[0][1] + v.z * m.m[0][2],
                   v.x * m.m[1][0] + v.y * m.m[1][1] + v.z * m.m[1][2],
                   v.x * m.m[2][0] + v.y * m.m[2][1] + v.z * m.m[2][2]};
}
// a * b (Hamilton product): the rotation b followed by a.
inline Quaternion Hamilton(const Quaternion& a, const Quaternion& b) {
    Quaternion out;
    QuaternionMultiply(b, a, out);
    return out;
}
inline Quaternion Conjugate(const Quaternion& q) {
    return Quaternion{-q.x, -q.y, -q.z, q.w};
}
inline Vector3 Rotate(const Vector3& v, const Quaternion& q) {
    Matrix4 m;
    QuaternionToMatrix(q, m);
    return Rotate(v, m);
}
// Per-component product.
inline Vector3 Mul(const Vector3& a, const Vector3& b) {
    return Vector3{a.x * b.x, a.y * b.y, a.z * b.z};
}
inline Vector3 XYZ(const Vector4& v) {
    return Vector3{v.x, v.y, v.z};
}

} // namespace DynamicsMath
