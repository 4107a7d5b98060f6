/*
 * Drives vehicles for the script functions by turning a handle into one interface of the vehicle's
 * object and forwarding a single request to it. Find resolves the handle, Face queries the object
 * for the wanted interface, and Driver goes one step further to the vehicle's AI. No pointer is
 * kept between calls, so a vehicle that has gone since the last call is met as a null here and the
 * request is dropped or answered with a default. The list query and the road snap stand apart:
 * they take no handle and work on a global vehicle list and on a temporary road navigator.
 */
#include "script/LuaVehicles.h"

#include "ai/AITarget.h"
#include "ai/IHumanAI.h"
#include "ai/IInput.h"
#include "ai/IPerpetrator.h"
#include "ai/IRacer.h"
#include "ai/IVehicleAI.h"
#include "ai/roadnav/WRoadNav.h"
#include "game/events/EventSequencer.h"
#include "game/sim/Simable.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/engine/EngineInterfaces.h"

namespace {

// A null handle is answered here and never reaches the instance lookup.
ISimable* Find(HSIMABLE handle) {
    return handle != nullptr ? ISimable::FindInstance(handle) : nullptr;
}

// A face of the vehicle's object; null when the vehicle is gone or does not
// offer it.
template <class T> T* Face(HSIMABLE handle) {
    ISimable* simable = Find(handle);
    if (simable == nullptr) return nullptr;
    // The type of this pointer selects the interface asked for, and the null start value is what
    // the caller sees if the query fills nothing in.
    T* out = nullptr;
    static_cast<const UCOM::IUnknown*>(simable)->QueryInterface(&out);
    return out;
}

// Null has two causes that callers treat alike: no vehicle interface, or a vehicle without an AI.
IVehicleAI* Driver(HSIMABLE handle) {
    IVehicle* vehicle = Face<IVehicle>(handle);
    return vehicle != nullptr ? vehicle->GetAI() : nullptr;
}

} // namespace

void FaceLuaVehicles::SetVehicleOnGround(HSIMABLE vehicle, const Vector3& position, const Vector3& direction,
                                         int flag) {
    if (IVehicle* v = Face<IVehicle>(vehicle)) v->Place(position, direction, flag != 0);
}

int FaceLuaVehicles::GetDriverClass(HSIMABLE vehicle) {
    IVehicle* v = Face<IVehicle>(vehicle);
    // -1 keeps a missing vehicle apart from class 0, which the world functions take as a human
    // driver.
    return v != nullptr ? static_cast<int>(v->GetDriverClass()) : -1;
}

int FaceLuaVehicles::GetDrivingMode(HSIMABLE vehicle) {
    IVehicle* v = Face<IVehicle>(vehicle);
    return v != nullptr ? v->GetRaceMode() : 0;
}

void FaceLuaVehicles::SetDrivingMode(HSIMABLE vehicle, int mode) {
    if (IVehicle* v = Face<IVehicle>(vehicle)) v->SetRaceMode(mode);
}

void FaceLuaVehicles::SetListState(HSIMABLE vehicle, int state) {
    if (IVehicle* v = Face<IVehicle>(vehicle)) v->SetActivityState(state);
}

void FaceLuaVehicles::GetVehicleList(int list, std::vector<HSIMABLE>& out) {
    // Clearing comes before the range check, so a bad list number yields an empty list and not the
    // caller's old contents.
    out.clear();
    // The number comes from outside and is checked before the cast, since it selects one of the
    // VEHICLE_MAX lists.
    if (list < 0 || list >= VEHICLE_MAX) return;
    const auto which = static_cast<eVehicleList>(list);
    for (IVehicle* v = IVehicle::GetFirst(which); v != nullptr; v = IVehicle::Next(v, which))
        if (const ISimable* simable = v->GetSimable()) out.push_back(simable->GetInstanceHandle());
}

void FaceLuaVehicles::StartRaceMode(HSIMABLE vehicle, int code) {
    if (IRacer* racer = Face<IRacer>(vehicle)) racer->SetRaceState(code);
}

void FaceLuaVehicles::ReturnToRacingGoal(HSIMABLE vehicle) {
    if (IRacer* racer = Face<IRacer>(vehicle)) racer->ResetRaceState();
}

bool FaceLuaVehicles::GetHeat(HSIMABLE vehicle, float& heat) {
    IPerpetrator* pursuit = Face<IPerpetrator>(vehicle);
    // On false the caller's heat variable is left as it was.
    if (pursuit == nullptr) return false;
    heat = pursuit->GetHeat();
    return true;
}

void FaceLuaVehicles::SetHeat(HSIMABLE vehicle, float heat) {
    if (IPerpetrator* pursuit = Face<IPerpetrator>(vehicle)) pursuit->SetHeat(heat);
}

// The goal arrives as a finished hash key, so it is wrapped in UCrc32 and not hashed again.
void FaceLuaVehicles::StopAI(HSIMABLE vehicle, uint32_t goal) {
    IVehicleAI* ai = Driver(vehicle);
    if (ai == nullptr) return;
    // The driving mode and the goal's speed setting go to 0.
    ai->ApplyRaceMode(0);
    ai->SetGoalValue(0.0f);
    ai->SetGoal(UCrc32(goal));
    // An AI may have no target object; the stop is then complete without this step.
    if (AITarget* target = ai->GetTarget()) target->Clear();
}

void FaceLuaVehicles::SetAIGoal(HSIMABLE vehicle, uint32_t goal) {
    if (IVehicleAI* ai = Driver(vehicle)) ai->SetGoal(UCrc32(goal));
}

void FaceLuaVehicles::SetPursuitTarget(HSIMABLE vehicle, HSIMABLE target) {
    IVehicleAI* ai = Driver(vehicle);
    ISimable* chased = Find(target);
    AITarget* aim = ai != nullptr ? ai->GetTarget() : nullptr;
    // Both ends are needed: an AI with a target object, and a chased object that still exists.
    if (aim == nullptr || chased == nullptr) return;
    // The target takes the chased vehicle's place and heading.
    IVehicle* chasedVehicle = Face<IVehicle>(target);
    // A chased object without the vehicle interface still gives its position; its heading is then
    // the zero vector.
    aim->SetPoint(chased->GetPosition(), chasedVehicle != nullptr ? chasedVehicle->GetHeading() : Vector3{});
}

void FaceLuaVehicles::SetControl(HSIMABLE vehicle, Control control, float value) {
    IInput* input = Face<IInput>(vehicle);
    if (input == nullptr) return;
    // The value is passed on without clamping, and a control number outside the four cases changes
    // nothing.
    switch (control) {
    case kSteering:
        input->SetSteering(value);
        break;
    case kGas:
        input->SetGas(value);
        break;
    case kBrake:
        input->SetBrake(value);
        break;
    case kHandBrake:
        input->SetHandbrake(value);
        break;
    }
}

void FaceLuaVehicles::SetNitrous(HSIMABLE vehicle, bool pressed) {
    if (IInput* input = Face<IInput>(vehicle)) input->SetNitrous(pressed);
}

bool FaceLuaVehicles::HasHumanAI(HSIMABLE vehicle) {
    // Having the interface is itself the answer; who drives at the moment is asked with
    // IsAIControlled.
    return Face<IHumanAI>(vehicle) != nullptr;
}

bool FaceLuaVehicles::IsAIControlled(HSIMABLE vehicle) {
    IHumanAI* human = Face<IHumanAI>(vehicle);
    return human != nullptr && human->IsAIControlled();
}

void FaceLuaVehicles::SetAIControl(HSIMABLE vehicle, bool on) {
    if (IHumanAI* human = Face<IHumanAI>(vehicle)) human->SetAIControl(on);
}

void FaceLuaVehicles::BlowEngine(HSIMABLE vehicle) {
    if (IEngineDamage* engine = Face<IEngineDamage>(vehicle)) engine->Blow();
}

void FaceLuaVehicles::SabotageEngine(HSIMABLE vehicle, float amount) {
    // A sabotaged engine blows once the amount (seconds) has run.
    if (IEngineDamage* engine = Face<IEngineDamage>(vehicle)) engine->BlowIn(amount);
}

void FaceLuaVehicles::ProcessStimulus(HSIMABLE vehicle, uint32_t key, float time) {
    // The sequencer hangs on the simable itself, so no interface query is needed, but it may be
    // absent.
    ISimable* simable = Find(vehicle);
    EventSequencer::IEngine* sequencer = simable != nullptr ? simable->GetEventSequencer() : nullptr;
    if (sequencer != nullptr) sequencer->ProcessStimulus(key, time, nullptr, 2);
}

bool FaceLuaVehicles::SnapToRoad(const Vector3& position, const Vector3& direction, bool raceRoute,
                                 Vector3& point, Vector3& forward) {
    WRoadNav navigator;
    // The navigator is configured before it is placed, so that the search for a road point runs
    // under these settings.
    navigator.SetNavMode(WRoadNav::kNavRacer);
    navigator.SetLaneTypes(5);
    navigator.SetRaceRouteOnly(raceRoute);
    // Placement must succeed and leave a valid navigator; otherwise point and forward stay
    // untouched.
    if (!navigator.InitAtPoint(position, direction, false, 1.0f) || !navigator.IsValid()) return false;
    point = navigator.position;
    forward = navigator.forward;
    return true;
}
