#pragma once
// The camera record through which the camera movers hand a view's camera to
// the renderer: this frame's values, the previous frame's and their rates
// per second, the cut state and the vibration noise. Every render view owns
// one (the renderer makes them at its start through the view-camera
// service). Also the small camera maths other parts share: the change of
// axes between world and camera matrices, a matrix from rows, the view's
// second axis and the process-wide freeze flag.
#include "camera/CameraNoise.h"
#include "core/Angle16.h"
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

class Camera {
public:
    static constexpr Angle16 kDefaultFieldOfView = 14017; // about 77 degrees
    static constexpr float kDefaultNearPlane = 0.5f;
    static constexpr float kDefaultFarPlane = 10000.0f;
    static constexpr float kDefaultTargetDistance = 10.0f;

    // The defaults, then the start matrix set twice so that every rate is 0.
    Camera();

    // The frame a mover gives the camera. Nothing changes while the camera
    // is frozen, or for a matrix that is not finite (the last one stays);
    // false then. With `elapsed` ≤ 0 the rates keep their values.
    bool SetCameraMatrix(const Matrix4& m, float elapsed);

    // The vibration noise (V = V × the noise transform) and its reset.
    void ApplyNoise(Matrix4& V, float time, float weight);
    void ClearNoise();

    const bVector3& GetPosition() const { return current.position; }
    const bVector3& GetDirection() const { return current.direction; }
    const bVector3& GetTarget() const { return current.target; }
    const bVector3& GetVelocity() const { return rates.position; }
    const bVector3& GetTargetVelocity() const { return rates.target; }
    Angle16 GetFieldOfView() const { return current.fieldOfView; }
    // The 16-bit rate of the field of view, signed.
    int16_t GetFieldOfViewRate() const { return static_cast<int16_t>(rates.fieldOfView); }
    // Writers of the lens that leave a frozen camera alone.
    void SetFieldOfView(Angle16 fov);
    void SetTargetDistance(float distance);
    void SetFocus(int index, float value);
    void SetMoverWord(int32_t word);
    // Marks a jump of the view: the next frame forgets the previous one.
    void MarkCut();

    CameraParams current;
    CameraParams previous;
    // Per-second rates of every field from position to fieldOfView (the
    // matrix holds nothing); the field-of-view rate is a signed 16-bit value.
    CameraParams rates;
    bool viewCut = false;
    float elapsed = 1.0f;
    int32_t cutFrame = 0;
    int32_t moverWord = 0;
    float vibrationMagnitude = 0.0f;
};

// The start matrix of every camera: rows (1, 0, 0, 0), (0, −1, 0, 0),
// (0, 0, −1, 100), (0, 0, 1200, 1).
Matrix4 CameraStartMatrix();

// The process-wide freeze flag (cinematics set it); false at start.
void SetCameraFrozen(bool frozen);
bool IsCameraFrozen();

// Change of axes between the world's matrices and the camera's; both read
// every element of `in` before writing `out`.
void eSwizzleWorldToCameraMatrix(const Matrix4& in, Matrix4& out);
// The same with the output first.
void eSwizzleWorldToCamera(Matrix4& out, const Matrix4& in);
// Rows 0 to 2 of `rows` (all four components), then (position, 1).
void eMatrixFromRows(Matrix4& out, const Matrix4& rows, const bVector3& position);
// The second column of m, normalised ((1, 0, 0) for a zero one), in a static
// vector that the next call overwrites.
const bVector3* eGetViewYAxis(const Matrix4& m);
