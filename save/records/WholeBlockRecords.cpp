#include "save/records/WholeBlockRecords.h"

#include "core/Console.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "gameplay/GManager.h"
#include "gameplay/RaceProgressTable.h"
#include "save/SaveFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace QZ::Memcard {

void GameplayBinarySavableHelper::Save(int /*fileKind*/) {
    uint8_t* value = BeginBlockWrite(kBlockSize, kTag);
    if (!value) return;
    if (!GManager::Get().WriteSaveBlock(value, kBlockSize)) {
        // The progress does not fit the block: a blank block would be saved
        // in its place and refused at the next load.
        ConsolePrintf("MEMCARD: the game play DB does not fit in its save block\n");
        MarkWriteFailed();
        return;
    }
    EndBlockWrite(value, kBlockSize);
}

bool GameplayBinarySavableHelper::Load(int /*fileKind*/) {
    uint8_t* value = nullptr;
    uint32_t size = 0, tag = 0;
    if (!LocateValue(value, size, tag) || size != kBlockSize || tag != kTag) {
        ConsolePrintf(
            "MEMCARD: Unable to load the Game play DB as the size of the db and save file do not match \n");
        return false;
    }
    return GManager::Get().ReadSaveBlock(value, kBlockSize);
}

void GameplayBinarySavableHelper::SetDefaults(int /*fileKind*/) {
    // A new profile: the gameplay manager's progress starts over.
    GManager::Get().ResetProgress();
}

void RaceDataBinarySavableHelper::Save(int /*fileKind*/) {
    const RaceProgressTable* table = RaceProgressTable::Get();
    if (!table) return;
    const uint32_t count = table->GetCapacity();
    WriteInt(static_cast<int32_t>(count), 0);
    uint8_t* value = BeginBlockWrite(table->GetSaveSize(), kTag);
    if (!value) return;
    uint8_t* position = value;
    table->Save(position, count);
    EndBlockWrite(value, table->GetSaveSize());
}

bool RaceDataBinarySavableHelper::Load(int /*fileKind*/) {
    RaceProgressTable* table = RaceProgressTable::Get();
    if (!table) return false;
    const uint32_t stored = static_cast<uint32_t>(ReadInt(true));
    uint8_t* value = nullptr;
    uint32_t size = 0, tag = 0;
    if (stored != table->GetCapacity() || !LocateValue(value, size, tag) ||
        static_cast<uint64_t>(size) != uint64_t(stored) * RaceProgressTable::kRecordSize || tag != kTag) {
        ConsolePrintf(
            "MEMCARD: Unable to load the race DB as the size of the db and save file do not match \n");
        return false;
    }
    const uint8_t* position = value;
    table->Load(position, stored);
    return true;
}

void RaceDataBinarySavableHelper::SetDefaults(int /*fileKind*/) {
    if (RaceProgressTable* table = RaceProgressTable::Get()) table->Reset();
}

static_assert(VehicleBinarySavableHelper::kBlockSize == FEPlayerCarDB::kBlockSize);

void VehicleBinarySavableHelper::Save(int /*fileKind*/) {
    const FEPlayerCarDB* db = GetPlayerCarDB();
    if (!db) return;
    uint8_t* value = BeginBlockWrite(kBlockSize, kTag);
    if (!value) return;
    std::memcpy(value, static_cast<const void*>(db), kBlockSize);
    EndBlockWrite(value, kBlockSize);
}

bool VehicleBinarySavableHelper::Load(int /*fileKind*/) {
    uint8_t* value = nullptr;
    uint32_t size = 0, tag = 0;
    FEPlayerCarDB* db = GetPlayerCarDB();
    if (!db || !LocateValue(value, size, tag) || size != kBlockSize || tag != kTag) {
        ConsolePrintf(
            "MEMCARD: Unable to load the Vehicle DB as the size of the db and save file do not match \n");
        return false;
    }
    // The stored block is outside data: check a copy before it replaces the
    // live database.
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kBlockSize]);
    if (!scratch) return false;
    std::memcpy(scratch.get(), value, kBlockSize);
    if (!FEPlayerCarDB::CheckBlock(scratch.get(), kBlockSize)) {
        ConsolePrintf(
            "MEMCARD: Unable to load the Vehicle DB as the size of the db and save file do not match \n");
        return false;
    }
    std::memcpy(static_cast<void*>(db), scratch.get(), kBlockSize);
    return true;
}

void VehicleBinarySavableHelper::SetDefaults(int /*fileKind*/) {
    FEPlayerCarDB* db = GetPlayerCarDB();
    if (!db) return;
    std::unique_ptr<FEPlayerCarDB> fresh(new (std::nothrow) FEPlayerCarDB());
    if (!fresh) return;
    std::memcpy(static_cast<void*>(db), static_cast<const void*>(fresh.get()), kBlockSize);
    // A defaulted career starts with the starting garage, not an empty one.
    db->BuildDefaultCarList();
}

void RegisterWholeBlockRecords() {
    // Static objects, so they live as long as the program whatever becomes of
    // the list; each registers itself when first built.
    static GameplayBinarySavableHelper gameplay;
    static RaceDataBinarySavableHelper race;
    static VehicleBinarySavableHelper vehicle;
    // A career list that was emptied since (a new interface after a reset)
    // gets them again, in the same order.
    std::vector<IMemcardSavable*>& list = RegisteredSavables(kFileKindCareer);
    for (IMemcardSavable* record :
         {static_cast<IMemcardSavable*>(&gameplay), static_cast<IMemcardSavable*>(&race),
          static_cast<IMemcardSavable*>(&vehicle)}) {
        if (std::find(list.begin(), list.end(), record) == list.end()) list.push_back(record);
    }
}

} // namespace QZ::Memcard
