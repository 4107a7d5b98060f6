#pragma once
// Scenery sway: the matrix that makes scenery objects rock in the wind, and
// the per-frame advance of the sway phase it reads. Game thread.
namespace render {
struct eView;
}

namespace SceneSway {

constexpr float kPhaseRate = 10.0f; // degrees per second of frame time
constexpr float kWindStrength = 0.5f;
constexpr float kDefaultSpeed = 5.0f;
constexpr float kDefaultAmplitude = 3.0f;

// Once a frame: phase += 10 x frame time (0.001 for a frame time of 0),
// back to 0 once past 360.
void UpdateSwayPhase(float frameTime);
float Phase();
// Overrides of speed and amplitude (0: none) and the phase (tests, tuning).
void SetOverrides(float speed, float amplitude);
void SetPhase(float degrees);

// The sway angle in degrees: sin(speed x phase + offset) x amplitude x 0.5 x
// wind strength, with the overrides, and 5 and 3 for a speed or amplitude
// of 0.
float SwayAngle(float offset, float amplitude, float speed);
// The sway matrix (row-major, row vectors, no translation): the identity
// rotated by the angle about the axis, then about z. The axis is the
// camera's direction (x without one), brought into the object's frame by
// undoing its rotation about z.
void BuildSwayMatrix(const float* cameraDirection, float out[16], float offset, const float object[16],
                     float amplitude, float speed);
// The same with the view's camera.
void BuildSwayMatrix(const render::eView& view, float out[16], float offset, const float object[16],
                     float amplitude, float speed);

} // namespace SceneSway
