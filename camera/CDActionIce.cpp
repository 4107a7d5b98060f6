/*
 * Plays a cinematic take on a view and feeds the mover's anchor with the motion of the target.
 * Create selects a take, then the constructor finds the car, sets the anchor and builds the mover
 * on it. Update looks the car up again, copies its state into the anchor and moves the anchor to
 * the car's frame, while a Hermes message can change the target in between. The car, the world
 * reference and the anchor's worldId belong together, so DropCar and OnDetached clear all three.
 */
#include "camera/CDActionIce.h"

#include "camera/CDActionsTrackside.h"
#include "camera/CameraServices.h"
#include "camera/ICECameraMover.h"
#include "camera/ICESystem.h"
#include "camera/ICEUserManagers.h"
#include "car/drawing/VehicleRenderConn.h"
#include "core/FastMem.h"
#include "game/flow/GameFlowManager.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/sim/Simable.h"
#include "input/ActionQueue.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <cstring>

namespace {

bool InFrontEnd() {
    return TheGameFlowManager().GetState() == kGameFlowState_InFrontEnd;
}

const CameraAI::ActionFactory::Prototype gIceFactory(UCrc32(CameraAI::kIceAction),
                                                     &CameraAI::CDActionIce::Create);

} // namespace

User_ICECameraMover::User_ICECameraMover(int viewIndex, CameraAnchor* anchor, ICE::ICETake* take)
    : CameraMover(viewIndex, kCinematic), mAnchor(anchor),
      mMover(new ICE::ICECameraMover(new ICE::User_ICECameraAnchor(anchor), take,
                                     new ICE::User_ICECamera(GetCamera()))) {
    ICE::System::AttachMover(mMover);
}

User_ICECameraMover::~User_ICECameraMover() {
    delete mMover;
    mMover = nullptr;
}

void User_ICECameraMover::Update(float dt) {
    if (mMover != nullptr) mMover->CameraUpdate(dt);
}

namespace CameraAI {

Action* CDActionIce::Create(Director& director) {
    if (director.GetTarget() == nullptr && !InFrontEnd()) return nullptr;
    // The target test comes first, so a refused start leaves the take selection untouched. A take
    // must be selected before the constructor runs, because it reads the active take.
    if (!ICE::System::SelectTake()) return nullptr;
    return new CDActionIce(director);
}

// Since this is noexcept, a null block makes the new expression yield null without running the
// constructor, and Create then returns null.
void* CDActionIce::operator new(std::size_t size) noexcept {
    return FastMemAlloc(size, kName);
}

void CDActionIce::operator delete(void* block, std::size_t size) noexcept {
    FastMemFree(block, size, kName);
}

CDActionIce::CDActionIce(Director& director)
    : Action(director), UCOM::Object(2), IAttachable(this),
      mQueue(std::make_unique<ActionQueue>(0, kQueueConfigKey, kName, false)),
      mAnchor(std::make_unique<CameraAnchor>()),
      mAttachments(std::make_unique<Sim::Attachments>(static_cast<IAttachable*>(this))) {
    mQueue->SetEnabled(false);
    if (const Action* current = director.GetAction()) mStoredName = current->GetName();
    mTarget = director.GetTarget();
    mSubscription =
        Hermes::Handler::Subscribe(Hermes::Handler::ForMember<CDActionIce, &CDActionIce::OnCarAttach>(
                                       this, Hermes::Kinds::kMICECarAttach),
                                   Hermes::Ports::kCameraMessagePort);
    if (!InFrontEnd()) {
        ISimable* target = ISimable::FindInstance(mTarget);
        // Remembered only when Attach succeeds, so the destructor does not detach a target that
        // was never attached.
        if (target != nullptr && mAttachments->Attach(target)) mAttachedTarget = target;
    }
    AcquireCar();
    // The anchor gets its pose, with a zero time step, before the mover is built over it. In the
    // front end that pose is the identity.
    Matrix4 frame = Matrix4Identity();
    if (!InFrontEnd()) CarBaseFrame(mReference, mCar, frame);
    mAnchor->Update(0.0f, frame);
    mMover = new User_ICECameraMover(mViewIndex, mAnchor.get(), ICE::System::GetActiveTake());
}

CDActionIce::~CDActionIce() {
    // Teardown goes from users to what they use: the system lets go of the mover before it is
    // deleted, DropCar runs while the attachments and anchor exist, and the mover goes before the
    // anchor it points to.
    ICE::System::DetachMover();
    ICE::System::ClearRequest();
    Hermes::Handler::Unsubscribe(mSubscription);
    if (mAttachedTarget != nullptr) {
        mAttachments->Detach(mAttachedTarget);
        mAttachedTarget = nullptr;
    }
    DropCar();
    mReference.Set(0);
    mAnchor->worldId = 0;
    delete mMover;
    mMover = nullptr;
    mAnchor.reset();
    mAttachments.reset();
    mReference.Release();
    mQueue.reset();
}

const KeyedName& CDActionIce::GetName() const {
    static const KeyedName name = KeyedName::Of(kName);
    return name;
}

KeyedName CDActionIce::GetNextAction() const {
    return mLeave ? mStoredName : KeyedName{};
}

void CDActionIce::Reset() {
    if (mMover != nullptr) mMover->Reset();
}

bool CDActionIce::Attach(UCOM::IUnknown* object) {
    return mAttachments->Attach(object);
}

bool CDActionIce::Detach(UCOM::IUnknown* object) {
    return mAttachments->Detach(object);
}

bool CDActionIce::IsAttached(const UCOM::IUnknown* object) const {
    return mAttachments->IsAttached(object);
}

void CDActionIce::OnDetached(IAttachable* other) {
    if (other == nullptr) return;
    // Known by the links they had when attached; a departing object may be
    // half destroyed.
    if (mAttachedTarget != nullptr && FaceOf<IAttachable>(mAttachedTarget) == other)
        mAttachedTarget = nullptr;
    if (mCar != nullptr && mCarLink == other) {
        mCar = nullptr;
        mCarLink = nullptr;
        mReference.Set(0);
        mAnchor->worldId = 0;
    }
}

void CDActionIce::DropCar() {
    if (mCar == nullptr) return;
    IVehicle* car = mCar;
    // Cleared before Detach, so an OnDetached call made during it finds no car left to clear.
    mCar = nullptr;
    mCarLink = nullptr;
    mAttachments->Detach(car);
    mReference.Set(0);
    mAnchor->worldId = 0;
}

void CDActionIce::AcquireCar() {
    // A followed car that is no longer the target's is let go.
    if (mCar != nullptr &&
        (mCar->GetSimable() == nullptr || mCar->GetSimable()->GetInstanceHandle() != mTarget))
        DropCar();
    if (mCar != nullptr) return;
    ISimable* simable = ISimable::FindInstance(mTarget);
    if (simable == nullptr) return;
    mReference.Set(simable->GetWorldID());
    // Without a world body the car is not attached. mCar stays null, so the next Update tries
    // again.
    if (mReference.GetMatrix() == nullptr) return;
    if (IVehicle* vehicle = FaceOf<IVehicle>(simable)) {
        mCar = vehicle;
        mCarLink = FaceOf<IAttachable>(vehicle);
        mAttachments->Attach(vehicle);
    }
    CameraAnchor& a = *mAnchor;
    a.worldId = simable->GetWorldID();
    if (const ITransmission* gearbox = FaceOf<ITransmission>(simable)) a.topSpeed = gearbox->GetMaxSpeed();
    if (const IChassis* chassis = FaceOf<IChassis>(simable)) a.wheelCount = chassis->GetNumWheels();
}

void CDActionIce::OnCarAttach(const Hermes::Message& message) {
    // The simulated object's handle follows the header.
    if (message.GetSize() < sizeof(Hermes::Message) + sizeof(uint32_t)) return;
    uint32_t handle = 0;
    std::memcpy(&handle, message.GetPayload(), sizeof handle);
    // AcquireCar compares this handle with the held car's, so a different target releases the old
    // car before the new one is looked up.
    mTarget = reinterpret_cast<HSIMABLE>(static_cast<uintptr_t>(handle));
    AcquireCar();
}

void CDActionIce::Update(float dt) {
    // Queued input is discarded here, so it cannot pile up while the take plays.
    while (!mQueue->IsEmpty())
        mQueue->PopAction();
    if (mTarget == nullptr) {
        DropCar();
        return;
    }
    AcquireCar();
    // Freezing takes effect after the car lookup, so a lost or changed target is still handled
    // while the anchor's pose holds.
    if (mReference.GetMatrix() == nullptr || mFrozen) return;
    Matrix4 frame;
    if (!CarBaseFrame(mReference, mCar, frame)) {
        // A target without a vehicle interface: its world body as it stands.
        frame = *mReference.GetMatrix();
    }
    CameraAnchor& a = *mAnchor;
    if (mCar != nullptr) {
        a.slipAngle = mCar->GetSlip();
        if (const IEngine* engine = FaceOf<IEngine>(mCar)) {
            a.engineRpm = engine->GetRPM();
            a.nitrous = engine->IsNOSEngaged();
            a.engineValue = engine->GetThrottle();
        }
        // Sums the positive skid factors of at most four wheels: 0.5, -0.25, 0.25 and 0 give 0.75.
        // Without this reset the sum would grow from frame to frame.
        a.wheelSum = 0.0f;
        if (const IChassis* chassis = FaceOf<IChassis>(mCar))
            for (int i = 0; i < chassis->GetNumWheels() && i < 4; ++i) {
                const float v = chassis->GetWheelSkidFactor(i);
                if (v > 0.0f) a.wheelSum += v;
            }
    }
    // When the service asks for it, the drawn car's matrix replaces the simulated one. A missing
    // or unready connection leaves the frame found above.
    if (CameraCinematicsService::Get().TakeFollowsDrawnCar()) {
        const VehicleRenderConn* connection = VehicleRenderConn::FindByWorldID(mReference.GetWorldID());
        if (connection != nullptr && connection->IsReady()) connection->GetRenderMatrix(frame);
    }
    a.Update(dt, frame);
}

} // namespace CameraAI
