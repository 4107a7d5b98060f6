/*
 * Gathers what a car's other behaviours know into one State per step, feeds tuning and wheel data
 * to the shared rule functions, and applies the simplified air forces to the rigid body. Sibling
 * interfaces are looked up once and looked up again when a behaviour is exchanged; one that is
 * absent stays null and is replaced by a default where it is used. ComputeState also keeps its
 * result, which serves a frozen chassis and the draft force. Slip-streaming runs separately over
 * all drafters in UpdateDrafters, and its amounts reach the State at the next ComputeState that is
 * not frozen.
 */
#include "vehicle/chassis/Chassis.h"
#include "vehicle/chassis/ChassisTuning.h"

#include "ai/IInput.h"
#include "attrib/Database.h"
#include "attrib/Gen.h"
#include "core/Curve.h"
#include "core/Math.h"
#include "core/Random.h"
#include "game/sim/SimSystem.h"
#include "physics/damage/ISpikeable.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/ChassisShared.h"
#include "vehicle/chassis/Suspension.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/engine/EngineTuning.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kDefaultCollection = 0xEEC2271Au; // "default"

// These tables are shared by all chassis and are borrowed: the setters store the pointer without
// copying, so a table must outlive its use here.
const UniformTable* gLaunchTransfer = nullptr;
const UniformTable* gLateralGrip = nullptr;
const UniformTable* gLongitudinalGrip = nullptr;

float Layout(const Attrib::Instance& tuning, uint32_t offset) {
    return TuningLayoutFloat(tuning, offset);
}

// Tuning stores the rear value four bytes after the front one; wheels 0 and 1 read the front, 2
// and up the rear.
float AxleValue(const Attrib::Instance& tuning, uint32_t frontOffset, int wheel) {
    return Layout(tuning, frontOffset + (wheel >= 2 ? 4u : 0u));
}

// A missing or non-finite attribute reads as 0, so callers need no check of their own.
float ScalarAttribute(const Attrib::Instance& tuning, uint32_t key) {
    float x = 0.0f;
    if (Physics::ReadElements(tuning, key, &x, sizeof x, 1) != 1 || !std::isfinite(x)) return 0.0f;
    return x;
}

float Random01() {
    return RandomFloat(1.0f);
}

// A sibling behaviour's interface in the owner's list, or null.
template <class T> T* FindIn(const PhysicsObject* owner) {
    return owner != nullptr ? static_cast<const UCOM::Object*>(owner)->QueryInterface<T>() : nullptr;
}

// Multiplies a row vector by the upper three rows and leaves out the position row, so it suits
// directions and offsets. A point still needs the position added.
Vector3 Rotate(const Matrix4& m, const Vector3& v) {
    return Vector3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                   v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                   v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

} // namespace

// Follows the owner's reference to its tuning collection, and accepts it only if it belongs to the
// vehicle class, since the layout offsets are read from it unchecked later. A null owner, a failed
// read or a foreign class falls back to the default collection. It works from its argument alone
// because the constructor calls it while members are still being initialised.
Attrib::Instance Chassis::BindTuning(const PhysicsObject* owner) {
    Attrib::RefSpec ref;
    if (owner != nullptr &&
        Physics::ReadElements(owner->GetAttributes(), Physics::kVehicleClassKey, &ref, sizeof ref, 1) == 1 &&
        ref.GetCollection() != nullptr && ref.GetCollection()->GetClassKey() == Physics::kVehicleClassKey) {
        return Attrib::Instance(ref.GetCollection());
    }
    return Attrib::Instance(Physics::kVehicleClassKey, kDefaultCollection);
}

// The 2 added to extraInterfaces stands for IChassis and IDrafter. mDisplay is built from mTuning,
// so mTuning has to stay declared before it in the class.
Chassis::Chassis(const BehaviorParams& params, unsigned extraInterfaces)
    : VehicleBehavior(params, extraInterfaces + 2), IChassis(params.owner), IDrafter(params.owner),
      mTuning(BindTuning(params.owner)), mDisplay(mTuning) {
    FindSiblings();
    AddToList(DRAFTER_LIST_ALL);
}

// Leaves the drafter lists and withdraws both interfaces while the members they work on still
// exist.
Chassis::~Chassis() {
    RemoveFromAllLists();
    IChassis::Unregister();
    IDrafter::Unregister();
}

// Siblings that do not exist yet come out null here; OnBehaviorChange fills them in when they are
// announced.
void Chassis::FindSiblings() {
    const PhysicsObject* owner = GetOwnerObject();
    if (owner == nullptr) return;
    mRigidBody = FindIn<IRigidBody>(owner);
    mCollisionBody = FindIn<ICollisionBody>(owner);
    mInput = FindIn<IInput>(owner);
    mEngine = FindIn<IEngine>(owner);
    mTransmission = FindIn<ITransmission>(owner);
    mEngineDamage = FindIn<IEngineDamage>(owner);
    mSpikeable = FindIn<ISpikeable>(owner);
}

// Refreshes the pointers that belong to the exchanged behaviour, which would otherwise keep
// pointing at the old one. The engine mechanic covers three interfaces, the rigid body two, and an
// unlisted mechanic changes nothing.
void Chassis::OnBehaviorChange(const UCrc32& mechanic) {
    const PhysicsObject* owner = GetOwnerObject();
    if (owner == nullptr) return;
    if (mechanic == BEHAVIOR_MECHANIC_ENGINE) {
        mTransmission = FindIn<ITransmission>(owner);
        mEngine = FindIn<IEngine>(owner);
        mEngineDamage = FindIn<IEngineDamage>(owner);
    } else if (mechanic == BEHAVIOR_MECHANIC_AI) {
        mInput = FindIn<IInput>(owner);
    } else if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY) {
        mCollisionBody = FindIn<ICollisionBody>(owner);
        mRigidBody = FindIn<IRigidBody>(owner);
    } else if (mechanic == BEHAVIOR_MECHANIC_DAMAGE) {
        mSpikeable = FindIn<ISpikeable>(owner);
    }
}

void Chassis::ComputeState(float dt, State& s) {
    // A frozen chassis repeats its last snapshot, including the dt of that step, and reads no
    // sibling.
    if (mFrozen) {
        s = mLastState;
        return;
    }
    // Clearing first leaves the State defaults in place for whatever a missing sibling cannot
    // supply.
    s = State{};
    if (mRigidBody != nullptr) {
        s.matrix = mRigidBody->GetMatrix4();
        const Vector3& p = mRigidBody->GetPosition();
        // SimpleAero takes the car's position from this row and transforms its force points with
        // the whole matrix, so the row must hold the body position.
        s.matrix.m[3][0] = p.x;
        s.matrix.m[3][1] = p.y;
        s.matrix.m[3][2] = p.z;
        s.matrix.m[3][3] = 1.0f;
        s.velocity = mRigidBody->GetLinearVelocity();
        // The conversion works in place, so the world velocity is copied first and both forms are
        // kept. The angular velocity is treated the same way.
        s.localVelocity = s.velocity;
        mRigidBody->ConvertWorldToLocal(s.localVelocity, false);
        s.angularVelocity = mRigidBody->GetAngularVelocity();
        s.localAngularVelocity = s.angularVelocity;
        mRigidBody->ConvertWorldToLocal(s.localAngularVelocity, false);
        s.mass = mRigidBody->GetMass();
        s.dimension = mRigidBody->GetDimension();
        s.collider = mRigidBody->GetCollider();
    } else {
        s.matrix = Matrix4Identity();
    }
    if (mCollisionBody != nullptr) {
        s.inertia = mCollisionBody->GetInertia();
        s.centreOfMass = mCollisionBody->GetCenterOfMass();
    }
    // This is the offset from the body position turned into world axes, not a world point; users
    // add the position themselves.
    s.worldCentreOfMass = Rotate(s.matrix, s.centreOfMass);

    s.speed = Vector3Length(s.velocity);
    // The angle is stored in turns, 0.15915494 being 1 / (2 pi): equal sideways and forward speeds
    // of 5 give 0.125. Below 1 forward, and so in reverse too, it is 0, because the angle would
    // swing wildly near standstill.
    s.slipAngle =
        s.localVelocity.z < 1.0f ? 0.0f : std::atan2(s.localVelocity.x, s.localVelocity.z) * 0.15915494f;
    s.dt = dt;
    s.flags = 0;

    if (mInput != nullptr) {
        s.gas = ClampFloat(mInput->GetGas(), 0.0f, 1.0f);
        s.brake = ClampFloat(mInput->GetBrake(), 0.0f, 1.0f);
        s.handbrake = mInput->GetHandbrake();
        s.steering = ClampFloat(mInput->GetSteering(), -1.0f, 1.0f);
        s.oversteer = ClampFloat(mInput->GetOversteer(), -1.0f, 1.0f);
    }
    // The fraction assumes four wheels, so three on the ground give 0.75.
    s.groundFraction = static_cast<float>(GetNumWheelsOnGround()) * 0.25f;

    bool destroyed = false;
    if (const IVehicle* v = GetVehicle()) {
        s.drivingMode = static_cast<int16_t>(v->GetRaceMode());
        s.driverClass = static_cast<int16_t>(v->GetDriverClass());
        if (v->IsForceStopped()) s.flags |= State::FLAG_STAGING;
        destroyed = v->IsWrecked();
        if (destroyed) s.flags |= State::FLAG_DESTROYED;
    }

    // Without an engine the multiplier is neutral, and without a transmission the gear is 1 rather
    // than 0, which SimpleWheelFactors treats as reverse.
    s.nosMultiplier = mEngine != nullptr ? mEngine->GetNOSMultiplier() : 1.0f;
    s.gear = static_cast<int16_t>(mTransmission != nullptr ? mTransmission->GetGear() : 1);
    s.one = 1.0f;
    // A blown engine or a wreck overrides the driver with full brakes and no gas. This has to
    // follow both the input read and the wreck test above, or the pedals would win.
    if ((mEngineDamage != nullptr && mEngineDamage->IsBlown()) || destroyed) {
        s.brake = 1.0f;
        s.gas = 0.0f;
        s.handbrake = 1.0f;
    }

    if (mSpikeable != nullptr) {
        // One bit per wheel in a 16-bit mask, hence the limit of 16; flat tyres on wheels 0 and 3
        // give 1 + 8 = 9.
        const int n = std::min(GetNumWheels(), 16);
        for (int i = 0; i < n; ++i)
            if (mSpikeable->GetTireState(i) == ISpikeable::TIRE_FLAT) s.blownTires |= uint16_t(1u << i);
    }

    if (mTransmission != nullptr) {
        s.driveSplit = mTransmission->GetDriveSplit();
        s.clutchEngaged = mTransmission->IsClutchEngaged() ? 1.0f : 0.0f;
        s.driveTorque = mTransmission->GetDriveTorque();
        s.unlimitedDriveTorque = mTransmission->GetUnlimitedDriveTorque();
        s.launchQuality = mTransmission->GetLaunchQuality();
    }
    s.draftAmount = mDraftAmount;
    s.draftedAmount = mDraftedAmount;
    s.absLevel = mAbsLevel;
    // Saved after all overrides, so GetDraftForce sees the gas that was really in effect.
    mLastState = s;
}

// An installed table takes precedence over the database; passing null returns LaunchTransfer to
// the database.
void Chassis::SetLaunchTransferTable(const UniformTable* table) {
    gLaunchTransfer = table;
}

float Chassis::LaunchTransfer(float gas) {
    if (gLaunchTransfer != nullptr) return FiniteOrZero(gLaunchTransfer->GetValue(gas));
    // Read where it is needed: only a drag start in first gear asks for it,
    // and the database may be reloaded between races.
    const Attrib::AttribAccessor416 table(
        kThrottleTableClassKey, Attrib::FindCollection(kThrottleTableClassKey, kLaunchTransferCollection));
    return FiniteOrZero(LoadThrottleTable(table).Lookup(gas));
}

void Chassis::SetSimpleWheelTables(const UniformTable* lateral, const UniformTable* longitudinal) {
    gLateralGrip = lateral;
    gLongitudinalGrip = longitudinal;
}

// Both grip curves are read at the same speed ramp, which ends at 37.997551. Without tables the
// lateral factor is 0, and the longitudinal one is 0 going forward but 1 in reverse, where its
// table is not consulted.
Chassis::WheelFactors Chassis::SimpleWheelFactors(const State& s) {
    WheelFactors f;
    const bool reverse = s.gear == 0;
    f.gripScale = reverse ? 71.0f : RampFloat(s.speed, 10.0f, 71.0f) + 0.5f;
    const float x = RampFloat(s.speed, 0.0f, 37.997551f);
    f.lateral = gLateralGrip != nullptr ? gLateralGrip->GetValue(x) : 0.0f;
    f.longitudinal = reverse ? 1.0f : (gLongitudinalGrip != nullptr ? gLongitudinalGrip->GetValue(x) : 0.0f);
    return f;
}

// Recomputes the centre of mass from tuning and the caller's four values and stores it in the
// collision body. The State passed in keeps the centre it was built with; the next unfrozen
// ComputeState picks up the new one.
void Chassis::SyncCollisionBody(const State& s, float a, float b, float c, float d) {
    if (mCollisionBody == nullptr) return;
    CentreOfMassInput in;
    in.frontWeight = Layout(mTuning, ChassisLayout::kFrontWeight);
    in.a = a;
    in.launchTerm = 0.0f;
    // The throttle-dependent term applies in drag mode with gear value 2, and stays 0 otherwise.
    if (s.drivingMode == IVehicle::RACE_MODE_DRAG && s.gear == 2) in.launchTerm = LaunchTransfer(s.gas);
    in.anyWheelDown = GetNumWheelsOnGround() > 0;
    in.groundClearance = Layout(mTuning, ChassisLayout::kGroundClearance);
    in.counterSteer = mCounterSteerFlag != 0;
    in.frontRide = Layout(mTuning, ChassisLayout::kRideHeight);
    in.rearRide = Layout(mTuning, ChassisLayout::kRideHeight + 4);
    in.b = b;
    in.c = c;
    in.d = d;
    in.dimensionY = s.dimension.y;
    in.frontAxle = Layout(mTuning, ChassisLayout::kFrontAxle);
    in.wheelbase = Layout(mTuning, ChassisLayout::kWheelbase);
    mCollisionBody->SetCenterOfMass(CentreOfMass(in));
}

int Chassis::RestTest(const State& s) const {
    RestInput in;
    in.staging = (s.flags & State::FLAG_STAGING) != 0;
    in.speed = s.speed;
    in.allWheelsDown = GetNumWheelsOnGround() >= GetNumWheels();
    in.handbrake = s.handbrake;
    in.brake = s.brake;
    in.gas = s.gas;
    in.angularSpeed = Vector3Length(s.angularVelocity);
    in.bodyContact = mCollisionBody != nullptr && mCollisionBody->HasContact();
    // The scope operator is needed: the member of the same name hides the free function that holds
    // the actual rule.
    return ::RestTest(in);
}

float Chassis::GetStaticCompression(int i, float load) const {
    const int axle = i >= 2 ? 1 : 0;
    const float k = Layout(mTuning, ChassisLayout::kSpringRate + 4u * axle); // lb/in
    const float c = Layout(mTuning, ChassisLayout::kSpringProgression + 4u * axle);
    return StaticCompression(k, c, load);
}

// Averages the two front wheels' sideways speed and steer. A missing vehicle or body counts as
// speed 0, and the rule itself is in the shared CounterSteer.
float Chassis::GetCounterSteer() const {
    const IVehicle* v = GetVehicle();
    const float forward = v != nullptr ? v->GetSpeed() : 0.0f;
    const float body = mRigidBody != nullptr ? mRigidBody->GetSpeed() : 0.0f;
    return CounterSteer(forward, body, 0.5f * (GetWheelLateralSpeed(0) + GetWheelLateralSpeed(1)),
                        0.5f * (GetWheelSteer(0) + GetWheelSteer(1)));
}

// The rear counterpart of GetCounterSteer: it averages wheels 2 and 3 and needs no steer angle.
float Chassis::GetRearSlide() const {
    const IVehicle* v = GetVehicle();
    const float forward = v != nullptr ? v->GetSpeed() : 0.0f;
    const float body = mRigidBody != nullptr ? mRigidBody->GetSpeed() : 0.0f;
    return RearSlide(forward, body, 0.5f * (GetWheelLateralSpeed(2) + GetWheelLateralSpeed(3)));
}

// Tuning holds inches and the rest works in metres: 5 becomes 0.127.
float Chassis::GetRideHeight(int i) const {
    return AxleValue(mTuning, ChassisLayout::kRideHeight, i) * 0.0254f;
}

// Collects the inputs of the shared shake rule. The drive split comes from mDisplay while
// amplitude and limit come from mTuning, and only the latter is repointed by OnTuningChanged.
// Missing siblings count as no throttle, no speed and gear 1.
float Chassis::GetEngineShake() const {
    EngineShakeInput in;
    in.driveSplit = Layout(mDisplay, Physics::VehicleLayout::kFrontDriveShare);
    in.throttle = mEngine != nullptr ? mEngine->GetThrottle() : 0.0f;
    const IVehicle* v = GetVehicle();
    in.driverClass = v != nullptr ? static_cast<int>(v->GetDriverClass()) : 0;
    in.drivingMode = v != nullptr ? v->GetRaceMode() : 0;
    in.forwardSpeed = v != nullptr ? v->GetSpeed() : 0.0f;
    in.amplitude = ScalarAttribute(mTuning, kShakeAmplitudeKey);
    in.limit = ScalarAttribute(mTuning, kShakeLimitKey);
    for (int i = 0; i < 4; ++i) {
        in.slip[i] = GetWheelSlip(i);
        in.skidFactor[i] = GetWheelSkidFactor(i);
    }
    in.gear = mTransmission != nullptr ? mTransmission->GetGear() : 1;
    return EngineShake(in);
}

float Chassis::GetShakeReference() const {
    return Layout(mTuning, ChassisLayout::kShakeReference);
}
float Chassis::GetDragCoefficient() const {
    return Layout(mTuning, ChassisLayout::kDragFactor);
}
float Chassis::GetAeroCoefficient() const {
    return Layout(mTuning, ChassisLayout::kAeroCoefficient);
}

// Applies the same class check as BindTuning but without the default: if the record has no usable
// reference, the present tuning stays.
void Chassis::OnTuningChanged(const Attrib::Instance& record) {
    Attrib::RefSpec ref;
    if (Physics::ReadElements(record, Physics::kVehicleClassKey, &ref, sizeof ref, 1) == 1 &&
        ref.GetCollection() != nullptr && ref.GetCollection()->GetClassKey() == Physics::kVehicleClassKey) {
        mTuning.ChangeCollection(ref.GetCollection());
    }
}

// Moves the gust clock on by dt, so call it once per step; a second call would shorten the gusts.
const Vector3& Chassis::UpdateWind(float speed, float dt) {
    return mWind.Update(speed, dt, &Random01);
}

// ---- drafting

void UpdateDrafters(float dt) {
    // The passes depend on each other. All zones are moved first, because ProcessContact measures
    // against the other car's zone and would otherwise mix this step's positions with the last
    // one's. The count is read once, so no drafter may register or leave while the loops run.
    const unsigned n = IDrafter::Count();
    for (unsigned i = 0; i < n; ++i)
        IDrafter::Get(i)->UpdateDraftZone();
    for (unsigned r = 0; r < n; ++r) {
        IDrafter* self = IDrafter::Get(r);
        for (unsigned j = 0; j < n; ++j) {
            IDrafter* other = IDrafter::Get(j);
            if (other != self && other->GetSimable() != nullptr) self->ProcessContact(other, dt);
        }
        self->ComputeDraftAmount();
    }
    // Needs a pass of its own: each car asks the others for their contact with it, and those are
    // complete only after the loop above.
    for (unsigned i = 0; i < n; ++i)
        IDrafter::Get(i)->ComputeDraftedAmount(dt);
}

void InstallDrafters() {
    Sim::SetHook(Sim::HOOK_DRAFTERS, &UpdateDrafters);
}

// A car's world ID serves as its contact key; a drafter without a simable gets 0.
uint32_t Chassis::KeyOf(const IDrafter* drafter) {
    const ISimable* s = drafter != nullptr ? drafter->GetSimable() : nullptr;
    return s != nullptr ? s->GetWorldID() : 0;
}

void Chassis::UpdateDraftZone() {
    if (mRigidBody == nullptr) return;
    mDraftZone.Update(DraftBody::Of(*mRigidBody));
}

// Contacts are kept sorted by key, which both binary searches rely on: key 5 goes between 3 and 9.
// An unknown car gets a fresh contact. The returned reference is good until the next insertion,
// which may move the entries.
DraftContact& Chassis::FindContact(IDrafter* other) {
    const uint32_t key = KeyOf(other);
    auto it = std::lower_bound(mContacts.begin(), mContacts.end(), key,
                               [](const ContactEntry& e, uint32_t k) { return e.key < k; });
    if (it == mContacts.end() || it->key != key) it = mContacts.insert(it, ContactEntry{key, DraftContact{}});
    return it->contact;
}

// Measures this car's position in the other car's long zone, so the contact describes the tow
// received from that car, not the one given. The results are kept per car for ComputeDraftAmount,
// GetDraftOn and GetDraftForce.
void Chassis::ProcessContact(IDrafter* other, float dt) {
    if (other == nullptr || other == this || mRigidBody == nullptr) return;
    const ISimable* otherSimable = other->GetSimable();
    if (otherSimable == nullptr) return;
    const DraftZone& zone = other->GetDraftZone().longZone;
    const Vector3& me = mRigidBody->GetPosition();
    float distance, angle;
    zone.DistanceAndAngle(me, distance, angle);
    DraftContact& c = FindContact(other);
    c.inside = zone.Contains(distance, angle);
    c.distanceFraction = zone.DistanceFraction(distance, angle);
    c.lateralFraction = zone.AngleFraction(distance, angle);
    // Response also delivers a strength, which is dropped; only the direction is kept, for
    // GetDraftForce.
    float value = 0.0f;
    zone.Response(distance, angle, c.zoneDirection, value);
    c.zoneAngle = angle;
    // Time inside the zone is banked up to 5 seconds and drains at the same rate outside: 2
    // seconds in the tow take 2 seconds to run out.
    c.holdTimer = c.inside ? MinFloat(c.holdTimer + dt, 5.0f) : MaxFloat(c.holdTimer - dt, 0.0f);
    const UCOM::Object* otherOwner = other->UCOM::IUnknown::GetOwner();
    const IRigidBody* body = otherOwner != nullptr ? otherOwner->QueryInterface<IRigidBody>() : nullptr;
    // With no body the speed is 0, which makes both DraftValue and the push 0.
    c.otherSpeed = body != nullptr ? body->GetSpeed() : 0.0f;
}

// Adds up the tow of the contacts this car is inside and limits the sum to 1. Contacts it has left
// offer only their remaining hold time, of which the longest counts.
void Chassis::ComputeDraftAmount() {
    float sum = 0.0f;
    float hold = 0.0f;
    for (const ContactEntry& e : mContacts) {
        const DraftContact& c = e.contact;
        if (c.inside)
            sum += DraftValue(c.lateralFraction, c.distanceFraction, c.otherSpeed);
        else
            hold = MaxFloat(hold, c.holdTimer);
    }
    mDraftAmount = ClampFloat(sum, 0.0f, 1.0f);
    // The hold time steps in when there is no live tow at all, so the draft ramps out over the
    // last second instead of stopping at the zone's edge. The exact comparison works because a sum
    // with no contact inside is exactly 0.
    if (mDraftAmount == 0.0f && hold > 1e-6f) mDraftAmount = RampFloat(hold, 0.0f, 1.0f);
}

// Answers another car's question of how much tow this car takes from it. An unknown key or a
// contact outside the zone gives 0, and banked hold time does not count.
float Chassis::GetDraftOn(uint32_t key) const {
    auto it = std::lower_bound(mContacts.begin(), mContacts.end(), key,
                               [](const ContactEntry& e, uint32_t k) { return e.key < k; });
    if (it == mContacts.end() || it->key != key || !it->contact.inside) return 0.0f;
    const DraftContact& c = it->contact;
    return DraftValue(c.lateralFraction, c.distanceFraction, c.otherSpeed);
}

// The car in front gains a tenth of what its followers draw: three followers at 0.8 each give
// 0.24.
void Chassis::ComputeDraftedAmount(float) {
    const uint32_t mine = KeyOf(this);
    float sum = 0.0f;
    for (unsigned i = 0; i < IDrafter::Count(); ++i) {
        const IDrafter* d = IDrafter::Get(i);
        if (d != nullptr && d != this) sum += d->GetDraftOn(mine);
    }
    mDraftedAmount = ClampFloat(0.1f * sum, 0.0f, 1.0f);
}

// Whether a drafter with that key is still registered and has a body; a
// contact outlives the car it was kept for.
bool Chassis::IsLivingDrafter(uint32_t key) {
    for (unsigned i = 0; i < IDrafter::Count(); ++i) {
        const IDrafter* d = IDrafter::Get(i);
        if (d != nullptr && d->GetSimable() != nullptr && KeyOf(d) == key) return true;
    }
    return false;
}

// Takes the strongest single push rather than a sum, and leaves the force at zero if there is
// none. For a mass of 1500 at full gas, a sine of 0.5, scale 0.9 and the other car at 50, the push
// is 0.5 * 0.9 * 1500 * 9.8 * 0.5 = 3307.5.
void Chassis::GetDraftForce(Vector3& out) const {
    out = Vector3{};
    const float gas = mLastState.gas;
    const float mass = mRigidBody != nullptr ? mRigidBody->GetMass() : 0.0f;
    float best = 0.0f;
    for (const ContactEntry& e : mContacts) {
        const DraftContact& c = e.contact;
        // A contact is refreshed only while its car is still processed, so that of a departed car
        // could remain marked as inside; the second test keeps it from pushing.
        if (!c.inside || !IsLivingDrafter(e.key)) continue;
        const float push = std::sin(c.zoneAngle) * gas * DraftPushScale(mDraftRaceType) * mass * 9.8f *
                           ClampFloat(c.otherSpeed / 100.0f, 0.0f, 1.0f);
        // The sine can be negative, so sizes are compared and the sign is kept: of 200 and -300,
        // -300 wins and reverses the zone direction.
        if (AbsFloat(push) > AbsFloat(best)) {
            best = push;
            Vector3Scale(out, c.zoneDirection, push);
        }
    }
}

// ---- air forces of the simplified models

void Chassis::SimpleAero(const State& s, float frontAxle, float rearAxle, float windScale,
                         float groundScale) {
    // Needs a State from ComputeState of the same step, and advances the wind, so it is meant to
    // run once per step. A frozen chassis receives no force and its gust clock stands still.
    if (mFrozen || mRigidBody == nullptr) return;
    const Matrix4& m = s.matrix;
    const Vector3 up{m.m[1][0], m.m[1][1], m.m[1][2]};
    const Vector3 position{m.m[3][0], m.m[3][1], m.m[3][2]};
    const float v = s.speed;
    const float kd = GetDragCoefficient();
    const float k0 = GetAeroCoefficient();

    // Drag against the body's motion, a little lower off the gas on the ground.
    const float f = kd * v + (1.0f - s.gas) * kd * v;
    Vector3 drag = Rotate(m, Vector3{-f * s.localVelocity.x, -f * s.localVelocity.y, -f * s.localVelocity.z});
    Vector3 dragPoint{position.x + s.worldCentreOfMass.x, position.y + s.worldCentreOfMass.y,
                      position.z + s.worldCentreOfMass.z};
    if (s.groundFraction >= 0.5f) Vector3ScaleAdd(dragPoint, dragPoint, up, -0.1f * (1.0f - s.gas));
    // A non-finite force is dropped, since once in the body it would spoil its motion for good.
    if (std::isfinite(drag.x) && std::isfinite(drag.y) && std::isfinite(drag.z))
        mRigidBody->ResolveForceAtPoint(drag, dragPoint);

    // The ride-height rule on the wheels' mean gaps.
    AeroInput in;
    in.base = k0;
    in.highRide = Layout(mTuning, ChassisLayout::kHighRideCoefficient);
    in.noseUp = Layout(mTuning, ChassisLayout::kNoseUpCoefficient);
    in.highThreshold = Layout(mTuning, ChassisLayout::kRideThresholdHigh);
    in.lowThreshold = Layout(mTuning, ChassisLayout::kRideThresholdLow);
    in.groundFraction = s.groundFraction;
    in.rideHeight = MinFloat(GetRideHeight(0), GetRideHeight(2));
    float gap[2] = {0.0f, 0.0f};
    float spare = 0.0f;
    const float load = mCollisionBody != nullptr ? mCollisionBody->GetGravity() * s.mass : 0.0f;
    for (int i = 0; i < 4; ++i) {
        // Each wheel adds half its gap, so an entry is the mean of one axle: 0.10 and 0.14 give
        // 0.12. The lower limit also keeps each mean at 0.01 or more, which the division for
        // rideGapRatio depends on.
        gap[i / 2] += ClampFloat(AbsFloat(GetRideHeight(i) - GetWheelCompression(i)), 0.01f, 10.0f) * 0.5f;
        const float t =
            AxleValue(mTuning, ChassisLayout::kTravel, i) * 0.0254f - GetStaticCompression(i, load);
        // Wheel 0 seeds the maximum, so the result is right even if all four values are negative;
        // starting from 0 would hide that.
        spare = i == 0 ? t : MaxFloat(spare, t);
    }
    in.spareTravel = spare;
    in.rideGap = MinFloat(gap[0], gap[1]);
    in.rideGapRatio = gap[0] / gap[1];
    // The timer is thrown away, as this model has no nose-up blend. The sideslip and slip angle
    // inputs keep their zero defaults, so they add nothing to the coefficient.
    float timer = 0.0f;
    float c = DownforceCoefficient(in, timer);
    if (s.groundFraction > 1e-6f) c *= groundScale;

    const float downforce = -v * v * c;
    // The slip angle is in turns and is converted back to radians for the sine.
    const float yaw = -k0 * v * v * std::sin(6.2831855f * s.slipAngle);
    const Vector3 centre = s.centreOfMass;
    if (AbsFloat(downforce) > 1e-6f || AbsFloat(yaw) > 1e-6f) {
        // Negative downforce, meaning lift, acts at 60% of the way from rear to front axle,
        // otherwise the tuned balance decides. Here the yaw force shares that point.
        const float balance = c < 0.0f ? 0.6f : Layout(mTuning, ChassisLayout::kDownforceBalance) * 0.01f;
        const Vector3 local{centre.x, centre.y, rearAxle + (frontAxle - rearAxle) * balance};
        Vector3 point;
        Vector3TransformPoint(local, m, point);
        const Vector3 down = Rotate(m, Vector3{0.0f, downforce, 0.0f});
        const Vector3 side = Rotate(m, Vector3{yaw, 0.0f, 0.0f});
        if (std::isfinite(downforce)) mRigidBody->ResolveForceAtPoint(down, point);
        if (std::isfinite(yaw)) mRigidBody->ResolveForceAtPoint(side, point);
    }

    // Called ahead of the speed test so that the gust clock keeps running while the car stands
    // still.
    const Vector3& wind = UpdateWind(v, s.dt);
    if (mWind.maximum >= 1e-6f && v > 1.0f) {
        // The wind is multiplied by its own length, so the force goes with its square, and
        // windScale sets the strength for the calling model.
        const float scale = Vector3Length(wind) * windScale;
        const Vector3 local{centre.x, centre.y, rearAxle + 0.65f * (frontAxle - rearAxle)};
        Vector3 point;
        Vector3TransformPoint(local, m, point);
        mRigidBody->ResolveForceAtPoint(Vector3{wind.x * scale, wind.y * scale, wind.z * scale}, point);
    }
}
