/*
 * Connects the test programme to a real car and keeps that car in place while it runs. The
 * constructor looks up the car's interfaces, notes the start pose and anchor and switches the
 * player's input off. Each simulation step then runs the programme, which calls back through the
 * IDynoCar methods at the end of the file, and pulls the body back over the anchor.
 * OnBehaviorChange renews the cached interface pointers, and the destructor undoes the set-up.
 */
#include "physics/vehicle/DynometerBehavior.h"

#include "ai/IInput.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cmath>

namespace {

BehaviorFactory::Prototype gDynometerClass(UCrc32("Dynometer"), &Dynometer::Create);

template <class T> T* OwnerFind(const PhysicsObject* owner) {
    return owner != nullptr ? static_cast<const UCOM::Object*>(owner)->QueryInterface<T>() : nullptr;
}

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The first element of a float array attribute; 0 when absent, not a
// number or negative.
float ReadRating(const IVehicle* vehicle, uint32_t key) {
    if (vehicle == nullptr) return 0.0f;
    float value = 0.0f;
    // One whole element must be read; anything else counts as an absent attribute.
    if (Physics::ReadElements(vehicle->GetVehicleAttributes(), key, &value, sizeof value, 1) != 1)
        return 0.0f;
    return std::isfinite(value) && value > 0.0f ? value : 0.0f;
}

} // namespace

// Without an owner there is no car to look interfaces up on, so nothing is made.
Behavior* Dynometer::Create(const BehaviorParams& params) {
    return params.owner != nullptr ? new Dynometer(params) : nullptr;
}

Dynometer::Dynometer(const BehaviorParams& params) : VehicleBehavior(params, 0) {
    FindInterfaces();
    if (mRigidBody != nullptr) {
        mStartPosition = mRigidBody->GetPosition();
        mStartForward = mRigidBody->GetForwardVector();
        mStartRight = mRigidBody->GetRightVector();
        Vector3 centre = mCollisionBody != nullptr ? mCollisionBody->GetCenterOfMass() : Vector3{};
        // Turns the centre of mass into an offset along world axes; the body's position is added
        // separately in the next statement.
        mRigidBody->ConvertLocalToWorld(centre, false);
        mAnchor = Vector3{centre.x + mStartPosition.x, 0.0f, centre.z + mStartPosition.z};
    }
    DisablePlayerInput();
}

Dynometer::~Dynometer() {
    // Posts what an unfinished pass has measured so far. After a finished pass the mask is empty,
    // so the same results do not go out twice.
    mProgramme.Publish();
    // Looked up afresh: the driver that answered it may already be gone.
    mInputPlayer = OwnerFind<IInputPlayer>(GetOwnerObject());
    // The flag pairs this with the earlier DisableInput: input that this behaviour did not switch
    // off is left alone.
    if (mInputPlayer != nullptr && mInputDisabled) mInputPlayer->EnableInput();
    mInputDisabled = false;
    // The same for the vehicle: a car being destroyed may have no vehicle
    // side left to place.
    if (IVehicle* vehicle = OwnerFind<IVehicle>(GetOwnerObject());
        vehicle != nullptr && Finite(mStartPosition) && Finite(mStartForward))
        vehicle->Place(mStartPosition, mStartForward, true);
}

void Dynometer::FindInterfaces() {
    const PhysicsObject* owner = GetOwnerObject();
    mInput = OwnerFind<IInput>(owner);
    mInputPlayer = OwnerFind<IInputPlayer>(owner);
    mRigidBody = OwnerFind<IRigidBody>(owner);
    mCollisionBody = OwnerFind<ICollisionBody>(owner);
    mEngine = OwnerFind<IEngine>(owner);
    mTransmission = OwnerFind<ITransmission>(owner);
    mChassis = OwnerFind<IChassis>(owner);
}

// The cached pointers come from parts of the car that can be replaced, so those tied to a mechanic
// are looked up again when it changes. A lookup that finds nothing stores null, and a null among
// the six required interfaces pauses the programme.
void Dynometer::OnBehaviorChange(const UCrc32& mechanic) {
    const PhysicsObject* owner = GetOwnerObject();
    if (mechanic == BEHAVIOR_MECHANIC_AI) {
        // The driver answers the controls and the player's input side.
        mInput = OwnerFind<IInput>(owner);
        mInputPlayer = OwnerFind<IInputPlayer>(owner);
    } else if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY) {
        mCollisionBody = OwnerFind<ICollisionBody>(owner);
        mRigidBody = OwnerFind<IRigidBody>(owner);
    } else if (mechanic == BEHAVIOR_MECHANIC_SUSPENSION) {
        mChassis = OwnerFind<IChassis>(owner);
    } else if (mechanic == BEHAVIOR_MECHANIC_ENGINE) {
        mTransmission = OwnerFind<ITransmission>(owner);
        mEngine = OwnerFind<IEngine>(owner);
    }
}

// mInputPlayer is not required: a car without that interface can still run the programme.
bool Dynometer::HasInterfaces() const {
    return mInput != nullptr && mRigidBody != nullptr && mCollisionBody != nullptr && mEngine != nullptr &&
           mTransmission != nullptr && mChassis != nullptr;
}

void Dynometer::DisablePlayerInput() {
    if (mInputDisabled || mInputPlayer == nullptr) return;
    mInputPlayer->DisableInput();
    mInputDisabled = true;
}

void Dynometer::OnTaskSimulate(float dt) {
    // Tried again on each step because the interface may have been missing at construction; the
    // flag makes later calls do nothing.
    DisablePlayerInput();
    const ISimable* simable = GetOwnerSimable();
    // The control methods below use their pointers unchecked and rely on this test. While it fails
    // the car is not held either, but simulation time goes on, so a pause counts towards the
    // programme's elapsed times.
    if (!HasInterfaces() || simable == nullptr || !simable->IsPlayer() || GetVehicle() == nullptr) return;
    mProgramme.Step(*this, Sim::GetTime(), dt);
    // Follows the step so that it also corrects a placement or movement the programme has just
    // made.
    HoldOnRollers();
}

// Moves the body sideways and along so that its centre of mass is back over
// the anchor (its height kept), and takes away any yaw.
void Dynometer::HoldOnRollers() {
    const Vector3 position = mRigidBody->GetPosition();
    Vector3 centre = mCollisionBody->GetCenterOfMass();
    mRigidBody->ConvertLocalToWorld(centre, false);
    // The centre is an offset from the body's position, so subtracting it gives the position that
    // puts the centre on the anchor: an anchor x of 100.2 and an offset of 0.2 place the body at x
    // 100.
    const Vector3 held{mAnchor.x - centre.x, position.y, mAnchor.z - centre.z};
    if (Finite(held)) mRigidBody->SetPosition(held);
    Vector3 spin = mRigidBody->GetAngularVelocity();
    spin.y = 0.0f;
    mRigidBody->SetAngularVelocity(spin);
}

float Dynometer::GetSpeed() const {
    return GetVehicle()->GetSpeed();
}

void Dynometer::SetSpeed(float speed) {
    GetVehicle()->SetSpeed(speed);
}

float Dynometer::GetRPM() const {
    return mEngine->GetRPM();
}

int Dynometer::GetGear() const {
    return mTransmission->GetGear();
}

void Dynometer::Shift(int gear) {
    mTransmission->Shift(gear);
}

void Dynometer::SetGas(float value) {
    mInput->SetGas(value);
}

void Dynometer::SetBrake(float value) {
    mInput->SetBrake(value);
}

void Dynometer::ClearSteeringAndHandbrake() {
    mInput->SetSteering(0.0f);
    mInput->SetHandbrake(0.0f);
}

void Dynometer::ResetInput() {
    mInput->ClearInput();
}

void Dynometer::PlaceAtStart() {
    // The start pose is checked because it was read from the body at construction; one that is not
    // finite leaves the car where it is.
    if (IVehicle* vehicle = GetVehicle();
        vehicle != nullptr && Finite(mStartPosition) && Finite(mStartForward))
        vehicle->Place(mStartPosition, mStartForward, true);
}

void Dynometer::Stop() {
    const Vector3 zero{};
    mRigidBody->SetLinearVelocity(zero);
    mRigidBody->SetAngularVelocity(zero);
}

float Dynometer::GetLaunchRPM() const {
    return ReadRating(GetVehicle(), kLaunchRpmKey);
}

float Dynometer::GetTopSpeedRating() const {
    return ReadRating(GetVehicle(), kTopSpeedRatingKey);
}
