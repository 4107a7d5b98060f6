#pragma once
// The cameras outside the race view proper: the garage's and photo mode's
// orbit camera (moved between poses with a springy ease, orbited, zoomed and
// rolled with the sticks), the two debug cameras (a free-flying one and one
// orbiting the watched car, both steered with the debug actions) and the
// rear-view mirror of the player's car. Coordinates are the renderer's.
#include "camera/CameraMover.h"

#include <cstdint>
#include <memory>

class ActionQueue;
struct CameraAnchor;
struct QueuedAction;

class SelectCarCameraMover final : public CameraMover {
public:
    enum OrbitMode : int32_t { kMoving = 0, kFree = 1, kResting = 2 };
    struct Pose {
        float elevation = 0.0f; // degrees
        float yaw = 0.0f;       // degrees
        float distance = 0.0f;  // metres
        float roll = 0.0f;      // degrees
        float fov = 40.0f;      // degrees
        float focus = 0.0f;     // metres; 0 for none
        bVector3 lookAtOffset{};
        bVector3 orbitPoint{};
    };

    explicit SelectCarCameraMover(int viewIndex);
    ~SelectCarCameraMover() override;

    void Update(float dt) override;

    void SetTarget(const bVector3& point) { mPose.orbitPoint = point; }
    // (elevation, yaw, distance) in `angles`; written at once.
    void SetPose(const bVector3& angles, float roll, float fov, const bVector3& lookAtOffset);
    // A move from the present pose, turning the short way round.
    void StartMove(const bVector3& angles, float roll, float fov, const bVector3& lookAtOffset,
                   float duration, float damping, int halfTurns);
    void LeaveAutoOrbit();
    void SetOrbitInputX(float value, bool leaveAuto);
    void SetOrbitInputY(float value, bool leaveAuto);
    void SetZoomInput(float value, bool leaveAuto);
    void SetFovInput(float value, int direction);
    void SetRollInput(float value, int direction);
    void StopInput(int direction);

    int GetOrbitMode() const { return mOrbitMode; }
    const Pose& GetPose() const { return mPose; }
    const Pose& GetToPose() const { return mToPose; }

    // The spring's ease at progress p (0 to 1) with the damping and the
    // half turns.
    static float Spring(float p, float damping, int halfTurns);
    // Whichever of v, v + 360 and v − 360 lies nearest to `current`.
    static float ShortWay(float v, float current);

private:
    int32_t mOrbitMode = kFree;
    Pose mPose;
    Pose mFromPose;
    Pose mToPose;
    float mZoomRate = 0.0f, mElevationRate = 0.0f, mYawRate = 0.0f, mFovRate = 0.0f, mRollRate = 0.0f;
    float mMoveTime = 0.0f;
    float mMoveDuration = 1.0f;
    float mSpringDamping = 7.0f;
    int32_t mSpringHalfTurns = 1;
};

// The debug actions' response curve: (0, 0), (0.3, 0.03), (0.6, 0.15),
// (0.9, 0.4), (1, 1), linear between the points.
float DebugResponse(float value);

// The debug cameras' process-wide points and boosts, and the requests other
// debug tools may leave for the free-flying camera (each served once).
struct DebugCameraShared {
    bVector3 eye{};
    bVector3 lookAt{};
    bool turbo = false;
    bool superTurbo = false;
    // Look at this point (pending while its second component is non-zero).
    bVector3 lookAtRequest{};
    // Place the eye or the look-at point (simulation axes).
    bool placeEyePending = false;
    Vector3 placeEye{};
    bool placeLookAtPending = false;
    Vector3 placeLookAt{};
};
DebugCameraShared& DebugCamera();

// The part both debug cameras share: the rates, the saved near plane and the
// "DebugWorld" input queue on the player's port.
class DebugCameraMover : public CameraMover {
public:
    static constexpr Angle16 kFieldOfView = 10194; // about 56 degrees
    DebugCameraMover(int viewIndex, const bVector3& eye, const bVector3& lookAt, int player);
    ~DebugCameraMover() override;

    ActionQueue* GetQueue() const { return mQueue.get(); }
    // The boost of the held turbo flags: 7.16, 3.06 or 1.
    static float Boost();

protected:
    // Every queued action, its value through the response curve.
    void TakeInput(bool world);
    void Apply(const QueuedAction& action, float value, bool world);

    float mVerticalSpeed = 0.0f, mLevelSpeed = 0.0f, mForwardSpeed = 0.0f, mSideSpeed = 0.0f;
    float mZoomSpeed = 0.0f;
    float mYawRate = 0.0f, mPitchRate = 0.0f;
    int32_t mPlayer;
    float mSavedNearPlane = 0.5f;
    std::unique_ptr<ActionQueue> mQueue;
};

class DebugWorldCameraMover final : public DebugCameraMover {
public:
    using DebugCameraMover::DebugCameraMover;
    void Update(float dt) override;
    // The pitch of the debug-world camera stops short of straight up or down.
    static constexpr int32_t kPitchLimit = 16374;
};

class DebugCarCameraMover final : public DebugCameraMover {
public:
    using DebugCameraMover::DebugCameraMover;
    void Update(float dt) override;
    float GetDistance() const { return mDistance; }
    float GetElevation() const { return mElevation; }

private:
    float mDistance = 10.0f;
    float mElevation = 0.001f;
    float mYaw = 0.0f;
    bVector3 mLastTarget{};
};

class RearViewMirrorCameraMover final : public CameraMover {
public:
    static constexpr Angle16 kFieldOfView = 20000;
    static constexpr float kNearPlane = 0.75f;
    static constexpr float kFarPlane = 192.0f;
    // The data-access value of the mirror option.
    static constexpr int kMirrorOption = 5048;

    RearViewMirrorCameraMover(int viewIndex, CameraAnchor* anchor);
    ~RearViewMirrorCameraMover() override = default;

    void Update(float dt) override;
    CameraAnchor* GetAnchor() override { return mAnchor; }

private:
    CameraAnchor* mAnchor;
};
