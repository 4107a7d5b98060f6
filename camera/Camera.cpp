/*
 * Holds a view's camera values for the current and the previous frame and derives per-second rates
 * from the difference. A new matrix enters through SetCameraMatrix, which works out position,
 * direction and target from it, honours a pending cut and then refreshes the rates. One freeze
 * flag, shared by all cameras, makes that method and the lens setters leave their values alone.
 * The free functions at the end convert or take apart matrices and keep no camera state.
 */
#include "camera/Camera.h"

#include "camera/CameraMath.h"
#include "game/sim/SimClock.h"
#include "world/WorldConn.h"

#include <cmath>

namespace {

bool gCameraFrozen = false;

// `u` is the inverse of the elapsed time: a move from 10 to 12 in 0.5 s has u = 2 and gives a rate
// of 4 per second.
void Rate(bVector3& rate, const bVector3& now, const bVector3& before, float u) {
    rate.x = (now.x - before.x) * u;
    rate.y = (now.y - before.y) * u;
    rate.z = (now.z - before.z) * u;
}

void Rate(float& rate, float now, float before, float u) {
    rate = (now - before) * u;
}

void Rates(CameraParams& r, const CameraParams& c, const CameraParams& p, float u) {
    Rate(r.position, c.position, p.position, u);
    Rate(r.direction, c.direction, p.direction, u);
    Rate(r.target, c.target, p.target, u);
    for (int i = 0; i < 3; ++i) {
        Rate(r.positionNoise[i].frequency, c.positionNoise[i].frequency, p.positionNoise[i].frequency, u);
        Rate(r.positionNoise[i].amplitude, c.positionNoise[i].amplitude, p.positionNoise[i].amplitude, u);
        Rate(r.rotationNoise[i].frequency, c.rotationNoise[i].frequency, p.rotationNoise[i].frequency, u);
        Rate(r.rotationNoise[i].amplitude, c.rotationNoise[i].amplitude, p.rotationNoise[i].amplitude, u);
    }
    Rate(r.positionNoiseState, c.positionNoiseState, p.positionNoiseState, u);
    Rate(r.rotationNoiseState, c.rotationNoiseState, p.rotationNoiseState, u);
    for (int i = 0; i < 4; ++i) {
        Rate(r.focus[i], c.focus[i], p.focus[i], u);
        Rate(r.fade[i], c.fade[i], p.fade[i], u);
    }
    Rate(r.nearPlane, c.nearPlane, p.nearPlane, u);
    Rate(r.farPlane, c.farPlane, p.farPlane, u);
    Rate(r.letterbox, c.letterbox, p.letterbox, u);
    Rate(r.timeScale, c.timeScale, p.timeScale, u);
    Rate(r.targetDistance, c.targetDistance, p.targetDistance, u);
    // The field of view is a 16-bit angle, so it has its own function instead of the float
    // difference used above.
    r.fieldOfView = CameraMath::FieldOfViewRate(c.fieldOfView, p.fieldOfView, u);
}

} // namespace

Matrix4 CameraStartMatrix() {
    Matrix4 m{};
    m.m[0][0] = 1.0f;
    m.m[1][1] = -1.0f;
    m.m[2][2] = -1.0f;
    m.m[2][3] = 100.0f;
    m.m[3][2] = 1200.0f;
    m.m[3][3] = 1.0f;
    return m;
}

Camera::Camera() {
    current = CameraParams{};
    for (float& f : current.focus)
        f = 0.0f;
    current.nearPlane = kDefaultNearPlane;
    current.farPlane = kDefaultFarPlane;
    current.letterbox = 0.0f;
    current.timeScale = 1.0f;
    for (float& f : current.fade)
        f = 0.0f;
    current.targetDistance = kDefaultTargetDistance;
    current.fieldOfView = kDefaultFieldOfView;
    viewCut = false;
    elapsed = 1.0f;
    cutFrame = static_cast<int32_t>(RealTimeFrames);
    moverWord = 0;
    vibrationMagnitude = 0.0f;
    CameraNoise::Clear(current);
    previous = current;
    rates = CameraParams{};
    const Matrix4 start = CameraStartMatrix();
    // The first call measures rates from the blank defaults to the start pose; the second compares
    // two equal frames and so brings them to zero. If the freeze flag is set, both calls do
    // nothing and the defaults remain.
    SetCameraMatrix(start, 1.0f);
    SetCameraMatrix(start, 1.0f);
}

bool Camera::SetCameraMatrix(const Matrix4& m, float dt) {
    if (gCameraFrozen) return false;
    if (!CameraMath::IsFinite(m) || std::isnan(dt)) return false;
    // The copy must precede the new values, or there would be no earlier position, direction and
    // target to compare with.
    previous = current;
    elapsed = dt;
    current.matrix = m;
    // The matrix maps world to view, so the eye is found by turning the translation back through
    // the rotation and negating it. For the start matrix, z is -(-1 × 1200 + 100) = 1100. The
    // third column is the view direction, here (0, 0, -1), which puts the target at z = 1090 with
    // the default distance of 10.
    const float t[3] = {m.m[3][0], m.m[3][1], m.m[3][2]};
    float p[3];
    for (int j = 0; j < 3; ++j)
        p[j] = -(m.m[j][0] * t[0] + m.m[j][1] * t[1] + m.m[j][2] * t[2] + m.m[j][3]);
    current.position = CameraMath::V(p[0], p[1], p[2]);
    current.direction = CameraMath::Normalise(CameraMath::V(m.m[0][2], m.m[1][2], m.m[2][2]));
    current.target =
        CameraMath::Add(current.position, CameraMath::Scale(current.direction, current.targetDistance));
    // Making both frames equal gives zero rates, so a jump of the view does not show up as a huge
    // velocity.
    if (viewCut) {
        viewCut = false;
        previous = current;
        elapsed = 1.0f;
    }
    if (elapsed <= 0.0f) return true;
    Rates(rates, current, previous, 1.0f / elapsed);
    return true;
}

void Camera::ApplyNoise(Matrix4& V, float time, float weight) {
    vibrationMagnitude = CameraNoise::Apply(current, V, time, weight);
}

void Camera::ClearNoise() {
    CameraNoise::Clear(current);
}

void Camera::SetFieldOfView(Angle16 fov) {
    if (!gCameraFrozen) current.fieldOfView = fov;
}

// The target point itself moves only at the next SetCameraMatrix, which reads this distance.
void Camera::SetTargetDistance(float distance) {
    if (!gCameraFrozen) current.targetDistance = distance;
}

void Camera::SetFocus(int index, float value) {
    if (!gCameraFrozen && index >= 0 && index < 4) current.focus[index] = value;
}

void Camera::SetMoverWord(int32_t word) {
    if (!gCameraFrozen) moverWord = word;
}

// The mark waits for the next matrix that is accepted; a frozen camera or a matrix that is not
// finite leaves it pending.
void Camera::MarkCut() {
    viewCut = true;
    cutFrame = static_cast<int32_t>(RealTimeFrames);
}

void SetCameraFrozen(bool frozen) {
    gCameraFrozen = frozen;
}

bool IsCameraFrozen() {
    return gCameraFrozen;
}

void eSwizzleWorldToCameraMatrix(const Matrix4& in, Matrix4& out) {
    out = WorldConn::ToRenderMatrix(in);
}

void eSwizzleWorldToCamera(Matrix4& out, const Matrix4& in) {
    out = WorldConn::ToRenderMatrix(in);
}

void eMatrixFromRows(Matrix4& out, const Matrix4& rows, const bVector3& position) {
    // The copy lets `out` and `rows` be the same matrix.
    const Matrix4 r = rows;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = r.m[i][j];
    out.m[3][0] = position.x, out.m[3][1] = position.y, out.m[3][2] = position.z, out.m[3][3] = 1.0f;
}

const bVector3* eGetViewYAxis(const Matrix4& m) {
    static bVector3 axis;
    axis = CameraMath::Normalise(CameraMath::V(m.m[0][1], m.m[1][1], m.m[2][1]));
    return &axis;
}
