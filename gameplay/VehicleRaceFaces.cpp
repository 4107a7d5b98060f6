// The racers' and opponents' vehicles as the vehicle library builds them:
// every call looks the vehicle up again by its handle (a vehicle that is
// gone answers nothing) and asks the face it needs of the vehicle's object.
#include "ai/AITarget.h"
#include "ai/AIVehicle.h"
#include "ai/IHumanAI.h"
#include "ai/IInput.h"
#include "ai/IPerpetrator.h"
#include "ai/IRacer.h"
#include "ai/IVehicleAI.h"
#include "ai/IVehicleCompanions.h"
#include "ai/roadnav/PathRing.h"
#include "ai/roadnav/RaceTimeEstimate.h"
#include "ai/roadnav/WRoadNav.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/OpponentServices.h"
#include "gameplay/RaceServices.h"
#include "gameplay/RoadQueries.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/vehicle/RBVehicle.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/assembly/VehicleServices.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/performance/PerformanceMatching.h"
#include "vehicle/performance/PerformanceMetrics.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <algorithm>
#include <cmath>

namespace {

// A null handle is answered here, without a search among the instances.
ISimable* Find(HSIMABLE handle) {
    return handle != nullptr ? ISimable::FindInstance(handle) : nullptr;
}

// A face of the vehicle's object; null when the vehicle is gone or its
// object does not offer the face.
template <class T> T* Face(HSIMABLE handle) {
    ISimable* simable = Find(handle);
    if (simable == nullptr) return nullptr;
    T* out = nullptr;
    static_cast<const UCOM::IUnknown*>(simable)->QueryInterface(&out);
    return out;
}

// The rating metric of a race of no particular kind.
constexpr int kDefaultRaceMetric = 36;

// The metric is used as an index into the ratings array, so the callers must test it here before
// reading.
bool MetricInTable(int metric) {
    return metric >= 0 && metric < Physics::kNumMetrics;
}

// Null has several causes that callers can't tell apart: the vehicle is gone, its object has no
// IVehicle face, or it has no AI.
IVehicleAI* Driver(HSIMABLE handle) {
    IVehicle* vehicle = Face<IVehicle>(handle);
    return vehicle != nullptr ? vehicle->GetAI() : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// The racers' vehicles.

bool VehicleRacerVehicles::Exists(HSIMABLE vehicle) {
    return Find(vehicle) != nullptr;
}

bool VehicleRacerVehicles::IsPlayer(HSIMABLE vehicle) {
    ISimable* simable = Find(vehicle);
    return simable != nullptr && simable->IsPlayer();
}

// The number is the player's place in the list of local players, counted from 0: the second one
// gives 1. A player who is not in that list gets -1, as does a car without a player.
int VehicleRacerVehicles::PlayerNumber(HSIMABLE vehicle) {
    ISimable* simable = Find(vehicle);
    const IPlayer* player = simable != nullptr ? simable->GetPlayer() : nullptr;
    if (player == nullptr) return -1;
    int n = 0;
    for (IPlayer* p = IPlayer::GetFirst(PLAYER_LOCAL); p != nullptr; p = IPlayer::Next(p, PLAYER_LOCAL), ++n)
        if (p == player) return n;
    return -1;
}

uint32_t VehicleRacerVehicles::WorldId(HSIMABLE vehicle) {
    ISimable* simable = Find(vehicle);
    return simable != nullptr ? simable->GetWorldID() : 0;
}

Vector3 VehicleRacerVehicles::LinearVelocity(HSIMABLE vehicle) {
    // The vector starts at zero, so a vehicle that is gone reads as standing still.
    Vector3 v{0, 0, 0};
    if (ISimable* simable = Find(vehicle)) simable->GetLinearVelocity(v);
    return v;
}

Vector3 VehicleRacerVehicles::AngularVelocity(HSIMABLE vehicle) {
    Vector3 v{0, 0, 0};
    if (ISimable* simable = Find(vehicle)) simable->GetAngularVelocity(v);
    return v;
}

bool VehicleRacerVehicles::GetBody(HSIMABLE vehicle, Vector3& position, Vector3& up, Vector3& forward) {
    ISimable* simable = Find(vehicle);
    const IRigidBody* body = simable != nullptr ? simable->GetRigidBody() : nullptr;
    // The three outputs are written together or not at all; on false they keep the caller's
    // values.
    if (body == nullptr) return false;
    position = body->GetPosition();
    up = body->GetUpVector();
    forward = body->GetForwardVector();
    return true;
}

bool VehicleRacerVehicles::IsHeld(HSIMABLE vehicle) {
    const IVehicle* v = Face<IVehicle>(vehicle);
    return v != nullptr && v->GetActivityState() == IVehicle::STATE_HELD;
}

// The vehicle's signed speed along its heading (m/s): below 0 while it
// reverses.
float VehicleRacerVehicles::SpeedValue(HSIMABLE vehicle) {
    const IVehicle* v = Face<IVehicle>(vehicle);
    return v != nullptr ? v->GetSpeed() : 0.0f;
}

void VehicleRacerVehicles::ForceStop(HSIMABLE vehicle, int /*mode*/) {
    // The vehicle keeps one forced-stop switch: stopping and coasting to a
    // stop both hold it on.
    if (IVehicle* v = Face<IVehicle>(vehicle)) v->SetForceStopped(true);
}

void VehicleRacerVehicles::EndForceStop(HSIMABLE vehicle) {
    if (IVehicle* v = Face<IVehicle>(vehicle)) v->SetForceStopped(false);
}

// What is reported is the wrong-way state of the human driver's face; a car without that face
// answers false.
bool VehicleRacerVehicles::HumanDriverFlag(HSIMABLE vehicle) {
    const IHumanAI* driver = Face<IHumanAI>(vehicle);
    return driver != nullptr && driver->IsWrongWay();
}

bool VehicleRacerVehicles::IsLaunchedGear(HSIMABLE vehicle) {
    // Gear 1 is neutral.
    const ITransmission* gearbox = Face<ITransmission>(vehicle);
    // Neutral is the one gear shut out, so a gear below it counts as well as the forward ones, as
    // long as the clutch is engaged.
    return gearbox != nullptr && gearbox->IsClutchEngaged() && gearbox->GetGear() != 1;
}

int VehicleRacerVehicles::GroundContacts(HSIMABLE vehicle) {
    const IChassis* chassis = Face<IChassis>(vehicle);
    // -1 tells a missing chassis from a car with all its wheels in the air, which gives 0.
    return chassis != nullptr ? chassis->GetNumWheelsOnGround() : -1;
}

bool VehicleRacerVehicles::FrontWheelsUnloaded(HSIMABLE vehicle) {
    const IChassis* chassis = Face<IChassis>(vehicle);
    if (chassis == nullptr || chassis->GetNumWheels() < 2) return false;
    // Wheels 0 and 1 must both carry no load. The test is written as not above zero, so a load
    // that is not a number counts as unloaded too.
    return !(chassis->GetWheelLoad(0) > 0.0f) && !(chassis->GetWheelLoad(1) > 0.0f);
}

void VehicleRacerVehicles::SetInputBlock(HSIMABLE vehicle, int block) {
    ISimable* simable = Find(vehicle);
    IPlayer* player = simable != nullptr ? simable->GetPlayer() : nullptr;
    // The input face is asked of the object that owns the player, not of the vehicle's object, so
    // Face can't be used here. A car without a player is passed over.
    UCOM::Object* owner = player != nullptr ? static_cast<UCOM::IUnknown*>(player)->GetOwner() : nullptr;
    if (IInputPlayer* input = owner != nullptr ? owner->QueryInterface<IInputPlayer>() : nullptr)
        input->SetInputDisabled(block != 0);
}

bool VehicleRacerVehicles::HasDriver(HSIMABLE vehicle) {
    return Driver(vehicle) != nullptr;
}

// 0 is also the answer for a car without a driver; HasDriver tells the two cases apart.
float VehicleRacerVehicles::DriverLateralOffset(HSIMABLE vehicle) {
    const IVehicleAI* driver = Driver(vehicle);
    return driver != nullptr ? driver->GetLaneOffset() : 0.0f;
}

float VehicleRacerVehicles::DriverDistanceToGoal(HSIMABLE vehicle) {
    const IVehicleAI* driver = Driver(vehicle);
    return driver != nullptr ? driver->GetDistanceToGoal() : 0.0f;
}

bool VehicleRacerVehicles::EstimateRouteTimes(HSIMABLE vehicle, float& firstLap, float& lap, float* sectors,
                                              int capacity, int& count) {
    // Cleared before the first test that can fail, so a caller that gets false never reads a count
    // left from before.
    count = 0;
    // The speed model comes from AIVehicle itself, not from the IVehicleAI face, so a driver of
    // another class ends in the false return below.
    const auto* driver = dynamic_cast<const AIVehicle*>(Driver(vehicle));
    const GRaceStatus* race = GRaceStatus::Get();
    GRaceStatus::RouteSpec route;
    if (driver == nullptr || race == nullptr || !race->GatherRaceRoute(route)) return false;
    std::vector<RaceTimeZone> zones;
    zones.reserve(route.zones.size());
    // The race status and the estimator have their own zone types, so the three fields the
    // estimate needs are carried over in the same order, which is also the order of the sector
    // times.
    for (const GRaceStatus::RouteZone& z : route.zones)
        zones.push_back(RaceTimeZone{z.position, z.direction, z.width});
    RaceTimeEstimate e;
    if (!EstimateRaceTime(driver->GetSpeedModel(), route.positions, route.directions, route.loop, zones, e))
        return false;
    firstLap = e.total;
    // A route that is no loop has no flying lap, so both times are then the total.
    lap = route.loop ? e.flyingLap : e.total;
    // The sector times, as many as the caller holds.
    const int n = sectors != nullptr ? std::min(int(e.zones.size()), std::max(0, capacity)) : 0;
    // With five zones and a capacity of 3 the first three times are written; a null array or a
    // negative capacity writes none.
    for (int i = 0; i < n; ++i)
        sectors[i] = e.zones[size_t(i)];
    // The count is of times written, which can be below the number of zones on the route.
    count = n;
    return true;
}

bool VehicleRacerVehicles::DriverRoadPosition(HSIMABLE vehicle, uint16_t& segment, uint16_t& position,
                                              Vector3& at) {
    // The driver's own navigator looks ahead of the car: the road position
    // is where a navigator placed at the car's body, along its heading,
    // stands (as the race's route is measured).
    Vector3 body{}, up{}, forward{};
    // A car without a driver is refused although the driver's own navigator is not used. GetBody
    // fills all three vectors or fails, so no zero vector reaches the navigator.
    if (Driver(vehicle) == nullptr || !GetBody(vehicle, body, up, forward)) return false;
    WRoadNav nav;
    nav.Reset();
    nav.skipConnectors = 1;
    nav.SetNavMode(WRoadNav::kNavRoute);
    nav.SetPathMode(WRoadNav::kPathRoad);
    // Both steps must succeed before at is written, so the point never comes from a navigator that
    // found no road.
    if (!nav.InitAtPoint(body, forward, true, 1.0f) || !RoadPositionWords(nav, segment, position))
        return false;
    at = nav.position;
    return true;
}

bool VehicleRacerVehicles::GetDriftReadings(HSIMABLE vehicle, DriftReadings& out) {
    Vector3 body{}, up{}, forward{};
    if (!GetBody(vehicle, body, up, forward)) return false;
    // The readings start from their defaults once the body is known, so each one that can't be had
    // below keeps its default and the call still returns true. Without a body, out is left
    // untouched.
    out = DriftReadings{};
    WRoadNav nav;
    nav.Reset();
    nav.SetNavMode(WRoadNav::kNavHuman);
    nav.SetRaceRouteOnly(true);
    // onRoad and roadDirection are set together, so the direction has meaning only while onRoad is
    // true.
    if (nav.InitAtPoint(body, forward) && nav.IsValid()) {
        out.onRoad = true;
        out.roadDirection = nav.forward;
    }
    if (const IEngine* engine = Face<IEngine>(vehicle)) out.limiter = engine->IsAtLimiter();
    // The completion is read only for a car that has a driver, a race that exists and a racer
    // listed in it; otherwise the default stays.
    if (Driver(vehicle) != nullptr)
        if (GRaceStatus* race = GRaceStatus::Get())
            if (const GRacerInfo* racer = race->GetRacerInfo(vehicle))
                out.driverCompletion = racer->completion;
    return true;
}

void VehicleRacerVehicles::ReloadRaceLine(HSIMABLE vehicle) {
    if (IHumanAI* human = Face<IHumanAI>(vehicle)) human->ComputeRaceLineSpeeds();
}

// ---------------------------------------------------------------------------
// The opponents' vehicles.

bool VehicleOpponentWorld::HasVehicleFace(HSIMABLE vehicle) {
    // False covers both a vehicle that is gone and an object that does not offer IVehicle.
    return Face<IVehicle>(vehicle) != nullptr;
}

void VehicleOpponentWorld::SetCarCollisions(HSIMABLE vehicle, bool on) {
    if (IRBVehicle* body = Face<IRBVehicle>(vehicle)) body->EnableVehicleContacts(on);
}

// The record is handed over as a bare pointer, so whoever owns the racer must think of the pursuit
// side before letting it go.
void VehicleOpponentWorld::SetPerpetratorRacer(HSIMABLE vehicle, GRacerInfo* racer) {
    if (IPerpetrator* pursuit = Face<IPerpetrator>(vehicle)) pursuit->SetRacerRecord(racer);
}

void VehicleOpponentWorld::ResetDriverTarget(HSIMABLE vehicle) {
    const IVehicleAI* driver = Driver(vehicle);
    // The driver keeps its target object; the call clears what the target holds and does not
    // replace it.
    if (AITarget* target = driver != nullptr ? driver->GetTarget() : nullptr) target->Clear();
}

void VehicleOpponentWorld::KillVehicle(HSIMABLE vehicle) {
    if (ISimable* simable = Find(vehicle)) simable->Kill();
}

void VehicleOpponentWorld::ReleaseEntity(HSIMABLE vehicle) {
    if (ISimable* simable = Find(vehicle)) simable->DetachEntity();
}

void VehicleOpponentWorld::SetDriverClass(HSIMABLE vehicle, int driverClass) {
    if (IVehicle* v = Face<IVehicle>(vehicle)) v->SetDriverClass(static_cast<DriverClass>(driverClass));
}

void VehicleOpponentWorld::ResetVehicleDamage(HSIMABLE vehicle) {
    if (IDamageReset* reset = Face<IDamageReset>(vehicle)) reset->ResetDamage();
}

void VehicleOpponentWorld::RepairEngine(HSIMABLE vehicle) {
    if (IEngineDamage* engine = Face<IEngineDamage>(vehicle)) engine->Repair();
}

// A car type key of 0 means that the name is not known, and an empty name is turned down before
// the lookup.
bool VehicleOpponentWorld::IsCarTypeKnown(const char* vehicleName) {
    return vehicleName != nullptr && vehicleName[0] != '\0' &&
           VehicleCarTypesService::Get().GetCarTypeKey(vehicleName) != 0;
}

// 0 is the answer for a missing name, a metric outside the table and a name without a vehicle
// record, so a caller can't tell these from a rating of 0.
float VehicleOpponentWorld::RecordPerformance(const char* vehicleName, int metric, int column, bool biased) {
    if (vehicleName == nullptr || vehicleName[0] == '\0' || !MetricInTable(metric)) return 0.0f;
    const Attrib::Instance record(Physics::kPVehicleClassKey, Attrib::StringToKey(vehicleName));
    if (record.GetCollection() == nullptr) return 0.0f;
    // The biased and the plain ratings are separate types, each built from the record for the
    // given column, so the steps are repeated for each.
    if (biased) {
        Physics::Info::BiasedCorrectedPerformance performance;
        performance.Build(record, column);
        return performance.ratings[metric];
    }
    Physics::Info::CorrectedPerformance performance;
    performance.Build(record, column);
    return performance.ratings[metric];
}

// The rating is built from the attributes the live vehicle carries, where RecordPerformance looks
// a record up by name. These ratings are always the unbiased ones.
float VehicleOpponentWorld::VehiclePerformance(HSIMABLE vehicle, int metric, int column) {
    const IVehicle* v = Face<IVehicle>(vehicle);
    if (v == nullptr || !MetricInTable(metric) || v->GetVehicleAttributes().GetCollection() == nullptr)
        return 0.0f;
    Physics::Info::CorrectedPerformance performance;
    performance.Build(v->GetVehicleAttributes(), column);
    return performance.ratings[metric];
}

void VehicleOpponentWorld::SpawnGhosts(GRacerInfo& racer) {
    racer.SpawnGhosts();
}

// Null comes back for an empty name, for a name without a vehicle record and when the factory
// makes nothing. The first two are found before the factory is called.
HSIMABLE VehicleOpponentWorld::CreateVehicle(const OpponentVehicleRequest& request) {
    if (request.vehicleName == nullptr || request.vehicleName[0] == '\0') return nullptr;
    VehicleParams params;
    params.driverClass = static_cast<DriverClass>(request.driverClass);
    params.attributes =
        Attrib::Instance(Physics::kPVehicleClassKey, Attrib::StringToKey(request.vehicleName));
    if (params.attributes.GetCollection() == nullptr) return nullptr;
    const Vector3 position{0.0f, 0.0f, 0.0f}, forward{0.0f, 0.0f, 1.0f};
    // The parameters hold pointers to these two locals, so both must live until CreateInstance has
    // returned.
    params.position = &position;
    params.forward = &forward;
    params.flags = request.flags;
    // The performance to match is a rating of the race's metric.
    Physics::Upgrades::MatchRequest match;
    // The match request is declared outside this block because params keeps its address, which
    // CreateInstance still needs below. Without a requested match the pointer is left as
    // VehicleParams sets it.
    if (request.match) {
        const GRaceStatus* race = GRaceStatus::Get();
        // The race's kind code serves directly as the metric to match; the default of 36 is used
        // only while there is no race status.
        match.metric = race != nullptr ? race->RaceKindCode() : kDefaultRaceMetric;
        match.normalized = 1;
        match.target = request.matchTarget;
        params.matchRequest = &match;
    }
    ISimable* made = SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
    // Callers get the handle, not the object, in keeping with the lookups here that start from a
    // handle each time.
    return made != nullptr ? made->GetInstanceHandle() : nullptr;
}

bool VehicleRacerVehicles::IsFirstLocalPlayer(HSIMABLE vehicle) {
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    const ISimable* car = player != nullptr ? player->GetSimable() : nullptr;
    // The handles are compared, not the objects. The null test keeps a null handle from being
    // taken for the player's car.
    return vehicle != nullptr && car != nullptr && car->GetInstanceHandle() == vehicle;
}

void VehicleRacerVehicles::ResetAndWarp(HSIMABLE vehicle, const Vector3& position, const Vector3& direction) {
    if (IVehicle* v = Face<IVehicle>(vehicle)) v->Place(position, direction, true);
    // The car stands on the grid with its controls let go: a cinematic that
    // drove it may have held its brakes until this frame or the one before,
    // and the car's first steps on the grid must not depend on which.
    if (IInput* input = Face<IInput>(vehicle)) input->ClearInput();
    // Its driver starts over too: the steering's tracker keeps the errors
    // of a car that a cinematic posed, and the planned path (which each new
    // plan starts from) the line it drove there.
    if (IVehicleAI* driver = Driver(vehicle)) {
        // The car's own race mode is read and applied again, so the driver starts over without a
        // change of mode.
        if (IVehicle* v = Face<IVehicle>(vehicle)) driver->ApplyRaceMode(v->GetRaceMode());
        if (PathRing* path = driver->GetPathRing()) path->Clear();
    }
}

// The direction is the car's heading at the start. The speed and the pursuit level take effect
// only through the racer face; the plain placement below has no use for them.
void VehicleRacerVehicles::ResetToStart(HSIMABLE vehicle, const Vector3& position, const Vector3& direction,
                                        float pursuitLevel, float speed) {
    // The racer face puts an AI driver's car back and gives its speed and
    // heat; any other car is put back at rest.
    if (IRacer* racer = Face<IRacer>(vehicle)) {
        racer->StartRace(RacerStartRecord{position, speed, direction, pursuitLevel});
        // The return keeps the plain placement from undoing the start that the racer face has just
        // given.
        return;
    }
    if (IVehicle* v = Face<IVehicle>(vehicle)) v->Place(position, direction, true);
}

void VehicleRacerVehicles::SetDriverTarget(HSIMABLE vehicle, const Vector3& position,
                                           const Vector3& direction) {
    IVehicleAI* driver = Driver(vehicle);
    if (driver == nullptr) return;
    // The target and the navigator are tested apart, so a driver that lacks one still has the
    // other brought up to date.
    if (AITarget* target = driver->GetTarget()) target->SetPoint(position, direction);
    // The navigator's path was planned before this target was set, so it is dropped and does not
    // lead the car on to the old goal.
    if (WRoadNav* nav = driver->GetRoadNav()) nav->ClearPath();
}
