#pragma once
// The matrix and angle routines of the damage rig. Products are written as
// the rig reads them: Mul (a, b) applies a first (row vectors, p x a x b).
// Degenerate input gives a usable frame, never NaN.
#include "core/Matrix.h"
#include "core/Vector.h"

namespace Rig {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;

Matrix4 Mul(const Matrix4& a, const Matrix4& b);
// The inverse of an affine matrix; identity when it has none.
Matrix4 Inverse(const Matrix4& m);

// The small routines are inline: the mesh springs and joint limits call them
// for every point of every sub-step.
inline Vector3 TransformPoint(const Vector3& p, const Matrix4& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}
inline Vector3 Rotate(const Vector3& v, const Matrix4& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}
inline Vector3 Row(const Matrix4& m, int row) {
    return {m.m[row][0], m.m[row][1], m.m[row][2]};
}
inline void SetRow(Matrix4& m, int row, const Vector3& v, float w) {
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
    m.m[row][3] = w;
}
inline Vector3 Add(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector3 Sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector3 Scale(const Vector3& v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}
inline Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Dot(const Vector3& a, const Vector3& b) {
    return Vector3Dot(a, b);
}
inline float Length(const Vector3& v) {
    return Vector3Length(v);
}
// Zero stays zero.
Vector3 Normalised(const Vector3& v);
bool IsFinite(float x);
bool IsFinite(const Vector3& v);
bool IsFinite(const Matrix4& m);

// Rebuilds orthonormal axes: X along row 0, Z normal to X and row 1, Y = Z x X;
// the translation is kept. A zero or parallel input falls back to the world
// axes nearest to it.
void Orthonormalise(Matrix4& m);
// The frame between a and b: t <= 0 gives a, t >= 1 gives b, otherwise the
// rows blended componentwise and orthonormalised.
Matrix4 InterpolateFrame(const Matrix4& a, const Matrix4& b, float t);
// b - a wrapped into [-pi, pi], both angles first reduced to [0, 2 pi).
float AngleDelta(float a, float b);
// (yaw, pitch, 0) of a direction.
Vector3 DirectionToAngles(const Vector3& d);

} // namespace Rig
