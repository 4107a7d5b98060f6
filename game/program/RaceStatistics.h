#pragma once
// The race statistics' parts that live above gameplay: the local statistics
// store saved with the profile.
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

// Registers the local statistics store with the profile's records (again
// after the lists were emptied); the program entry's call.
void InstallRaceStatistics();
