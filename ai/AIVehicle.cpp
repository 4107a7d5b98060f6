/*
 * Builds, resets and tears down a computer driver and does the part of its step that the driver
 * classes share. OnTask clears the control requests and then runs Update; OnTaskSimulate runs the
 * vehicle controller only if a request bit has been raised since. The race mode decides which
 * strategy, mistake container, tuning and controller are in place, so a change of mode has to go
 * through SelectStrategy and ApplyRaceMode. Goal, strategy, mistakes, controller, targets and
 * navigator are owned here, while the body, chassis, engine and gearbox pointers are borrowed from
 * the vehicle and queried again when a mechanic changes. The road, target and corner queries work
 * on the navigator, the collision body and the planned path, and fall back to a fixed or earlier
 * answer when one is missing.
 */
#include "ai/AIVehicle.h"

#include "ai/AIFactories.h"
#include "ai/AIGoal.h"
#include "ai/AIServices.h"
#include "ai/AIStrategy.h"
#include "ai/AITarget.h"
#include "ai/AIVehicleController.h"
#include "ai/IVehicleCompanions.h"
#include "ai/roadnav/PathSolver.h"
#include "ai/roadnav/PathSpeedModel.h"
#include "attrib/Database.h"
#include "attrib/Types.h"
#include "core/Console.h"
#include "core/FastMem.h"
#include "core/Matrix.h"
#include "core/PrivateHeap.h"
#include "game/events/EventSequencer.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/vehicle/RBVehicle.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/performance/DrivetrainUtil.h"
#include "vehicle/performance/PerformanceTestDrive.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/collision/WCollisionMgr.h"
#include "world/collision/WVectorOps.h"
#include "world/streaming/TrackPathManager.h"

#include <algorithm>
#include <cmath>
#include <new>

// LoadTuning indexes both tables as [race mode - 1][column]. The middle column holds the same keys
// in both tables; the class passed along with the key (kTuningAClass or kTuningBClass) tells those
// collections apart.
const uint32_t AIVehicle::kTuningA[4][3] = {{0xD6B5F880u, 0x7E8F0328u, 0x20226CD3u},
                                            {0xD97E15B3u, 0x553E1BCBu, 0x850B6761u},
                                            {0xD7CF1337u, 0xB2ECC5C8u, 0xE998BD41u},
                                            {0x69A4BCB2u, 0xFAC2DB1Au, 0xA0F22500u}};
const uint32_t AIVehicle::kTuningB[4][3] = {{0xAC8A1F66u, 0x7E8F0328u, 0xCD601090u},
                                            {0x71DE7DF0u, 0x553E1BCBu, 0xB62E01CEu},
                                            {0xE2B4C9E2u, 0xB2ECC5C8u, 0xD5067F76u},
                                            {0x6C567C2Du, 0xFAC2DB1Au, 0x4B1450CEu}};

namespace {

constexpr float kHalfPi = 1.57079632679490f;
// Speed cap of the kinematic drive: the vehicle's attribute array whose
// element 1 is a top speed in miles per hour.
constexpr uint32_t kSpeedLimitKey = 0xA2D9ECB4u;
constexpr float kMphToMps = 0.44703f;

// Raised in the constructor and lowered in the destructor, in step with the uses of the solver's
// heap, so GetSolverHeap asks for the heap only while a driver holds it.
unsigned gLiveDrivers = 0;

// Runs during static initialisation and ties the class key to Construct, so the behaviour factory
// can make a driver from its key alone.
AIBehaviorFactory::Prototype sRegister(AI::ClassKey("AIVehicle"), &AIVehicle::Construct);

// Element i of an attribute of the instance, or null when it is absent or its
// elements are smaller than the record read (damaged data).
template <class T> const T* ElementOf(const Attrib::Instance& instance, uint32_t key, uint32_t i) {
    const Attrib::Attribute a = instance.Get(key);
    if (!a.IsValid() || a.mNode->mDefinition->GetElementSize() < sizeof(T)) return nullptr;
    return static_cast<const T*>(a.GetElementPointer(i));
}

// PhysicsAttributesOf compares against the Physics constant while users of the driver see the one
// in AIVehicle; the build stops if the two drift apart.
static_assert(Physics::kVehicleClassKey == AIVehicle::kVehicleClassKey);

// The car's physics attributes (class "vehicle"): the vehicle's own
// attributes when they are of that class, else the collection their first
// "vehicle" reference names; none when neither is there.
Attrib::Instance PhysicsAttributesOf(const IVehicle& vehicle) {
    const Attrib::Instance& attributes = vehicle.GetVehicleAttributes();
    if (attributes.GetClassKey() == Physics::kVehicleClassKey) return attributes;
    Attrib::RefSpec ref;
    // The class of the referenced collection is checked as well: a reference that names some other
    // class yields the empty instance rather than attributes read under the wrong layout.
    if (Physics::ReadElements(attributes, Physics::kVehicleReferencesKey, &ref, sizeof ref, 1) == 1 &&
        ref.GetCollection() != nullptr && ref.GetCollection()->GetClassKey() == Physics::kVehicleClassKey)
        return Attrib::Instance(ref.GetCollection());
    return Attrib::Instance();
}

// An entry of the AI attributes' goal-input array.
struct GoalInputEntry {
    // ElementOf casts the raw attribute element to this struct, so the order and size of the
    // members must match the stored data.
    uint32_t goalKey;
    Attrib::RefSpec ref;
};

using WVectorOps::Add;
using WVectorOps::Cross;
using WVectorOps::Scale;
using WVectorOps::Sub;

// The navigator's mode and its two switches for a vehicle.
struct NavSetup {
    int mode;
    bool skipConnectors; // the first switch
    bool trail;          // the second switch
};
NavSetup NavSetupFor(const IVehicle* vehicle) {
    if (vehicle == nullptr) return {WRoadNav::kNavTraffic, false, false};
    // Tested before the driver class, so a helicopter gets the chopper mode whoever drives it, a
    // cop included.
    if (vehicle->GetVehicleClass() == UCrc32("CHOPPER")) return {WRoadNav::kNavChopper, false, false};
    switch (vehicle->GetDriverClass()) {
    case DRIVER_HUMAN:
    case DRIVER_REMOTE:
        return {WRoadNav::kNavHuman, true, true};
    case DRIVER_TRAFFIC:
        return {WRoadNav::kNavTraffic, false, true};
    case DRIVER_COP:
        return {WRoadNav::kNavCop, false, true};
    case DRIVER_RACER:
    case DRIVER_REMOTE_GHOST:
        return {WRoadNav::kNavRacer, true, true};
    default:
        return {WRoadNav::kNavTraffic, false, false};
    }
}

} // namespace

Behavior* AIVehicle::Construct(const BehaviorParams& params) {
    return new AIVehicle(params, kDefaultRate, 0.0f, Sim::TASK_MODE_ELAPSED);
}

unsigned AIVehicle::GetLiveCount() {
    return gLiveDrivers;
}

PrivateHeap* AIVehicle::GetSolverHeap() {
    return gLiveDrivers > 0 ? PathSolver::GetHeap() : nullptr;
}

// The order matters: the navigator, targets, strategy and tuning exist before ResetState, and the
// task is added last, once there is a complete state to step. Virtual calls made here resolve to
// this class, so a derived ResetState or ApplyRaceMode does not run during construction.
AIVehicle::AIVehicle(const BehaviorParams& params, float rate, float offset, int mode)
    : VehicleBehavior(params, 0), IVehicleAI(params.owner), AIInput(params.owner),
      AIDriverAvoidance(params.owner) {
    // Every driver holds a use of the solver's heap for its life.
    ++gLiveDrivers;
    PathSolver::AcquireHeap();

    UCOM::Object* owner = GetOwnerObject();
    // FetchSiblings does not cover this pointer; after construction only OnBehaviorChange renews
    // it, when the rigid body mechanic changes.
    mCollisionBody = owner != nullptr ? owner->QueryInterface<ICollisionBody>() : nullptr;
    // Other drivers find this one from its avoidance record through the car's body.
    if (owner != nullptr) SetAvoidableBody(owner->QueryInterface<IBody>());
    IVehicle* vehicle = GetVehicle();
    if (vehicle != nullptr) {
        const Attrib::Instance& attributes = vehicle->GetVehicleAttributes();
        mPhysicsAttributes = PhysicsAttributesOf(*vehicle);
        std::fill(std::begin(mSpeedCurve), std::end(mSpeedCurve), 0.0f);
        mTopSpeed = 0.0f;
        Physics::Info::GetAccelerationTable(mPhysicsAttributes, &mTopSpeed, mSpeedCurve,
                                            AIDriverRules::kSpeedCurveSamples);
        if (const auto* spec = ElementOf<Attrib::RefSpec>(attributes, kAIAttributesKey, 0))
            mAIAttributes = Attrib::Instance(*spec, this);
    }

    // The navigator lives in a fast-memory block with placement new, so it must never be deleted.
    // The destructor calls ~WRoadNav itself and frees the block with the same size and tag.
    void* navBlock = FastMemAlloc(sizeof(WRoadNav), "AIVehicle");
    if (navBlock == nullptr) {
        ConsolePrintf("Out of Fastmem memory\n");
        FatalStop("Out of Fastmem memory\n");
    }
    mNav = new (navBlock) WRoadNav();
    ISimable* simable = GetOwnerSimable();
    if (simable != nullptr) {
        Sim::Collision::AddListener(static_cast<Sim::Collision::IListener*>(this),
                                    simable->GetInstanceHandle(), "AIVehicle");
        AI::SoundAIService::Get().AddVehicle(simable);
        if (const IRigidBody* body = simable->GetRigidBody()) mState.homePosition = body->GetPosition();
    }
    const NavSetup nav = NavSetupFor(vehicle);
    mNav->SetVehicle(vehicle);
    mNav->SetNavMode(nav.mode);
    mNav->SetTrailEnabled(nav.trail);
    mNav->skipConnectors = nav.skipConnectors;

    // Both targets live as long as the driver, which is why CheckTargets uses them without a null
    // test.
    mTargets[0] = new AITarget(simable);
    mTargets[1] = new AITarget(simable);

    if (vehicle != nullptr) {
        // Response values 1 and 2 lower the steering exponent from its default 0.9 to 0.1; any
        // other value, or a missing attribute, leaves the default.
        if (const auto* value = ElementOf<int32_t>(vehicle->GetVehicleAttributes(), kSteeringResponseKey, 0))
            if (*value == 1 || *value == 2) mSteeringExponent = 0.1f;
    }

    SelectStrategy();
    // Also stores column 1 as tuning A's column, which ApplyRaceMode reads back when ResetState
    // runs further down.
    LoadTuning(0, 1);

    if (vehicle != nullptr) {
        // The peak torque is read once and kept, so a later RebuildSpeedModel needs only the
        // current chassis. At this point mChassis is still null, since ResetState below is what
        // first fetches it.
        mPeakTorque = PeakTorqueOf(mPhysicsAttributes);
        RebuildSpeedModel();
    }

    ResetState();

    mTask = AddTask(kTaskList, rate, offset, static_cast<Sim::TaskMode>(mode));
}

void AIVehicle::RebuildSpeedModel() {
    mSpeedModel = BuildSpeedModel(mPhysicsAttributes, mChassis, mPeakTorque);
}

// The listener goes first, so no collision is reported to a driver that is half torn down.
// ClearObstacles must come before ReleaseHeap, because it returns the traffic records to the
// solver's heap and this may be the last driver holding it.
AIVehicle::~AIVehicle() {
    Sim::Collision::RemoveListener(static_cast<Sim::Collision::IListener*>(this));
    if (ISimable* simable = GetOwnerSimable()) AI::SoundAIService::Get().RemoveVehicle(simable);
    mNav->~WRoadNav();
    FastMemFree(mNav, sizeof(WRoadNav), "AIVehicle");
    mNav = nullptr;
    delete mTargets[0];
    delete mTargets[1];
    DeleteGoal();
    if (mTask != nullptr) RemoveTask(mTask);
    mAIAttributes = Attrib::Instance();
    delete mController;
    delete mStrategy;
    delete mMistakes;
    mTuning[0] = Attrib::Instance();
    mTuning[1] = Attrib::Instance();
    ClearObstacles();
    --gLiveDrivers;
    PathSolver::ReleaseHeap();
}

IRigidBody* AIVehicle::GetRigidBody() const {
    ISimable* simable = GetOwnerSimable();
    return simable != nullptr ? simable->GetRigidBody() : nullptr;
}

void AIVehicle::FetchSiblings() {
    UCOM::Object* owner = GetOwnerObject();
    mTransmission = owner != nullptr ? owner->QueryInterface<ITransmission>() : nullptr;
    mChassis = owner != nullptr ? owner->QueryInterface<IChassis>() : nullptr;
    mEngine = owner != nullptr ? owner->QueryInterface<IEngine>() : nullptr;
}

// ---- lifecycle -----------------------------------------------------------------

void AIVehicle::Reset() {
    // Unlike ResetState, this body does not touch the goal, the controller or the reverse timer
    // itself; it restarts navigation, obstacles and strategy.
    mStartFlags[0] = true;
    mStartFlags[1] = true;
    ResetNav(1);
    ClearObstacles();
    SelectStrategy();
}

// The sibling pointers are fetched first, so that what follows works with the current parts.
// ApplyRaceMode may replace the controller, so the Reset after it reaches whichever one is now in
// place. The goal is dropped and not made again: a caller that wants one has to call SetGoal.
void AIVehicle::ResetState() {
    FetchSiblings();
    DeleteGoal();
    mState.stuckTime = 0.0f;
    mState.ClearStuckLatch();
    mState.holdFlag = false;
    if (IVehicle* vehicle = GetVehicle()) ApplyRaceMode(vehicle->GetRaceMode());
    if (mController != nullptr) mController->Reset();
    mReachable = false;
    mTargetInSight[0] = mTargetInSight[1] = false;
    mReversing = false;
    mHardTurn = false;
    mExtraFlag = false;
    mReverseTimer = 0.0f;
    mReverseCompanion = 0.0f;
    mTargetIndex = 0xFFFF;
    AIRaceLineHint& hint = mState.raceLineHint;
    // The current value moves to previous before it is zeroed; in the other order the last hint
    // would be lost.
    hint.previous = hint.current;
    hint.current = 0;
    hint.third = 0;
}

// The cached pointers belong to behaviours that the vehicle can swap, so the one that changed is
// queried again. An engine change renews the gearbox pointer too. The goal and the controller are
// told last, when the driver's getters already return the new parts.
void AIVehicle::OnBehaviorChange(const UCrc32& mechanic) {
    UCOM::Object* owner = GetOwnerObject();
    if (owner != nullptr) {
        if (mechanic == BEHAVIOR_MECHANIC_ENGINE) {
            mEngine = owner->QueryInterface<IEngine>();
            mTransmission = owner->QueryInterface<ITransmission>();
        } else if (mechanic == BEHAVIOR_MECHANIC_SUSPENSION) {
            mChassis = owner->QueryInterface<IChassis>();
        } else if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY) {
            mCollisionBody = owner->QueryInterface<ICollisionBody>();
        }
    }
    if (mGoal != nullptr) mGoal->OnBehaviorChange(mechanic);
    if (mController != nullptr) mController->RefreshLinks();
}

void AIVehicle::DeleteGoal() {
    delete mGoal;
    mGoal = nullptr;
    // Clearing the key matters as much as the delete: SetGoal ignores a key equal to the current
    // one, so a stale key would keep the same goal from being made again.
    mGoalKey = UCrc32();
}

// Drift mode leaves both pointers null, so users of the strategy and the mistakes must test for
// null. Drag gets its own pair; the other modes, and a driver without a vehicle, get the grip
// pair.
void AIVehicle::SelectStrategy() {
    delete mStrategy;
    delete mMistakes;
    mStrategy = nullptr;
    mMistakes = nullptr;
    const IVehicle* vehicle = GetVehicle();
    const int mode = vehicle != nullptr ? vehicle->GetRaceMode() : IVehicle::RACE_MODE_GRIP;
    if (mode == IVehicle::RACE_MODE_DRIFT) return;
    const bool drag = mode == IVehicle::RACE_MODE_DRAG;
    AIStrategyParams strategyParams{GetOwnerSimable(), this};
    AIMistakeContainerParams mistakeParams{this};
    mStrategy = AI::Create<AIStrategyFactory>(drag ? "AIDragStrategy" : "AIGripStrategy", &strategyParams);
    mMistakes = AI::Create<AIMistakeContainerFactory>(
        drag ? "AIDragMistakeContainer" : "AIGripMistakeContainer", &mistakeParams);
}

// Takes ownership of the strategy. Handing in the one already held must return early, or it would
// be deleted and then kept as a dangling pointer.
void AIVehicle::SetStrategy(AIStrategy* strategy) {
    if (strategy == mStrategy) return;
    delete mStrategy;
    mStrategy = strategy;
}

// The column is clamped and stored even when no race runs, so a later ApplyRaceMode binds the
// right collection once there is one. For example, which 0 and column 5 in race mode 2 store
// column 2 and bind kTuningA[1][2]. Only the lowest bit of `which` counts.
void AIVehicle::LoadTuning(int which, int column) {
    which &= 1;
    column = std::clamp(column, 0, 2);
    (which == 0 ? mState.tuningColumn : mState.tuningColumn2) = column;
    mTuning[which] = Attrib::Instance();
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    uint32_t collection = kDefaultTuning;
    if (race.Exists() && race.HasRaceParameters()) {
        // The race's modes count from 1 and the rows from 0. A mode outside 1 to 4 gives a row
        // outside the table and keeps the default collection.
        const int row = race.RaceTypeToRaceMode(race.GetRaceType()) - 1;
        if (row >= 0 && row <= 3) collection = (which == 0 ? kTuningA : kTuningB)[row][column];
    }
    mTuning[which] = Attrib::Instance(which == 0 ? kTuningAClass : kTuningBClass, collection, this);
}

// The argument is the vehicle's race mode and only decides the controller and whether tuning is
// loaded again. The tuning row comes from the race status inside LoadTuning, which has its own
// numbering. Modes 0 to 3 get the PID controller, 4 the simple one, and any other value, negative
// ones included, the "None" class.
void AIVehicle::ApplyRaceMode(int mode) {
    if (mode >= 0 && mode <= 3) {
        LoadTuning(0, mState.tuningColumn);
        LoadTuning(1, mState.tuningColumn2);
        SelectController("AIVehicleControllerPid");
    } else if (mode == 4) {
        SelectController("AIVehicleControllerSimple");
    } else {
        SelectController("AIVehicleControllerNone");
    }
}

void AIVehicle::SelectController(const char* name) {
    const UCrc32 key = AI::ClassKey(name);
    // Recorded before the factory runs, so the key tells what was asked for even when mController
    // ends up null.
    mControllerKey = key;
    if (mController != nullptr && mController->GetKey() == key) {
        mController->Reset();
        return;
    }
    delete mController;
    mController = AIVehicleControllerFactory::CreateInstance(key, this);
}

// ---- the AI step -----------------------------------------------------------------

void AIVehicle::OnTask(Sim::HSIMTASK task, float dt) {
    // A paused driver returns before the clear and keeps its requests. Otherwise they last one
    // step: whatever is not requested again in Update is gone, and an inactive vehicle ends the
    // step with none, which also keeps OnTaskSimulate from running the controller.
    if (task != mTask || IsPaused()) return;
    ClearControlRequests();
    IVehicle* vehicle = GetVehicle();
    if (vehicle != nullptr && vehicle->IsActive()) Update(dt);
    // Done outside the active test above, so a stamped cause also expires on a vehicle that is not
    // active.
    if (ISimable* simable = GetOwnerSimable())
        if (simable->GetCause() != nullptr && HasCauseExpired(simable->GetCauseTime()))
            simable->SetCause(nullptr, 0.0f);
}

bool AIVehicle::HasCauseExpired(float time) const {
    return Sim::GetTime() - time > kCauseLifetime;
}

void AIVehicle::Update(float dt) {
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    // While a speed challenge runs (its race mode in the race's own numbering).
    if (race.Exists() && race.GetState() == 1 && race.HasRaceParameters() &&
        race.RaceTypeToRaceMode(race.GetRaceType()) == 2) {
        // A car without a chassis counts as on the ground.
        const bool airborne =
            mChassis != nullptr && !mChassis->IsWheelOnGround(2) && !mChassis->IsWheelOnGround(3);
        // Counts down before the landing test, so a landing in this step gets its full time.
        mLandingTimer = std::max(0.0f, mLandingTimer - dt);
        if (airborne) mAirTime += dt;
        if (!airborne && mWasAirborne) {
            // A landing sets the timer to twice the time in the air, at most 2 s, and never
            // shortens one already running: 0.6 s in the air gives 1.2 s, 1.5 s gives 2 s. The
            // timer itself never exceeds 2, which keeps the lower bound of the clamp below the
            // upper one.
            mLandingTimer = std::clamp(2.0f * mAirTime, mLandingTimer, 2.0f);
            mAirTime = 0.0f;
        }
        mWasAirborne = airborne;
    }

    if (IRigidBody* body = GetRigidBody()) {
        // The damping is per call and does not scale with dt, so the task's rate decides how fast
        // spin dies away: after 60 steps about 74% is left.
        const Vector3 spin = Scale(body->GetAngularVelocity(), 0.995f);
        body->SetAngularVelocity(spin);
        const Vector3 forward = body->GetForwardVector();
        const float heading = std::atan2(forward.x, forward.z);
        mYawRate.Step(spin.y, dt);
        // The heading jumps between +pi and -pi when the car turns past the -z direction. Going
        // from 3.1 to -3.1 is a turn of under 0.1 rad, but the filter would swing back through
        // almost a full circle, so it takes the new value at once and drops its rate.
        if ((heading < -kHalfPi && mHeading.value > kHalfPi) ||
            (heading > kHalfPi && mHeading.value < -kHalfPi)) {
            mHeading.value = heading;
            mHeading.rate = 0.0f;
        } else {
            mHeading.Step(heading, dt);
        }
    }

    if (mKinematic) KinematicDrive(dt);
    UpdateHandicap();
}

// One pass over the vehicles finds the largest race distance and the input profile, then
// HandicapFor combines them with the catch-up term. Without a race the handicap is 0.
void AIVehicle::UpdateHandicap() {
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    if (!race.Exists()) {
        mHandicap = 0.0f;
        return;
    }
    float largest = 0.0f;
    int profile = 0;
    for (unsigned i = 0; i < IVehicle::Count(VEHICLE_ALL); ++i) {
        IVehicle* other = IVehicle::Get(VEHICLE_ALL, i);
        IVehicleAI* ai = other != nullptr ? other->GetAI() : nullptr;
        if (ai == nullptr) continue;
        const float d = ai->GetRaceDistance();
        // On a tie the later vehicle wins. Since `largest` starts at 0, a vehicle at distance 0
        // still counts but one with a negative distance does not; written as a negated test, it
        // skips a NaN distance as well.
        if (!(d >= largest)) continue;
        largest = d;
        const ISimable* simable = other->GetSimable();
        const IPlayer* player = simable != nullptr ? simable->GetPlayer() : nullptr;
        // The profile changes only when the new leader has a player with settings. A computer car
        // found further ahead raises `largest` but leaves the profile of the last player who led
        // during the scan.
        if (player != nullptr && player->GetSettings() != nullptr) {
            // A failed read counts as the default profile.
            int32_t value = 0;
            profile =
                AI::DataAccessService::Get().GetInt(AI::kInputProfileItem, player->GetSettingsIndex(), value)
                    ? value
                    : 0;
        }
    }

    float term = 0.0f;
    if (race.GetState() == 1 && race.HasRaceParameters()) {
        const int kind = race.RaceTypeToRaceKind(race.GetRaceType());
        // These race kinds get no catch-up: the term stays 0 and only profile and level set the
        // handicap.
        if (kind != 2 && kind != 4 && kind != 5 && kind != 6 && kind != 7) {
            const float gap = GetRaceDistance() - largest;
            const float g = gap * race.GetGapFactor() / 100.0f;
            term = std::max(0.0f, (g - 0.1f) * 1.5f / 1000.0f);
        }
    }
    mHandicap = HandicapFor(profile, race.GetGameObjectLevel(), term);
}

// Each profile has a base per level, and a level outside 1 to 3 takes the last value of its row.
// Profile 1 at level 2 with term 0.3 gives 0.8; profile 0 at level 1 with the same term gives 1.2,
// clamped to 1. Profile 2 ignores the term at levels 2 and 3, giving 0.1 and 0.
float AIVehicle::HandicapFor(int profile, int level, float term) {
    float handicap;
    if (profile == 1) {
        handicap = term + (level == 1 ? 0.6f : level == 2 ? 0.5f : level == 3 ? 0.4f : 0.7f);
    } else if (profile == 2) {
        handicap = level == 1 ? term + 0.2f : level == 2 ? 0.1f : level == 3 ? 0.0f : term + 0.475f;
    } else {
        handicap = term + (level == 1 ? 0.9f : level == 2 ? 0.8f : level == 3 ? 0.7f : 0.9f);
    }
    return std::clamp(handicap, -1.0f, 1.0f);
}

void AIVehicle::OnTaskSimulate(float dt) {
    IVehicle* vehicle = GetVehicle();
    if (vehicle != nullptr && vehicle->IsActive() && mState.controlRequests != 0) RunController(dt);
}

void AIVehicle::RunController(float dt) {
    IVehicle* vehicle = GetVehicle();
    // With human physics the controller is left out, even if requests are pending.
    if (vehicle != nullptr && vehicle->IsHumanPhysics()) return;
    if (mController == nullptr) return;
    mController->Update(dt);
}

// ---- reverse timer and gears ------------------------------------------------------

void AIVehicle::StartReverseTimer(float seconds) {
    // Without a gearbox nothing starts, not even the timer. A car already reversing goes to gear
    // 2, any other to gear 0, so calling this again in the middle of a reverse turns the car
    // forward.
    if (mTransmission == nullptr) return;
    mReverseTimer = seconds;
    mTransmission->Shift(mTransmission->IsReversing() ? 2 : 0);
}

void AIVehicle::StepReverseTimer(float dt) {
    // A stopped timer returns here, so the work at expiry is done once per start. Shifting to gear
    // 2 depends on the car still reversing then, which leaves alone a gear that something else has
    // chosen in the meantime.
    if (!(mReverseTimer > 0.0f)) return;
    mReverseTimer -= dt;
    if (mReverseTimer <= 0.0f) {
        mReverseTimer = 0.0f;
        mHardTurn = false;
        if (mTransmission != nullptr && mTransmission->IsReversing()) mTransmission->Shift(2);
    }
}

// ---- kinematic driving ------------------------------------------------------------

void AIVehicle::EnterKinematicMode() {
    // The early return keeps a second call from setting the held state again; LeaveKinematicMode
    // undoes that state only if the vehicle is still in it.
    if (mKinematic) return;
    if (IVehicle* vehicle = GetVehicle()) vehicle->SetActivityState(IVehicle::STATE_HELD);
    mKinematic = true;
}

void AIVehicle::LeaveKinematicMode(bool force) {
    if (!mKinematic) return;
    IVehicle* vehicle = GetVehicle();
    IRigidBody* body = GetRigidBody();
    if (vehicle == nullptr || body == nullptr) {
        // With no vehicle or body there is nothing to place, so a forced call just drops the flag
        // and an unforced one stays kinematic.
        if (force) mKinematic = false;
        return;
    }
    // Motion is read before Place and written back after it, so the car carries on with the speed
    // and spin it had.
    const Vector3 forward = body->GetForwardVector();
    const Vector3 spin = body->GetAngularVelocity();
    const float speed = vehicle->GetSpeed();
    const Vector3 position = body->GetPosition();
    // If the car cannot be placed, an unforced call changes nothing and stays kinematic, so the
    // caller can try again; a forced one goes on regardless.
    if (!vehicle->Place(position, forward, true) && !force) return;
    mKinematic = false;
    if (vehicle->GetActivityState() == IVehicle::STATE_HELD)
        vehicle->SetActivityState(IVehicle::STATE_ACTIVE);
    body->SetAngularVelocity(spin);
    vehicle->SetSpeed(speed);
    UCOM::Object* owner = GetOwnerObject();
    if (IRBVehicle* rb = owner != nullptr ? owner->QueryInterface<IRBVehicle>() : nullptr)
        rb->DisableCollisions(4, 1.0f);
}

// ---- goals ---------------------------------------------------------------------

void AIVehicle::SetGoal(const UCrc32& key) {
    // Asking for the current goal does nothing, so a running goal is not restarted.
    if (key == mGoalKey) return;
    delete mGoal;
    mGoal = nullptr;
    mGoalKey = key;
    // Must follow the assignment of mGoalKey, which ApplyGoalInput uses to look up the contact
    // specs. The goal itself is created only after the specs are in place.
    ApplyGoalInput();
    mGoal = AIGoalFactory::CreateInstance(key, GetOwnerSimable());
}

bool AIVehicle::IsGoalActive() const {
    return mGoal != nullptr && mGoal->IsActive();
}

bool AIVehicle::IsAction(const UCrc32& key) const {
    return mGoal != nullptr && mGoal->GetActionKey() == key;
}

void AIVehicle::GetActionKey(UCrc32& out) const {
    out = mGoal != nullptr ? mGoal->GetActionKey() : UCrc32();
}

// Sets the car's contact specs from the AI attributes. Traffic, cop and racer drivers use the
// collection listed for the current goal, human and remote ones the "player" collection of the
// same class; other driver classes keep the specs they have.
void AIVehicle::ApplyGoalInput() {
    UCOM::Object* owner = GetOwnerObject();
    IRBVehicle* rb = owner != nullptr ? owner->QueryInterface<IRBVehicle>() : nullptr;
    const IVehicle* vehicle = GetVehicle();
    if (rb == nullptr || vehicle == nullptr) return;
    const DriverClass driver = vehicle->GetDriverClass();
    if (driver == DRIVER_TRAFFIC || driver == DRIVER_COP || driver == DRIVER_RACER) {
        // {goal key, reference} entries: the first whose key is the goal's.
        Attrib::Instance specs = mAIAttributes;
        const uint32_t count = mAIAttributes.Get(kGoalInputKey).GetLength();
        for (uint32_t i = 0; i < count; ++i) {
            const auto* entry = ElementOf<GoalInputEntry>(mAIAttributes, kGoalInputKey, i);
            if (entry != nullptr && entry->goalKey == mGoalKey.GetValue()) {
                specs = Attrib::Instance(entry->ref, this);
                break;
            }
        }
        for (unsigned index : {0u, 6u, 7u, 3u})
            rb->SetContactSpecs(index, specs);
    } else if (driver == DRIVER_HUMAN || driver == DRIVER_REMOTE) {
        const Attrib::Instance player(mAIAttributes.GetClassKey(), Attrib::StringToKey("player"), this);
        for (unsigned index : {6u, 7u, 0u, 3u})
            rb->SetContactSpecs(index, player);
    }
}

// ---- deactivation and reset --------------------------------------------------------

void AIVehicle::ResetVehicle() {
    ResetState();
    UCOM::Object* owner = GetOwnerObject();
    if (owner != nullptr) {
        if (IDamageReset* damage = owner->QueryInterface<IDamageReset>()) damage->ResetDamage();
        if (ISimable* simable = GetOwnerSimable())
            if (EventSequencer::IEngine* events = simable->GetEventSequencer()) events->Reset(Sim::GetTime());
        // A towed trailer is a vehicle with an AI of its own, so the same reset is passed on to it
        // through its interface.
        if (IArticulatedVehicle* articulated = owner->QueryInterface<IArticulatedVehicle>())
            if (IVehicle* trailer = articulated->GetTrailer())
                if (IVehicleAI* ai = trailer->GetAI()) ai->ResetVehicle();
    }
    mState.ClearStuckLatch();
}

void AIVehicle::Deactivate() {
    // Comes first because leaving kinematic mode can set the vehicle active; the vehicle's own
    // Deactivate must have the last word.
    if (mKinematic) LeaveKinematicMode(true);
    DeleteGoal();
    if (IVehicle* vehicle = GetVehicle()) vehicle->Deactivate();
    UCOM::Object* owner = GetOwnerObject();
    if (IPursuitAI* pursuit = owner != nullptr ? owner->QueryInterface<IPursuitAI>() : nullptr)
        pursuit->StopPursuit();
}

// ---- collisions, strategy and mistakes --------------------------------------------

void AIVehicle::OnCollision(const Sim::Collision::Info&) {
    if (mMistakes != nullptr) mMistakes->OnCollision(Sim::GetTime());
}

void AIVehicle::UpdateStrategy(float dt) {
    if (mStrategy != nullptr) mStrategy->Update(dt);
}

void AIVehicle::UpdateMistakes(float dt) {
    if (mMistakes != nullptr) mMistakes->Update(dt);
}

// ---- road and path -------------------------------------------------------------------

bool AIVehicle::LineBlocked(const Vector3& from, const Vector3& to, float raise, float tolerance2) {
    const Vector3 delta = Sub(to, from);
    // Compares squares: 40000 is 200 m squared. Such a long line counts as blocked without a world
    // test.
    if (Vector3Dot(delta, delta) > 40000.0f) return true;
    bVector3 segment[2];
    segment[0] = bVector3{from.x, from.y + raise, from.z, 1.0f};
    segment[1] = bVector3{to.x, to.y + raise, to.z, 1.0f};
    WCollisionInfo info;
    info.Init();
    WCollisionMgr world(0, 3);
    if (!world.CheckHitWorld(segment, info, WCollisionMgr::kTestBarriers)) return false;
    const Vector3 hit{info.point.x - segment[1].x, info.point.y - segment[1].y, info.point.z - segment[1].z};
    // Measures from the hit to the raised end point, so the raise itself adds no distance. The
    // tolerance is squared: 0.5 forgives a hit within about 0.71 m of the end, 9.0 one within 3 m.
    return Vector3Dot(hit, hit) > tolerance2;
}

void AIVehicle::CheckRoad() {
    // On this early return both the last answer and its time stay as they were, so IsNavReachable
    // tries again at its next call.
    if (mNav == nullptr || !mNav->IsValid() || mCollisionBody == nullptr) return;
    const Vector3 position = mCollisionBody->GetPosition();
    // At 20 m/s the tested point lies 13 m ahead of the car.
    const Vector3 predicted = Add(position, Scale(mCollisionBody->GetLinearVelocity(), 0.65f));
    mReachable = !LineBlocked(mNav->position, predicted, 0.5f, 0.5f);
    mRoadCheckTime = Sim::GetTime();
    const Vector3 to = Sub(mNav->position, position);
    const float length = Vector3Length(to);
    // A car exactly on the navigator's point gets a zero direction instead of a division by zero.
    mToNav = length > 0.0f ? Scale(to, 1.0f / length) : Vector3{};
}

bool AIVehicle::IsNavReachable() {
    // The world test is costly enough to share: the stored answer is used for up to 0.2 s before
    // CheckRoad runs again.
    if (Sim::GetTime() - mRoadCheckTime > 0.2f) CheckRoad();
    return mReachable;
}

void AIVehicle::CheckTargets() {
    if (mCollisionBody == nullptr) return;
    const Vector3 position = mCollisionBody->GetPosition();
    // An invalid target is skipped, so its flag keeps the last result until ResetState clears it.
    if (mTargets[0]->IsValid())
        mTargetInSight[0] = !LineBlocked(mTargets[0]->GetPosition(), position, 0.5f, 0.5f);
    // The second target goes through the looser test: the ray is raised by 1.5 instead of 0.5, and
    // a hit within 3 m of the car still counts as in sight.
    if (mTargets[1]->IsValid()) mTargetInSight[1] = !IsPointBlocked(mTargets[1]->GetPosition());
}

bool AIVehicle::IsPointBlocked(const Vector3& point) const {
    if (mCollisionBody == nullptr) return false;
    return LineBlocked(point, mCollisionBody->GetPosition(), 1.5f, 9.0f);
}

float AIVehicle::GetLookAheadDistance() const {
    const IRigidBody* body = GetRigidBody();
    if (body == nullptr) return AIDriverRules::LookAheadDistance(0.0f, 0.0f);
    return AIDriverRules::LookAheadDistance(body->GetDimension().z, body->GetSpeedXZ());
}

float AIVehicle::LookupSpeedCurve(float speed) const {
    return AIDriverRules::LookupSpeedCurve(mSpeedCurve, mTopSpeed, speed);
}

bool AIVehicle::IsInZone15() const {
    const IRigidBody* body = GetRigidBody();
    if (body == nullptr) return false;
    const Vector3& p = body->GetPosition();
    // Zones lie in a flat plane whose second axis is the negated world z, so the height is
    // dropped.
    const bVector3 point{p.x, -p.z, 0.0f, 0.0f};
    return TrackPathManager::Get().FindZone(&point, 15, nullptr) != nullptr;
}

bool AIVehicle::IsDriverClass2() const {
    const IVehicle* vehicle = GetVehicle();
    return vehicle != nullptr && vehicle->GetDriverClass() == DRIVER_COP;
}

void AIVehicle::ClearObstacles() {
    // The records come from the solver's heap, so this may run only while a driver still holds it.
    mTraffic.Clear(PathSolver::GetHeap());
}

int AIVehicle::GetBrakingLevel() {
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    // In a speed challenge the answer is fixed at 1, and the stored level is left untouched.
    if (race.Exists() && race.HasRaceParameters() && race.RaceTypeToRaceMode(race.GetRaceType()) == 2)
        return 1;
    const IRigidBody* body = GetRigidBody();
    const IVehicle* vehicle = GetVehicle();
    // With fewer than two nodes there is no next node to brake for, so the last level stands.
    if (mPath.GetCount() < 2 || body == nullptr || vehicle == nullptr) return mBrakingLevel;
    const PathNode& next = mPath.Node(1);
    const Vector3 solution = AIPath::SolutionPoint(next);
    const Vector3& p = body->GetPosition();
    const float dx = p.x - solution.x, dy = p.y - solution.y, dz = p.z - solution.z;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) <= 0.00001f) return mBrakingLevel;
    const float v = vehicle->GetSpeed();
    const float a = Braking(mSpeedModel, 0.0f, 0.0f, 0.0f, v, 1.0f);
    // Grows as the next node gets slower than the car: 30 now and 24 at the node give (900 - 576)
    // / 6 = 54, less the braking term a. The previous level goes into the choice along with x, so
    // the result depends on history as well as on this step.
    const float x = (v * v - next.speed * next.speed) / 6.0f - a;
    mBrakingLevel = AIDriverRules::NextBrakingLevel(mBrakingLevel, x);
    return mBrakingLevel;
}

bool AIVehicle::FindTightestCorner(int n, float centre[2], float& radius, int& first, int& last, int from) {
    // If the allocation fails the pointer stays null, and the next call tries again.
    if (mCornerBuffer == nullptr)
        mCornerBuffer.reset(new (std::nothrow) AIPath::CornerEntry[AIPath::kCornerEntries]);
    Vector2 c{};
    if (!AIPath::FindTightestCorner(mPath, n, from, mCornerBuffer.get(), c, radius, first, last))
        return false;
    // The centre is written only on success; after a false return the caller's array holds what it
    // held before.
    centre[0] = c.x;
    centre[1] = c.y;
    return true;
}

float AIVehicle::GetCornerSpeed(float radius) const {
    const IVehicle* vehicle = GetVehicle();
    if (vehicle == nullptr) return 0.0f;
    // Grip is taken at the car's present speed, not at the speed of the corner, so the answer for
    // the same radius shifts as the car slows down.
    return AIDriverRules::CornerSpeed(Physics::Info::LateralGripAt(mPhysicsAttributes, vehicle->GetSpeed()),
                                      radius);
}

float AIVehicle::GetSafeCornerSpeed(float radius) const {
    const IVehicle* vehicle = GetVehicle();
    if (vehicle == nullptr) return 0.0f;
    return AIDriverRules::SafeCornerSpeed(
        Physics::Info::LateralGripAt(mPhysicsAttributes, vehicle->GetSpeed()), radius);
}

float AIVehicle::CornerSpeedAhead() {
    float centre[2];
    float radius = 0.0f;
    int first = 0, last = 0;
    // Searches the whole path from node 0. A result of 0 means that no corner was found or there
    // is no vehicle, so callers must not take it as a speed to slow down to.
    return FindTightestCorner(mPath.GetCount(), centre, radius, first, last, 0) ? GetCornerSpeed(radius)
                                                                                : 0.0f;
}

float AIVehicle::SafeCornerSpeedAhead() {
    float centre[2];
    float radius = 0.0f;
    int first = 0, last = 0;
    // Zero has the same meaning here as in CornerSpeedAhead; only the rule that turns grip and
    // radius into a speed differs.
    return FindTightestCorner(mPath.GetCount(), centre, radius, first, last, 0) ? GetSafeCornerSpeed(radius)
                                                                                : 0.0f;
}
