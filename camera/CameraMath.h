#pragma once
// Small vector helpers of the camera code over bVector3 (x, y, z; w is
// carried as it stands), the change between the simulation's axes (y up) and
// the renderer's (z up), and the saturating conversions of tuning values to
// 16-bit angles.
#include "core/Angle16.h"
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace CameraMath {

inline bVector3 V(float x, float y, float z) {
    return bVector3{x, y, z, 0.0f};
}
inline bVector3 Add(const bVector3& a, const bVector3& b) {
    return V(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline bVector3 Sub(const bVector3& a, const bVector3& b) {
    return V(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline bVector3 Scale(const bVector3& a, float s) {
    return V(a.x * s, a.y * s, a.z * s);
}
inline float Dot(const bVector3& a, const bVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline bVector3 Cross(const bVector3& a, const bVector3& b) {
    return V(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float Length(const bVector3& a) {
    return std::sqrt(Dot(a, a));
}
// The unit vector; a zero vector gives (1, 0, 0).
inline bVector3 Normalise(const bVector3& a) {
    const float l = Length(a);
    if (l == 0.0f) return V(1.0f, 0.0f, 0.0f);
    const float inv = 1.0f / l;
    return V(a.x * inv, a.y * inv, a.z * inv);
}
inline bool IsFinite(const bVector3& a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}
bool IsFinite(const Matrix4& m);

inline float Clamp(float x, float lo, float hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}
// Clamped to [0, 1]; NaN gives 0.
inline float Clamp01(float x) {
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}
// (x − lo) / (hi − lo) clamped to [0, 1]; 0 when hi is not above lo.
inline float Ramp(float x, float lo, float hi) {
    const float range = hi - lo;
    return range > 1e-6f ? Clamp01((x - lo) / range) : 0.0f;
}

// Rows of a matrix as vectors, and the point and direction transforms of
// row vectors (v' = v·M).
inline bVector3 Row(const Matrix4& m, int r) {
    return V(m.m[r][0], m.m[r][1], m.m[r][2]);
}
inline void SetRow(Matrix4& m, int r, const bVector3& v) {
    m.m[r][0] = v.x, m.m[r][1] = v.y, m.m[r][2] = v.z;
}
inline bVector3 TransformPoint(const bVector3& p, const Matrix4& m) {
    return V(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
             p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
             p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}
inline bVector3 Rotate(const bVector3& p, const Matrix4& m) {
    return V(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0],
             p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
             p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2]);
}

// The simulation's (x, y, z) is the renderer's (z, −x, y); back again the
// renderer's (x, y, z) is the simulation's (−y, z, x).
inline bVector3 SimToRender(const Vector3& s) {
    return SimToRenderAxes(s);
}
inline Vector3 RenderToSim(const bVector3& r) {
    return RenderToSimAxes(r.x, r.y, r.z);
}
// degrees × 65536 / 360 as the camera data means it, truncated; a value
// outside the 32-bit range saturates and NaN gives 0 (tuning values are
// outside data).
int32_t DegreesToAngleUnits(float degrees);
// The angle of those units (kept to 16 bits).
inline Angle16 DegreesToAngle(float degrees) {
    return static_cast<Angle16>(static_cast<uint32_t>(DegreesToAngleUnits(degrees)));
}
// A float count of angle units kept to 16 bits: truncated toward zero; NaN
// and values beyond the 32-bit range saturate first.
Angle16 UnitsToAngle(float units);
// The per-second rate of a field of view going from `before` to `now` in a
// frame of 1 / u seconds: the change as a signed 16-bit step (a wrap from 0
// to 65535 is −1), times u, truncated toward zero and kept to 16 bits.
Angle16 FieldOfViewRate(Angle16 now, Angle16 before, float u);
// The tangent of a 16-bit angle from its sine and cosine; 0 when the cosine
// is 0.
float TanAngle16(Angle16 a);

} // namespace CameraMath
