/*
 * Drives a car through a race, with variants for the drag stage and for measuring steering. On
 * each tick Execute lets AimNavigator keep the route up to date, runs the driver's planning steps
 * to shape the path ring, then takes a speed and a look-ahead point from that ring; HandleFinished
 * comes last and may override the speed. Racer messages and a periodic task decide when lane
 * changes are allowed, and they work through the same IVehicleAI. The steering test replaces
 * Execute altogether and writes gas and steering itself.
 */
#include "ai/AIActionRace.h"

#include "ai/AIPathGeometry.h"
#include "ai/AIServices.h"
#include "ai/AISupport.h"
#include "ai/AITarget.h"
#include "ai/ICheater.h"
#include "ai/IHumanAI.h"
#include "ai/IInput.h"
#include "ai/IOnlinePlayer.h"
#include "ai/IPerpetrator.h"
#include "ai/IVehicleAI.h"
#include "ai/roadnav/PathSolver.h"
#include "ai/roadnav/WRoadNav.h"
#include "core/Random.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Driver class of a ghost: it keeps racing without a target.
constexpr int kGhostDriverClass = 8;
constexpr uint32_t kFinishedReason = 0x2u;
constexpr uint32_t kOutReason = 0x8u;
constexpr float kNearPlayer = 400.0f;

template <class T> AIAction* Make(AIActionParams* params) {
    return new T(params);
}

AIActionFactory::Prototype sRace(AI::ClassKey("AIActionRace"), &Make<AIActionRace>);
AIActionFactory::Prototype sDragRaceStage(AI::ClassKey("AIActionDragRaceStage"),
                                          &Make<AIActionDragRaceStage>);
AIActionFactory::Prototype sSteeringTest(AI::ClassKey("AIActionSteeringTest"), &Make<AIActionSteeringTest>);

// The owner is the pointer the constructor subscribed with, an AIActionRaceBase, so the cast must
// name that same class and not a derived one.
void ReadyThunk(const Hermes::Message& message, const Hermes::Handler& record) {
    static_cast<AIActionRaceBase*>(record.owner)->OnRacerReady(message);
}

void StartedThunk(const Hermes::Message& message, const Hermes::Handler& record) {
    static_cast<AIActionRaceBase*>(record.owner)->OnRacerStarted(message);
}

// The racer's handle a racer message carries.
HSIMABLE RacerOf(const Hermes::Message& message) {
    HSIMABLE racer = nullptr;
    if (message.GetSize() >= 20) std::memcpy(&racer, message.GetPayload(), sizeof racer);
    return racer;
}

// Brings a percentage back into one lap of 0 to 100: 185 gives 85 and 105 gives 5. The result
// keeps the sign of x, so callers must pass a value that is not negative.
float Mod100(float x) {
    return x - 100.0f * std::trunc(x / 100.0f);
}

bool RaceRunning(AI::IRaceStatus& race) {
    return race.Exists() && race.GetState() == 1 && race.HasRaceParameters();
}

// The race-type mode of the running race (3 drag); 0 without one.
int RaceMode(AI::IRaceStatus& race) {
    return race.Exists() && race.HasRaceParameters() ? race.RaceTypeToRaceMode(race.GetRaceType()) : 0;
}

} // namespace

AIActionRaceBase::AIActionRaceBase(const AIActionParams* params) : AIAction(params, 0.0f) {
    mRigidBody = mSimable != nullptr ? mSimable->GetRigidBody() : nullptr;
    mEngine = Find<IEngine>();
    mVehicle2 = Find<IVehicle>();
    mInput = Find<IInput>();
    mCheater = Find<ICheater>();
    mPerpetrator = Find<IPerpetrator>();
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    mLaneSet = race.Exists() && race.HasRaceParameters() && race.IsFlag096FDDEB() ? 1 : 0;
    // The subscriptions last as long as the object, so messages also arrive while the action is
    // not running. They hold a raw pointer to it, which is why the destructor must cancel both.
    mReadySubscription = AI::SubscribeRacerReady(this, &ReadyThunk, Hermes::Ports::kGameplay);
    mStartedSubscription = AI::SubscribeRacerStarted(this, &StartedThunk, Hermes::Ports::kGameplay);
}

AIActionRaceBase::~AIActionRaceBase() {
    Hermes::Handler::Unsubscribe(mReadySubscription);
    Hermes::Handler::Unsubscribe(mStartedSubscription);
}

void AIActionRaceBase::OnRacerReady(const Hermes::Message& message) {
    if (mSimable == nullptr || mVehicleAI == nullptr || RacerOf(message) != mSimable->GetInstanceHandle())
        return;
    mVehicleAI->SetUsesRaceLine(true);
    mVehicleAI->SetLaneChangeAllowed(false);
    // OnTask adds dt to this until it reaches zero, so a start value of minus N holds the
    // lane-change ban for N seconds unless the started message lifts it sooner.
    mStartCountdown = kCountdownStart;
}

void AIActionRaceBase::OnRacerStarted(const Hermes::Message& message) {
    if (mSimable == nullptr || mVehicleAI == nullptr || RacerOf(message) != mSimable->GetInstanceHandle())
        return;
    mVehicleAI->SetUsesRaceLine(true);
    mVehicleAI->SetLaneChangeAllowed(true);
    mStartCountdown = 0.0f;
}

// The countdown moves on for any task of this object, but the path check runs only for the task
// that BeginAction added.
void AIActionRaceBase::OnTask(Sim::HSIMTASK task, float dt) {
    if (mVehicleAI == nullptr) return;
    if (mVehicleAI->UsesRaceLine()) {
        mStartCountdown += dt;
        if (mStartCountdown >= 0.0f) mVehicleAI->SetLaneChangeAllowed(true);
    }
    if (task == mTask && mTask != nullptr) mVehicleAI->CheckPathStillValid(false);
}

bool AIActionRaceBase::CanBeAttempted(float) {
    if (mRigidBody == nullptr || mVehicleAI == nullptr || mVehicle == nullptr || mEngine == nullptr ||
        mInput == nullptr)
        return false;
    // A race needs a road under the car.
    WRoadNav probe;
    probe.SetPathMode(WRoadNav::kPathRoad);
    probe.InitAtPoint(mRigidBody->GetPosition(), mRigidBody->GetForwardVector(), true, 1.0f);
    return probe.IsValid();
}

void AIActionRaceBase::OnBehaviorChange(const UCrc32& mechanic) {
    if (mechanic == BEHAVIOR_MECHANIC_AI) mInput = Find<IInput>();
    if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY) mRigidBody = Find<IRigidBody>();
    if (mechanic == BEHAVIOR_MECHANIC_ENGINE) mEngine = Find<IEngine>();
}

void AIActionRaceBase::BeginAction(float) {
    if (mVehicleAI == nullptr) return;
    if (WRoadNav* nav = mVehicleAI->GetRoadNav()) {
        nav->SetPathMode(WRoadNav::kPathRoad);
        nav->SetLaneTypes(mLaneSet);
        nav->SetTrailEnabled(true);
        nav->RestartTrail();
    }
    mVehicleAI->ResetNav(2);
    // The null test keeps a repeated BeginAction from adding a second task. FinishAction clears
    // the pointer so that the next run adds a new one.
    if (mTask == nullptr) mTask = AddTask(kTaskList, kTaskRate, 0.0f, Sim::TASK_MODE_RATE);
    const IHumanAI* human = Find<IHumanAI>();
    if (mVehicle != nullptr && (human == nullptr || human->IsAIControlled())) {
        mVehicle->SetAid(1, 3, true);
        mVehicle->SetAid(0, 1, true);
        mVehicle->SetAid(2, 0, true);
    }
}

void AIActionDragRaceStage::BeginAction(float dt) {
    // The base must run first: it sets the same three aids, 0, 1 and 2, and the calls below
    // replace those settings. A human who drives the car keeps their own.
    AIActionRaceBase::BeginAction(dt);
    const IHumanAI* human = Find<IHumanAI>();
    if (mVehicle != nullptr && (human == nullptr || human->IsAIControlled())) {
        mVehicle->SetAid(1, 0, false);
        mVehicle->SetAid(0, 0, false);
        mVehicle->SetAid(2, 0, false);
    }
}

void AIActionRaceBase::FinishAction(float) {
    if (mVehicleAI != nullptr)
        if (WRoadNav* nav = mVehicleAI->GetRoadNav()) nav->SetLaneTypes(mLaneSet);
    if (mCheater != nullptr) mCheater->SetCatchUp(-1.0f);
    if (mTask != nullptr) RemoveTask(mTask);
    mTask = nullptr;
    if (mVehicleAI != nullptr) mVehicleAI->SetAuxFlag(false);
}

// Samples the plan at two steps ahead, 0.2 and 0.7, with AdvanceAlongPath updating the speeds. The
// nearer one is returned; the farther one serves only the flag. With 40 near and 32 far, the
// result is 40 and the flag is set. Without a ring the current speed comes back.
float AIActionRaceBase::GetDesiredSpeed() {
    if (mVehicleAI == nullptr || mVehicle == nullptr) return 0.0f;
    const PathRing* ring = mVehicleAI->GetPathRing();
    const Vector3 p = mVehicle->GetPosition();
    const float v = std::max(mVehicle->GetSpeed(), 1e-6f);
    float v1 = v, v2 = v;
    if (ring == nullptr) return v1;
    Vector3 near = p, far = p;
    int k1 = 0, k2 = 0;
    AdvanceAlongPath(near, k1, *ring, 0.2f, v1);
    const bool inside = AdvanceAlongPath(far, k2, *ring, 0.7f, v2);
    // The plan slows ahead.
    mVehicleAI->SetAuxFlag(inside && v1 > v2);
    return v1;
}

// The distance grows with speed between two limits. At 30 it is 13.5, or 20 for a kinematic car;
// at 200 the product of 90 is cut to 70.
float AIActionRaceBase::LookAhead(float speed, bool kinematic) {
    return std::min(std::max(speed * 0.45f, kinematic ? 20.0f : 2.0f), 70.0f);
}

// Turns 400 m into a percentage of the race: 5 for a race of 8000 m. One of 1000 m would give 40
// and is cut to 25. A length of zero or below also ends at 25, through the tests for finite and
// non-negative values.
float AIActionRaceBase::ProgressWindow(float raceLength) {
    const float w = 400.0f / raceLength * 100.0f;
    return std::isfinite(w) && w >= 0.0f ? std::min(w, 25.0f) : 25.0f;
}

// Returns a heading only for a remote car; otherwise it is the zero vector. The stop argument is
// only ever raised here, so a true value from the caller survives. The caller must have checked
// mVehicleAI.
Vector3 AIActionRaceBase::AimNavigator(bool& stop) {
    Vector3 heading{};
    WRoadNav* nav = mVehicleAI->GetRoadNav();
    if (nav == nullptr) return heading;
    const IPlayer* player = mSimable != nullptr ? mSimable->GetPlayer() : nullptr;
    UCOM::Object* playerObject = player != nullptr ? player->GetOwner() : nullptr;
    if (const IOnlinePlayer* online =
            playerObject != nullptr ? playerObject->QueryInterface<IOnlinePlayer>() : nullptr) {
        // A remote car follows the state its peer sends.
        const RemoteCarState* state = online->GetRemoteCarState();
        if (state != nullptr && state->valid) {
            nav->SetLaneTypes(mLaneSet);
            if (!nav->IsPathPending()) {
                mLastTargetPosition = state->targetPosition;
                nav->RequestPath(state->targetPosition, nullptr, nullptr);
            }
            heading = state->forward;
        }
        // Returns even without a valid state, so a remote car never falls through to the race
        // target below.
        return heading;
    }
    nav->SetLaneTypes(mLaneSet);
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    if (!RaceRunning(race) || !race.IsFlagB0A24ADC()) return heading;
    const AITarget* target = mVehicleAI->GetTarget();
    if (target == nullptr || !target->IsSet() || (race.GetRouteFlags() & 0x9u) != 0) {
        if (mVehicle == nullptr || mVehicle->GetDriverClass() != kGhostDriverClass) stop = true;
        return heading;
    }
    if (nav->IsPathPending() || nav->pathMode == WRoadNav::kPathFollow) return heading;
    const Vector3& goal = target->GetPosition();
    const Vector3 moved{goal.x - mLastTargetPosition.x, goal.y - mLastTargetPosition.y,
                        goal.z - mLastTargetPosition.z};
    // The distance is taken from the goal of the last search, not from the last tick, so small
    // moves add up: a target shifting 0.4 m a tick in one direction triggers a search on the
    // third, at 1.2 m.
    bool find = Vector3Length(moved) >= 1.0f;
    if (!find && !nav->TrailContainsSegment(nav->goalSegment, true)) {
        // A finished racer of a race without laps has nowhere to go.
        const GRacerInfo* record = mPerpetrator != nullptr ? mPerpetrator->GetRacerRecord() : nullptr;
        const bool finished =
            record != nullptr && (race.GetRacerFinishReasons(record) & kFinishedReason) != 0;
        find = race.IsFlag6A9A6F5B() || !finished;
    }
    if (find && mRigidBody != nullptr) {
        // Puts the navigator back at the car first, so that the new path starts from where the car
        // is now.
        nav->InitAtPoint(mRigidBody->GetPosition(), mRigidBody->GetForwardVector(), false, 0.0f);
        nav->FindPathNow(goal, target->GetDirection());
        mLastTargetPosition = goal;
    }
    return heading;
}

void AIActionRaceBase::Execute(float dt) {
    if (mVehicleAI == nullptr || mVehicle == nullptr || mRigidBody == nullptr) return;
    bool stop = mVehicle->IsWrecked();
    const bool holdNav = mVehicle->IsForceStopped();
    const Vector3 heading = AimNavigator(stop);

    // The driver's planning steps, in their order.
    const float step = std::min(2.85f / std::max(mVehicle->GetSpeed(), 1.0f), 0.5f);
    mVehicleAI->ApplyTuningToPath();
    mVehicleAI->AvoidTraffic(step, dt);
    // Cleared before the strategy and mistake steps, so a request they make in this tick is not
    // wiped out.
    if (mInput != nullptr) mInput->SetNitrous(false);
    mVehicleAI->UpdateStrategy(dt);
    mVehicleAI->UpdateMistakes(dt);
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    const GRacerInfo* racer = race.GetRacerInfo(mSimable);
    const int state = racer != nullptr ? race.GetRacerState(racer) : -1;
    if (state == 8 || state == 9 || state == 10) {
        mVehicleAI->PlanAroundObstacles(step);
        mVehicleAI->SmoothPathBounds();
    } else {
        mVehicleAI->ClearObstacles();
    }
    mVehicleAI->UpdatePath(200.0f, heading);
    mVehicleAI->SetAvoidRadius(200.0f);

    // Must follow UpdatePath, because it reads the ring. It is called even when the car has to
    // stop, since it also sets the auxiliary flag.
    float desired = GetDesiredSpeed();
    if (stop) desired = 0.0f;

    // The drive target: a look-ahead distance along the planned line.
    float remaining = LookAhead(mVehicle->GetSpeed(), mVehicleAI->IsKinematic());
    const Vector3 body = mRigidBody->GetPosition();
    Vector3 c = body;
    // This point 10 m ahead of the car is the fallback, kept when there is no ring or when the
    // ring ends before the look-ahead distance is used up.
    Vector3 target = Vector3{body.x + 10.0f * mRigidBody->GetForwardVector().x,
                             body.y + 10.0f * mRigidBody->GetForwardVector().y,
                             body.z + 10.0f * mRigidBody->GetForwardVector().z};
    const PathRing* ring = mVehicleAI->GetPathRing();
    for (int k = 0; ring != nullptr && k < ring->GetCount(); ++k) {
        const Vector3 p = ring->Node(k).Point3();
        const float d = std::hypot(p.x - c.x, p.z - c.z);
        // Walks from node to node until the distance runs out inside a stretch. With 13.5 to go, a
        // first stretch of 10 leaves 3.5; on a next stretch of 7, u is 0.5 and the target is its
        // midpoint. Lengths ignore height, but the target's height is interpolated too.
        if (d >= remaining) {
            const float u = d > 0.0f ? remaining / d : 0.0f;
            target = Vector3{c.x + (p.x - c.x) * u, c.y + (p.y - c.y) * u, c.z + (p.z - c.z) * u};
            break;
        }
        remaining -= d;
        c = p;
    }
    if (holdNav)
        if (const WRoadNav* nav = mVehicleAI->GetRoadNav()) target = nav->position;
    mVehicleAI->SetHomePosition(target);
    mVehicleAI->SetSeekValue(desired);

    // Comes after SetSeekValue on purpose: for a finished racer it may set the speed to zero,
    // which the earlier call would otherwise overwrite.
    HandleFinished();
    mVehicleAI->SetControlRequests(7);
}

void AIActionRaceBase::HandleFinished() {
    const GRacerInfo* record = mPerpetrator != nullptr ? mPerpetrator->GetRacerRecord() : nullptr;
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    if (record == nullptr) return;
    const uint32_t reasons = race.GetRacerFinishReasons(record);
    if ((reasons & kFinishedReason) == 0) return;
    const bool out = (reasons & kOutReason) != 0;
    const bool drag = RaceMode(race) == 3;
    if (out || drag) {
        mVehicle->SetAid(1, 1, false);
        mVehicleAI->SetSeekValue(0.0f);
        mVehicleAI->SetSpeedFactor(0.0f);
        // A drag racer past the line coasts down.
        if (drag)
            if (ISimable* simable = mVehicleAI->GetSimable())
                if (IRigidBody* body = simable->GetRigidBody()) {
                    const Vector3& v = body->GetLinearVelocity();
                    // The factor applies once per call and not per second: after 23 calls about
                    // half the speed is left.
                    body->SetLinearVelocity(Vector3{v.x * 0.97f, v.y * 0.97f, v.z * 0.97f});
                }
    }
    if (out && !drag) MoveToRoadSide();
}

void AIActionRaceBase::MoveToRoadSide() {
    const PathRing* ring = mVehicleAI->GetPathRing();
    if (ring == nullptr || ring->GetCount() == 0) return;
    const PathNode& node = ring->Node(0);
    const Vector3 p = mVehicle->GetPosition();
    float f = 0.5f;
    // A car whose fraction cannot be found counts as being in the middle, so it may be moved. One
    // within a tenth of either edge is left alone, which matters because this runs again on every
    // tick.
    if (!AIPath::PointBoundsFraction(p, node, f)) f = 0.5f;
    if (!(f > 0.1f && f < 0.9f)) return;
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    const GRacerInfo* own = race.GetRacerInfo(mSimable);
    const float w = ProgressWindow(race.GetRacerRaceLength(own));
    const float progress = race.GetRacerCompletion(own);
    // Adding 100 before subtracting keeps the argument positive. At progress 95 with a window of
    // 10, hi is 5 and lo is 85; lo above hi means the window wraps, so 90 and 3 both lie inside
    // it.
    const float hi = Mod100(progress + w), lo = Mod100(progress + 100.0f - w);
    // Nobody may see the car move: no player near it on the road or in the race.
    for (unsigned i = 0; i < IPlayer::Count(PLAYER_ALL); ++i) {
        const IPlayer* player = IPlayer::Get(PLAYER_ALL, i);
        const ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
        if (simable == nullptr) continue;
        const float q = race.GetRacerCompletion(race.GetRacerInfo(simable));
        const bool inWindow = lo > hi ? (q > lo || q < hi) : (q > lo && q < hi);
        const Vector3& at = simable->GetPosition();
        const Vector3 d{at.x - p.x, at.y - p.y, at.z - p.z};
        // A single player in the window or within 400 m calls the move off for this tick; a later
        // tick may try again.
        if (inWindow || Vector3Length(d) < kNearPlayer) return;
    }
    // A lineMid of 0.7 picks the min point and one of 0.3 the max point.
    const Vector3 side = node.lineMid > 0.5f ? AIPath::MinPoint(node) : AIPath::MaxPoint(node);
    const float r1 = RandomFloat(0.2f);
    const float r2 = RandomFloat(0.2f);
    // The road direction turned by a quarter, so the car stands across the road, with up to 0.1 of
    // random offset on each axis. For a direction of (0, 1) the base heading is (-1, 0).
    Vector3 heading{-node.dirZ + r1 - 0.1f, 0.0f, node.dirX + r2 - 0.1f};
    const float l = Vector3Length(heading);
    if (!(l > 0.0f)) return;
    heading = Vector3{heading.x / l, 0.0f, heading.z / l};
    // The edge point supplies only x and z. The height is the car's own, raised by 1.
    mVehicle->Place(Vector3{side.x, p.y + 1.0f, side.z}, heading, true);
}

// ---- the steering test --------------------------------------------------------------------

AIActionSteeringTest::AIActionSteeringTest(const AIActionParams* params) : AIActionRaceBase(params) {
    mTestInput = Find<IInput>();
    mBody = mSimable != nullptr ? mSimable->GetRigidBody() : nullptr;
    mOwner = mSimable;
    mVehicle3 = Find<IVehicle>();
}

// Runs a cycle of 3 s straight and up to 7 s at one steering value, then puts the car back and
// changes the value. A search first finds the steering that costs a fifth of the speed; measuring
// then steps through a tenth of it at a time and records the curvature.
void AIActionSteeringTest::Execute(float dt) {
    if (mTestInput == nullptr || mOwner == nullptr || mBody == nullptr || mVehicle3 == nullptr ||
        !(dt > 0.0f))
        return;
    // The curvature of the car's path from its last three positions.
    const Vector3 x = mBody->GetPosition();
    const float vz = (x.z - mLastPosition.z) / dt, vx = (x.x - mLastPosition.x) / dt;
    // Velocity and acceleration are differences of stored positions. A circle of radius 20 gives
    // 0.05 in size, positive when a car heading along +z bends towards +x. The test on q avoids
    // dividing by zero for a car at rest.
    const float q = vx * vx + vz * vz;
    float kappa = 0.0f;
    if (q > 1e-6f) {
        const float ax = (x.x - 2.0f * mLastPosition.x + mPreviousPosition.x) / (dt * dt);
        const float az = (x.z - 2.0f * mLastPosition.z + mPreviousPosition.z) / (dt * dt);
        kappa = (vz * ax - vx * az) / std::sqrt(q * q * q);
    }
    // The history is updated on every tick, also while settling. The jump made by Place has thus
    // left the differences long before a hold begins.
    mPreviousPosition = mLastPosition;
    mLastPosition = x;

    // Full gas from 2.5 below the test speed, 0.4 at 1 below, and none above it; the brake is not
    // used.
    const float gas = std::clamp((mTestSpeed - mVehicle3->GetSpeed()) * 0.4f, 0.0f, 1.0f);
    if (mSettleTime < 3.0f) {
        mSettleTime += dt;
        mTestInput->SetGas(gas);
        mTestInput->SetSteering(0.0f);
        return;
    }
    if (mHoldTime < 7.0f) {
        mHoldTime += dt;
        mTestInput->SetGas(gas);
        mTestInput->SetSteering(mSteer);
        if (mSearching && mVehicle3->GetSpeed() < 0.8f * mTestSpeed) {
            // The steering at which the car loses a fifth of its speed.
            mMaxSteer = mSteer;
            // Filling both timers makes the next tick skip the settle and hold phases and go
            // straight to the code that ends a hold.
            mSettleTime = 3.0f;
            mSearching = false;
            mMeasuring = true;
            mHoldTime = 7.0f;
            mSteerStep = mSteer / 10.0f;
            mSteer = mSteerStep;
        } else if (mMeasuring) {
            mCurvature[mWrite] = kappa;
            mWrite = (mWrite + 1) % kSamples;
            if (mHoldTime > 40.0f * dt && !mSettled) {
                float mean = 0.0f;
                for (float c : mCurvature)
                    mean += c;
                mean /= float(kSamples);
                bool steady = true;
                for (float c : mCurvature)
                    if (std::fabs(c - mean) > std::fabs(mean * 0.1f * 0.5f)) steady = false;
                if (steady || mHoldTime > 7.0f - 2.0f * dt) mSettled = true;
            }
        }
        return;
    }
    // A hold has ended: the next steering, or the next speed.
    mSettleTime = mHoldTime = 0.0f;
    mSettled = false;
    // While searching, the value rises by 0.025 per hold. Once it is past mMaxSteer, measuring
    // moves on to a search at a speed 5 higher, and a search without a result turns to measuring.
    // From 70 up nothing changes, and the same hold repeats.
    if (mSteer <= mMaxSteer) {
        mSteer += mMeasuring ? mSteerStep : 0.025f;
    } else if (mMeasuring) {
        if (mTestSpeed < 70.0f) {
            mMeasuring = false;
            mSearching = true;
            mTestSpeed += 5.0f;
            mSteer = 0.025f;
        }
    } else {
        mMeasuring = true;
        mSearching = false;
        mSteer = 0.025f;
    }
    // Each hold starts from the same place, facing +z. Chassis, engine and body all get the test
    // speed, so that wheels and drive agree with the motion from the first tick.
    mVehicle3->Place(Vector3{0.0f, 2.0f, 0.0f}, Vector3{0.0f, 0.0f, 1.0f}, true);
    UCOM::Object* owner = OwnerObject();
    if (IChassis* chassis = owner != nullptr ? owner->QueryInterface<IChassis>() : nullptr)
        chassis->MatchSpeed(mTestSpeed);
    if (mEngine != nullptr) mEngine->MatchSpeed(mTestSpeed);
    mBody->SetLinearVelocity(Vector3{0.0f, 0.0f, mTestSpeed});
}
