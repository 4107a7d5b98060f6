#pragma once
// Rotation quaternions (x, y, z, w) and their conversions to and from
// row-vector matrices.
#include "core/Matrix.h"

#include <type_traits>

struct Quaternion {
    float x, y, z, w;
};
static_assert(sizeof(Quaternion) == 16);
static_assert(std::is_trivially_copyable_v<Quaternion> && std::is_standard_layout_v<Quaternion>);

// out = b * a (Hamilton product): the rotation of a followed by that of b,
// matching QuaternionToMatrix(a) × QuaternionToMatrix(b). out may alias.
void QuaternionMultiply(const Quaternion& a, const Quaternion& b, Quaternion& out);
// The rotation matrix of a unit quaternion, with a zero translation and a
// last element of 1.
void QuaternionToMatrix(const Quaternion& q, Matrix4& out);
// The unit quaternion of the rotation part of m (trace-based, choosing the
// largest diagonal term when the trace is small).
void MatrixToQuaternion(const Matrix4& m, Quaternion& out);
// Componentwise interpolation without renormalisation.
void Vector4Lerp(const Quaternion& a, const Quaternion& b, float t, Quaternion& out);

namespace UMath {
// Scales q to unit length; a zero quaternion is left unchanged.
void NormalizeQuaternion(Quaternion& q);
} // namespace UMath
