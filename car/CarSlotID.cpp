/*
 * Holds two tables, the part slots and the part-model families, and answers lookups between a
 * slot's id, name, name key and family. A slot's row carries the id of its family, so
 * GetCarPartModelForSlot leads from the first table into the second, where GetCarPartModelName
 * gives the family's name; the part search uses the same family number as a slot's search group.
 * The key columns start at zero, and InitCarSlotNameKeys must fill them before a lookup by key can
 * answer. Keys and families are read by row position, so rows must stay in id order.
 */
#include "car/CarSlotID.h"

#include "core/Hash.h"

#include <cstring>

namespace {

// A row sits at the index equal to its id, and the CarSlotID constants use the same numbers, so
// moving or inserting a row breaks both. Slots can share a family: the front and rear calipers (10
// and 11) both use family 10, BRAKE, and slots 103 to 112 use 91, WINDTUNNEL. The DAMAGE_WIDEBODY
// slots 39 to 47 use the undamaged families, as 40 uses 16, BUMPER_FRONT. A digit in a name says
// nothing about the id: WINDTUNNEL_TYPE10 is 104 and WINDTUNNEL_TYPE2 is 105. The table is not
// const because the keys are written into it at start-up.
CarSlotRow gSlots[kNumCarSlots] = {
    {0, "BADGING_BUMPER_SET_FRONT", 0, 0},
    {1, "BADGING_BUMPER_SET_REAR", 0, 1},
    {2, "BADGING_FENDER_FRONT_LEFT", 0, 2},
    {3, "BADGING_FENDER_FRONT_RIGHT", 0, 3},
    {4, "BADGING_FENDER_REAR_LEFT", 0, 4},
    {5, "BADGING_FENDER_REAR_RIGHT", 0, 5},
    {6, "BADGING_TRUNK", 0, 6},
    {7, "BASE", 0, 7},
    {8, "BODY", 0, 8},
    {9, "BODY_DOORLINE", 0, 9},
    {10, "BRAKE_CALIPER_FRONT", 0, 10},
    {11, "BRAKE_CALIPER_REAR", 0, 10},
    {12, "BRAKE_ROTOR_FRONT", 0, 15},
    {13, "BRAKE_ROTOR_REAR", 0, 15},
    {14, "BRAKELIGHT_GLASS_LEFT", 0, 11},
    {15, "BRAKELIGHT_GLASS_RIGHT", 0, 12},
    {16, "BRAKELIGHT_LEFT", 0, 13},
    {17, "BRAKELIGHT_RIGHT", 0, 14},
    {18, "BUMPER_FRONT", 0, 16},
    {19, "BUMPER_FRONT_EXTRA", 0, 17},
    {20, "BUMPER_REAR", 0, 18},
    {21, "BUMPER_REAR_EXTRA", 0, 19},
    {22, "DAMAGE_BODY", 0, 20},
    {23, "DAMAGE_BRAKELIGHT_LEFT", 0, 21},
    {24, "DAMAGE_BRAKELIGHT_RIGHT", 0, 22},
    {25, "DAMAGE_BUMPER_FRONT", 0, 23},
    {26, "DAMAGE_BUMPER_REAR", 0, 24},
    {27, "DAMAGE_DOOR_LEFT", 0, 25},
    {28, "DAMAGE_DOOR_REAR_LEFT", 0, 26},
    {29, "DAMAGE_DOOR_REAR_RIGHT", 0, 27},
    {30, "DAMAGE_DOOR_RIGHT", 0, 28},
    {31, "DAMAGE_FENDER_FRONT_LEFT", 0, 29},
    {32, "DAMAGE_FENDER_FRONT_RIGHT", 0, 30},
    {33, "DAMAGE_HEADLIGHT_LEFT", 0, 31},
    {34, "DAMAGE_HEADLIGHT_RIGHT", 0, 32},
    {35, "DAMAGE_HOOD", 0, 33},
    {36, "DAMAGE_SIDEMIRROR_LEFT", 0, 34},
    {37, "DAMAGE_SIDEMIRROR_RIGHT", 0, 35},
    {38, "DAMAGE_TRUNK", 0, 36},
    {39, "DAMAGE_WIDEBODY", 0, 8},
    {40, "DAMAGE_WIDEBODY_BUMPER_FRONT", 0, 16},
    {41, "DAMAGE_WIDEBODY_BUMPER_REAR", 0, 18},
    {42, "DAMAGE_WIDEBODY_DOOR_LEFT", 0, 51},
    {43, "DAMAGE_WIDEBODY_DOOR_REAR_LEFT", 0, 52},
    {44, "DAMAGE_WIDEBODY_DOOR_REAR_RIGHT", 0, 53},
    {45, "DAMAGE_WIDEBODY_DOOR_RIGHT", 0, 54},
    {46, "DAMAGE_WIDEBODY_FENDER_FRONT_LEFT", 0, 62},
    {47, "DAMAGE_WIDEBODY_FENDER_FRONT_RIGHT", 0, 63},
    {48, "DAMAGE_WINDOW_FRONT", 0, 37},
    {49, "DAMAGE_WINDOW_FRONT_LEFT", 0, 38},
    {50, "DAMAGE_WINDOW_FRONT_RIGHT", 0, 39},
    {51, "DAMAGE_WINDOW_REAR", 0, 40},
    {52, "DAMAGE_WINDOW_REAR_LEFT", 0, 41},
    {53, "DAMAGE_WINDOW_REAR_RIGHT", 0, 42},
    {54, "DAMAGE0_FRONT", 0, 43},
    {55, "DAMAGE0_FRONTLEFT", 0, 44},
    {56, "DAMAGE0_FRONTRIGHT", 0, 45},
    {57, "DAMAGE0_REAR", 0, 46},
    {58, "DAMAGE0_REARLEFT", 0, 47},
    {59, "DAMAGE0_REARRIGHT", 0, 48},
    {60, "DECAL_FRONT_WINDOW", 0, 49},
    {61, "DECAL_REAR_WINDOW", 0, 50},
    {62, "DOOR_LEFT", 0, 51},
    {63, "DOOR_REAR_LEFT", 0, 52},
    {64, "DOOR_REAR_RIGHT", 0, 53},
    {65, "DOOR_RIGHT", 0, 54},
    {66, "DOORHANDLE_FRONT_LEFT", 0, 55},
    {67, "DOORHANDLE_FRONT_RIGHT", 0, 56},
    {68, "DOORHANDLE_REAR_LEFT", 0, 57},
    {69, "DOORHANDLE_REAR_RIGHT", 0, 58},
    {70, "DRIVER", 0, 59},
    {71, "ENGINE", 0, 60},
    {72, "EXHAUST", 0, 61},
    {73, "FENDER_FRONT_LEFT", 0, 62},
    {74, "FENDER_FRONT_RIGHT", 0, 63},
    {75, "HEADLIGHT_GLASS_LEFT", 0, 64},
    {76, "HEADLIGHT_GLASS_RIGHT", 0, 65},
    {77, "HEADLIGHT_LEFT", 0, 66},
    {78, "HEADLIGHT_RIGHT", 0, 67},
    {79, "HOOD", 0, 68},
    {80, "LICENSE_PLATE", 0, 69},
    {81, "ROLL_CAGE", 0, 70},
    {82, "ROOF", 0, 71},
    {83, "ROOF_INSIDE", 0, 72},
    {84, "ROOFSCOOP", 0, 73},
    {85, "SEAT_LEFT", 0, 74},
    {86, "SEAT_RIGHT", 0, 74},
    {87, "SIDE_MIRROR_LEFT", 0, 75},
    {88, "SIDE_MIRROR_RIGHT", 0, 76},
    {89, "SKIRT_LEFT", 0, 77},
    {90, "SKIRT_RIGHT", 0, 78},
    {91, "SPOILER", 0, 79},
    {92, "STEERINGWHEEL", 0, 80},
    {93, "TRUNK", 0, 81},
    {94, "UNIVERSAL_SPOILER_BASE", 0, 82},
    {95, "WHEEL_FRONT", 0, 83},
    {96, "WHEEL_REAR", 0, 84},
    {97, "WINDOW_FRONT", 0, 85},
    {98, "WINDOW_FRONT_LEFT", 0, 86},
    {99, "WINDOW_FRONT_RIGHT", 0, 87},
    {100, "WINDOW_REAR", 0, 88},
    {101, "WINDOW_REAR_LEFT", 0, 89},
    {102, "WINDOW_REAR_RIGHT", 0, 90},
    {103, "WINDTUNNEL_TYPE1", 0, 91},
    {104, "WINDTUNNEL_TYPE10", 0, 91},
    {105, "WINDTUNNEL_TYPE2", 0, 91},
    {106, "WINDTUNNEL_TYPE3", 0, 91},
    {107, "WINDTUNNEL_TYPE4", 0, 91},
    {108, "WINDTUNNEL_TYPE5", 0, 91},
    {109, "WINDTUNNEL_TYPE6", 0, 91},
    {110, "WINDTUNNEL_TYPE7", 0, 91},
    {111, "WINDTUNNEL_TYPE8", 0, 91},
    {112, "WINDTUNNEL_TYPE9", 0, 91},
    {113, "BODY_PAINT", 0, 100},
    {114, "BODY_PAINT_GROUP", 0, 92},
    {115, "BODY_PAINT_SWATCH", 0, 101},
    {116, "BUMPER_FRONT_PAINT", 0, 100},
    {117, "BUMPER_FRONT_PAINT_GROUP", 0, 92},
    {118, "BUMPER_FRONT_PAINT_SWATCH", 0, 101},
    {119, "BUMPER_REAR_PAINT", 0, 100},
    {120, "BUMPER_REAR_PAINT_GROUP", 0, 92},
    {121, "BUMPER_REAR_PAINT_SWATCH", 0, 101},
    {122, "CHASSIS", 0, 93},
    {123, "DRIVETRAIN_PACKAGE", 0, 94},
    {124, "ENGINE_PACKAGE", 0, 95},
    {125, "FORCED_INDUCTION_PACKAGE", 0, 96},
    {126, "HOOD_PAINT", 0, 100},
    {127, "HOOD_PAINT_GROUP", 0, 92},
    {128, "HOOD_PAINT_SWATCH", 0, 101},
    {129, "INTERIOR", 0, 97},
    {130, "LIVERY", 0, 98},
    {131, "NITROUS_PACKAGE", 0, 99},
    {132, "ROLLCAGE_PAINT", 0, 103},
    {133, "ROLLCAGE_PAINT_GROUP", 0, 104},
    {134, "ROLLCAGE_PAINT_SWATCH", 0, 101},
    {135, "SIDE_MIRROR_PAINT", 0, 100},
    {136, "SIDE_MIRROR_PAINT_GROUP", 0, 92},
    {137, "SIDE_MIRROR_PAINT_SWATCH", 0, 101},
    {138, "SKIRT_PAINT", 0, 100},
    {139, "SKIRT_PAINT_GROUP", 0, 92},
    {140, "SKIRT_PAINT_SWATCH", 0, 101},
    {141, "SPOILER_PAINT", 0, 100},
    {142, "SPOILER_PAINT_GROUP", 0, 92},
    {143, "SPOILER_PAINT_SWATCH", 0, 101},
    {144, "SUSPENSION_PACKAGE", 0, 105},
    {145, "TIRE_FRONT", 0, 106},
    {146, "TIRE_PACKAGE", 0, 107},
    {147, "TIRE_REAR", 0, 106},
    {148, "VECTORVINYL", 0, 108},
    {149, "VINYL_PAINT", 0, 109},
    {150, "WHEEL_PAINT", 0, 102},
    {151, "WHEEL_PAINT_GROUP", 0, 110},
    {152, "WHEEL_PAINT_SWATCH", 0, 101},
    {153, "WHEEL_SPOKE_FRONT_PAINT", 0, 102},
    {154, "WHEEL_SPOKE_FRONT_PAINT_GROUP", 0, 110},
    {155, "WHEEL_SPOKE_FRONT_PAINT_SWATCH", 0, 101},
    {156, "WHEEL_SPOKE_REAR_PAINT", 0, 102},
    {157, "WHEEL_SPOKE_REAR_PAINT_GROUP", 0, 110},
    {158, "WHEEL_SPOKE_REAR_PAINT_SWATCH", 0, 101},
    {159, "WINDOW_TINT", 0, 111},
    {160, "WINDOW_TINT_GROUP", 0, 112},
    {161, "WINDOW_TINT_SWATCH", 0, 101},
};

// Family numbers drift away from slot numbers once slots share a family: slot 18, BUMPER_FRONT,
// uses family 16. Names can differ as well: slot 80 is LICENSE_PLATE but its family, 69, is
// PLATES, so reach a family through mPartModel and not by searching here for the slot's name.
// Families 0 to 91 serve slots 0 to 112, and families 92 to 112 serve the slots after them.
CarPartModelRow gPartModels[kNumCarPartModels] = {
    {0, "BADGING_BUMPER_SET_FRONT", 0},
    {1, "BADGING_BUMPER_SET_REAR", 0},
    {2, "BADGING_FENDER_FRONT_LEFT", 0},
    {3, "BADGING_FENDER_FRONT_RIGHT", 0},
    {4, "BADGING_FENDER_REAR_LEFT", 0},
    {5, "BADGING_FENDER_REAR_RIGHT", 0},
    {6, "BADGING_TRUNK", 0},
    {7, "BASE", 0},
    {8, "BODY", 0},
    {9, "BODY_DOORLINE", 0},
    {10, "BRAKE", 0},
    {11, "BRAKELIGHT_GLASS_LEFT", 0},
    {12, "BRAKELIGHT_GLASS_RIGHT", 0},
    {13, "BRAKELIGHT_LEFT", 0},
    {14, "BRAKELIGHT_RIGHT", 0},
    {15, "BRAKEROTOR", 0},
    {16, "BUMPER_FRONT", 0},
    {17, "BUMPER_FRONT_EXTRA", 0},
    {18, "BUMPER_REAR", 0},
    {19, "BUMPER_REAR_EXTRA", 0},
    {20, "DAMAGE_BODY", 0},
    {21, "DAMAGE_BRAKELIGHT_LEFT", 0},
    {22, "DAMAGE_BRAKELIGHT_RIGHT", 0},
    {23, "DAMAGE_BUMPER_FRONT", 0},
    {24, "DAMAGE_BUMPER_REAR", 0},
    {25, "DAMAGE_DOOR_LEFT", 0},
    {26, "DAMAGE_DOOR_REAR_LEFT", 0},
    {27, "DAMAGE_DOOR_REAR_RIGHT", 0},
    {28, "DAMAGE_DOOR_RIGHT", 0},
    {29, "DAMAGE_FENDER_FRONT_LEFT", 0},
    {30, "DAMAGE_FENDER_FRONT_RIGHT", 0},
    {31, "DAMAGE_HEADLIGHT_LEFT", 0},
    {32, "DAMAGE_HEADLIGHT_RIGHT", 0},
    {33, "DAMAGE_HOOD", 0},
    {34, "DAMAGE_SIDEMIRROR_LEFT", 0},
    {35, "DAMAGE_SIDEMIRROR_RIGHT", 0},
    {36, "DAMAGE_TRUNK", 0},
    {37, "DAMAGE_WINDOW_FRONT", 0},
    {38, "DAMAGE_WINDOW_FRONT_LEFT", 0},
    {39, "DAMAGE_WINDOW_FRONT_RIGHT", 0},
    {40, "DAMAGE_WINDOW_REAR", 0},
    {41, "DAMAGE_WINDOW_REAR_LEFT", 0},
    {42, "DAMAGE_WINDOW_REAR_RIGHT", 0},
    {43, "DAMAGE0_FRONT", 0},
    {44, "DAMAGE0_FRONTLEFT", 0},
    {45, "DAMAGE0_FRONTRIGHT", 0},
    {46, "DAMAGE0_REAR", 0},
    {47, "DAMAGE0_REARLEFT", 0},
    {48, "DAMAGE0_REARRIGHT", 0},
    {49, "DECAL_FRONT_WINDOW", 0},
    {50, "DECAL_REAR_WINDOW", 0},
    {51, "DOOR_LEFT", 0},
    {52, "DOOR_REAR_LEFT", 0},
    {53, "DOOR_REAR_RIGHT", 0},
    {54, "DOOR_RIGHT", 0},
    {55, "DOORHANDLE_FRONT_LEFT", 0},
    {56, "DOORHANDLE_FRONT_RIGHT", 0},
    {57, "DOORHANDLE_REAR_LEFT", 0},
    {58, "DOORHANDLE_REAR_RIGHT", 0},
    {59, "DRIVER", 0},
    {60, "ENGINE", 0},
    {61, "EXHAUST", 0},
    {62, "FENDER_FRONT_LEFT", 0},
    {63, "FENDER_FRONT_RIGHT", 0},
    {64, "HEADLIGHT_GLASS_LEFT", 0},
    {65, "HEADLIGHT_GLASS_RIGHT", 0},
    {66, "HEADLIGHT_LEFT", 0},
    {67, "HEADLIGHT_RIGHT", 0},
    {68, "HOOD", 0},
    {69, "PLATES", 0},
    {70, "ROLL_CAGE", 0},
    {71, "ROOF", 0},
    {72, "ROOF_INSIDE", 0},
    {73, "ROOFSCOOP", 0},
    {74, "SEAT", 0},
    {75, "SIDEMIRROR_LEFT", 0},
    {76, "SIDEMIRROR_RIGHT", 0},
    {77, "SKIRT_LEFT", 0},
    {78, "SKIRT_RIGHT", 0},
    {79, "SPOILER", 0},
    {80, "STEERINGWHEEL", 0},
    {81, "TRUNK", 0},
    {82, "UNIVERSAL_SPOILER_BASE", 0},
    {83, "WHEEL", 0},
    {84, "WHEEL_REAR", 0},
    {85, "WINDOW_FRONT", 0},
    {86, "WINDOW_FRONT_LEFT", 0},
    {87, "WINDOW_FRONT_RIGHT", 0},
    {88, "WINDOW_REAR", 0},
    {89, "WINDOW_REAR_LEFT", 0},
    {90, "WINDOW_REAR_RIGHT", 0},
    {91, "WINDTUNNEL", 0},
    {92, "BODY_PAINT_GROUP", 0},
    {93, "CHASSIS", 0},
    {94, "DRIVETRAIN_PACKAGE", 0},
    {95, "ENGINE_PACKAGE", 0},
    {96, "FORCED_INDUCTION_PACKAGE", 0},
    {97, "INTERIOR", 0},
    {98, "LIVERY", 0},
    {99, "NITROUS_PACKAGE", 0},
    {100, "PAINT", 0},
    {101, "PAINT_SWATCH", 0},
    {102, "RIM_PAINT", 0},
    {103, "ROLLCAGE_PAINT", 0},
    {104, "ROLLCAGE_PAINT_GROUP", 0},
    {105, "SUSPENSION_PACKAGE", 0},
    {106, "TIRE", 0},
    {107, "TIRE_PACKAGE", 0},
    {108, "VECTORVINYL", 0},
    {109, "VINYL_PAINT", 0},
    {110, "WHEEL_PAINT_GROUP", 0},
    {111, "WINDOW_TINT", 0},
    {112, "WINDOW_TINT_GROUP", 0},
};

// The row whose id is id: the direct row first, then a scan, so a reordered
// table still answers.
template <typename Row, int N> const char* NameOfId(const Row (&rows)[N], int id) {
    // N is deduced from the array, so the bound follows the table's length. The test must come
    // before rows[id] is read, and it limits the scan too: an id of N or more is refused without a
    // search.
    if (id < 0 || id >= N) return nullptr;
    // With the rows in id order the answer is found here: id 80 gives LICENSE_PLATE from gSlots
    // and STEERINGWHEEL from gPartModels.
    if (rows[id].mId == id) return rows[id].mName;
    for (const Row& row : rows) {
        if (row.mId == id) return row.mName;
    }
    return nullptr;
}

} // namespace

// Compares whole names, case included, one row at a time: "BODY" gives 8 and is not confused with
// BODY_DOORLINE, while "body" gives -1. It reads no keys, so it also works before
// InitCarSlotNameKeys.
int GetCarSlotIDFromName(const char* name) {
    // strcmp must not be given a null pointer, so null is turned away before the loop.
    if (name == nullptr) return -1;
    for (const CarSlotRow& row : gSlots) {
        if (std::strcmp(row.mName, name) == 0) return row.mId;
    }
    return -1;
}

// The text returned is the table's own string literal, so the caller must not free it and may keep
// the pointer.
const char* GetCarSlotNameFromID(int slot) {
    return NameOfId(gSlots, slot);
}

// Takes a family number, not a slot. For a slot, call GetCarPartModelForSlot first: slot 87 gives
// 75, and 75 here gives SIDEMIRROR_LEFT.
const char* GetCarPartModelName(int model) {
    return NameOfId(gPartModels, model);
}

// Reads the row by position with no scan for the id, unlike GetCarPartModelName, so it relies on
// row n holding family n.
uint32_t GetCarPartModelNameKey(int model) {
    return model >= 0 && model < kNumCarPartModels ? gPartModels[model].mNameKey : 0;
}

// The part search takes its group from here and finds no part when the group is negative. The
// failure value has to be -1 because family 0 is a real one, BADGING_BUMPER_SET_FRONT.
int GetCarPartModelForSlot(int slot) {
    return slot >= 0 && slot < kNumCarSlots ? gSlots[slot].mPartModel : -1;
}

// The key is that of the slot's own name, not of its family: slot 10 gives the key of
// BRAKE_CALIPER_FRONT, while the key of BRAKE comes from GetCarPartModelNameKey(10).
uint32_t GetCarSlotNameKey(int slot) {
    return slot >= 0 && slot < kNumCarSlots ? gSlots[slot].mNameKey : 0;
}

void InitCarSlotNameKeys() {
    // The rows are taken by reference so that the keys land in the tables and not in copies.
    // Nothing records that the keys are filled, so this has to finish before other code asks for
    // one.
    for (CarSlotRow& row : gSlots)
        row.mNameKey = HashString32(row.mName);
    for (CarPartModelRow& row : gPartModels)
        row.mNameKey = HashString32(row.mName);
}

// Walks the rows in order, so if two names ever hashed alike the lower slot would answer. Only
// slot keys are searched; the key of a family name that no slot bears, such as PLATES, is not
// matched by name here.
int GetCarSlotIDFromNameKey(uint32_t key) {
    // Before InitCarSlotNameKeys the keys in the table are 0, so without this test a key of 0
    // would match the first row and wrongly give slot 0.
    if (key == 0) return -1;
    for (const CarSlotRow& row : gSlots) {
        if (row.mNameKey == key) return row.mId;
    }
    return -1;
}
