/*
 * Runs the camera that follows a player's car, by keeping an anchor up to date that the driving
 * mover and the rear-view mirror both follow. The constructor binds the car and places the anchor
 * before it builds the movers on it. Each Update then fades the impacts, rebinds the car, eases
 * the two blends, picks the point of view and refreshes the anchor last. Collisions leave impact
 * strengths behind for the next Update, while a jump cut asks the mover to snap at once. The blend
 * flags, blend length and watched vehicle are file-wide, so several actions would share them.
 */
#include "camera/CDActionDrive.h"
#include "camera/CDActionsTrackside.h"

#include "ai/IInput.h"
#include "attrib/Gen.h"
#include "camera/Camera.h"
#include "camera/CameraMath.h"
#include "camera/CameraServices.h"
#include "camera/CameraSettings.h"
#include "camera/CameraShake.h"
#include "camera/DrivingCameraMover.h"
#include "camera/GarageDebugCameraMovers.h"
#include "core/FastMem.h"
#include "core/Math.h"
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/sim/Player.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "physics/dynamics/RigidBody.h"
#include "render/post/VisualTreatment.h"
#include "vehicle/behavior/IExplodeable.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "world/collision/WCollisionMgr.h"

#include <cmath>
#include <cstring>

using namespace CameraMath;

namespace {

bool gCameraBlend = false;
bool gPursuitBreakerBlend = false;
float gBlendLength = CameraAI::CDActionDrive::kDefaultBlendLength;
// Not owned. It is cleared when the followed car is dropped or detached, but only if it still
// points at that car.
IVehicle* gWatchedVehicle = nullptr;

// The vehicle attribute that gives the anchor its vehicle class (1 to 3).
constexpr uint32_t kVehicleClassAttribute = 0x247E0956u;
template <class T> T* Face(const UCOM::IUnknown* object) {
    return CameraAI::FaceOf<T>(object);
}

// Constructed at static initialisation, this pairs the action's name with Create.
const CameraAI::ActionFactory::Prototype gDriveFactory(UCrc32(CameraAI::kDriveAction),
                                                       &CameraAI::CDActionDrive::Create);

} // namespace

bool IsCameraBlendRaised() {
    return gCameraBlend;
}

bool IsPursuitBreakerBlendRaised() {
    return gPursuitBreakerBlend;
}

float GetCameraBlendLength() {
    return gBlendLength;
}

IVehicle* GetWatchedVehicle() {
    return gWatchedVehicle;
}

void SetWatchedVehicle(IVehicle* vehicle) {
    gWatchedVehicle = vehicle;
}

namespace CameraAI {

// Gives null when PlayerChecks finds no player, so the caller must be ready for no action.
Action* CDActionDrive::Create(Director& director) {
    IPlayer* player = PlayerChecks(director);
    return player != nullptr ? new CDActionDrive(director, *player) : nullptr;
}

// Because this is noexcept, a null return makes the new expression skip the constructor and yield
// null, so Create returns null too.
void* CDActionDrive::operator new(std::size_t size) noexcept {
    return FastMemAlloc(size, "CDActionDrive");
}

void CDActionDrive::operator delete(void* block, std::size_t size) noexcept {
    FastMemFree(block, size, "CDActionDrive");
}

CDActionDrive::CDActionDrive(Director& director, IPlayer& player) : CarFollowingAction(director, player) {
    // 1, 2.
    gCameraBlend = false;
    gPursuitBreakerBlend = false;
    // The blend starts full with mBlendingIn off, so Update only lets it run down over the blend
    // length. The flag is raised here already so that it holds before the first Update.
    if (director.GetBlendFromPrevious()) {
        mBlendIn = 1.0f;
        mBlendingIn = false;
        gBlendLength = kDefaultBlendLength;
        mFlashCountdown = 0.3f;
        gCameraBlend = true;
    }
    // 3. (The base attached the player.)
    mSubscription = Hermes::Handler::Subscribe(
        Hermes::Handler::ForMember<CDActionDrive, &CDActionDrive::OnJumpCut>(this, UCrc32("MJumpCut")),
        Hermes::Ports::kCameraMessagePort);
    // 4.
    AcquireCar();
    // The anchor is placed with a zero step before the movers are built, so they start from the
    // car's frame. Without a car or a frame this is skipped.
    Matrix4 frame;
    if (FrameFromCar(frame)) mAnchor->Update(0.0f, frame);
    // 5. The car's camera set: its per-car render collection.
    const uint32_t cameraSet = CarCameraSetKey(mCar);
    // 6.
    mMover = new DrivingCameraMover(mViewIndex, mAnchor.get(), cameraSet,
                                    CameraDataAccessService::Get().GetStoredPointOfView(player), false);
    // 7. The rear-view mirror of view 3 follows the same anchor.
    mMirror = new RearViewMirrorCameraMover(3, mAnchor.get());
    if (Camera* mirror = mMirror->GetCamera()) mirror->SetMoverWord(0);
    // 8.
    if (mBlendIn > 0.0f) mMover->SetFollowBlend(1.0f - 0.4f * mBlendIn);
}

// The order matters: first the message subscription, the player and the car are let go, then the
// movers are deleted, and only then the anchor they point to.
CDActionDrive::~CDActionDrive() {
    Hermes::Handler::Unsubscribe(mSubscription);
    if (mPlayer != nullptr) mAttachments->Detach(mPlayer);
    DropCar();
    delete mMirror;
    mMirror = nullptr;
    delete mMover;
    mMover = nullptr;
    mAnchor.reset();
    mAttachments.reset();
    // Repeated here because DropCar returns early, without removing the listener, when no car is
    // held.
    Sim::Collision::RemoveGlobalListener(this);
    mReference.Release();
}

const KeyedName& CDActionDrive::GetName() const {
    static const KeyedName name = KeyedName::Of(kName);
    return name;
}

CameraMover* CDActionDrive::GetCameraMover() const {
    return mMover;
}

// Clears the blends, impacts and flash but keeps the blend length. gCameraBlend is left too, as
// the next Update lowers it anyway.
void CDActionDrive::Reset() {
    gPursuitBreakerBlend = false;
    mPursuitBlend = 0.0f;
    mImpactA = mImpactB = mImpactC = 0.0f;
    mFlashCountdown = 0.0f;
    mBlendIn = 0.0f;
    mBlendingIn = false;
    mLastGear = 0;
}

// A positive value sets the blend length and starts a blend that Update raises to 1 and then holds
// there until Reset. Zero and negative values change nothing.
void CDActionDrive::SetParameter(float value) {
    if (value > 0.0f) {
        gBlendLength = value;
        mBlendingIn = true;
    }
}

// ---- attachments ---------------------------------------------------------------------------

void CDActionDrive::OnDetached(IAttachable* other) {
    // Only the followed car's own departure drops the collision listener and the watched pointer;
    // other attachables go straight to the base class. This runs first, while mCar and mCarLink
    // still name the car.
    if (other != nullptr && mCar != nullptr && mCarLink == other) {
        Sim::Collision::RemoveGlobalListener(this);
        if (gWatchedVehicle == mCar) gWatchedVehicle = nullptr;
    }
    CarFollowingAction::OnDetached(other);
}

void CDActionDrive::DropCar() {
    if (mCar == nullptr) return;
    Sim::Collision::RemoveGlobalListener(this);
    // SetWatchedVehicle or another action may have put a different car here, which must be left
    // alone. The base's DropCar comes last because this test needs mCar.
    if (gWatchedVehicle == mCar) gWatchedVehicle = nullptr;
    CarFollowingAction::DropCar();
}

// ---- the followed car ----------------------------------------------------------------------

void CDActionDrive::AcquireCar() {
    // On false the anchor, the listener and the last gear stay as they are. Update calls this at
    // each step, so the code below must bear being run again.
    if (!BindPlayerCar(true)) return;
    ISimable* simable = mCar->GetSimable();
    Sim::Collision::AddListener(this, simable->GetInstanceHandle(), "CDActionDrive");
    CameraAnchor& a = *mAnchor;
    // The body, gearbox and chassis are each optional; a missing one leaves its anchor values as
    // they were.
    if (const IRigidBody* body = simable->GetRigidBody()) {
        const Vector3 d = body->GetDimension();
        a.dimensions = V(d.x, d.y, d.z);
    }
    if (const ITransmission* gearbox = Face<ITransmission>(simable)) {
        a.topSpeed = gearbox->GetMaxSpeed();
        // Starting from the current gear keeps the first FillAnchor from reporting a gear change.
        mLastGear = gearbox->GetGear();
    }
    if (const IChassis* chassis = Face<IChassis>(simable)) a.wheelCount = chassis->GetNumWheels();
    // Class 0 stands for no usable value: a missing attribute, an element under four bytes or a
    // number outside 1 to 3 all end here. The size is checked before four bytes are copied.
    a.vehicleClass = 0;
    const Attrib::Attribute cls = mCar->GetVehicleAttributes().Get(kVehicleClassAttribute);
    if (cls.IsValid() && cls.mNode->mDefinition->mElementSize >= sizeof(int32_t)) {
        int32_t value = 0;
        if (const void* p = cls.GetElementPointer(0)) std::memcpy(&value, p, sizeof value);
        if (value >= 1 && value <= 3) a.vehicleClass = value;
    }
    gWatchedVehicle = mCar;
}

bool CDActionDrive::FrameFromCar(Matrix4& frame) const {
    return CarBaseFrame(mReference, mCar, frame);
}

// Turns the length of the relative velocity into a strength from 0 to 1. The fmax keeps a weaker
// hit from lowering a stronger one that is still fading in Update.
void CDActionDrive::OnCollision(const Sim::Collision::Info& info) {
    const float* v = info.normalRelativeVelocity;
    const float s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    switch (info.GetKind()) {
    case Sim::Collision::Info::kBodyAgainstBody:
        // Starts above 20 and is full at 100: a speed of 60 gives 40/80 = 0.5.
        if (s > 20.0f) mImpactC = std::fmax(mImpactC, std::fmin(1.0f, (s - 20.0f) / 80.0f));
        break;
    case Sim::Collision::Info::kWorldObject:
        // Starts above 3 and is full at 20: a speed of 11.5 gives 8.5/17 = 0.5. Triangles below
        // use the same range but their own strength.
        if (s > 3.0f) mImpactA = std::fmax(mImpactA, std::fmin(1.0f, (s - 3.0f) / 17.0f));
        break;
    case Sim::Collision::Info::kWorldTriangle:
        if (s > 3.0f) mImpactB = std::fmax(mImpactB, std::fmin(1.0f, (s - 3.0f) / 17.0f));
        break;
    default:
        break;
    }
}

void CDActionDrive::OnJumpCut(const Hermes::Message& message) {
    // The world id follows the header; a message too short to hold it is
    // ignored.
    if (message.GetSize() < sizeof(Hermes::Message) + sizeof(uint32_t)) return;
    uint32_t worldId = 0;
    std::memcpy(&worldId, message.GetPayload(), sizeof worldId);
    // An id of 0 never matches, even if the anchor's is 0 as well. The mover is tested because the
    // constructor subscribes before it builds one.
    if (worldId != 0 && worldId == mAnchor->worldId && mMover != nullptr) mMover->RequestSnap();
}

// ---- per frame -----------------------------------------------------------------------------

int CDActionDrive::ChoosePov() const {
    CameraDataAccess& data = CameraDataAccessService::Get();
    // The car may be missing, since Update picks the point of view before it checks for one.
    const IInput* input = mCar != nullptr ? Face<IInput>(mCar) : nullptr;
    // The order of the tests is their priority: a pause wins over a staged car, then come pulling
    // back and slotcar races, and the player's own setting counts last. Paused while staged gives
    // 6, not 5.
    if (Sim::IsGamePaused() && !data.IsStreamerLoadingScreenShown()) return 6;
    if (mCar != nullptr && mCar->IsStaged()) return 5;
    if (input != nullptr && input->IsPullingBack()) return 3;
    const GRaceStatus* race = GRaceStatus::Get();
    if (race != nullptr && race->GetRaceParameters() != nullptr && race->GetRaceParameters()->IsSlotcarRace())
        return 7;
    // Type 2 and unlisted types both fall to 2.
    switch (data.GetCameraType(*mPlayer)) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 3:
        return 3;
    case 4:
        return 4;
    default:
        return 2;
    }
}

// Needs a car: mCar is used unchecked, and Update calls this only after testing it.
void CDActionDrive::FillAnchor() {
    CameraAnchor& a = *mAnchor;
    const ISimable* simable = mCar->GetSimable();
    a.lookFlagA = false;
    a.lookFlagB = false;
    a.altCamera = mCar->GetRaceMode() == IVehicle::RACE_MODE_DRIFT;
    a.slipAngle = mCar->GetSlip();
    const IChassis* chassis = Face<IChassis>(mCar);
    int onGround = 0, wheels = 0;
    a.wheelSum = 0.0f;
    a.chassisValue = 0.0f;
    if (chassis != nullptr) {
        onGround = chassis->GetNumWheelsOnGround();
        wheels = chassis->GetNumWheels();
        // Reads at most four wheels and adds positive skid only, so negative factors cannot cancel
        // it.
        for (int i = 0; i < wheels && i < 4; ++i) {
            const float v = chassis->GetWheelSkidFactor(i);
            if (v > 0.0f) a.wheelSum += v;
        }
        a.chassisValue = chassis->GetEngineShake();
    }
    a.wheelsOnGround = onGround > 0;
    // The road under the car while all its wheels touch it.
    const Attrib::Collection* surface = nullptr;
    // Without a chassis both counts are 0 and would compare equal, so wheels > 0 is tested as
    // well. One wheel off the ground is enough to leave surface null.
    if (simable != nullptr && wheels > 0 && onGround == wheels)
        surface = simable->GetGroundTriangle().surface;
    Attrib::Gen::InstanceOrDefault248(&a.contactAttributes, surface);
    if (const IEngine* engine = Face<IEngine>(mCar)) {
        a.engineRpm = engine->GetRPM();
        a.nitrous = engine->IsNOSEngaged();
        a.engineValue = engine->GetThrottle();
        // True within 500 rpm of the redline: with a redline of 7000, from just above 6500.
        a.nearRevLimit = a.engineRpm > engine->GetRedline() - 500.0f;
    }
    if (const ITransmission* gearbox = Face<ITransmission>(mCar)) {
        const int gear = gearbox->GetGear();
        // Gears count 0 reverse, 1 neutral, 2 first: the anchor keeps the
        // forward gear's number.
        a.gear = gear >= 2 ? gear - 1 : 0;
        // Compared before mLastGear is overwritten, so the flag lasts for one fill only.
        a.gearChanged = gear != mLastGear;
        mLastGear = gear;
    }
    // The slip angle is held as a fraction of a turn: 0.025 is 9 degrees.
    const float slipDegrees = std::fabs(a.slipAngle) * 360.0f;
    a.driftSmall = a.wheelsOnGround ? RampFloat(slipDegrees, 0.0f, 10.0f) : 0.0f;
    // The product of two ramps, so a wide slip counts only together with speed, and neither counts
    // with the wheels off the ground.
    a.driftLarge = a.wheelsOnGround ? RampFloat(slipDegrees, 0.0f, 90.0f) *
                                          RampFloat(mCar->GetAbsoluteSpeed(), 10.0f, 20.0f)
                                    : 0.0f;
    a.impactA = mImpactA;
    a.impactB = mImpactB;
    a.impactC = mImpactC;
}

void CDActionDrive::Update(float dt) {
    // 1.
    gCameraBlend = false;
    gPursuitBreakerBlend = false;
    // Strengths fade by 1 a second, so a full impact is gone after one second. They fade before
    // this step's FillAnchor copies them.
    mImpactA = std::fmax(0.0f, mImpactA - dt);
    mImpactB = std::fmax(0.0f, mImpactB - dt);
    mImpactC = std::fmax(0.0f, mImpactC - dt);
    // 2.
    if (mPlayer == nullptr) {
        // With the player gone the car is let go and the rest is skipped; the two flags stay
        // lowered.
        DropCar();
        return;
    }
    // 3.
    AcquireCar();
    CameraAnchor& a = *mAnchor;
    if (mCar != nullptr) a.vehicleFlag = mCar->IsDamaged();
    // Null outside a race, in which case the time test below cannot hold the camera. When it does
    // hold, the return leaves the anchor, blends and point of view as they were, though the
    // impacts have already faded.
    const GRaceStatus* race = GRaceStatus::Get();
    GRacerInfo* racer = ReadPausedFlag();
    // 4. The camera holds still when the race's time runs out.
    if (mMover->IsOutsidePov() && race != nullptr && race->GetRaceParameters() != nullptr &&
        race->GetRaceParameters()->GetTimeLimit() > 0.0f && race->GetTimeRemaining() == 0.0f &&
        (racer == nullptr || !racer->TestFinishReason(kFinished)))
        return;
    // 5.
    a.resetFlag = false;
    a.lookFlagB = false;
    // Without an input the last braking and steering values remain. A car that is force-stopped
    // never looks back.
    if (const IInput* input = mCar != nullptr ? Face<IInput>(mCar) : nullptr) {
        mMover->SetLookBack(input->IsLookingBack() && !mCar->IsForceStopped());
        a.braking = input->GetBrake() > 0.0f;
        a.handbrake = input->GetHandbrake() > 0.0f;
        a.steering = input->GetSteering();
    }
    // 6. The screen flash of a blend, when its countdown runs out.
    if (mFlashCountdown > 0.0f) {
        mFlashCountdown -= dt;
        // Fires once the countdown falls below 0.05 and then zeroes it, so there is one flash per
        // blend. From 0.3 s at 60 steps a second that comes about 0.27 s in.
        if (mFlashCountdown > 0.0f && mFlashCountdown < 0.05f) {
            mFlashCountdown = 0.0f;
            render::TriggerVisualTreatmentFlash(0.2f);
        }
    }
    // 7.
    const float length = gBlendLength > 0.0f ? gBlendLength : kDefaultBlendLength;
    // The blend rises four times as fast as it falls: a length of 2 means up in 0.5 s and down in
    // 2 s. The length was checked above, so the division never meets zero.
    if (mBlendingIn)
        mBlendIn = std::fmin(1.0f, mBlendIn + dt * 4.0f / length);
    else
        mBlendIn = std::fmax(0.0f, mBlendIn - dt / length);
    if (mBlendIn > 0.001f) {
        if (mBlendIn > 0.5f) gCameraBlend = true;
        // The camera's time runs at a quarter speed in a full blend and speeds up as it fades: a
        // blend of 0.4 gives 0.7.
        float scale = (1.0f - mBlendIn) * 0.75f + 0.25f;
        // Snaps to 1 once the blend is under about 0.13. The block stops writing below 0.001, so
        // the last scale it leaves behind should be exactly 1.
        if (scale > 0.9f) scale = 1.0f;
        if (Camera* camera = mMover->GetCamera()) camera->current.timeScale = scale;
    }
    // 8.
    if (mPlayer->InPursuitBreaker())
        mPursuitBlend = std::fmin(1.0f, mPursuitBlend + dt * 4.0f);
    else
        mPursuitBlend = std::fmax(0.0f, mPursuitBlend - dt);
    // This blend fills in a quarter of a second and drains in one, so the flag stays up for a
    // short while after the pursuit breaker ends.
    if (mPursuitBlend > 0.001f) gPursuitBreakerBlend = true;
    // 9.
    mMover->SetPov(ChoosePov());
    // 10, 11.
    Matrix4 frame;
    // Without a car or a frame the anchor is neither filled nor moved, and no shake is started.
    if (mCar == nullptr || !FrameFromCar(frame)) return;
    FillAnchor();
    // 12, 13.
    mMover->SetFollowBlend(1.0f - 0.4f * std::fmax(mPursuitBlend, mBlendIn));
    a.Update(dt, frame);
    // 14. Hard knocks shake the camera (half as much on the hood).
    if (mViewIndex == 1 || mViewIndex == 2) {
        const float scale = mMover->IsHoodPov() ? 0.5f : 1.0f;
        StartImpactShake(mViewIndex - 1, Scale(a.forwardAcceleration, scale));
        if (const Camera* camera = mMover->GetCamera())
            ShakeFromExplosions(mViewIndex - 1, *camera, scale, dt);
    }
}

// Starts a shake for each explosion whose radius, plus a margin of 2, reaches the camera. The slot
// is the view index less one.
void ShakeFromExplosions(int slot, const Camera& camera, float scale, float dt) {
    // A step of no time has no push to turn into a jolt.
    if (!(dt > 0.0f)) return;
    for (const IExplosion* explosion : IExplosion::List) {
        const bVector3 d = Sub(SimToRender(explosion->GetPosition()), camera.GetPosition());
        const float distance = Length(d);
        // The distance divides below, so zero is refused, as are infinite and NaN values. The
        // negated comparisons also turn away a NaN radius.
        if (!std::isfinite(distance) || !(distance > 0.0f) || !(distance < explosion->GetRadius() + 2.0f))
            continue;
        // d points from the camera to the explosion, so the minus sign pushes away from it.
        // Dividing by the distance leaves a direction, so the strength is speed times scale over
        // dt wherever the camera stands in range: speed 30, scale 0.5 and 1/60 s give 900.
        StartImpactShake(slot, Scale(d, -explosion->GetExpansionSpeed() * scale / (dt * distance)));
    }
}

} // namespace CameraAI
