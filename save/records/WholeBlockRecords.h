#pragma once
// The career file's whole-block records: the gameplay save block, the
// race-progress table and the player car database, each stored as one block.
#include "save/MemcardSavable.h"

namespace QZ::Memcard {

class GameplayBinarySavableHelper : public IMemcardSavable {
public:
    static constexpr uint32_t kBlockSize = 65536;
    static constexpr uint32_t kTag = 0x1FB48CF2; // StringHash("GameplayBinarySavableHelper")
    GameplayBinarySavableHelper() : IMemcardSavable("GameplayData", 1) {}
    void Save(int fileKind) override;
    bool Load(int fileKind) override;
    void SetDefaults(int fileKind) override;
};

class RaceDataBinarySavableHelper : public IMemcardSavable {
public:
    static constexpr uint32_t kTag = 0xC6A10F17; // StringHash("RaceDataBinarySavableHelper")
    RaceDataBinarySavableHelper() : IMemcardSavable("RaceData", 1) {}
    void Save(int fileKind) override;
    bool Load(int fileKind) override;
    void SetDefaults(int fileKind) override;
};

class VehicleBinarySavableHelper : public IMemcardSavable {
public:
    static constexpr uint32_t kBlockSize = 589572;
    static constexpr uint32_t kTag = 0x34B74942; // StringHash("VehicleBinarySavableHelper")
    VehicleBinarySavableHelper() : IMemcardSavable("FEPlayerCarDB", 1) {}
    // Writes the live player car database (nothing without one).
    void Save(int fileKind) override;
    // Takes a stored block in only when its size and tag match and a copy of
    // it passes the database's block check; the live database is untouched
    // otherwise.
    bool Load(int fileKind) override;
    void SetDefaults(int fileKind) override;
};

// Creates the whole-block records once per process (they live until it ends)
// and registers them with the career file in their fixed order, unless the
// career list holds them already.
void RegisterWholeBlockRecords();

} // namespace QZ::Memcard
