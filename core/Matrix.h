#pragma once
// 4 × 4 matrices in the Direct3D layout: row vectors (v' = v·M), rows right,
// up, forward and translation. Every routine here tolerates an output that is
// also one of its inputs.
#include "core/Angle16.h"
#include "core/Vector.h"

#include <type_traits>

struct Matrix4 {
    float m[4][4];
};
static_assert(sizeof(Matrix4) == 64);
static_assert(std::is_trivially_copyable_v<Matrix4> && std::is_standard_layout_v<Matrix4>);

Matrix4 Matrix4Identity();

// ---- products ---------------------------------------------------------------

// out = b × a: b's transform applies first.
void Matrix4Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b);
// out = a × b: a's transform applies first.
void Matrix4MultiplyTo(const Matrix4& a, const Matrix4& b, Matrix4& out);
// out = a × b: a's transform applies first.
void eMatrixMultiply(Matrix4& out, const Matrix4& a, const Matrix4& b);

// ---- transpose and inverses -------------------------------------------------

// out = the transpose of in; returns out.
Matrix4& Matrix4Transpose(Matrix4& out, const Matrix4& in);
// out = the transpose of in.
void Matrix4TransposeTo(const Matrix4& in, Matrix4& out);
// Inverse of an affine matrix: the 3 × 3 part by cofactors, translation
// = −t × that inverse, last column (0, 0, 0, 1). A singular 3 × 3 part
// returns false and leaves out unchanged.
bool Matrix4InvertAffine(Matrix4& out, const Matrix4& in);
// Inverts a rigid matrix in place: the 3 × 3 part is transposed and the
// translation becomes the rotated, negated translation.
void Matrix4InvertOrthonormal(Matrix4& matrix);
// out = the inverse of the rigid matrix m (transpose of the rotation part,
// then translation (−t) × that).
void eMatrixInvertRigid(Matrix4& out, const Matrix4& m);

// ---- rotations --------------------------------------------------------------
// All rotations use the Direct3D sense: the rotation about X by a quarter turn
// takes +Y to +Z, about Y takes +Z to +X, about Z takes +X to +Y.

// destination = source × the rotation about X (Z) by turns × 2π: every row of
// the source is rotated.
void Matrix4RotateX(const Matrix4& source, Matrix4& destination, float turns);
void Matrix4RotateZ(const Matrix4& source, Matrix4& destination, float turns);
// destination = source × the rotation about Y by turns × 2π. Note the order:
// the turns come before the destination, unlike the X and Z forms.
void Matrix4RotateY(const Matrix4& source, float turns, Matrix4& destination);
// A fresh rotation matrix about Y by turns × 2π.
Matrix4 Matrix4RotationY(float turns);

// out = in × the rotation about the axis by a 16-bit angle.
void eMatrixRotateX(Matrix4& out, const Matrix4& in, Angle16 angle);
void eMatrixRotateY(Matrix4& out, const Matrix4& in, Angle16 angle);
void eMatrixRotateZ(Matrix4& out, const Matrix4& in, Angle16 angle);
// matrix = matrix × the rotation about the axis by a 16-bit angle.
void eMatrixRotateX(Matrix4& matrix, Angle16 angle);
void eMatrixRotateY(Matrix4& matrix, Angle16 angle);
void eMatrixRotateZ(Matrix4& matrix, Angle16 angle);

// Three angles in turns (x, y, z) of a rotation matrix.
Vector3 MatrixToEulerTurns(const Matrix4& matrix);

// An orthonormal orientation whose rows are right, up and forward: forward is
// the unit forward vector (a zero vector gives +X), right = up × forward and
// the row "up" = forward × right. When forward is parallel to the given up,
// another up is chosen. The translation is zero and the last element 1.
void BuildMatrixFromForward(Matrix4& out, const Vector3& forward,
                            const Vector3& up = Vector3{0.0f, 1.0f, 0.0f});

// ---- vectors by matrices ----------------------------------------------------

// out = v·M without translation.
template <Vec3Type V> inline void Vector3Rotate(const V& v, const Matrix4& M, V& out) {
    const float x = v.x * M.m[0][0] + v.y * M.m[1][0] + v.z * M.m[2][0];
    const float y = v.x * M.m[0][1] + v.y * M.m[1][1] + v.z * M.m[2][1];
    const float z = v.x * M.m[0][2] + v.y * M.m[1][2] + v.z * M.m[2][2];
    out.x = x;
    out.y = y;
    out.z = z;
}
// out = the x, y, z of (v, 1)·M.
template <Vec3Type V> inline void Vector3TransformPoint(const V& v, const Matrix4& M, V& out) {
    const float x = v.x * M.m[0][0] + v.y * M.m[1][0] + v.z * M.m[2][0] + M.m[3][0];
    const float y = v.x * M.m[0][1] + v.y * M.m[1][1] + v.z * M.m[2][1] + M.m[3][1];
    const float z = v.x * M.m[0][2] + v.y * M.m[1][2] + v.z * M.m[2][2] + M.m[3][2];
    out.x = x;
    out.y = y;
    out.z = z;
}
// out = the x, y, z of (v, 1)·matrix.
template <Vec3Type V> inline void Vector3Transform(V& out, const Matrix4& matrix, const V& v) {
    Vector3TransformPoint(v, matrix, out);
}
// out = the x, y, z of (p, 1)·m.
template <Vec3Type V> inline void eTransformPoint(V& out, const Matrix4& m, const V& p) {
    Vector3TransformPoint(p, m, out);
}

// out = v·matrix on all four components.
template <Vec4Type V> inline void Vector4TransformBy(const V& v, const Matrix4& M, V& out) {
    const float x = v.x * M.m[0][0] + v.y * M.m[1][0] + v.z * M.m[2][0] + v.w * M.m[3][0];
    const float y = v.x * M.m[0][1] + v.y * M.m[1][1] + v.z * M.m[2][1] + v.w * M.m[3][1];
    const float z = v.x * M.m[0][2] + v.y * M.m[1][2] + v.z * M.m[2][2] + v.w * M.m[3][2];
    const float w = v.x * M.m[0][3] + v.y * M.m[1][3] + v.z * M.m[2][3] + v.w * M.m[3][3];
    out.x = x;
    out.y = y;
    out.z = z;
    out.w = w;
}
template <Vec4Type V> inline void Vector4Transform(V& out, const Matrix4& matrix, const V& v) {
    Vector4TransformBy(v, matrix, out);
}
// Both argument orders of this renderer routine occur; the types tell them
// apart.
template <Vec4Type V> inline void eVec4Transform(V& out, const V& v, const Matrix4& m) {
    Vector4TransformBy(v, m, out);
}
template <Vec4Type V> inline void eVec4Transform(V& out, const Matrix4& m, const V& v) {
    Vector4TransformBy(v, m, out);
}
// Rotates x, y, z by the matrix (no translation) and keeps w.
template <Vec4Type V> inline void Vector4RotateXYZ(const V& v, const Matrix4& M, V& out) {
    const float x = v.x * M.m[0][0] + v.y * M.m[1][0] + v.z * M.m[2][0];
    const float y = v.x * M.m[0][1] + v.y * M.m[1][1] + v.z * M.m[2][1];
    const float z = v.x * M.m[0][2] + v.y * M.m[1][2] + v.z * M.m[2][2];
    out.x = x;
    out.y = y;
    out.z = z;
    out.w = v.w;
}
