/*
 * Implements the driving behaviours other than racing, and the base they share. Constructors look
 * up the interfaces they need on the owner's object and keep raw pointers; OnBehaviorChange
 * fetches them again when their mechanic changes, so the methods test for null before use.
 * CanBeAttempted decides whether an action may start, and in two of the actions it also advances
 * timers, so the calls themselves are part of the measurement. Execute then writes the control
 * record directly or gives the driver a speed, a target and control requests.
 */
#include "ai/AIAction.h"

#include "ai/AIServices.h"
#include "ai/IInput.h"
#include "ai/IVehicleAI.h"
#include "ai/IVehicleCompanions.h"
#include "ai/roadnav/PathRing.h"
#include "ai/roadnav/WRoadNav.h"
#include "attrib/Instance.h"
#include "core/FastMem.h"
#include "core/Random.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/vehicle/RBVehicle.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/IChassis.h"

#include <cmath>

namespace {

// The collision reactions a stunned car takes.
constexpr uint32_t kStunReactionClass = 0xB32682F1u;
constexpr uint32_t kStunReactionCollection = 0xCE2D1CC5u;

// A constructor's address cannot be taken, so this template gives the factory a plain function per
// class, all with one signature.
template <class T> AIAction* Make(AIActionParams* params) {
    return new T(params);
}

// These objects tie a class key to its maker during static initialisation. An action without such
// an entry cannot be made by name.
AIActionFactory::Prototype sNone(AI::ClassKey("AIActionNone"), &Make<AIActionNone>);
AIActionFactory::Prototype sStunned(AI::ClassKey("AIActionStunned"), &Make<AIActionStunned>);
AIActionFactory::Prototype sTooDamaged(AI::ClassKey("AIActionTooDamaged"), &Make<AIActionTooDamaged>);
AIActionFactory::Prototype sGetUnstuck(AI::ClassKey("AIActionGetUnstuck"), &Make<AIActionGetUnstuck>);
AIActionFactory::Prototype sStopShort(AI::ClassKey("AIActionStopShort"), &Make<AIActionStopShort>);
AIActionFactory::Prototype sAirborne(AI::ClassKey("AIActionAirborne"), &Make<AIActionAirborne>);
AIActionFactory::Prototype sRoadBlock(AI::ClassKey("AIActionStaticRoadBlock"),
                                      &Make<AIActionStaticRoadBlock>);

IRigidBody* BodyOf(ISimable* simable) {
    return simable != nullptr ? simable->GetRigidBody() : nullptr;
}

} // namespace

// ---- the base -----------------------------------------------------------------------------

AIAction::AIAction(const AIActionParams* params, float priority)
    : mSimable(params != nullptr ? params->simable : nullptr), mPriority(priority) {
    // Find reads mSimable, so these lookups must stay in the body, after the initialiser list has
    // set it. Derived constructors rely on the same order. Null params leave both pointers null.
    mVehicle = Find<IVehicle>();
    mVehicleAI = Find<IVehicleAI>();
}

AIAction::~AIAction() = default;

void* AIAction::operator new(size_t size) {
    return FastMemAlloc(size, "AIAction");
}

// The destructor is virtual, so deleting through a base pointer passes the size of the object's
// real class, the same figure operator new was given.
void AIAction::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "AIAction");
}

UCOM::Object* AIAction::OwnerObject() const {
    return mSimable != nullptr ? static_cast<const UCOM::IUnknown*>(mSimable)->GetOwner() : nullptr;
}

// ---- stunned ------------------------------------------------------------------------------

AIActionStunned::AIActionStunned(const AIActionParams* params) : AIAction(params, 1.0f) {
    mInput = Find<IInput>();
}

// Reads the stun time through the vehicle's current AI, not through mVehicleAI. IsFinished negates
// this test, so the action ends once the goal value is down to zero or the AI is gone.
bool AIActionStunned::CanBeAttempted(float) {
    const IVehicleAI* ai = mVehicle != nullptr ? mVehicle->GetAI() : nullptr;
    return ai != nullptr && ai->GetGoalValue() > 0.0f;
}

void AIActionStunned::OnBehaviorChange(const UCrc32& mechanic) {
    if (mechanic == BEHAVIOR_MECHANIC_AI) mInput = Find<IInput>();
}

void AIActionStunned::BeginAction(float) {
    if (IRBVehicle* rb = Find<IRBVehicle>()) {
        const Attrib::Instance reactions(kStunReactionClass, kStunReactionCollection);
        rb->SetContactSpecs(3, reactions);
        rb->SetContactSpecs(0, reactions);
    }
}

void AIActionStunned::FinishAction(float) {
    if (mVehicleAI != nullptr) mVehicleAI->ApplyGoalInput();
}

void AIActionStunned::Execute(float dt) {
    if (mVehicleAI == nullptr || mVehicle == nullptr) return;
    // The stun runs down here and not in CanBeAttempted, so this action has to be running for it
    // to pass. A value of 2.0 with dt 0.5 reaches zero on the fourth tick.
    const float stun = mVehicleAI->GetGoalValue() - dt;
    mVehicleAI->SetGoalValue(stun);
    // A car stunned for ever that nobody sees is taken out.
    if (stun > 600.0f && mVehicle->GetOffScreenTime() > 5.0f) mVehicle->Deactivate();
    if (mInput == nullptr) return;
    mInput->SetGas(0.0f);
    // A kinematic car is stopped by a zero target speed and full brake. For other cars the brake
    // is left as it was and only the gas goes.
    if (mVehicleAI->IsKinematic()) {
        mVehicleAI->SetSeekValue(0.0f);
        mInput->SetBrake(1.0f);
    }
    mInput->SetHandbrake(0.0f);
}

// ---- too damaged --------------------------------------------------------------------------

AIActionTooDamaged::AIActionTooDamaged(const AIActionParams* params) : AIAction(params, 1.0f) {
    mInput = Find<IInput>();
}

bool AIActionTooDamaged::CanBeAttempted(float) {
    return mVehicle != nullptr && mInput != nullptr && mVehicle->IsWrecked();
}

void AIActionTooDamaged::OnBehaviorChange(const UCrc32& mechanic) {
    if (mechanic == BEHAVIOR_MECHANIC_AI) mInput = Find<IInput>();
}

void AIActionTooDamaged::BeginAction(float) {
    if (IPursuitAI* pursuit = Find<IPursuitAI>()) pursuit->StopPursuit();
}

void AIActionTooDamaged::Execute(float) {
    if (mInput == nullptr) return;
    // Everything is released first, so the early return for a damaged car leaves it without
    // brakes. Otherwise a body moving at 3.0 gets a quarter brake, and one at 2.0 rolls free.
    mInput->SetGas(0.0f);
    mInput->SetBrake(0.0f);
    mInput->SetSteering(0.0f);
    mInput->SetHandbrake(0.0f);
    if (mVehicle != nullptr && mVehicle->IsDamaged()) return;
    const IRigidBody* body = BodyOf(mSimable);
    if (body != nullptr && body->GetSpeedXZ() >= 2.5f) mInput->SetBrake(0.25f);
}

// ---- get unstuck --------------------------------------------------------------------------

AIActionGetUnstuck::AIActionGetUnstuck(const AIActionParams* params) : AIAction(params, 1.0f) {
    mInput = Find<IInput>();
    // Registered for the object's whole life, because a hit must be known before CanBeAttempted
    // can decide. The IListener base can have another address than the object, so the destructor
    // uses the same cast to remove the same pointer.
    if (mSimable != nullptr)
        Sim::Collision::AddListener(static_cast<Sim::Collision::IListener*>(this),
                                    mSimable->GetInstanceHandle(), "AIActionGetUnstuck");
}

AIActionGetUnstuck::~AIActionGetUnstuck() {
    Sim::Collision::RemoveListener(static_cast<Sim::Collision::IListener*>(this));
}

// Only sets a flag. The next CanBeAttempted that gets past the reverse timer stamps the time, and
// several hits before it count as one.
void AIActionGetUnstuck::OnCollision(const Sim::Collision::Info&) {
    mCollided = true;
}

void AIActionGetUnstuck::OnBehaviorChange(const UCrc32& mechanic) {
    if (mechanic == BEHAVIOR_MECHANIC_AI) mInput = Find<IInput>();
}

// Not a pure query: each call advances the measurement, and a true result has already started the
// reverse timer, cleared the stuck times and chosen the side to turn to.
bool AIActionGetUnstuck::CanBeAttempted(float dt) {
    if (mVehicle == nullptr || mVehicleAI == nullptr || mInput == nullptr) return false;
    if (mVehicleAI->IsReverseTimerRunning()) return false;
    const float now = Sim::GetTime();
    if (mCollided) {
        mLastCollisionTime = now;
        mCollided = false;
    }
    // A racer tries only while it races (or, finished in a grip race, while
    // it clears the road).
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    if (race.Exists() && race.GetState() == 1) {
        if (const GRacerInfo* racer = race.GetRacerInfo(mSimable)) {
            const int state = race.GetRacerState(racer);
            const uint32_t reasons = race.GetRacerFinishReasons(racer);
            const bool grip = race.HasRaceParameters() && race.RaceTypeToRaceMode(race.GetRaceType()) == 1;
            // Reasons 0x6 in state 10 of a grip race pass this test and the 0xA test below. 0xE
            // passes here but is refused there, since it holds both bits of 0xA. In other cases
            // only state 8 goes on.
            if (state == 10 && grip) {
                if ((reasons & 0x6u) != 0x6u) return false;
            } else if (state != 8) {
                return false;
            }
            if ((reasons & 0xAu) == 0xAu) return false;
        }
    }
    const IRigidBody* body = BodyOf(mSimable);
    if (body == nullptr) return false;
    const Vector3 p = body->GetPosition();
    const Vector3& velocity = body->GetLinearVelocity();
    const Vector3 forward = body->GetForwardVector();
    const float speed = body->GetSpeed();
    const bool backward = Vector3Dot(velocity, forward) < 0.0f;
    // Time counts only while the gas is at least half down or the car rolls back faster than 5.
    // Zeroing the forward time makes the next counted call start a new measurement.
    if (mInput->GetGas() < 0.5f && !(backward && speed > 5.0f)) {
        mForwardStuckTime = 0.0f;
        return false;
    }
    // A time of zero means no measurement is running. Both times start at dt and not at zero, or
    // this branch would be taken on every call.
    if (mVehicle->IsForceStopped() || mForwardStuckTime <= 0.0f || mBackwardStuckTime <= 0.0f) {
        mLastPosition = p;
        mForwardStuckTime = mBackwardStuckTime = dt;
        return false;
    }
    (backward ? mBackwardStuckTime : mForwardStuckTime) += dt;
    // Either direction alone can reach the limit. With dt 0.25 the starting call gives 0.25, and
    // five more forward calls make 1.5, which goes on.
    if (mForwardStuckTime < kStuckTime && mBackwardStuckTime < kStuckTime) return false;
    // If the verdict below is not stuck, this zero makes the next call store a new position and
    // start over.
    mForwardStuckTime = 0.0f;
    const Vector3 moved{p.x - mLastPosition.x, p.y - mLastPosition.y, p.z - mLastPosition.z};
    // Going forward takes both a hit stamped under 0.2 s ago and less than 2 m gained: 1.5 m
    // counts as stuck, 3 m does not. Rolling backward is enough by itself.
    const bool stuck = (now - mLastCollisionTime < 0.2f && Vector3Length(moved) < 2.0f) || backward;
    if (!stuck) return false;

    mVehicleAI->StartReverseTimer(kReverseTime);
    mForwardStuckTime = mBackwardStuckTime = 0.0f;
    // Reverse away from the side the line goes to.
    const PathRing* ring = mVehicleAI->GetPathRing();
    if (ring != nullptr && ring->GetCount() > 0) {
        const Vector3 q = ring->Node(0).Point3();
        const Vector3 side = body->GetRightVector();
        // The dot product with the right vector gives the side. A node 3 m to the right yields +3,
        // so mTurnOther is set and Execute uses the negated right vector.
        mTurnOther = (q.x - p.x) * side.x + (q.z - p.z) * side.z > 0.0f;
    } else {
        mTurnOther = RandomFloat(1.0f) > 0.5f;
    }
    mVehicleAI->ResetNav(0);
    return true;
}

bool AIActionGetUnstuck::IsFinished() {
    return mVehicleAI == nullptr || !mVehicleAI->IsReverseTimerRunning();
}

void AIActionGetUnstuck::Execute(float) {
    if (mVehicleAI == nullptr) return;
    const IRigidBody* body = BodyOf(mSimable);
    Vector3 side = body != nullptr ? body->GetRightVector() : Vector3{1.0f, 0.0f, 0.0f};
    // Drops the height so that a tilted car still gets a level direction. The vector is not
    // normalised again, so it can be shorter than 1.
    side.y = 0.0f;
    if (mTurnOther) side = Vector3{-side.x, 0.0f, -side.z};
    mVehicleAI->SetSeekValue(3.0f);
    // While the reverse timer runs the drive target is a direction.
    mVehicleAI->SetHomePosition(side);
    mVehicleAI->SetControlRequests(7);
}

void AIActionGetUnstuck::FinishAction(float) {
    if (mVehicleAI != nullptr && mVehicleAI->GetRoadNav() != nullptr) mVehicleAI->ResetNav(2);
}

// ---- stop short ---------------------------------------------------------------------------

AIActionStopShort::AIActionStopShort(const AIActionParams* params) : AIAction(params, 0.0f) {
    mInput = Find<IInput>();
    mPursuit = Find<IPursuitAI>();
    if (mSimable != nullptr) mStartPosition = mSimable->GetPosition();
    if (mPursuit == nullptr && mVehicleAI != nullptr)
        if (WRoadNav* nav = mVehicleAI->GetRoadNav()) nav->SetPathMode(WRoadNav::kPathRoad);
}

// Only a car with IPursuitAI can finish, once its request is withdrawn. For any other car this
// stays false.
bool AIActionStopShort::IsFinished() {
    return mPursuit != nullptr && !mPursuit->IsStopShortRequested();
}

void AIActionStopShort::OnBehaviorChange(const UCrc32& mechanic) {
    if (mechanic == BEHAVIOR_MECHANIC_AI) {
        mInput = Find<IInput>();
        mPursuit = Find<IPursuitAI>();
    }
}

void AIActionStopShort::Execute(float) {
    if (mPursuit != nullptr) {
        if (mInput == nullptr) return;
        mInput->SetGas(0.0f);
        mInput->SetBrake(1.0f);
        mInput->SetSteering(0.0f);
        mInput->SetHandbrake(1.0f);
        mInput->SetNitrous(false);
        return;
    }
    if (mVehicle == nullptr || mVehicleAI == nullptr || mSimable == nullptr) return;
    const float v = mVehicle->GetSpeed();
    if (!(v > 0.0f)) return;
    WRoadNav* nav = mVehicleAI->GetRoadNav();
    if (nav == nullptr) return;
    nav->TrackVehicle();
    const Vector3& p = mSimable->GetPosition();
    const Vector3 d{p.x - mStartPosition.x, p.y - mStartPosition.y, p.z - mStartPosition.z};
    // Asking for the current speed neither speeds the car up nor slows it: at 12 m/s it gets 12
    // when 5 m from the start position and 0 when 21 m away.
    mVehicleAI->SetSeekValue(Vector3Length(d) < 20.0f ? v : 0.0f);
    mVehicleAI->SetHomePosition(nav->position);
    mVehicleAI->SetControlRequests(7);
}

// ---- airborne -----------------------------------------------------------------------------

AIActionAirborne::AIActionAirborne(const AIActionParams* params) : AIAction(params, 0.0f) {
    mChassis = Find<IChassis>();
    mInput = Find<IInput>();
    mBody = Find<ICollisionBody>();
}

bool AIActionAirborne::Ready() const {
    return mChassis != nullptr && mInput != nullptr && mBody != nullptr && mBody->IsModeling();
}

void AIActionAirborne::Refresh() {
    mAirborne = mChassis != nullptr && mChassis->GetNumWheelsOnGround() == 0;
}

// The time is added before Refresh, so a tick counts only if the last refresh found no wheel on
// the ground. Landing does not clear mAirTime: counted hops of 1.0 s and 0.6 s make 1.6 s and pass
// the limit.
bool AIActionAirborne::CanBeAttempted(float dt) {
    if (!Ready()) return false;
    if (mAirborne) {
        mAirTime += dt;
        if (mAirTime > kAirTime) return true;
    }
    Refresh();
    return false;
}

void AIActionAirborne::OnBehaviorChange(const UCrc32& mechanic) {
    if (mechanic == BEHAVIOR_MECHANIC_SUSPENSION) mChassis = Find<IChassis>();
    if (mechanic == BEHAVIOR_MECHANIC_AI) mInput = Find<IInput>();
    if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY) mBody = Find<ICollisionBody>();
}

void AIActionAirborne::Execute(float) {
    if (mInput != nullptr) {
        mInput->SetGas(0.0f);
        mInput->SetBrake(0.0f);
        mInput->SetSteering(0.0f);
        mInput->SetHandbrake(0.0f);
    }
    // IsFinished reads only the flag, so without this refresh the running action would not notice
    // the landing.
    Refresh();
}

// ---- static road block --------------------------------------------------------------------

AIActionStaticRoadBlock::AIActionStaticRoadBlock(const AIActionParams* params) : AIAction(params, 1.0f) {
    mVehicle = Find<IVehicle>();
    mInput = Find<IInput>();
}

void AIActionStaticRoadBlock::OnBehaviorChange(const UCrc32& mechanic) {
    if (mechanic == BEHAVIOR_MECHANIC_AI) mInput = Find<IInput>();
}

void AIActionStaticRoadBlock::Execute(float) {
    if (mInput == nullptr) return;
    mInput->SetGas(0.0f);
    mInput->SetBrake(1.0f);
    mInput->SetSteering(0.0f);
    mInput->SetHandbrake(0.0f);
    mInput->SetNitrous(false);
}
