#pragma once
// The race statistics' parts that live above gameplay: the local statistics
// store saved with the profile.
#include "gameplay/GKelmorathRaceStats.h"
#include "save/MemcardSavable.h"

// The local counters (statistics 179-222) as a profile record: one block,
// the store's saved form (a version word, then the values). A block of
// another size cannot be read (the load fails); a block of another version
// is refused and the values stay as they were.
class LocalStatsRecord final : public QZ::Memcard::IMemcardSavable {
public:
    LocalStatsRecord();
    void Save(int fileKind) override;
    bool Load(int fileKind) override;
    void SetDefaults(int fileKind) override;
};

// The profile's career totals: the front end's statistics record by index.
class ProfileCareerTotals final : public CareerStatTotals {
public:
    void AddStat(int index, float value) override;
    float GetStat(int index) override;
};

// The keeper's telemetry goes out through the garage's telemetry path (the
// online service's codes); blueprint results through the front end's car
// data, whose active blueprint is the first marked one (the list's length
// when none is); a custom hub is the user's when one of the saved race days
// has its record's share id, which names the hub's leaderboard.
class ProgramRaceStats final : public RaceStatsServices {
public:
    void LogTelemetry(const char* category, const char* event, const char* text) override;
    bool GetActiveBlueprint(int car, int& slot) override;
    void SetBlueprintStats(int mode, int car, int slot, bool won, bool flag,
                           const float (&values)[4]) override;
    bool GetCustomHubOwner(uint32_t hubKey, char* owner, int size) override;
};

// Registers the local statistics store with the profile's records (again
// after the lists were emptied) and installs the profile's totals and the
// keeper's services; the program entry's call.
void InstallRaceStatistics();
