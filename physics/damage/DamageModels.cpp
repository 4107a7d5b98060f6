// The vehicle damage behaviours and the damage-dependent handling factors.
#include "physics/damage/DamageModels.h"

#include "attrib/Key.h"
#include "game/events/Collision.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "physics/PhysicsServices.h"
#include "physics/damage/DamageMessages.h"
#include "physics/damage/DamageServices.h"
#include "physics/damage/IAttachmentSystem.h"
#include "physics/damage/IDamageReset.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cmath>
#include <cstring>

namespace {

// These static objects are built during static initialisation and tie each name's hash to a Create
// function. A Create returns null if the owner or the record is missing or the record has the
// wrong type, so callers must expect no behaviour. The three car classes take a DamageParams
// record, the last a DamagePhysicsParams one.
BehaviorFactory::Prototype gDamageVehicleClass(UCrc32("DamageVehicle"), &DamageVehicle::Create);
BehaviorFactory::Prototype gDamageRacerClass(UCrc32("DamageRacer"), &DamageRacer::Create);
BehaviorFactory::Prototype gDamageCopCarClass(UCrc32("DamageCopCar"), &DamageCopCar::Create);
BehaviorFactory::Prototype gDamagePhysicsClass(UCrc32("DamagePhysics"), &DamagePhysics::Create);

constexpr uint32_t kSpecsClass = Attrib::StringToKey("damagespecs");
constexpr uint32_t kDefaultCollection = Attrib::StringToKey("default");
constexpr uint32_t kShockDuration = Attrib::StringToKey("shock_duration");
constexpr uint32_t kShockSpeedChange = Attrib::StringToKey("shock_speed_change");
const UCrc32 kDamageParams("DamageParams");
const UCrc32 kDamagePhysicsParams("DamagePhysicsParams");

// Returns null both for a missing owner and for one that lacks the interface, so every result
// needs a check before use.
template <class T> T* OwnerFind(const PhysicsObject* owner) {
    return owner != nullptr ? static_cast<const UCOM::Object*>(owner)->QueryInterface<T>() : nullptr;
}

float SpecFloat(const Attrib::Instance& specs, uint32_t key) {
    // A missing or non-finite value reads as 0, which the shock code takes as switched off: a zero
    // duration makes SetShock do nothing, and a zero speed change makes ApplyImpulse return early.
    float x = 0.0f;
    if (Physics::ReadElements(specs, key, &x, sizeof x, 1) != 1 || !std::isfinite(x)) return 0.0f;
    return x;
}

// The damage record's type must be the one the class is made with.
bool HasRecord(const BehaviorParams& params, const UCrc32& type) {
    // The pointer tests must come first, since GetType is called through params.
    return params.owner != nullptr && params.params != nullptr && params.params->GetType() == type;
}

} // namespace

namespace DamageModels {

void ResetDamage(UCOM::Object* owner) {
    if (owner == nullptr) return;
    if (IDamageable* damage = owner->QueryInterface<IDamageable>()) damage->ResetDamage();
}

} // namespace DamageModels

// ---- DamageVehicle --------------------------------------------------------------------------

Behavior* DamageVehicle::Create(const BehaviorParams& params) {
    return HasRecord(params, kDamageParams) ? new DamageVehicle(params) : nullptr;
}

// A derived class passes the number of interfaces it adds. DamageRacer passes 2 for ISpikeable and
// IWheelDamage, so the base is given 5.
DamageVehicle::DamageVehicle(const BehaviorParams& params, unsigned extraInterfaces)
    : VehicleBehavior(params, 3 + extraInterfaces), IDamageable(params.owner),
      IDamageableVehicle(params.owner) {
    // The specs the vehicle names, else the default ones.
    if (const IVehicle* vehicle = GetVehicle()) {
        Attrib::RefSpec ref;
        // Unless exactly one reference is read and it names a collection, mSpecs stays invalid and
        // the default below takes over.
        if (Physics::ReadElements(vehicle->GetVehicleAttributes(), kSpecsClass, &ref, sizeof ref, 1) == 1 &&
            ref.GetCollection() != nullptr)
            mSpecs = Attrib::Instance(ref);
    }
    if (!mSpecs.IsValid()) mSpecs = Attrib::Instance(kSpecsClass, kDefaultCollection);
    // Read only after the fallback, so both values come from whichever specs won.
    mShockDuration = SpecFloat(mSpecs, kShockDuration);
    mShockSpeedChange = SpecFloat(mSpecs, kShockSpeedChange);
    // Cached lookups that may be null; OnBehaviorChange repeats them when the body or draw
    // mechanic changes.
    mCollisionBody = OwnerFind<ICollisionBody>(GetOwnerObject());
    mRigidBody = OwnerFind<IRigidBody>(GetOwnerObject());
    // The car's collisions reach its damage rig.
    mListener = OwnerFind<IAttachmentSystem>(GetOwnerObject());
    if (mListener != nullptr && GetOwnerSimable() != nullptr)
        Sim::Collision::AddListener(mListener, GetOwnerSimable()->GetInstanceHandle(), "AttachmentSystem");
}

DamageVehicle::~DamageVehicle() {
    // Pairs with the AddListener call in the constructor, so collisions stop being routed to the
    // rig once this behaviour is gone.
    if (mListener != nullptr) Sim::Collision::RemoveListener(mListener);
}

void DamageVehicle::OnTaskSimulate(float dt) {
    // The shock fades linearly, a full 1.0 lasting mShockDuration. With a duration of 2 and dt of
    // 0.5 each step takes 0.25, so 0.6 goes to 0.35, 0.10 and then 0. The test on the duration
    // also prevents a division by zero.
    const float d = mShockDuration > 0.0f ? dt / mShockDuration : 0.0f;
    mShock = mShock > d && mShockDuration > 0.0f ? mShock - d : 0.0f;
}

void DamageVehicle::OnBehaviorChange(const UCrc32& mechanic) {
    if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY || mechanic == BEHAVIOR_MECHANIC_DRAW) {
        mCollisionBody = OwnerFind<ICollisionBody>(GetOwnerObject());
        mRigidBody = OwnerFind<IRigidBody>(GetOwnerObject());
    }
}

void DamageVehicle::SetShock(float level) {
    // Levels of 0.2 or less are ignored, and a weaker hit never lowers a running shock: at 0.5, a
    // hit of 0.3 leaves 0.5, while one of 1.4 is capped at 1.
    if (mShockDuration > 0.0f && level > 0.2f) mShock = std::fmin(std::fmax(mShock, level), 1.0f);
}

void DamageVehicle::ApplyImpulse(float impulse) {
    // The negated comparisons also turn away NaN, which a plain "<= 0" test would let through.
    if (!(impulse > 0.0f) || !(mShockSpeedChange > 0.0f) || mRigidBody == nullptr) return;
    const float mass = mRigidBody->GetMass();
    if (!(mass > 0.0f)) return;
    // Impulse over mass is the change in speed, measured here against the change that gives full
    // shock. An impulse of 6000 on a mass of 1500 is 4; with mShockSpeedChange at 10 the level is
    // 0.4.
    SetShock(impulse / mass / mShockSpeedChange);
}

float DamageVehicle::GetHealth() const {
    const float health = 1.0f - mDestroyed;
    return health < 0.0f ? 0.0f : health > 1.0f ? 1.0f : health;
}

void DamageVehicle::Destroy() {
    if (!IsDamageEnabled()) return;
    uint32_t all = 0;
    // Each zone owns three bits, zone i starting at bit 3 * i, so zone 2 uses bits 6 to 8. A
    // 32-bit word has room for ten zones at most.
    for (int i = 0; i < kZones; ++i)
        all |= kDestroyedLevel << (3 * i);
    mZoneLevels = all;
}

void DamageVehicle::ResetDamage() {
    mLightsA = mLightsB = mGlassA = mGlassB = 0;
    mZoneLevels = 0;
    mShock = 0.0f;
    mDestroyed = 0.0f;
    if (ISimable* simable = GetOwnerSimable())
        if (EventSequencer::IEngine* sequencer = simable->GetEventSequencer())
            sequencer->ProcessStimulus(kResetSequenceKey, Sim::GetTime(), this, 2);
    // Owners without engine damage are simply skipped.
    if (IEngineDamage* engine = OwnerFind<IEngineDamage>(GetOwnerObject())) engine->Repair();
    // A coupled trailer is repaired with its tractor.
    if (const IArticulatedVehicle* articulated = OwnerFind<IArticulatedVehicle>(GetOwnerObject()))
        if (IVehicle* trailer = articulated->GetTrailer(); trailer != nullptr && articulated->IsCoupled())
            if (UCOM::Object* other = trailer->UCOM::IUnknown::GetOwner())
                if (IDamageReset* reset = other->QueryInterface<IDamageReset>()) reset->ResetDamage();
}

bool DamageVehicle::GetContextPosition(float position[4]) {
    position[0] = mLastImpact.x;
    position[1] = mLastImpact.y;
    position[2] = mLastImpact.z;
    // The fourth component is 1 because this is a point, not a direction.
    position[3] = 1.0f;
    return true;
}

// ---- DamageRacer ----------------------------------------------------------------------------

Behavior* DamageRacer::Create(const BehaviorParams& params) {
    return HasRecord(params, kDamageParams) ? new DamageRacer(params) : nullptr;
}

DamageRacer::DamageRacer(const BehaviorParams& params)
    : DamageVehicle(params, 2), ISpikeable(params.owner), IWheelDamage(params.owner) {
    mChassis = OwnerFind<IChassis>(GetOwnerObject());
}

bool DamageRacer::IsDamageEnabled() const {
    int32_t on = 0;
    // The option is asked for on every call, so a change takes effect without a reset. A failed
    // read counts as damage off.
    return Physics::DataAccessService::Get().GetInt(kDamageOptionItem, 0, on) && on != 0;
}

void DamageRacer::OnBehaviorChange(const UCrc32& mechanic) {
    // The base call must stay, as it refreshes the cached body pointers.
    DamageVehicle::OnBehaviorChange(mechanic);
    if (mechanic == BEHAVIOR_MECHANIC_SUSPENSION) mChassis = OwnerFind<IChassis>(GetOwnerObject());
}

void DamageRacer::OnTaskSimulate(float dt) {
    // Runs before the chassis test so that the shock fades even when there is no chassis; the tire
    // timers wait until there is one.
    DamageVehicle::OnTaskSimulate(dt);
    if (mChassis == nullptr) return;
    for (int i = 0; i < 4; ++i) {
        if (mTires[i] != TIRE_PUNCTURED || !(mDeflation[i] > 0.0f)) continue;
        mDeflation[i] -= dt;
        if (mDeflation[i] < 0.0f) {
            // A flat tire no longer passes the punctured test above, so the blown event is posted
            // once per puncture.
            mTires[i] = TIRE_FLAT;
            mDeflation[i] = 0.0f;
            if (ISimable* simable = GetOwnerSimable())
                EventSys::Post<ETireBlown>(EventSys::kGeneralQueue, simable->GetInstanceHandle(), i);
        }
    }
}

void DamageRacer::ResetDamage() {
    DamageVehicle::ResetDamage();
    for (int i = 0; i < 4; ++i) {
        mDeflation[i] = 0.0f;
        mTires[i] = TIRE_INTACT;
        mWheels[i] = 0;
    }
}

void DamageRacer::Destroy() {
    DamageVehicle::Destroy();
}

void DamageRacer::GetZoneLevels(uint32_t& out) const {
    // Turning damage off hides the stored levels without clearing them, and they show again when
    // it is turned back on.
    if (IsDamageEnabled())
        DamageVehicle::GetZoneLevels(out);
    else
        out = 0;
}

bool DamageRacer::TestLightBitsA(uint32_t mask) const {
    return IsDamageEnabled() && DamageVehicle::TestLightBitsA(mask);
}

int DamageRacer::GetTireState(int index) const {
    return index >= 0 && index < 4 ? mTires[index] : 0;
}

// A punctured tire that is still deflating does not count: flat, punctured, intact, flat gives 2.
int DamageRacer::CountFlatTires() const {
    int n = 0;
    for (uint8_t t : mTires)
        n += t == TIRE_FLAT;
    return n;
}

void DamageRacer::Puncture(int index) {
    // Only an intact tire can be punctured, so a second hit neither restarts the timer nor posts
    // another event.
    if (index < 0 || index >= 4 || mTires[index] != TIRE_INTACT) return;
    mTires[index] = TIRE_PUNCTURED;
    // OnTaskSimulate counts this down and then turns the tire flat.
    mDeflation[index] = kDeflationTime;
    if (ISimable* simable = GetOwnerSimable())
        EventSys::Post<ETirePunctured>(EventSys::kGeneralQueue, simable->GetInstanceHandle(), index);
}

int DamageRacer::GetWheelState(int index) const {
    return index >= 0 && index < 4 ? mWheels[index] : 0;
}

int DamageRacer::CountDamagedWheels() const {
    int n = 0;
    for (uint8_t w : mWheels)
        n += w == 1;
    return n;
}

void DamageRacer::DamageWheel(int index) {
    if (index >= 0 && index < 4) mWheels[index] = 1;
}

// ---- DamageCopCar ---------------------------------------------------------------------------

Behavior* DamageCopCar::Create(const BehaviorParams& params) {
    return HasRecord(params, kDamageParams) ? new DamageCopCar(params) : nullptr;
}

DamageCopCar::DamageCopCar(const BehaviorParams& params) : DamageVehicle(params) {
    // The handle is kept so that OnTask can tell the roll-over check from other tasks and the
    // destructor can remove it.
    mTask = AddTask(kTaskList, kTaskRate);
}

DamageCopCar::~DamageCopCar() {
    if (mTask != nullptr) RemoveTask(mTask);
}

void DamageCopCar::ResetDamage() {
    DamageVehicle::ResetDamage();
    // A repaired car starts again with the whole roll-over time.
    mRollOver = 0.0f;
}

void DamageCopCar::OnTask(Sim::HSIMTASK task, float dt) {
    if (task != mTask) return VehicleBehavior::OnTask(task, dt);
    const IVehicle* vehicle = GetVehicle();
    // These early returns freeze the roll-over time instead of clearing it, so it carries on from
    // the same value afterwards.
    if (IsDestroyed() || IsPaused() || Physics::DamageWorldService::Get().IsCinematicRunning() ||
        (vehicle != nullptr && vehicle->IsHumanPhysics()))
        return;
    const IChassis* chassis = OwnerFind<IChassis>(GetOwnerObject());
    const ICollisionBody* body = GetCollisionBody();
    const IRigidBody* rigid = GetRigidBody();
    if (chassis == nullptr || body == nullptr || rigid == nullptr || !body->IsModeling()) return;
    if (chassis->GetNumWheelsOnGround() == chassis->GetNumWheels()) {
        mRollOver = 0.0f;
    } else {
        const Vector3 u = rigid->GetUpVector();
        const Vector3& g = body->GetGround().normal;
        // For unit vectors, 0.5 is the cosine of 60 degrees. The car must lean beyond that from
        // both the ground's normal and the world's vertical. Lying on its roof on flat ground
        // gives -1 for both and counts; sitting flush on a 70 degree bank gives about 0.34 for u.y
        // but 1 against the normal, so it does not.
        if (u.x * g.x + u.y * g.y + u.z * g.z < 0.5f && u.y < 0.5f)
            mRollOver += dt;
        else
            mRollOver = 0.0f;
    }
    // Any moment upright or on all wheels zeroes the time, so the roll-over must last unbroken.
    if (mRollOver > kRollOverTime) Destroy();
}

// ---- DamagePhysics --------------------------------------------------------------------------

Behavior* DamagePhysics::Create(const BehaviorParams& params) {
    return HasRecord(params, kDamagePhysicsParams) ? new DamagePhysics(params) : nullptr;
}

DamagePhysics::DamagePhysics(const BehaviorParams& params)
    : IDamagePhysics(params.owner), VehicleBehavior(params, 1) {
    mSubscription =
        Hermes::Handler::Subscribe(Hermes::Handler::ForMember<DamagePhysics, &DamagePhysics::OnDamageNotice>(
                                       this, Hermes::Kinds::kMNotifyCarDamage),
                                   Hermes::Ports::kOverallDamage);
}

DamagePhysics::~DamagePhysics() {
    if (mSubscription != 0) Hermes::Handler::Unsubscribe(mSubscription);
}

void DamagePhysics::OnDamageNotice(const Hermes::Message& message) {
    // The size is checked before the copy below, which would otherwise read past the end of a
    // short message.
    if (message.GetSize() < sizeof(MNotifyCarDamage)) return;
    MNotifyCarDamage notice;
    std::memcpy(static_cast<void*>(&notice), &message, sizeof notice);
    const ISimable* simable = GetOwnerSimable();
    // The handle picks out this car's notices from those sent for other vehicles.
    if (simable == nullptr || notice.body.vehicle != ISimable::HandleValue(simable->GetInstanceHandle()))
        return;
    const IAttachmentSystem* rig = OwnerFind<IAttachmentSystem>(GetOwnerObject());
    if (rig == nullptr) return;
    // The notice only says that something changed; the level itself is taken from the rig.
    const float level = rig->GetDamageLevel();
    // The cast drops the fraction, so 1.9 is level 1. Converting a non-finite float to int is
    // undefined, hence the test.
    SetLevel(std::isfinite(level) ? int(level) : 0);
}

void DamagePhysics::SetLevel(int level) {
    // Repeated notices at one level cost no new lookup. Going 0, 1, 1, 3 binds twice: the first
    // collection for 1, the second for anything higher.
    if (level == mLevel) return;
    mLevel = level;
    if (level <= 0) return;
    mFactors = Attrib::Instance(kFactorClass, level == 1 ? kLevel1Collection : kLevel2Collection);
    ++mRebinds;
}

// The offset is in bytes and must leave room for a whole float inside the layout. Without a valid
// layout the factor is 0, so the scaled value becomes 0 too.
float DamagePhysics::Factor(uint32_t offset) const {
    const auto* layout = static_cast<const uint8_t*>(mFactors.GetLayoutPointer());
    if (layout == nullptr || !mFactors.IsValid()) return 0.0f;
    float x;
    std::memcpy(&x, layout + offset, sizeof x);
    return std::isfinite(x) ? x : 0.0f;
}

float DamagePhysics::ScalePrimary(float value) const {
    // Level 0 bypasses the factors, which may be unbound or left from earlier damage. At another
    // level, a value of 200 with a factor of 0.75 gives 150.
    return mLevel == 0 ? value : value * Factor(8);
}

float DamagePhysics::ScaleSecondary(float value) const {
    return mLevel == 0 ? value : value * Factor(4);
}
