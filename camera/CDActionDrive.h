#pragma once
// The drive action: the normal camera of a player view. It follows the car
// of the view's player, keeps the car's CameraAnchor up to date every frame
// for its driving camera, chooses the point of view (paused, staged, the
// view control, slot-car races, the player's choice), jolts the camera on
// hard knocks, and blends in from the previous picture when the director
// asks. A jump of the car (MJumpCut on "CameraMessagePort", which a
// vehicle's Place sends) makes the next frame snap.
#include "camera/CDActionsTrackside.h"
#include "game/events/Collision.h"

#include <cstdint>
#include <memory>

class Camera;
class DrivingCameraMover;
class RearViewMirrorCameraMover;
class IVehicle;
namespace Hermes {
class Message;
}

namespace CameraAI {

class CDActionDrive final : public CarFollowingAction, public Sim::Collision::IListener {
public:
    static constexpr const char* kName = kDriveAction;
    // The global blend-in length at program start.
    static constexpr float kDefaultBlendLength = 2.0f;

    // Null unless the view has a player with a settings record whose car
    // has a world body.
    static Action* Create(Director& director);

    CDActionDrive(Director& director, IPlayer& player);
    ~CDActionDrive() override;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block, std::size_t size) noexcept;

    void Update(float dt) override;
    void Reset() override;
    const KeyedName& GetName() const override;
    CameraMover* GetCameraMover() const override;
    void SetParameter(float value) override;

    // The followed car going away also takes its collision listener.
    void OnDetached(IAttachable* other) override;

    // Sim::Collision::IListener: the knocks of the followed car.
    void OnCollision(const Sim::Collision::Info& info) override;

    DrivingCameraMover* GetDrivingMover() const { return mMover; }
    RearViewMirrorCameraMover* GetMirrorMover() const { return mMirror; }
    // The blend from the previous picture (1 at its start, 0 when done) and
    // the countdown to its screen flash.
    float GetBlendIn() const { return mBlendIn; }
    float GetFlashCountdown() const { return mFlashCountdown; }

private:
    void AcquireCar();
    void DropCar();
    void FillAnchor();
    int ChoosePov() const;
    void OnJumpCut(const Hermes::Message& message);
    bool FrameFromCar(Matrix4& frame) const;

    DrivingCameraMover* mMover = nullptr;
    RearViewMirrorCameraMover* mMirror = nullptr;
    uint32_t mSubscription = 0;
    float mImpactA = 0.0f, mImpactB = 0.0f, mImpactC = 0.0f;
    float mPursuitBlend = 0.0f;
    float mFlashCountdown = 0.0f;
    float mBlendIn = 0.0f;
    bool mBlendingIn = false;
    int mLastGear = 0;
};

// Every live explosion within its radius and 2 m more of the camera jolts
// shake slot `slot` away from itself, by its strength over the step
// (`scale` halves it on the hood).
void ShakeFromExplosions(int slot, const Camera& camera, float scale, float dt);

} // namespace CameraAI

// The process-wide blend flags of the drive action: the camera blends from
// the previous picture; the pursuit-breaker blend runs (the cinematic play
// event refuses to start a cinematic then).
bool IsCameraBlendRaised();
bool IsPursuitBreakerBlendRaised();
// The global blend-in length (2 seconds at start; the drive action's
// parameter sets it).
float GetCameraBlendLength();
// The car the player's drive camera follows, or null.
IVehicle* GetWatchedVehicle();
void SetWatchedVehicle(IVehicle* vehicle);
