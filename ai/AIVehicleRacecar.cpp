/*
 * Drives a race opponent and carries out the race's orders to it. StartRace puts the car on its
 * start record, SetRaceState gives it a goal and a route for the race mode, and ResetRaceState
 * returns it to grip mode and plain road navigation. Update first decides between kinematic and
 * normal driving, then runs the base update and steps the goal. The hold time in mKinematicUntil
 * links these parts: Update extends it and SetRaceState cancels it.
 */
#include "ai/AIVehicleRacecar.h"

#include "ai/AIFactories.h"
#include "ai/AIGoal.h"
#include "ai/AIServices.h"
#include "ai/AITarget.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/vehicle/RBVehicle.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <algorithm>

namespace {

AIBehaviorFactory::Prototype sRegister(AI::ClassKey("AIVehicleRacecar"), &AIVehicleRacecar::Construct);

} // namespace

Behavior* AIVehicleRacecar::Construct(const BehaviorParams& params) {
    return new AIVehicleRacecar(params);
}

AIVehicleRacecar::AIVehicleRacecar(const BehaviorParams& params)
    : AIPerpVehicle(params), IRacer(params.owner) {
    // Gives the driver a goal from the start, so Update has one to step even before a race call
    // arrives.
    SetGoal(AI::ClassKey("AIGoalRacer"));
}

AIVehicleRacecar::~AIVehicleRacecar() = default;

// The tests run from the car itself to the race: human, stopped and player cars drop out before
// the race status is asked.
bool AIVehicleRacecar::NeedsKinematic() const {
    const IVehicle* vehicle = AIVehicle::GetVehicle();
    const ISimable* simable = GetOwnerSimable();
    if (vehicle == nullptr || vehicle->IsHumanPhysics() || vehicle->IsForceStopped()) return false;
    if (simable != nullptr && simable->IsPlayer()) return false;
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    if (mRacerRecord != nullptr) {
        const uint32_t reasons = race.GetRacerFinishReasons(mRacerRecord);
        // Both bits must be set to end kinematic driving: reasons of 0xA do so, while 0x2 or 0x8
        // alone falls through to the test below.
        if ((reasons & kFinishedReason) != 0 && (reasons & kOutReason) != 0) return false;
    }
    return !race.IsOnline() && vehicle->IsOffWorld();
}

void AIVehicleRacecar::Update(float dt) {
    const bool kinematic = IsKinematic();
    const bool wanted = NeedsKinematic();
    const float now = Sim::GetTime();
    if (wanted) {
        // Pushed forward in each step that wants kinematic driving. If the last such step is at
        // 12.0 s, the car leaves the mode in the first step at or after 13.0 s, so a car crossing
        // the edge of the world back and forth does not switch each time.
        mKinematicUntil = now + kKinematicHold;
        if (!kinematic) EnterKinematicMode();
    } else if (kinematic && now >= mKinematicUntil) {
        LeaveKinematicMode(false);
    }
    AIPerpVehicle::Update(dt);
    mState.stuckTime += dt;
    StepReverseTimer(dt);
    if (AIGoal* goal = GetGoal()) goal->Update(dt);
}

// Drops the old goal and sets no new one itself; SetRaceState or ResetRaceState does that, and
// Update copes with a missing goal. Kinematic mode ends before the car is activated and placed.
void AIVehicleRacecar::StartRace(const RacerStartRecord& record) {
    DeleteGoal();
    ComputeSkill();
    LeaveKinematicMode(false);
    IVehicle* vehicle = AIVehicle::GetVehicle();
    if (vehicle != nullptr) {
        vehicle->Activate();
        vehicle->Place(record.position, record.forward, true);
    }
    mReverseTimer = 0.0f;
    mReversing = false;
    mHardTurn = false;
    if (vehicle != nullptr) {
        // The speed is set after Place, so it applies to the car at its new position.
        vehicle->SetSpeed(record.speed);
        vehicle->ClearLockMask(vehicle->GetLockMask());
    }
    // Heat does not start below 1: a record with 0 gives 1, one with 2.5 keeps 2.5.
    SetHeat(std::max(record.heat, 1.0f));
    if (IEngine* engine = GetEngine()) engine->RefillNOS();
    if (ISimable* simable = GetOwnerSimable())
        if (IPlayer* player = simable->GetPlayer()) player->FillBreakerMeter(true);
}

void AIVehicleRacecar::SetRaceState(int mode) {
    DeleteGoal();
    SetGoalValue(0.0f);
    // With the hold at zero, the next Update that does not want kinematic driving leaves it at
    // once.
    mKinematicUntil = 0.0f;
    mKinematicCompanion = 0.0f;
    if (IVehicle* vehicle = AIVehicle::GetVehicle()) vehicle->SetRaceMode(mode);
    SetGoal(AI::ClassKey(mode == IVehicle::RACE_MODE_DRIFT ? "AIGoalStopShort" : "AIGoalRacer"));
    UCOM::Object* owner = GetOwnerObject();
    if (owner != nullptr) {
        if (IInputPlayer* input = owner->QueryInterface<IInputPlayer>()) input->EnableInput();
        if (IRBVehicle* rb = owner->QueryInterface<IRBVehicle>()) rb->DisableCollisions(0, 0.0f);
    }
    if (WRoadNav* nav = GetRoadNav()) {
        nav->laneTypes = 0;
        // Lane types, route limit and path mode are set before ResetNav and the path request, so
        // both work with the new settings.
        nav->SetRaceRouteOnly(AI::RaceStatusService::Get().IsRaceRouteMarked());
        nav->ClearPath();
        nav->pathMode = WRoadNav::kPathRoad;
        ResetNav(2);
        if (nav->IsValid()) {
            if (AITarget* target = GetTarget(); target != nullptr && target->IsSet()) {
                const Vector3 direction = target->GetDirection();
                nav->RequestPath(target->GetPosition(), &direction, nullptr);
            }
            const IRigidBody* body = GetRigidBody();
            // Moves the navigator 60 units along the body's heading, or along its own direction
            // when there is no body, before tracking starts.
            nav->IncNavPosition(60.0f, body != nullptr ? body->GetForwardVector() : nav->forward);
            nav->TrackVehicle();
        }
    }
}

// Unlike SetRaceState, this clears the target, lifts the race route limit and requests no new
// path. The kinematic hold is left alone.
void AIVehicleRacecar::ResetRaceState() {
    if (IVehicle* vehicle = AIVehicle::GetVehicle()) vehicle->SetRaceMode(IVehicle::RACE_MODE_GRIP);
    SetGoal(AI::ClassKey("AIGoalRacer"));
    UCOM::Object* owner = GetOwnerObject();
    if (owner != nullptr)
        if (IInputPlayer* input = owner->QueryInterface<IInputPlayer>()) input->EnableInput();
    if (AITarget* target = GetTarget()) target->Clear();
    if (owner != nullptr)
        if (IRBVehicle* rb = owner->QueryInterface<IRBVehicle>()) rb->DisableCollisions(0, 0.0f);
    if (WRoadNav* nav = GetRoadNav()) {
        nav->pathMode = WRoadNav::kPathRoad;
        nav->laneTypes = 0;
        nav->SetRaceRouteOnly(false);
        nav->ClearPath();
        ResetNav(2);
    }
}
