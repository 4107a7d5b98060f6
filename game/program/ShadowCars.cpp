/*
 * Gives the shadow-car code its race clock, its car-state players, its ghost vehicles and the rule
 * for when a drive may be recorded. Vehicles are passed as handle values, and each call that takes
 * one looks the live vehicle up again, so a vehicle that has gone yields false, 0 or no action.
 * The recording rule is worked out from the race's data values whenever it is asked.
 * InstallShadowCars sets up both services and the holder of the recordings, which then prepares
 * them at each track load.
 */
#include "game/program/ShadowCars.h"

#include "attrib/Instance.h"
#include "game/flow/GameFlowManager.h"
#include "game/program/OnlineCarStates.h"
#include "game/sim/Simable.h"
#include "gameplay/ExtrapolatedCar.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/RaceServices.h"
#include "gameplay/carstate/QuantizedCarState.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cstdio>

namespace {

// At namespace scope because CreateGhost puts their addresses into the vehicle's parameters, and
// these must not dangle.
const Vector3 kOrigin{0.0f, 0.0f, 0.0f};
const Vector3 kForward{0.0f, 0.0f, 1.0f};

int DataValue(int item) {
    // With the program's race world installed, a value that cannot be read comes back as 0 and so
    // counts as not set.
    return RaceWorldService::Get().GetDataValue(item);
}

} // namespace

float ProgramShadowCarServices::MasterTime() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr ? race->GetMasterTimerTime() : 0.0f;
}

CarStatePlayer* ProgramShadowCarServices::CreateCarStatePlayer() {
    // The caller owns the result and gives it back through DestroyCarStatePlayer, which deletes
    // it.
    return new ExtrapolatedCar(QuantizedCarState::kShadowCar, 0);
}

void ProgramShadowCarServices::DestroyCarStatePlayer(CarStatePlayer* player) {
    delete player;
}

ShadowVehicle ProgramShadowCarServices::CreateGhost(uint32_t carKey) {
    if (carKey == 0) return 0;
    VehicleParams params;
    params.driverClass = DRIVER_GHOST;
    params.attributes = Attrib::Instance(Physics::kPVehicleClassKey, carKey);
    // A key without vehicle attributes stops here, before the factory is asked for anything.
    if (!params.attributes.IsValid()) return 0;
    params.position = &kOrigin;
    params.forward = &kForward;
    ISimable* made = SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
    if (made == nullptr) return 0;
    IVehicle* car = nullptr;
    made->QueryInterface(&car);
    if (car == nullptr) {
        // The factory made something that is not a vehicle. It is killed here, since the caller
        // gets 0 and would have no handle to remove it with.
        made->Kill();
        return 0;
    }
    return ISimable::HandleValue(made->GetInstanceHandle());
}

bool ProgramShadowCarServices::Exists(ShadowVehicle vehicle) {
    return CarStateVehicle(vehicle) != nullptr;
}

uint32_t ProgramShadowCarServices::CarKey(ShadowVehicle vehicle) {
    IVehicle* car = CarStateVehicle(vehicle);
    // 0 means no vehicle, the same value CreateGhost refuses as a car key.
    return car != nullptr ? car->GetVehicleKey() : 0;
}

bool ProgramShadowCarServices::IsGhost(ShadowVehicle vehicle) {
    IVehicle* car = CarStateVehicle(vehicle);
    return car != nullptr && car->GetDriverClass() == DRIVER_GHOST;
}

bool ProgramShadowCarServices::IsActive(ShadowVehicle vehicle) {
    IVehicle* car = CarStateVehicle(vehicle);
    return car != nullptr && car->IsActive();
}

void ProgramShadowCarServices::Activate(ShadowVehicle vehicle) {
    if (IVehicle* car = CarStateVehicle(vehicle)) car->Activate();
}

void ProgramShadowCarServices::Deactivate(ShadowVehicle vehicle) {
    if (IVehicle* car = CarStateVehicle(vehicle)) car->Deactivate();
}

void ProgramShadowCarServices::PlaceAtOrigin(ShadowVehicle vehicle) {
    if (IVehicle* car = CarStateVehicle(vehicle)) car->Place(kOrigin, kForward, true);
}

void ProgramShadowCarServices::Kill(ShadowVehicle vehicle) {
    IVehicle* car = CarStateVehicle(vehicle);
    // The kill goes through the vehicle's simable; if either is missing, nothing happens.
    if (ISimable* simable = car != nullptr ? car->GetSimable() : nullptr) simable->Kill();
}

bool ProgramShadowRaceConditions::IsRecordingAllowed() {
    // The group value must be set and the other four clear. An unreadable group value therefore
    // forbids recording, while an unreadable value among the others does not.
    return DataValue(kEventGroupValue) != 0 && DataValue(kPracticeValue) == 0 &&
           DataValue(kOnlineValue) == 0 && DataValue(kSplitScreenValue) == 0 &&
           DataValue(kRestrictedValue) == 0;
}

bool ProgramShadowRaceConditions::IsPracticeRace() {
    return DataValue(kPracticeValue) != 0;
}

namespace {
ProgramShadowCarServices gServices;
ProgramShadowRaceConditions gConditions;
} // namespace

void InstallShadowCars() {
    ShadowCarServicesService::Install(&gServices);
    ShadowRaceConditionsService::Install(&gConditions);
    ShadowCarRecords::Create();
    GameFlowManager& flow = TheGameFlowManager();
    flow.AddHook(GameFlowHook::LoadTrack, "shadow car recordings", [](void*) {
        // The holder is looked up at each load and not captured, so the hook does nothing when
        // there is none.
        if (ShadowCarRecords* records = ShadowCarRecords::Get()) records->Prepare();
    });
}

std::string FormatShadowCarSummary() {
    const ShadowCarRecords* records = ShadowCarRecords::Get();
    const LoadableGhostCar* current = records != nullptr ? records->GetCurrent() : nullptr;
    const GhostRecording* recording = current != nullptr ? current->GetRecording() : nullptr;
    // Also covers a missing holder or current ghost, since each look-up above passes null on. Past
    // this line current is not null, which the IsFull call below relies on.
    if (recording == nullptr || recording->sampleCount == 0) return "tarmac: ghost: nothing recorded";
    char text[160];
    // Twelve samples make one second, and the division is in floating point to keep the fraction:
    // 30 samples print as 2.5 s. The car key prints as eight hexadecimal digits.
    std::snprintf(text, sizeof text,
                  "tarmac: ghost: recorded %u samples (%.1f s) of car %08X from race time %.2f%s",
                  static_cast<unsigned>(recording->sampleCount), recording->sampleCount / 12.0,
                  static_cast<unsigned>(recording->carKey), static_cast<double>(recording->startTime),
                  current->IsFull() ? ", full" : "");
    return text;
}
