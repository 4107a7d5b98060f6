#pragma once
// The cinematic camera mover: every camera update it turns the played take
// into the view's camera (eye and look in one of four spaces, lag, bungee
// and roll removal, the dutch roll, the lens, recorded or procedural shake,
// clearance from the world, the channel handlers' effects) and hands the
// frame to the camera with a time-scaled frame time. It owns the five take
// players of the shake library. It reaches the game only through the
// engine's interfaces (ICEManagers.h).
#include "camera/Cubic.h"
#include "camera/ICEManagers.h"
#include "camera/ice/ICETake.h"

#include <cstdint>

namespace ICE {

constexpr int kShakeTakes = 5;

// The field of view (65,536 a turn) of a lens length.
uint16_t LensToFieldOfView(float lensLength);

enum Space : int32_t { kSpacePlayer = 0, kSpaceWorld = 1, kSpaceHybrid = 2, kSpaceScene = 3 };

class ICECameraMover {
public:
    static void* operator new(std::size_t size) noexcept { return FastMemAlloc(size, "ICECameraMover"); }
    static void operator delete(void* block, std::size_t size) noexcept {
        FastMemFree(block, size, "ICECameraMover");
    }

    // Owns the anchor and the camera.
    ICECameraMover(ICECameraAnchor* anchor, ICETake* take, ICECamera* camera);
    ~ICECameraMover();
    ICECameraMover(const ICECameraMover&) = delete;
    ICECameraMover& operator=(const ICECameraMover&) = delete;

    // Binds the shake library's groups' first plain takes to the shake
    // players, in list order.
    void AttachShakeLibrary();
    void SimulationUpdate(float dt);
    void CameraUpdate(float dt);
    // A new shot of the same scene: the next update sees a new main key.
    void Restart();

    void SetTake(ICETake* take) { mTake = take; }
    ICETake* GetTake() const { return mTake; }
    float GetTimeScale() const { return mTimeScale; }
    bool IsPaused() const { return mPaused; }
    void SetPaused(bool paused) { mPaused = paused; }
    bool IsLocked() const { return mLock; }
    int32_t GetLastMainKey() const { return mLastMainKey; }
    float GetAccumulatedTime() const { return mAccumulated; }
    ICECamera* GetCamera() const { return mCamera; }
    ICECameraAnchor* GetAnchor() const { return mAnchor; }
    const ICETake& GetShakeTake(int i) const { return *mShake[i]; }
    const bVector3& GetBungeePosition() const { return mBungeePosition; }

    // The frame of the last camera update (tests and the view's queries).
    const Matrix4& GetFrame() const { return mFrame; }

private:
    bool SceneHeld() const;
    bVector3 Place(const bVector3& p, int32_t space, int32_t avatar, bool noRoll, bool lag, bool bungee,
                   float tau);
    void ApplyShake(Matrix4& m);

    ICECameraAnchor* mAnchor;
    Cubic3D mPositionLag;
    Cubic3D mDirectionLag;
    ICETake* mTake;
    ICETake* mShake[kShakeTakes] = {};
    bVector3 mBungeePosition{};
    bVector3 mBungeeForward{};
    int32_t mLastMainKey = -1;
    float mTimeScale = 1.0f;
    float mAccumulated = 0.0f;
    bool mLock = false;
    bool mPaused = false;
    ICECamera* mCamera;
    Matrix4 mFrame = Matrix4Identity();
};

} // namespace ICE
