/*
 * Keeps the pursuit state of a police driver and runs the step of the police car built on it. The
 * start and stop calls change the pursuing flag, target, goal and vehicle status bits, and the
 * base Update then times the target checks from that flag and target. The police car settles
 * kinematic mode first, runs the base update, and checks targets and road before it steps its
 * goal, so the goal runs after those checks. CanTarget links the two classes: the base Update
 * calls it, and the police car overrides it with its target lock.
 */
#include "ai/AIVehiclePursuit.h"
#include "vehicle/VehicleRules.h"

#include "ai/AIFactories.h"
#include "ai/AIGoal.h"
#include "ai/AITarget.h"
#include "ai/IPerpetrator.h"
#include "game/sim/Simable.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"

namespace {

// Registered during static initialisation, so the factory can reach Construct through the class
// key.
AIBehaviorFactory::Prototype sRegister(AI::ClassKey("AIVehicleCopCar"), &AIVehicleCopCar::Construct);

AITaskPhase gPursuitPhase{0.0f, AIVehiclePursuit::kPhaseStep};

} // namespace

// ---- the pursuit driver ----------------------------------------------------------------

float AIVehiclePursuit::NextPhase() {
    return gPursuitPhase.value;
}

void AIVehiclePursuit::ResetPhase() {
    gPursuitPhase.value = 0.0f;
}

AIVehiclePursuit::AIVehiclePursuit(const BehaviorParams& params)
    : AIVehicle(params, kRate, gPursuitPhase.Take(), Sim::TASK_MODE_RATE), IPursuitAI(params.owner) {}

bool AIVehiclePursuit::IsChopper() const {
    const IVehicle* vehicle = GetVehicle();
    return vehicle != nullptr && vehicle->GetVehicleClass() == VehicleRules::kClassChopper;
}

void AIVehiclePursuit::RollHint() {
    AIRaceLineHint& hint = *GetRaceLineHint();
    hint.previous = hint.current;
    hint.current = 0;
    hint.third = 0;
}

// The stored goal, the next goal and point B keep their values over a reset.
void AIVehiclePursuit::ResetState() {
    AIVehicle::ResetState();
    mPursuing = false;
    mOptionA = mOptionB = false;
    mCounter = -1;
    mMarker = false;
    mKeyA = mKeyB = mKeyC = UCrc32();
    mOptionC = mOptionD = false;
    mLatched = false;
    mPointA = Vector3{};
    mSinceConfirmed = 99.0f;
    mConfirmTimer = kConfirmPeriod;
}

void AIVehiclePursuit::Update(float dt) {
    AIVehicle::Update(dt);
    PursuitNoOp(dt);
    if (mPursuing && GetTarget()->IsSet()) {
        mConfirmTimer += dt;
        mSinceConfirmed += dt;
        if (mConfirmTimer >= kConfirmPeriod) {
            // Subtracting the period instead of zeroing the timer keeps the overshoot: 0.30 goes
            // on from 0.05, so uneven steps do not slow the checks down.
            mConfirmTimer -= kConfirmPeriod;
            // A success sets the value to -0.25, so it is back at 0 when the next check falls due.
            // If that check fails, the value climbs on above 0.
            if (CanTarget(GetTarget())) mSinceConfirmed = -kConfirmPeriod;
        }
    } else {
        mSinceConfirmed = kConfirmPeriod;
        // A full timer makes the first step of the next pursuit check its target at once instead
        // of 0.25 s later.
        mConfirmTimer = kConfirmPeriod;
    }
}

void AIVehiclePursuit::StartPatrol() {
    SetPursuing(false);
    GetTarget()->Clear();
    SetGoal(UCrc32("AIGoalPatrol"));
    RollHint();
}

// Sets the pursuing flag but clears the target, so Update does not run its timed checks until a
// target is set again.
void AIVehiclePursuit::StartRoadBlock() {
    if (IVehicle* vehicle = GetVehicle()) vehicle->SetStatusFlags(kPursuitStatus);
    SetPursuing(true);
    GetTarget()->Clear();
    SetGoal(UCrc32(IsChopper() ? "AIGoalHeliRoadBlock" : "AIGoalStaticRoadBlock"));
}

void AIVehiclePursuit::StartFlee() {
    if (IVehicle* vehicle = GetVehicle()) vehicle->ClearStatusFlags(kPursuitStatus);
    const UCrc32 key(IsChopper() ? "AIGoalHeliExit" : "AIGoalFleePursuit");
    // A repeated call must not restart a flight that is already running. The status bits are
    // cleared before this return in either case.
    if (GetGoalKey() == key) return;
    DeleteGoal();
    SetGoal(key);
}

// A given target takes precedence over the simable, even when it is not set; the own target then
// stays as it was. The same holds when the caller passes the own target back in.
void AIVehiclePursuit::StartPursuit(AITarget* target, ISimable* simable) {
    if (IVehicle* vehicle = GetVehicle()) vehicle->SetStatusFlags(kPursuitStatus);
    AITarget* own = GetTarget();
    if (target != nullptr) {
        if (target != own && target->IsSet()) {
            if (target->GetTargetSimable() != nullptr)
                own->SetTargetSimable(target->GetTargetSimable());
            else
                own->SetTargetPoint(target->GetPosition());
        }
    } else if (simable != nullptr) {
        own->SetTargetSimable(simable);
    }
    CheckTargets();
    SetPursuing(true);
    if (IsChopper()) {
        SetGoal(UCrc32("AIGoalHeliPursuit"));
        return;
    }
    SetGoal(UCrc32("AIGoalPursuit"));
    AIRaceLineHint& hint = *GetRaceLineHint();
    // RollHint zeroes both fields, so the start values are loaded after a patrol or a stop, while
    // a second call during a pursuit keeps the values in use.
    if (hint.current == 0 || hint.third == 0) {
        hint.values[0] = 70.0f;
        hint.values[1] = -2.0f;
        hint.values[2] = 2.0f;
        hint.current = 1;
        hint.third = 1;
    }
}

// Goal and target are left in place, so GetPendingTarget can still hand out the target once the
// flag is down.
void AIVehiclePursuit::StopPursuit() {
    SetPursuing(false);
    if (IVehicle* vehicle = GetVehicle()) vehicle->ClearStatusFlags(kPursuitStatus);
    RollHint();
}

AITarget* AIVehiclePursuit::GetPursuitTarget() const {
    return GetTarget()->IsSet() ? GetTarget() : nullptr;
}

// A default key means that no goal is waiting. The key is not cleared after use, so a second call
// sets the same goal again.
bool AIVehiclePursuit::ActivateNextGoal() {
    if (mNextGoal == UCrc32()) return false;
    SetGoal(mNextGoal);
    return true;
}

AITarget* AIVehiclePursuit::GetPendingTarget() const {
    if (mPursuing) return nullptr;
    return GetPursuitTarget();
}

// ---- the police car ---------------------------------------------------------------------

AIVehicleCopCar::AIVehicleCopCar(const BehaviorParams& params) : AIVehiclePursuit(params) {
    (void)mApproachBias;
}

Behavior* AIVehicleCopCar::Construct(const BehaviorParams& params) {
    return new AIVehicleCopCar(params);
}

void AIVehicleCopCar::Update(float dt) {
    IVehicle* vehicle = GetVehicle();
    const bool kinematic = IsKinematic();
    if (vehicle != nullptr && vehicle->IsOffWorld()) {
        if (!kinematic) EnterKinematicMode();
    } else if (kinematic) {
        // The car is put back 1.5 above its body's position, with its heading kept, while it is
        // still kinematic; normal driving resumes after that.
        if (const IRigidBody* body = GetRigidBody(); body != nullptr && vehicle != nullptr) {
            const Vector3 p{body->GetPosition().x, body->GetPosition().y + 1.5f, body->GetPosition().z};
            const Vector3 f = body->GetForwardVector();
            if (!vehicle->Place(p, f, true)) vehicle->Place(p, f, true);
        }
        LeaveKinematicMode(false);
    }
    AIVehiclePursuit::Update(dt);
    mState.stuckTime += dt;
    StepReverseTimer(dt);
    CheckTargets();
    CheckRoad();
    if (AIGoal* goal = GetGoal()) goal->Update(dt);
    if (IsPursuing()) return;
    // Looks over every car that breaks the law.
    for (unsigned i = 0; i < IVehicle::Count(VEHICLE_ALL); ++i) {
        IVehicle* other = IVehicle::Get(VEHICLE_ALL, i);
        ISimable* simable = other != nullptr ? other->GetSimable() : nullptr;
        IPerpetrator* perpetrator = nullptr;
        if (simable == nullptr || !simable->QueryInterface(&perpetrator)) continue;
        AITarget probe(GetSimable());
        probe.SetTargetSimable(simable);
        CanTarget(&probe);
    }
}

bool AIVehicleCopCar::CanTarget(AITarget* target) {
    ISimable* simable = target != nullptr ? target->GetTargetSimable() : nullptr;
    IPerpetrator* perpetrator = nullptr;
    if (simable != nullptr) simable->QueryInterface(&perpetrator);
    // The lock turns away a perpetrator with flag A and stays on. Any other target, null included,
    // is accepted and releases the lock, so a call can change state even when its result is
    // ignored.
    if (perpetrator != nullptr && perpetrator->GetFlagA() && mTargetLock) return false;
    mTargetLock = false;
    return true;
}

// The simable is compared with the driver's target and nothing more; speed, distance and direction
// are all measured against that target. Asking about the target itself gives false.
bool AIVehicleCopCar::IsTargetBehind(ISimable* simable) const {
    const AITarget* target = GetTarget();
    const IRigidBody* body = GetRigidBody();
    if (!target->IsSet() || target->GetTargetSimable() == simable || !IsPursuing() || body == nullptr)
        return false;
    // Written as negated comparisons so that a NaN speed or distance also ends in false.
    if (!(body->GetSpeed() >= kBehindSpeed) || !(target->GetDistance() <= 50.0f)) return false;
    const Vector3 f = body->GetForwardVector();
    const Vector3& d = target->GetToTarget();
    return d.x * f.x + d.y * f.y + d.z * f.z < -0.2f;
}
