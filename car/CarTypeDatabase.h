#pragma once
// The car types: the table of 208-byte car-type records of the car headers
// file, and their "car" attribute collections.
#include "core/Chunk.h"
#include "core/Hash.h"

#include <cstddef>
#include <cstdint>

namespace Attrib {
class Collection;
}

// Class of the per-car-type attribute collections; a car type's collection
// key is Attrib::HashString of its name.
inline constexpr uint32_t kCarClassKey = Attrib::StringToKey("car");

struct CarTypeInfo {
    char mBaseName[16];       // zero-terminated; the folder in "CARS\%s\TEXTURES.BIN" and in part names
    char mCollectionName[16]; // the render collection's and vinyl placement's name
    char mFileName[48];       // the geometry pack (its size is looked up at start); empty = none
    uint32_t mCarTypeHash;    // the key cars are found by (a ride's car type)
    uint8_t mUnused84[60];
    uint32_t mCarTypeKey;      // returned by GetCarTypeKey; names the car type a render connection draws
    int32_t mCarKind;          // 1 and 2: shared model with special light handling
    uint32_t mMemoryClassHash; // StringHash of a memory class name
    uint8_t mDefaultSkin;      // non-zero: the body skin falls back on "DEFAULT_SKIN"
    uint8_t mCompositeSkin;    // non-zero: a ride with vinyls wears a composite skin
    uint8_t mUnused158[41];
    uint8_t mWheelVariants; // non-zero: rides of this type keep a wheel variant
    uint8_t mUnused200[4];
    uint32_t mStockBodyPaint;
};
static_assert(sizeof(CarTypeInfo) == 208);
static_assert(offsetof(CarTypeInfo, mCarTypeHash) == 80 && offsetof(CarTypeInfo, mCarTypeKey) == 144);
static_assert(offsetof(CarTypeInfo, mCarKind) == 148 && offsetof(CarTypeInfo, mMemoryClassHash) == 152);
static_assert(offsetof(CarTypeInfo, mWheelVariants) == 199 && offsetof(CarTypeInfo, mStockBodyPaint) == 204);
static_assert(offsetof(CarTypeInfo, mDefaultSkin) == 156 && offsetof(CarTypeInfo, mCompositeSkin) == 157);

// A car memory class: its name and seven budgets; the fourth is the texture
// budget in KB, the others are read by the car loader.
struct CarMemoryClass {
    const char* mName;
    uint32_t mBudgets[7];
};
inline constexpr int kNumCarMemoryClasses = 5;
inline constexpr CarMemoryClass kCarMemoryClasses[kNumCarMemoryClasses] = {
    {"Player", {750, 670, 969, 6397, 6880, 1000, 1150}},
    {"Racing", {750, 630, 969, 6397, 6880, 1000, 1150}},
    {"RacingLite", {650, 630, 969, 1600, 1600, 2000, 1150}},
    {"Cop", {650, 460, 663, 1023, 1227, 2000, 803}},
    {"SplitScreen", {650, 670, 969, 6397, 6880, 2000, 1150}},
};
// The memory class whose name hashes (StringHash) to hash; null when none.
const CarMemoryClass* FindCarMemoryClass(uint32_t hash);

// Chunk ids of the car data this module reads.
inline constexpr uint32_t kCarTypeTableChunk = 0x34600;
inline constexpr uint32_t kCarPartDatabaseChunk = 0x80034602;
inline constexpr uint32_t kPresetRideChunk = 0x30250;
inline constexpr uint32_t kCarTypePartRowChunk = 0x34607;
inline constexpr uint32_t kKeyedScaleChunk = 0x3CE13;

namespace CarTypeDatabase {

// Takes the car-type table of a car headers chunk payload (kept in place, not
// copied): the records start at the first 16-byte boundary at or after the
// payload; the count is the whole records that fit. Every record's two names
// must be terminated inside their fields or the table is refused (false,
// nothing changes).
bool LoadTable(const void* payload, uint32_t size);
// Forgets the table (the chunk is being unloaded).
void UnloadTable();
int GetCarTypeCount();
// Looks up, at start, the size of each car type's optional file (a record
// with an empty file name has none); records without a readable file get 0.
void InitCarTypeFileSizes();
// The size InitCarTypeFileSizes found for record index; 0 when none.
uint32_t GetCarTypeFileSize(int index);
const CarTypeInfo* GetCarTypeInfo(int index);

// The record whose car-type hash equals hash; null when none.
const CarTypeInfo* FindCarTypeInfoByHash(uint32_t hash);
// Same search.
const CarTypeInfo* FindCarTypeInfo(uint32_t carTypeHash);
// The car-type key stored in the record found by hash; 0 when unknown.
uint32_t GetCarTypeKey(uint32_t hash);
bool IsCarTypeKnown(uint32_t carTypeHash);
// Texture budget in bytes: of class "Player" when player is set, else
// "RacingLite" when lite is set, else of the car type's own class; 0 when
// that class is not in the table.
uint32_t GetCarTextureBudget(uint32_t carTypeHash, bool player, bool lite);

// Per-car-type part rows: 128-byte default rows at the payload start, then
// at kCarSpecificRowsOffset records of {car name hash, row index, row}.
inline constexpr uint32_t kCarPartRowWords = 32;
inline constexpr uint32_t kCarSpecificRowsOffset = 20736;
struct CarSpecificPartRow {
    uint32_t mCarNameHash;
    uint32_t mRowIndex;
    int32_t mRow[kCarPartRowWords];
};
static_assert(sizeof(CarSpecificPartRow) == 136);
// Takes the rows in place; refused (false, nothing changes) when the payload
// is shorter than the default block or the car-specific part is not whole
// records, or is unaligned.
bool LoadPartRows(const void* payload, uint32_t size);
void UnloadPartRows();
// Row rowIndex for a car type: k = StringHash of the car type's base name
// (the argument itself when no record has that hash); the car-specific row
// for (k, rowIndex) when there is one, else a copy of the default row with
// every -1 word replaced by k, in a buffer the next call overwrites. Null
// when no rows are loaded or rowIndex is outside the default block.
const int32_t* GetCarTypePartRow(uint32_t rowIndex, uint32_t carTypeHash);

// Class and attribute of the car render collections read for wheel variants.
inline constexpr uint32_t kCarRenderClassKey = 0xA5B543B7;
inline constexpr uint32_t kWheelVariantsKey = 0xD9102C65;
// The wheel-variants byte of the car type's render collection (found by its
// collection name); 0 when the car type or collection is missing.
uint8_t CarTypeUsesWheelVariants(uint32_t carTypeHash);
uint8_t CollectionUsesWheelVariants(uint32_t collectionKey);

// Keyed scales: {key, value} pairs sorted by key.
struct KeyedScale {
    uint32_t mKey;
    float mValue;
};
static_assert(sizeof(KeyedScale) == 8);
// Takes the table in place; refused when the size is not whole entries, the
// payload is unaligned or the keys are not sorted.
bool LoadKeyedScales(const void* payload, uint32_t size);
void UnloadKeyedScales();
// The value of key by halving search; 1.0 when absent.
float FindKeyedScale(uint32_t key);
// The car type's "car" attribute collection; null when the car type or the
// collection is missing.
const Attrib::Collection* GetCarCollection(uint32_t carTypeKey);

// Preset rides: 96-byte records whose first two words are list links set
// at load and whose name starts at offset 8; the rest is read by the ride
// writers.
struct PresetRide {
    PresetRide* mNext;
    PresetRide* mPrev;
    char mName[32];
    uint8_t mData[56];
};
static_assert(sizeof(PresetRide) == 96 && offsetof(PresetRide, mName) == 8);
// Links every record of a preset-ride payload into the global list; refused
// (false, nothing linked) when the size is not whole records, the payload is
// unaligned or a name is not terminated in its field.
bool LinkPresetRides(void* payload, uint32_t size);
// Unlinks the records of that payload.
void UnlinkPresetRides(void* payload, uint32_t size);
// The first linked preset ride whose name's FEHashUpper equals key; null
// when none.
const PresetRide* FindPresetRide(uint32_t key);

} // namespace CarTypeDatabase

// The chunk predicate of id 0x30220 given to the chunk registry.
bool IsChunk30220(const ChunkHeader* chunk);
