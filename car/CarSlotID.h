#pragma once
// The 162 part slots of a car configuration: their ids, names and the part
// group a part must carry to fit each one. The numbering is stored in saves,
// blueprints and online car data, so it never changes.
#include <cstdint>

constexpr int kNumCarSlots = 162;

// Slots the configuration code names directly.
enum CarSlotID : int {
    kCarSlotBody = 8,
    kCarSlotBumperFront = 18,
    kCarSlotBumperRear = 20,
    kCarSlotDamage0Front = 54,
    kCarSlotDamage0RearRight = 59,
    kCarSlotDriver = 70,
    kCarSlotExhaust = 72,
    kCarSlotSkirtLeft = 89,
    kCarSlotSkirtRight = 90,
    kCarSlotSpoiler = 91,
    kCarSlotBodyPaint = 113,
    kCarSlotBodyPaintGroup = 114,
    kCarSlotBodyPaintSwatch = 115,
    kCarSlotLivery = 130,
    kCarSlotVectorVinyl = 148,
    kCarSlotVinylPaint = 149,
};

struct CarSlotRow {
    int mId;
    const char* mName;
    uint32_t mNameKey; // UCrc32 of the name, filled at boot
    int mPartGroup;
};

// Slot id of a slot name; -1 for null or a name not in the table.
int GetCarSlotIDFromName(const char* name);
// Name of slot 0-161; null outside.
const char* GetCarSlotNameFromID(int slot);
// Part group of slot 0-161; -1 outside.
int GetCarSlotPartGroup(int slot);
// Name key of slot 0-161 (0 before FillCarSlotNameHashes); 0 outside.
uint32_t GetCarSlotNameKey(int slot);
// Stores the UCrc32 of every slot name in its row; run once at boot.
void FillCarSlotNameHashes();
// Slot whose name key equals key; -1 when none (or before the keys are filled).
int GetCarSlotIDFromNameKey(uint32_t key);
