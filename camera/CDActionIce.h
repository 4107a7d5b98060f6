#pragma once
// The cinematic camera action: while a camera scene plays on the view, its
// mover shows the cinematic camera system's take, following the director's
// target (and any car a MICECarAttach names) through the anchor. The
// cinematic camera system chooses whether the action can start (it must
// start a take). The anchor can be frozen (SetParameter) while the take
// holds the camera still.
#include "camera/CameraAnchor.h"
#include "camera/CameraDirector.h"
#include "camera/CameraMover.h"
#include "core/UCOM.h"
#include "game/sim/Attachable.h"
#include "world/WorldConn.h"

#include <memory>

class ActionQueue;
class IVehicle;
namespace Hermes {
class Message;
}

namespace ICE {
class ICECameraMover;
class ICETake;
} // namespace ICE

// The mover of the cinematic camera (type 14) on the view: it owns the
// engine's cinematic mover, made over the anchor and the view's camera with
// the take it plays (none while no take is active), and attached to the
// cinematic camera system while it lives.
class User_ICECameraMover final : public CameraMover {
public:
    User_ICECameraMover(int viewIndex, CameraAnchor* anchor, ICE::ICETake* take);
    ~User_ICECameraMover() override;
    void Update(float dt) override;
    CameraAnchor* GetAnchor() override { return mAnchor; }
    ICE::ICECameraMover* GetEngineMover() const { return mMover; }
    // The clearance tests of the world manager, on this view.
    bool AvoidWorld(bVector3& eye, const bVector3& anchor) { return CollideEyeWithWorld(eye, anchor); }
    float TrackedBodyLift(const bVector3& eye) const { return GetTrackedBodyLift(eye); }

private:
    CameraAnchor* mAnchor;
    ICE::ICECameraMover* mMover;
};

namespace CameraAI {

class CDActionIce final : public Action, public UCOM::Object, public IAttachable {
public:
    static constexpr const char* kName = kIceAction;
    // The controller configuration of the action's input queue.
    static constexpr uint32_t kQueueConfigKey = 0x444BA7CBu;
    // Null unless the director has a target or the game is in the front
    // end, and the take system starts a take.
    static Action* Create(Director& director);
    explicit CDActionIce(Director& director);
    ~CDActionIce() override;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block, std::size_t size) noexcept;

    void Update(float dt) override;
    void Reset() override;
    const KeyedName& GetName() const override;
    KeyedName GetNextAction() const override;
    CameraMover* GetCameraMover() const override { return mMover; }
    // Frozen while the value is positive.
    void SetParameter(float value) override { mFrozen = value > 0.0f; }

    bool Attach(UCOM::IUnknown* object) override;
    bool Detach(UCOM::IUnknown* object) override;
    bool IsAttached(const UCOM::IUnknown* object) const override;
    void OnAttached(IAttachable*) override {}
    void OnDetached(IAttachable* other) override;
    const Sim::Attachments* GetAttachments() const override { return mAttachments.get(); }

    HSIMABLE GetTarget() const { return mTarget; }
    IVehicle* GetFollowedCar() const { return mCar; }
    const CameraAnchor& GetAnchor() const { return *mAnchor; }
    bool IsFrozen() const { return mFrozen; }
    ActionQueue* GetQueue() const { return mQueue.get(); }

private:
    void AcquireCar();
    void DropCar();
    void OnCarAttach(const Hermes::Message& message);

    std::unique_ptr<ActionQueue> mQueue;
    KeyedName mStoredName;
    HSIMABLE mTarget = nullptr;
    IVehicle* mCar = nullptr;
    IAttachable* mCarLink = nullptr;
    UCOM::IUnknown* mAttachedTarget = nullptr;
    WorldConn::Reference mReference;
    std::unique_ptr<CameraAnchor> mAnchor;
    std::unique_ptr<Sim::Attachments> mAttachments;
    User_ICECameraMover* mMover = nullptr;
    uint32_t mSubscription = 0;
    bool mFrozen = false;
    bool mLeave = false;
};

} // namespace CameraAI
