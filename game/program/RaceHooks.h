#pragma once
// The race world's answers that live above gameplay: the front end's data
// values (read and written through the data-access layer) and the language
// texts. Once, from the program entry.
#include "core/Matrix.h"
#include "frontend/dal/DALServices.h"
#include "gameplay/RaceServices.h"

class DALInterface;
namespace render {
class WorldModel;
}

// The gameplay race world with the front end's parts answered: a data value
// the layer cannot read is 0 (a float one leaves the caller's value), a
// missing text is "".
class ProgramRaceWorld final : public GameplayRaceWorld {
public:
    // Over the process's data-access manager, or another layer (tests).
    ProgramRaceWorld();
    explicit ProgramRaceWorld(DALInterface& data) : mData(&data) {}

    int GetDataValue(int item) override;
    bool GetDataFloat(int item, float& value) override;
    void SetDataFloat(int item, float value) override;
    const char* GetLanguageText(uint32_t key) override;
    // The first local player's transmission setting from its settings
    // record; 0 without a player.
    int GetPlayerTransmission() override;
    // The next checkpoint's marker: the world model 0x738B1F9B, made on first
    // use, upright at the position and turned to face the direction's
    // heading; released, it is destroyed.
    void PlaceCheckpointMarker(const Vector3& position, const Vector3& direction) override;
    void ReleaseCheckpointMarker() override;
    static constexpr uint32_t kCheckpointModel = 0x738B1F9Bu;
    const render::WorldModel* CheckpointMarker() const { return mMarker; }

private:
    DALInterface* mData;
    render::WorldModel* mMarker = nullptr;
    Matrix4 mMarkerMatrix{};
};

// The front end's racer data reads the race status's lap-time table and the
// drift score keeper of the racer in a slot: its record is the best combo
// filed (distance, score), its length the open combo's distance, its running
// score and multiplier the combo multiplier (1 while no combo runs), its
// state 1 while a combo runs, a lap's score the pass's total and a part's
// the section's total of that pass. Every slot outside the race, or no race,
// answers false.
class ProgramRaceTiming final : public DALRaceTiming {
public:
    float GetLapTime(int slot, int lap) override;
    bool GetDriftScore(int slot, DALDriftScore& out) override;
    bool GetDriftLapScore(int slot, int lap, int part, int& score) override;
};

// The racers' vehicles, with the drift scoring's lenient mode read from the
// input system: the car's player's controller port has a steering wheel
// connected.
class ProgramRacerVehicles final : public VehicleRacerVehicles {
public:
    bool GetDriftReadings(HSIMABLE vehicle, DriftReadings& out) override;
    // The countdown of a player's car is its HUD's: asked for while the HUD
    // has its countdown, started (its 3, 2, 1, GO, which tells the race
    // MCountdownDone) for either kind.
    bool WantsCountdown(HSIMABLE vehicle) override;
    void SetCountdown(HSIMABLE vehicle, int kind) override;
};

// Installs the process's race world and race timing (the program entry's call).
void InstallRaceHooks();
