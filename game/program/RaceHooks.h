#pragma once
// The race world's answers that live above gameplay: the front end's data
// values (read and written through the data-access layer) and the language
// texts. Once, from the program entry.
#include "frontend/dal/DALServices.h"
#include "gameplay/RaceServices.h"

class DALInterface;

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

private:
    DALInterface* mData;
};

// The front end's racer data reads the race status's lap-time table; the
// drift scorer's readings keep the null answers.
class ProgramRaceTiming final : public DALRaceTiming {
public:
    float GetLapTime(int slot, int lap) override;
    bool GetDriftScore(int, DALDriftScore&) override { return false; }
    bool GetDriftLapScore(int, int, int, int&) override { return false; }
};

// Installs the process's race world and race timing (the program entry's call).
void InstallRaceHooks();
