#include "ai/AIVehicleHuman.h"

#include "ai/AIFactories.h"
#include "ai/AIServices.h"
#include "ai/AITarget.h"
#include "ai/AIVehicleHumanServices.h"
#include "ai/roadnav/PathSolver.h"
#include "game/events/Events.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "world/WorldRaceLine.h"

#include <algorithm>
#include <cmath>

namespace {

AIBehaviorFactory::Prototype sRegister(AI::ClassKey("AIVehicleHuman"), &AIVehicleHuman::Construct);

// Racer-record states: finished and out of the race (no speed plan), and
// racing on the route (the wrong-way check).
constexpr int kRacerFinished = 3;
constexpr int kRacerOut = 5;
constexpr int kRacerOnRoute = 8;
// Below this speed (m/s) with no throttle the speed plan rests.
constexpr float kRestSpeed = 5.0f;
constexpr float kPathLookAhead = 200.0f;
// The navigator's path mode in which it takes no new route.
constexpr int kPathModeHeld = 3;
// The path ring follows the player's line over its first nodes.
constexpr int kFollowedNodes = 6;
constexpr float kFollowRate = 0.09f;
constexpr float kCorridorMinimum = 1e-5f;
// The speed the race-line plan enters each stretch with (1,000 km/h).
constexpr float kRaceLineEntrySpeed = 277.7778f;

} // namespace

Behavior* AIVehicleHuman::Construct(const BehaviorParams& params) {
    return new AIVehicleHuman(params);
}

AIVehicleHuman::AIVehicleHuman(const BehaviorParams& params)
    : AIVehicleRacecar(params), IHumanAI(params.owner), IInputPlayer(params.owner) {
    RefreshLinks();
    mInput.SetAIControlFlag(gAIDrivesPlayerCars);
    ApplyGoalInput();
}

// The queue and the speed plan go first, then the input player leaves the
// global list and both interfaces leave the car, then the racer goes.
AIVehicleHuman::~AIVehicleHuman() = default;

void AIVehicleHuman::RefreshLinks() {
    UCOM::Object* owner = GetOwnerObject();
    AIVehicleHumanInput::Links links;
    links.input = this;
    links.vehicle = AIVehicle::GetVehicle();
    links.simable = GetOwnerSimable();
    links.gearbox = GetTransmission();
    links.tiptronic = owner != nullptr ? owner->QueryInterface<ITiptronic>() : nullptr;
    links.chassis = GetChassis();
    mInput.SetLinks(links);
}

void AIVehicleHuman::OnBehaviorChange(const UCrc32& mechanic) {
    AIVehicle::OnBehaviorChange(mechanic);
    RefreshLinks();
}

void AIVehicleHuman::Reset() {
    AIVehicle::Reset();
    ClearInput();
}

void AIVehicleHuman::ClearInput() {
    mInput.ClearInput();
}

bool AIVehicleHuman::IsAutomaticTransmission() const {
    return mInput.AnswerAutomaticTransmission(AIInput::IsAutomaticTransmission());
}

void AIVehicleHuman::OnTaskSimulate(float dt) {
    mInput.SetLastStep(dt);
    AIVehicle::OnTaskSimulate(dt); // the controller, while the computer asks for control
    mInput.ApplyLockMask();
    mInput.ResetIfFlippedOnline();
}

void AIVehicleHuman::SetRaceState(int mode) {
    AIVehicleRacecar::SetRaceState(mode);
    mInput.RestartFirstInput();
    SetGainA(1.0f);
    SetGainB(1.0f);
}

void AIVehicleHuman::SetReferencePoint(const Vector3& point, float value) {
    mReferencePoint = point;
    mReferenceValue = value;
}

void AIVehicleHuman::SetAIControl(bool on) {
    if (on == mInput.IsAIControlled()) return;
    mInput.SetAIControlFlag(on);
    DeleteGoal();
    SetGoal(AI::ClassKey("AIGoalRacer"));
    if (WRoadNav* nav = GetRoadNav()) nav->SetNavMode(on ? WRoadNav::kNavRacer : WRoadNav::kNavHuman);
    if (!on) SetAuxFlag(false);
    const IVehicle* vehicle = AIVehicle::GetVehicle();
    const ISimable* simable = GetOwnerSimable();
    EEnableAIPhysics::Post(simable != nullptr ? simable->GetInstanceHandle() : nullptr,
                           vehicle != nullptr ? vehicle->GetSpeed() : 0.0f, on);
}

void AIVehicleHuman::ComputeRaceLineSpeeds() {
    // Frees the plan and makes one speed per point of the loaded race line's
    // third polyline, planned over each of its stretches from 1,000 km/h, so
    // that only the line limits the first point.
    AIRaceLineSpeeds().swap(mRaceLineSpeeds);
    const WorldRaceLine& line = WorldRaceLine::Get();
    if (!line.IsLoaded()) return;
    const std::vector<Vector2>& points = line.GetPoints(2);
    const std::vector<float>& heights = line.GetHeights(2);
    if (points.empty() || heights.size() != points.size()) return;
    mRaceLineSpeeds.resize(points.size(), 0.0f);
    RebuildSpeedModel();
    const AISpeedModel model = ScaleModel(GetSpeedModel(), GetGainA(), GetGainB(), GetSpeedFactor());
    const size_t n = points.size();
    for (const WorldRaceLine::Stretch& s : line.GetStretches()) {
        if (s.first < 0 || s.count < 2) continue;
        const size_t at = size_t(s.first) % n;
        const Vector2 p = points[at], next = points[(at + 1) % n];
        Vector3 d{next.x - p.x, 0.0f, next.y - p.y};
        const float length = std::sqrt(d.x * d.x + d.z * d.z);
        if (length > 0.0f) d = Vector3{d.x / length, 0.0f, d.z / length};
        const Vector3 entry{p.x - d.x, heights[at], p.y - d.z};
        RaceLineStretch stretch;
        stretch.points = &points;
        stretch.heights = &heights;
        stretch.first = s.first;
        stretch.count = s.count;
        ProfileRaceLineSpeeds(stretch, mRaceLineSpeeds, entry, d, kRaceLineEntrySpeed, 0.0f, model);
    }
}

void AIVehicleHuman::UpdateWrongWay() {
    mInput.SetWrongWay(false);
    IVehicle* vehicle = AIVehicle::GetVehicle();
    const ISimable* simable = GetOwnerSimable();
    if (vehicle == nullptr || simable == nullptr) return;
    if (vehicle->GetActivityState() != IVehicle::STATE_ACTIVE || vehicle->IsHumanPhysics() ||
        vehicle->IsForceStopped())
        return;
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    if (!race.Exists() || race.GetState() != 1 || simable->GetPlayer() == nullptr) return;
    if (mRacerRecord == nullptr || race.GetRacerState(mRacerRecord) != kRacerOnRoute) return;
    if (GetRoadNav() == nullptr) return;
    // A navigator on the stack, facing the way the car faces, finds the race
    // route's direction there.
    WRoadNav probe;
    probe.SetNavMode(WRoadNav::kNavHuman);
    probe.SetRaceRouteOnly(race.IsRaceRouteMarked());
    const Vector3 heading = vehicle->GetHeading();
    if (!probe.InitAtPoint(vehicle->GetPosition(), heading, false, 1.0f)) return;
    if ((probe.GetSegmentFlags() & WRoadSegment::kRaceRoute) != 0 &&
        Vector3Dot(probe.forward, heading) < 0.0f)
        mInput.SetWrongWay(true);
}

void AIVehicleHuman::FollowPlayersLine(const Vector3& car, float dt) {
    PathRing& ring = *GetPathRing();
    const PathNode* start = ring.GetPathNode(0);
    if (start == nullptr) return;
    const float span = start->lineHigh - start->lineLow;
    if (!(span >= kCorridorMinimum)) return;
    // The car's place across the start node's race-line corridor.
    const float t = std::clamp((start->Lateral(car) - start->lineLow) / span, 0.0f, 1.0f);
    if (!std::isfinite(t)) return;
    SetGainE(t);
    SetSmoothing(1.0f);
    ExtendPlannedCount(kFollowedNodes);
    // Each of the first nodes drifts towards the same place across its own
    // corridor, the nearer ones more slowly.
    const int n = std::min(ring.GetCount(), kFollowedNodes);
    for (int i = 0; i < n; ++i) {
        PathNode& node = *ring.GetPathNode(i);
        const float wanted = node.lineLow + t * (node.lineHigh - node.lineLow);
        node.offset += dt * kFollowRate * float(i) * (wanted - node.offset);
    }
}

void AIVehicleHuman::Update(float dt) {
    mInput.AccumulateIdleTime(dt);
    UpdateWrongWay();
    if (mInput.IsAIControlled()) {
        AIVehicleRacecar::Update(dt);
        return;
    }

    IVehicle* vehicle = AIVehicle::GetVehicle();
    if (vehicle != nullptr) FollowPlayersLine(vehicle->GetPosition(), dt);

    AIPerpVehicle::Update(dt);

    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    const int racerState = mRacerRecord != nullptr ? race.GetRacerState(mRacerRecord) : -1;
    const float speed = vehicle != nullptr ? vehicle->GetSpeed() : 0.0f;
    const bool resting = std::fabs(speed) < kRestSpeed && GetGas() < 1e-6f;
    SetSpeedFactor(resting || racerState == kRacerFinished || racerState == kRacerOut ? 0.0f : 1.0f);

    float raceTimer = 0.0f;
    const bool timed = mRacerRecord != nullptr && race.GetRaceTimer(mRacerRecord, raceTimer);
    mInput.AutoFirstGear(dt, timed ? &raceTimer : nullptr);

    if (IVehicleAI* ai = vehicle != nullptr ? vehicle->GetAI() : nullptr) {
        ai->CheckPathStillValid(true);
        ai->UpdatePath(kPathLookAhead, Vector3{0.0f, 0.0f, 0.0f});
    }

    WRoadNav* nav = GetRoadNav();
    AITarget* target = GetTarget();
    if (race.Exists() && (race.GetState() == 0 || race.GetState() == 1) && nav != nullptr && nav->IsValid() &&
        nav->pathMode != kPathModeHeld && !nav->IsPathPending() && target != nullptr && target->IsValid()) {
        const Vector3 direction = target->GetDirection();
        nav->RequestPath(target->GetPosition(), &direction, nullptr);
    }
}
