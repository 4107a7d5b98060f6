/*
 * Builds, repairs and blends the rig's frames and turns directions into angles. Orthonormalise is
 * the shared repair step: it leans on Normalised returning zero for a zero vector to detect a lost
 * axis, and InterpolateFrame ends with it.
 */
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
    // Ties go to the earlier axis: (0, 0, 1) gives X.
    if (ax <= ay && ax <= az) return {1.0f, 0.0f, 0.0f};
    if (ay <= az) return {0.0f, 1.0f, 0.0f};
    return {0.0f, 0.0f, 1.0f};
}

} // namespace

void Orthonormalise(Matrix4& m) {
    Vector3 x = Normalised(Row(m, 0));
    if (!IsFinite(x) || Dot(x, x) == 0.0f) x = {1.0f, 0.0f, 0.0f};
    Vector3 z = Normalised(Cross(x, Row(m, 1)));
    // Row 1 parallel to x leaves no normal, so a world axis well away from x stands in: x = (1, 0,
    // 0) takes Y and gives z = (0, 0, 1).
    if (!IsFinite(z) || Dot(z, z) == 0.0f) z = Normalised(Cross(x, AxisAcross(x)));
    const Vector3 y = Cross(z, x);
    SetRow(m, 0, x, 0.0f);
    SetRow(m, 1, y, 0.0f);
    SetRow(m, 2, z, 0.0f);
    m.m[3][3] = 1.0f;
}

Matrix4 InterpolateFrame(const Matrix4& a, const Matrix4& b, float t) {
    // Written so that a NaN t also gives a.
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
    // Both angles lie within one turn, so one correction is enough: a = 6.0 and b = 0.2 give -5.8,
    // which wraps to about 0.483.
    const float d = ReduceAngle(b) - ReduceAngle(a);
    if (d > kPi) return d - kTwoPi;
    if (d < -kPi) return d + kTwoPi;
    return d;
}

Vector3 DirectionToAngles(const Vector3& d) {
    const Vector3 n = Normalised(d);
    // Rounding can push a unit component just past 1, where asin gives NaN.
    const float s = n.y < -1.0f ? -1.0f : (n.y > 1.0f ? 1.0f : n.y);
    const float pitch = std::asin(s);
    // A vertical direction has no horizontal part; h is then zero and atan2 gives yaw 0.
    const Vector3 h = Normalised(Vector3{d.x, 0.0f, d.z});
    auto clamp1 = [](float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); };
    const float yaw = std::atan2(clamp1(h.z), clamp1(h.x));
    return {yaw, pitch, 0.0f};
}

} // namespace Rig
