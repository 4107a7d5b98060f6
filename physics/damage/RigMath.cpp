#include "physics/damage/RigMath.h"

#include <cmath>

namespace Rig {

Matrix4 Mul(const Matrix4& a, const Matrix4& b) {
    Matrix4 out;
    Matrix4MultiplyTo(a, b, out);
    return out;
}

Matrix4 Inverse(const Matrix4& m) {
    Matrix4 out;
    if (!Matrix4InvertAffine(out, m)) out = Matrix4Identity();
    return out;
}

Vector3 TransformPoint(const Vector3& p, const Matrix4& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

Vector3 Rotate(const Vector3& v, const Matrix4& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

Vector3 Row(const Matrix4& m, int row) {
    return {m.m[row][0], m.m[row][1], m.m[row][2]};
}

void SetRow(Matrix4& m, int row, const Vector3& v, float w) {
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
    m.m[row][3] = w;
}

Vector3 Add(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vector3 Sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector3 Scale(const Vector3& v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length(const Vector3& v) {
    return std::sqrt(Dot(v, v));
}
Vector3 Normalised(const Vector3& v) {
    const float l = Length(v);
    return l > 0.0f ? Scale(v, 1.0f / l) : Vector3{0.0f, 0.0f, 0.0f};
}

bool IsFinite(float x) {
    return std::isfinite(x);
}
bool IsFinite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool IsFinite(const Matrix4& m) {
    for (const auto& row : m.m)
        for (float x : row)
            if (!std::isfinite(x)) return false;
    return true;
}

namespace {

// The world axis least aligned with v.
Vector3 AxisAcross(const Vector3& v) {
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    if (ax <= ay && ax <= az) return {1.0f, 0.0f, 0.0f};
    if (ay <= az) return {0.0f, 1.0f, 0.0f};
    return {0.0f, 0.0f, 1.0f};
}

} // namespace

void Orthonormalise(Matrix4& m) {
    Vector3 x = Normalised(Row(m, 0));
    if (!IsFinite(x) || Dot(x, x) == 0.0f) x = {1.0f, 0.0f, 0.0f};
    Vector3 z = Normalised(Cross(x, Row(m, 1)));
    if (!IsFinite(z) || Dot(z, z) == 0.0f) z = Normalised(Cross(x, AxisAcross(x)));
    const Vector3 y = Cross(z, x);
    SetRow(m, 0, x, 0.0f);
    SetRow(m, 1, y, 0.0f);
    SetRow(m, 2, z, 0.0f);
    m.m[3][3] = 1.0f;
}

Matrix4 InterpolateFrame(const Matrix4& a, const Matrix4& b, float t) {
    if (!(t > 0.0f)) return a;
    if (t >= 1.0f) return b;
    Matrix4 out = a;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = a.m[r][c] + t * (b.m[r][c] - a.m[r][c]);
    Orthonormalise(out);
    return out;
}

namespace {

float ReduceAngle(float a) {
    a = std::fmod(a, kTwoPi);
    if (a < 0.0f) a += kTwoPi;
    return a;
}

} // namespace

float AngleDelta(float a, float b) {
    const float d = ReduceAngle(b) - ReduceAngle(a);
    if (d > kPi) return d - kTwoPi;
    if (d < -kPi) return d + kTwoPi;
    return d;
}

Vector3 DirectionToAngles(const Vector3& d) {
    const Vector3 n = Normalised(d);
    const float s = n.y < -1.0f ? -1.0f : (n.y > 1.0f ? 1.0f : n.y);
    const float pitch = std::asin(s);
    const Vector3 h = Normalised(Vector3{d.x, 0.0f, d.z});
    auto clamp1 = [](float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); };
    const float yaw = std::atan2(clamp1(h.z), clamp1(h.x));
    return {yaw, pitch, 0.0f};
}

} // namespace Rig
