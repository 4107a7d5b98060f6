#pragma once
// The 162 part slots of a car configuration: their ids and names, and the
// 113 part-model families whose names the models of each slot use. The numbering is stored in saves,
// blueprints and online car data, so it never changes.
#include <cstdint>

constexpr int kNumCarSlots = 162;
constexpr int kNumCarPartModels = 113;
// Slots 0 to kNumGeometrySlots - 1 have models; the rest are paints,
// packages, tyres, vinyls and tints.
constexpr int kNumGeometrySlots = 113;

// Slots the configuration and drawing code name directly.
enum CarSlotID : int {
    kCarSlotBase = 7,
    kCarSlotBody = 8,
    kCarSlotCaliperFront = 10,
    kCarSlotCaliperRear = 11,
    kCarSlotRotorRear = 13,
    kCarSlotBrakelightGlassLeft = 14,
    kCarSlotBrakelightGlassRight = 15,
    kCarSlotBrakelightLeft = 16,
    kCarSlotBrakelightRight = 17,
    kCarSlotBumperFront = 18,
    kCarSlotBumperRear = 20,
    kCarSlotDamageBody = 22,
    kCarSlotDamageBumperFront = 25,
    kCarSlotDamageBumperRear = 26,
    kCarSlotDamageFenderLeft = 31,
    kCarSlotDamageFenderRight = 32,
    kCarSlotDamageHood = 35,
    kCarSlotDamageTrunk = 38,
    kCarSlotDamage0Front = 54,
    kCarSlotDamage0RearRight = 59,
    kCarSlotDoorHandleFrontLeft = 66,
    kCarSlotDriver = 70,
    kCarSlotExhaust = 72,
    kCarSlotHeadlightGlassLeft = 75,
    kCarSlotHeadlightGlassRight = 76,
    kCarSlotHeadlightLeft = 77,
    kCarSlotHeadlightRight = 78,
    kCarSlotHood = 79,
    kCarSlotLicensePlate = 80,
    kCarSlotRoof = 82,
    kCarSlotRoofScoop = 84,
    kCarSlotSeatLeft = 85,
    kCarSlotSeatRight = 86,
    kCarSlotMirrorLeft = 87,
    kCarSlotMirrorRight = 88,
    kCarSlotSkirtLeft = 89,
    kCarSlotSkirtRight = 90,
    kCarSlotSpoiler = 91,
    kCarSlotTrunk = 93,
    kCarSlotUniversalSpoilerBase = 94,
    kCarSlotWheelFront = 95,
    kCarSlotWheelRear = 96,
    kCarSlotWindowFront = 97,
    kCarSlotWindowFrontLeft = 98,
    kCarSlotWindowFrontRight = 99,
    kCarSlotWindowRear = 100,
    kCarSlotWindowRearLeft = 101,
    kCarSlotWindowRearRight = 102,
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
    uint32_t mNameKey; // HashString32 of the name, filled at start-up
    int mPartModel;    // the part-model family the slot's models use
};

struct CarPartModelRow {
    int mId;
    const char* mName;
    uint32_t mNameKey; // HashString32 of the name, filled at start-up
};

// Slot id of a slot name; -1 for null or a name not in the table.
int GetCarSlotIDFromName(const char* name);
// Name of slot 0-161; null outside.
const char* GetCarSlotNameFromID(int slot);
// Name of part-model family 0-112; null outside.
const char* GetCarPartModelName(int model);
// Name key of part-model family 0-112 (0 before InitCarSlotNameKeys or outside).
uint32_t GetCarPartModelNameKey(int model);
// The part-model family of slot 0-161; -1 outside.
int GetCarPartModelForSlot(int slot);
// Name key of slot 0-161 (0 before InitCarSlotNameKeys); 0 outside.
uint32_t GetCarSlotNameKey(int slot);
// Stores HashString32 of every slot and part-model name in its row; run once
// at start-up.
void InitCarSlotNameKeys();
// Slot whose name key equals key; -1 when none (or before the keys are filled).
int GetCarSlotIDFromNameKey(uint32_t key);
