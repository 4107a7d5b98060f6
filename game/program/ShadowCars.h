#pragma once
// Ghost cars in the program. The shadow car's services answer from the race
// status (its master timer) and the live vehicles (the simulable table and
// the "PVehicle" factory, which makes the ghost-class vehicle a recording
// replays through); the race conditions come from the race's data values;
// the holder of the recordings exists from game initialisation and makes
// the recordings each race needs as its track loads. Without them the
// master time stayed 0, no car-state player or ghost was ever made and a
// person's drive was never recorded.
#include "gameplay/ShadowCarRecords.h"
#include "physics/vehicle/ShadowCar.h"

#include <string>

class ProgramShadowCarServices final : public ShadowCarServices {
public:
    float MasterTime() override;
    // A shadow-kind extrapolated car.
    CarStatePlayer* CreateCarStatePlayer() override;
    void DestroyCarStatePlayer(CarStatePlayer* player) override;
    // A ghost-class vehicle of the recorded car at the origin facing +Z; 0
    // when the car key names no vehicle or the vehicle cannot be made.
    ShadowVehicle CreateGhost(uint32_t carKey) override;
    bool Exists(ShadowVehicle vehicle) override;
    uint32_t CarKey(ShadowVehicle vehicle) override;
    bool IsGhost(ShadowVehicle vehicle) override;
    bool IsActive(ShadowVehicle vehicle) override;
    void Activate(ShadowVehicle vehicle) override;
    void Deactivate(ShadowVehicle vehicle) override;
    void PlaceAtOrigin(ShadowVehicle vehicle) override;
    void Kill(ShadowVehicle vehicle) override;
};

// Recording is allowed in a race of the event group (value 3025) that is not
// practice (3050), online (3036), split-screen (3035) or restricted (3027).
class ProgramShadowRaceConditions final : public ShadowRaceConditions {
public:
    static constexpr int kEventGroupValue = 3025;
    static constexpr int kRestrictedValue = 3027;
    static constexpr int kSplitScreenValue = 3035;
    static constexpr int kOnlineValue = 3036;
    static constexpr int kPracticeValue = 3050;
    bool IsRecordingAllowed() override;
    bool IsPracticeRace() override;
};

// Installs both, creates the holder of the recordings and, at each track's
// load, has it make the recordings the race needs.
void InstallShadowCars();

// The run's summary line: the current recording's samples, their seconds,
// the car recorded and the race time it began at ("tarmac: ghost: nothing
// recorded" without one).
std::string FormatShadowCarSummary();
