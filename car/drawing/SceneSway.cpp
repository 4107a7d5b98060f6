/*
 * Turns one slowly advancing phase into a small rotation matrix for scenery. UpdateSwayPhase moves
 * the phase on, SwayAngle turns it and a caller's offset into degrees, and BuildSwayMatrix makes
 * two rotations from that angle and multiplies them. The phase and the overrides sit in one static
 * State without a lock, so the calls must not overlap between threads. The overload that takes a
 * view finds the camera's direction and hands on to the other one.
 */
#include "car/drawing/SceneSway.h"

#include "render/device/RenderServices.h"
#include "render/resources/Views.h"

#include <cmath>
#include <cstring>

namespace SceneSway {
namespace {

constexpr float kDegrees = 3.14159265f / 180.0f;

struct State {
    float phase = 0;
    float speed = 0;
    float amplitude = 0;
};

State& S() {
    static State s;
    return s;
}

// Row-vector rotation by a radians about the unit axis.
void AxisRotation(const float n[3], float a, float m[3][3]) {
    const float c = std::cos(a), s = std::sin(a), k = 1 - c;
    const float x = n[0], y = n[1], z = n[2];
    const float r[3][3] = {{c + x * x * k, x * y * k - z * s, x * z * k + y * s},
                           {y * x * k + z * s, c + y * y * k, y * z * k - x * s},
                           {z * x * k - y * s, z * y * k + x * s, c + z * z * k}};
    // Transposed: rows act on row vectors.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = r[j][i];
}

} // namespace

void UpdateSwayPhase(float frameTime) {
    State& s = S();
    s.phase += kPhaseRate * (frameTime == 0 ? 0.001f : frameTime);
    // The negated test also catches a NaN phase, which would pass a plain "> 360" test and stay
    // for good. The excess is dropped: 359.9 + 0.5 restarts at 0, not at 0.4.
    if (!(s.phase <= 360)) s.phase = 0;
}

float Phase() {
    return S().phase;
}

void SetOverrides(float speed, float amplitude) {
    S().speed = speed, S().amplitude = amplitude;
}

void SetPhase(float degrees) {
    S().phase = degrees;
}

float SwayAngle(float offset, float amplitude, float speed) {
    const State& s = S();
    // A nonzero override wins, then the caller's value, then the default, so an override cannot
    // force 0.
    speed = s.speed != 0 ? s.speed : speed == 0 ? kDefaultSpeed : speed;
    amplitude = s.amplitude != 0 ? s.amplitude : amplitude == 0 ? kDefaultAmplitude : amplitude;
    const float f = speed * s.phase + offset;
    // With the defaults, phase 18 and offset 0, f is 90 degrees and the angle is 1 x 3 x 0.5 x 0.5
    // = 0.75 degrees.
    return std::sin(f * kDegrees) * amplitude * 0.5f * kWindStrength;
}

void BuildSwayMatrix(const float* cameraDirection, float out[16], float offset, const float object[16],
                     float amplitude, float speed) {
    const float a = SwayAngle(offset, amplitude, speed) * kDegrees;
    float axis[3] = {1, 0, 0};
    if (cameraDirection != nullptr) {
        const float len =
            std::sqrt(cameraDirection[0] * cameraDirection[0] + cameraDirection[1] * cameraDirection[1] +
                      cameraDirection[2] * cameraDirection[2]);
        // A zero direction keeps the x axis and avoids a division by zero.
        if (len > 0)
            for (int i = 0; i < 3; ++i)
                axis[i] = cameraDirection[i] / len;
    }
    // The object's rotation about z undone: its xy off-diagonal terms negated.
    float inv[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            inv[i][j] = object[4 * i + j];
    // For a pure rotation about z this is the transpose, and so the inverse. Other rotations in
    // the object are not undone.
    inv[0][1] = -inv[0][1], inv[1][0] = -inv[1][0];
    float local[3];
    for (int j = 0; j < 3; ++j)
        local[j] = axis[0] * inv[0][j] + axis[1] * inv[1][j] + axis[2] * inv[2][j];
    const float len = std::sqrt(local[0] * local[0] + local[1] * local[1] + local[2] * local[2]);
    // AxisRotation needs a unit axis, and a scaled object matrix changes the length.
    if (len > 0)
        for (float& v : local)
            v /= len;
    float r[3][3], z[3][3];
    AxisRotation(local, a, r);
    const float up[3] = {0, 0, 1};
    AxisRotation(up, a, z);
    std::memset(out, 0, sizeof(float) * 16);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[4 * i + j] = r[i][0] * z[0][j] + r[i][1] * z[1][j] + r[i][2] * z[2][j];
    out[15] = 1;
}

void BuildSwayMatrix(const render::eView& view, float out[16], float offset, const float object[16],
                     float amplitude, float speed) {
    float eye[3], forward[3];
    if (view.camera != nullptr) render::ViewCamerasService::Get().EyeAndForward(view.camera, eye, forward);
    // A camera without a direction (the null cameras answer zeros) keeps x.
    BuildSwayMatrix(view.camera != nullptr ? forward : nullptr, out, offset, object, amplitude, speed);
}

} // namespace SceneSway
