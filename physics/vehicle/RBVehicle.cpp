/*
 * Adapts the general rigid body to cars: which pairs and surfaces are tested, when a car may
 * sleep, and how the solver sees it in a contact. The step methods keep the timers and counters
 * that the collision and sleep queries read. For a contact, the Prepare methods and
 * OnTriangleContact adjust the solver's copy of the body beforehand, and OnTriangleContactSolved
 * limits the resulting speeds. Wheel counts come from the chassis and driver state from the
 * vehicle, both looked up on the owner and allowed to be null. The ghost and trailer variants are
 * created under the same conditions.
 */
#include "physics/vehicle/RBVehicle.h"

#include "attrib/Gen.h"
#include "core/FastMem.h"
#include "core/Random.h"
#include "game/flow/GameMode.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "physics/PhysicsServices.h"
#include "physics/dynamics/DynamicsMath.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/IChassis.h"

#include <cmath>
#include <cstring>

using namespace DynamicsMath;

namespace {

// Races online keep cars apart whose progress differs by this much.
constexpr float kOnlineProgressGap = 5.0f;
// Spin limits of a crashing car in body axes: pitch, yaw, roll.
constexpr float kPitchLimit = 6.0f;
constexpr float kYawLimit = 6.0f;
constexpr float kRollLimit = 12.0f;
// Beyond this roll rate a ground contact may slow the roll but not speed it up.
constexpr float kRollRateHold = 7.0f;
// The most upward speed a ground contact gives.
constexpr float kMaxUpwardSpeed = 4.0f;

// RBVehicle and RBCop share one creator, so both names give the same class.
BehaviorFactory::Prototype gRBVehicleClass(UCrc32("RBVehicle"), &RBVehicle::Create);
BehaviorFactory::Prototype gRBCopClass(UCrc32("RBCop"), &RBVehicle::Create);
BehaviorFactory::Prototype gRBGhostClass(UCrc32("RBGhost"), &RBGhost::Create);
BehaviorFactory::Prototype gRBTrailerClass(UCrc32("RBTrailer"), &RBTrailer::Create);


float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

const ISimable* OwnerOf(const RigidBody& body) {
    return body.GetOwner();
}

} // namespace

// The common gate of the three Create methods. It gives null without a parameter record, an owner
// or a free rigid-body state, and then no body is made.
const RBComplexParams* RBVehicle::RecordOf(const BehaviorParams& params) {
    const RBComplexParams* record =
        params.params != nullptr ? params.params->Fetch<RBComplexParams>(RBComplexParams::kType) : nullptr;
    return record != nullptr && params.owner != nullptr && RigidBody::HasFreeState() ? record : nullptr;
}

void* RBVehicle::operator new(size_t size) {
    return FastMemAlloc(size, "RBVehicle");
}

// The sized form of delete is used because FastMemFree needs the size of the block.
void RBVehicle::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "RBVehicle");
}

Behavior* RBVehicle::Create(const BehaviorParams& params) {
    const RBComplexParams* record = RecordOf(params);
    return record != nullptr ? new RBVehicle(params, *record) : nullptr;
}

Behavior* RBTrailer::Create(const BehaviorParams& params) {
    const RBComplexParams* record = RecordOf(params);
    return record != nullptr ? new RBTrailer(params, *record) : nullptr;
}

void RBTrailer::PrepareBodyContact(const RigidBody& other, const Dynamics::Contact& contact,
                                   Dynamics::SolverBody& solver) {
    RBVehicle::PrepareBodyContact(other, contact, solver);
    // Has to follow the general preparation, which may itself have made the trailer immovable.
    GiveWayToImmobile(other, solver);
}

// Against an immobile body this one must be able to move, or neither side of the contact could
// give way.
void RBVehicle::GiveWayToImmobile(const RigidBody& other, Dynamics::SolverBody& solver) {
    if (other.IsImmobile()) {
        solver.immovable = 0;
        solver.breakaway = 0.0f;
    }
}

Behavior* RBGhost::Create(const BehaviorParams& params) {
    const RBComplexParams* record = RecordOf(params);
    return record != nullptr ? new RBGhost(params, *record) : nullptr;
}

RBVehicle::RBVehicle(const BehaviorParams& params, const RBComplexParams& record)
    : RigidBody(params, record), IRBVehicle(params.owner),
      mRaceContactRule((record.exclusionMask & 0x20) != 0 ? 0 : 1) {
    mVehicleSpecs.ChangeCollection(GetSpecsInstance().GetCollection());
    FindSiblings();
}

RBVehicle::~RBVehicle() = default;

void RBVehicle::FindSiblings() {
    const PhysicsObject* owner = GetOwnerObject();
    const UCOM::Object* object = owner;
    mVehicle = object != nullptr ? object->QueryInterface<IVehicle>() : nullptr;
    mChassis = object != nullptr ? object->QueryInterface<IChassis>() : nullptr;
}

void RBVehicle::OnBehaviorChange(const UCrc32& mechanic) {
    // A new suspension brings a new chassis, so the old pointer must not be kept.
    if (mechanic == BEHAVIOR_MECHANIC_SUSPENSION) FindSiblings();
}

bool RBVehicle::IsPlayersCar() const {
    const ISimable* owner = GetOwnerSimable();
    return owner != nullptr && owner->IsPlayer();
}

int RBVehicle::WheelsOnGround() const {
    // A missing chassis counts as no wheels down, so callers need no check of their own.
    return mChassis != nullptr ? mChassis->GetNumWheelsOnGround() : 0;
}

// ---- per step -----------------------------------------------------------------------------

void RBVehicle::OnTaskSimulate(float dt) {
    // WantsObjectCollisions uses this count to spread the tests of slow traffic over several
    // steps.
    ++mStepCounter;
    // CanCollideWith stamps the time of each contact it refuses. A refusal at 10 s therefore stops
    // the countdown until after 11 s, and a car still overlapping another does not become solid
    // inside it.
    if (mCollisionsOffKey != 0 && Sim::GetTime() > mLastRefusedContact + 1.0f) {
        // The countdown runs only while nothing is touching the car.
        mCollisionsOffTime -= dt;
        if (mCollisionsOffTime <= 0.0f) {
            mCollisionsOffTime = 0.0f;
            mCollisionsOffKey = 0;
        }
    }
    // More than half the wheels must be down: three of four, as two is not above 4 / 2. Any step
    // that fails the test sets the rest time back to 0, so only unbroken rest counts towards the
    // two seconds in ShouldSleep.
    if (mChassis != nullptr && mVehicle != nullptr && mVehicle->IsWrecked() && !IsPlayersCar() &&
        mChassis->GetNumWheelsOnGround() > mChassis->GetNumWheels() / 2) {
        mWreckRestTime += dt;
        return;
    }
    mWreckRestTime = 0.0f;
}

void RBVehicle::Integrate(float dt) {
    RigidBody::Integrate(dt);
    // Applied after the base has integrated, so that this step's motion is not added to the
    // requested position. A later request before the step replaces an earlier one.
    if (mTeleportPending != 0) {
        SetPosition(mTeleportPosition);
        mTeleportPending = 0;
    }
}

void RBVehicle::UpdateStep(float dt) {
    const bool hold = mVehicle != nullptr && mVehicle->IsForceStopped() && IsModeling() &&
                      !mVehicle->IsHumanPhysics() && !Physics::CarReplayService::Get().IsReplaying();
    if (!hold) {
        RigidBody::UpdateStep(dt);
        return;
    }
    // Held on the grid: the car bounces and rolls on its suspension but
    // neither moves nor turns.
    const Vector3 held = GetPosition();
    RigidBody::UpdateStep(dt);
    const Matrix4& R = GetWorldMatrix();
    // The speeds are cut in body axes: keeping only v.y leaves the bounce along the car's own up
    // axis, and clearing w.y stops the turning while pitch and roll go on.
    Vector3 v = Unrotate(GetLinearVelocity(), R);
    Vector3 w = Unrotate(GetAngularVelocity(), R);
    v.x = v.z = 0.0f;
    w.y = 0.0f;
    SetLinearVelocity(Rotate(v, R));
    SetAngularVelocity(Rotate(w, R));
    // The base step may already have moved the car, so x and z are put back and just the new
    // height is kept.
    SetPosition(Vector3{held.x, GetPosition().y, held.z});
}

// ---- IRBVehicle ---------------------------------------------------------------------------

void RBVehicle::SetPositionAfterStep(const Vector3& position) {
    mTeleportPosition = position;
    mTeleportPending = 1;
}

// Key 0 means that collisions are on. Otherwise the time runs down in OnTaskSimulate, and a new
// call replaces both key and time.
void RBVehicle::DisableCollisions(uint32_t key, float seconds) {
    mCollisionsOffKey = key;
    mCollisionsOffTime = seconds;
}

// The index is the other car's driver class, as ContactEntry uses it; one out of range is ignored
// here and reads as an unbound instance in GetContactSpecs.
void RBVehicle::SetContactSpecs(unsigned index, const Attrib::Instance& specs) {
    if (index < kNumContactSpecs) mContactSpecs[index] = specs;
}

const Attrib::Instance& RBVehicle::GetContactSpecs(unsigned index) const {
    static const Attrib::Instance kUnbound;
    return index < kNumContactSpecs ? mContactSpecs[index] : kUnbound;
}

// ---- presence and ground ------------------------------------------------------------------

uint32_t RBVehicle::GetPresenceMask() const {
    // An absent or sleeping car gives an empty mask. Otherwise the two base values share 0x60 and
    // differ in 0x4 for a player's car and 0x8 for the others.
    if (!IsPresent() || IsSleeping()) return 0;
    uint32_t mask = IsPlayersCar() ? 0x64u : 0x68u;
    if (mVehicle != nullptr && mVehicle->GetDriverClass() == DRIVER_COP) mask |= 0x20000u;
    return mask;
}

void RBVehicle::ResetTo(const Matrix4& matrix, const Vector3& position) {
    RigidBody::ResetTo(matrix, position);
    // A car that has been placed anew must rest again before it may sleep.
    mWreckRestTime = 0.0f;
}

bool RBVehicle::HasGroundContacts() const {
    return WheelsOnGround() > 0 || RigidBody::HasGroundContacts();
}

int RBVehicle::GetGroundContactCount() const {
    // Wheels add to the body's own contacts: a body touching nothing with three wheels down counts
    // 3.
    return RigidBody::GetGroundContactCount() + WheelsOnGround();
}

// ---- which contacts -----------------------------------------------------------------------

bool RBVehicle::CanCollideWith(const RigidBody&) {
    if (mCollisionsOffKey == 0) return true;
    // Besides refusing, this records the time that holds up the countdown in OnTaskSimulate.
    mLastRefusedContact = Sim::GetTime();
    return false;
}

bool RBVehicle::ShouldTestPair(const RigidBody& other) const {
    if (mVehicleContacts == 0) return false;
    const ISimable* own = GetOwnerSimable();
    const ISimable* theirs = OwnerOf(other);
    // Bodies with the same owner handle are not tested against each other when the other one is
    // not dynamic.
    if (own != nullptr && theirs != nullptr && own->GetOwnerHandle() == theirs->GetOwnerHandle() &&
        !other.IsDynamic())
        return false;
    if (other.GetOwnerType() == 1) {
        if (mRaceContactRule == 0) return false;
        float mine = 0.0f, their = 0.0f;
        // The pair is skipped only when both progress values can be read: 42 and 47.5 differ by
        // 5.5 and are kept apart. If a lookup fails, the base rule decides.
        if (IsOnlineGameMode() && own != nullptr && theirs != nullptr &&
            Physics::RaceStatusService::Get().GetRacerProgress(*own, mine) &&
            Physics::RaceStatusService::Get().GetRacerProgress(*theirs, their) &&
            std::fabs(mine - their) >= kOnlineProgressGap)
            return false;
    }
    return RigidBody::ShouldTestPair(other);
}

bool RBVehicle::WantsObjectCollisions() const {
    if (mVehicle != nullptr && mVehicle->GetDriverClass() == DRIVER_TRAFFIC && !HasContact()) {
        // Slow traffic tests world objects only on some steps.
        const float speedSquared = LenSq(GetLinearVelocity());
        // The limits are squared speeds, 2 and 15. Below 2 the tests run on every fourth step and
        // below 15 on every second; a car that already has a contact is tested on every step.
        if (speedSquared < 4.0f && mStepCounter % 4 != 0) return false;
        if (speedSquared < 225.0f && mStepCounter % 2 != 0) return false;
    }
    if (IsPlayersCar()) return true;
    return RigidBody::WantsObjectCollisions();
}

bool RBVehicle::WantsWorldCollisions() const {
    // A car resting on all its wheels leaves the ground to its tyres.
    if (!IsPlayersCar() && mChassis != nullptr && mChassis->GetNumWheels() > 2 &&
        mChassis->GetNumWheelsOnGround() == mChassis->GetNumWheels() && !HasBodyContact())
        return false;
    return RigidBody::WantsWorldCollisions();
}

bool RBVehicle::ShouldSleep() const {
    if (mVehicle != nullptr && mVehicle->IsHumanPhysics()) return false;
    if (HasBodyContact()) return false;
    // The rest time grows only for wrecks without a player, so a car that is not wrecked stays
    // awake while any wheel is down. A wreck needs two seconds of rest first.
    if (WheelsOnGround() > 0 && mWreckRestTime < 2.0f) return false;
    return RigidBody::ShouldSleep();
}

// ---- contact tuning -----------------------------------------------------------------------

void RBVehicle::PrepareWorldContact(SurfaceAttributes, const Dynamics::Contact&,
                                    Dynamics::SolverBody& solver) {
    solver.inertiaScale = XYZ(GetSpecs()->objectInertiaScale);
    // A player's car keeps a fifth of the height, so 0.5 becomes 0.1; other cars get 0.
    solver.centerOfMass.y = IsPlayersCar() ? solver.centerOfMass.y * 0.2f : 0.0f;
}

// Picks the tuning entry for the other car's driver class and for where and how this car was hit.
// The point must be in world space, as the body's position is subtracted from it. Null means that
// no tuning applies.
const RBVehicle::ContactSpecsEntry* RBVehicle::ContactEntry(int driverClass, const Vector3& point,
                                                            const Vector3& normal) const {
    if (driverClass < 0 || unsigned(driverClass) >= kNumContactSpecs) return nullptr;
    const Attrib::Instance& specs = mContactSpecs[driverClass];
    // A layout shorter than the four entries counts as unbound.
    if (!Attrib::Gen::Fits(specs.GetCollection(), 0, kContactSpecsLayoutSize)) return nullptr;
    const Vector3 forward = GetForwardVector();
    const bool front = Dot(Sub(point, GetPosition()), forward) > 0.0f;
    const bool headOn = std::fabs(Dot(normal, forward)) >= 0.707f;
    const auto* entries = static_cast<const ContactSpecsEntry*>(specs.GetLayoutPointer());
    // 0.707 is the cosine of 45 degrees. Entries 0 and 1 are for the rear and 2 and 3 for the
    // front, the odd ones for a normal near the car's long axis: a front hit at 30 degrees, cosine
    // 0.866, takes entry 3.
    return &entries[(front ? 2 : 0) + (headOn ? 1 : 0)];
}

// Adjusts the solver's copy in layers, so the order matters: the base values, then one case chosen
// by this car's state and the other body, then the contact mass, the online rule and the centre
// offset. Later layers work on what earlier ones left.
void RBVehicle::PrepareBodyContact(const RigidBody& other, const Dynamics::Contact& contact,
                                   Dynamics::SolverBody& solver) {
    RigidBody::PrepareBodyContact(other, contact, solver);
    const ISimable* theirs = OwnerOf(other);
    const IVehicle* otherVehicle = nullptr;
    if (other.GetOwnerType() == 1 && theirs != nullptr) {
        const UCOM::Object* object = static_cast<const UCOM::IUnknown*>(theirs)->GetOwner();
        otherVehicle = object != nullptr ? object->QueryInterface<IVehicle>() : nullptr;
    }
    if (mVehicle != nullptr && mVehicle->IsHumanPhysics()) {
        solver.immovable = 1;
        solver.breakaway = 0.0f;
    } else if (otherVehicle != nullptr) {
        if (const ContactSpecsEntry* e =
                ContactEntry(otherVehicle->GetDriverClass(), contact.point, contact.normal)) {
            // Clamped because the addition can leave the range: 0.9 + 0.3 gives 1.
            solver.restitution = Clamp(solver.restitution + e->restitutionAdd, 0.0f, 1.0f);
            if (e->massFactor > 0.0f) {
                // Mass and inertia take the same factor, so the resistance to turning stays in
                // proportion to the mass. A factor of 0 or less leaves both alone.
                solver.inertia = Scale(solver.inertia, e->massFactor);
                solver.SetMass(solver.mass * e->massFactor);
            }
            solver.centerOfMass.y += e->centreHeightShift;
            solver.centerOfMass.z += e->centreLengthShift;
        }
    } else if (other.GetOwnerType() == 2 && !other.IsImmobile() && mVehicle != nullptr) {
        const void* flag = mVehicle->GetVehicleAttributes().GetAttributePointer(kImmovableToPropsKey, 0);
        uint8_t on = 0;
        // The attribute is read as a single byte, and an absent one leaves the flag at 0.
        if (flag != nullptr) std::memcpy(&on, flag, 1);
        if (on != 0) solver.immovable = 1;
    }
    if (mContactMass > 1e-6f && solver.immovable == 0) {
        // Must run before SetMass, since the ratio needs the old mass: from 1200 to 1800 the
        // inertia grows by 1.5. A mass of 0 gives a factor of 0 instead of a division by zero.
        solver.inertia = Scale(solver.inertia, solver.mass != 0.0f ? mContactMass / solver.mass : 0.0f);
        solver.SetMass(mContactMass);
    }
    if (Physics::ReadDataInt(kOnlineContactItem) != 0 && !IsPlayersCar() && theirs != nullptr &&
        theirs->IsPlayer()) {
        const Vector3& I = solver.inertia;
        // Against a player's car, pitch and roll inertia grow by 1.5 * 1.75 = 2.625 and yaw
        // inertia by 1.75, while the mass stays the same. The centre of mass also moves down the
        // car's own up axis.
        solver.inertia = Scale(Vector3{1.5f * I.x, I.y, 1.5f * I.z}, 1.75f);
        solver.centerOfMass = Sub(solver.centerOfMass, Scale(GetUpVector(), 0.6f * GetDimension().y));
    }
    solver.centerOfMass = Plus(solver.centerOfMass, mContactCentreOffset);
}

void RBVehicle::OnTriangleContact(SurfaceAttributes, unsigned, const Dynamics::Contact& contact,
                                  Dynamics::SolverBody& solver) {
    // With any wheel down, the centre set by the earlier preparation is left as it is.
    if (mChassis == nullptr || mChassis->GetNumWheelsOnGround() != 0) return;
    // A crashing car tumbles slightly differently each time.
    const Vector3 h = GetDimension();
    const Matrix4& R = GetWorldMatrix();
    const Vector3 up{R.m[0][1], R.m[1][1], R.m[2][1]};
    const float ry = RandomFloat(0.2f);
    const float rx = RandomFloat(0.2f);
    const float rz = RandomFloat(0.2f);
    const Vector3 offset{up.x * (rx + 0.2f) * h.x, up.y * (ry + 0.2f) * h.y, up.z * (rz + 0.2f) * h.z};
    Vector3 n;
    Vector3NormalizeCopy(contact.normal, n);
    const Vector3& v = GetLinearVelocity();
    // Removing the part of the velocity along the normal leaves the direction in which the car
    // slides over the surface.
    Vector3 t = Sub(v, Scale(n, Dot(v, n)));
    Vector3NormalizeInPlace(t);
    // Replaces the centre of mass instead of adding to it: 0.15 along the slide plus a random
    // share of the car's size along its up axis.
    solver.centerOfMass = Plus(Scale(t, 0.15f), offset);
}

// Limits what the solver worked out from a ground contact before it is used. Upward speed is
// treated in world axes; spin is taken into body axes, because its limits differ between pitch,
// yaw and roll, and then turned back.
void RBVehicle::OnTriangleContactSolved(SurfaceAttributes, unsigned, const Dynamics::Contact&,
                                        Dynamics::SolverBody& solver) {
    const Vector3& before = GetLinearVelocity();
    if (solver.linearVelocity.y > kMaxUpwardSpeed)
        solver.linearVelocity.y = std::fmax(kMaxUpwardSpeed, before.y);
    const Matrix4& R = GetWorldMatrix();
    const Vector3 previous = Unrotate(GetAngularVelocity(), R);
    Vector3 change = Sub(Unrotate(solver.angularVelocity, R), previous);
    // At a roll rate of 8 a further +3 is dropped and the rate stays 8, while -3 is let through
    // and gives 5.
    if ((previous.z > kRollRateHold && change.z > 0.0f) || (previous.z < -kRollRateHold && change.z < 0.0f))
        change.z = 0.0f;
    const Vector3 next = Plus(previous, change);
    solver.angularVelocity =
        Rotate(Vector3{Clamp(next.x, -kPitchLimit, kPitchLimit), Clamp(next.y, -kYawLimit, kYawLimit),
                       Clamp(next.z, -kRollLimit, kRollLimit)},
               R);
}
