/*
 * Keeps the tables that chunks bring in (car types, part rows, keyed scales and preset rides) and
 * answers lookups over them. The chunk functions at the end pass a payload to a Load or Link
 * function, which checks it and then keeps pointers into it, not a copy, so the payload must stay
 * in memory until the matching unload has run. A payload that fails its checks leaves the earlier
 * state in place. Car lookups start from a car-type hash and use the record found to reach part
 * rows, attributes or a memory class.
 */
#include "car/CarTypeDatabase.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"

#include "core/Chunk.h"
#include "files/bFile.h"

#include <cstring>
#include <vector>

namespace {

using CarTypeDatabase::CarSpecificPartRow;
using CarTypeDatabase::kCarPartRowWords;
using CarTypeDatabase::KeyedScale;

const CarTypeInfo* gTable = nullptr;
int gCount = 0;

// Both row pointers lead into one payload: the default rows at its start, the car-specific rows
// kCarSpecificRowsOffset bytes in.
const int32_t* gDefaultRows = nullptr;
uint32_t gDefaultRowCount = 0;
const CarSpecificPartRow* gCarRows = nullptr;
uint32_t gCarRowCount = 0;
// One buffer for all callers: the next default row fetched overwrites it, so copy a row that must
// outlast another call.
int32_t gRowBuffer[kCarPartRowWords];

using CarTypeDatabase::PresetRide;
PresetRide* gPresetRides = nullptr; // head of the linked preset rides

// File sizes found by InitCarTypeFileSizes, by record index.
std::vector<uint32_t> gFileSizes;

const KeyedScale* gScales = nullptr;
uint32_t gScaleCount = 0;

bool Aligned4(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 3u) == 0;
}

bool Terminated(const char* field, size_t size) {
    return std::memchr(field, 0, size) != nullptr;
}

} // namespace

namespace CarTypeDatabase {

bool LoadTable(const void* payload, uint32_t size) {
    if (payload == nullptr) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(payload);
    // Records begin at the first 16-byte boundary: a payload whose address ends in hex 8 skips 8
    // bytes, one ending in 0 skips none. The skipped bytes come off the size before records are
    // counted.
    const uintptr_t aligned = (start + 15u) & ~uintptr_t(15);
    const uintptr_t skip = aligned - start;
    if (skip > size) return false;
    // A tail shorter than one record is ignored.
    const uint32_t count = uint32_t((size - skip) / sizeof(CarTypeInfo));
    const CarTypeInfo* table = reinterpret_cast<const CarTypeInfo*>(aligned);
    // These names are later read as C strings, so each needs its zero inside its field. All
    // records are checked before the globals change.
    for (uint32_t i = 0; i < count; ++i) {
        if (!Terminated(table[i].mBaseName, sizeof(table[i].mBaseName)) ||
            !Terminated(table[i].mCollectionName, sizeof(table[i].mCollectionName)) ||
            !Terminated(table[i].mFileName, sizeof(table[i].mFileName)))
            return false;
    }
    gTable = count != 0 ? table : nullptr;
    gCount = int(count);
    // The sizes go by record index and belong to the previous table; they read as 0 until
    // InitCarTypeFileSizes runs again.
    gFileSizes.clear();
    return true;
}

void UnloadTable() {
    gTable = nullptr;
    gCount = 0;
    gFileSizes.clear();
}

int GetCarTypeCount() {
    return gCount;
}

void InitCarTypeFileSizes() {
    gFileSizes.assign(size_t(gCount), 0);
    for (int i = 0; i < gCount; ++i) {
        if (gTable[i].mFileName[0] == 0) continue;
        const int size = bFileSize(gTable[i].mFileName);
        // A negative result is stored as 0; the cast alone would turn it into a huge size.
        gFileSizes[size_t(i)] = size > 0 ? uint32_t(size) : 0;
    }
}

uint32_t GetCarTypeFileSize(int index) {
    return index >= 0 && size_t(index) < gFileSizes.size() ? gFileSizes[size_t(index)] : 0;
}

const CarTypeInfo* GetCarTypeInfo(int index) {
    return index >= 0 && index < gCount ? &gTable[index] : nullptr;
}

const CarTypeInfo* FindCarTypeInfoByHash(uint32_t hash) {
    for (int i = 0; i < gCount; ++i) {
        if (gTable[i].mCarTypeHash == hash) return &gTable[i];
    }
    return nullptr;
}

const CarTypeInfo* FindCarTypeInfo(uint32_t carTypeHash) {
    return FindCarTypeInfoByHash(carTypeHash);
}

uint32_t GetCarTypeKey(uint32_t hash) {
    const CarTypeInfo* info = FindCarTypeInfoByHash(hash);
    return info != nullptr ? info->mCarTypeKey : 0;
}

bool IsCarTypeKnown(uint32_t carTypeHash) {
    return FindCarTypeInfo(carTypeHash) != nullptr;
}

// Player wins over lite when both are set, and neither of those cases looks at the car type.
// Otherwise the type's memory class decides, and an unknown type or class gives 0.
uint32_t GetCarTextureBudget(uint32_t carTypeHash, bool player, bool lite) {
    const CarMemoryClass* memoryClass = nullptr;
    if (player) {
        memoryClass = &kCarMemoryClasses[0];
    } else if (lite) {
        memoryClass = &kCarMemoryClasses[2];
    } else {
        const CarTypeInfo* info = FindCarTypeInfoByHash(carTypeHash);
        if (info != nullptr) memoryClass = FindCarMemoryClass(info->mMemoryClassHash);
    }
    return memoryClass != nullptr ? memoryClass->mBudgets[3] * 1024u : 0;
}

bool LoadPartRows(const void* payload, uint32_t size) {
    if (payload == nullptr || !Aligned4(payload) || size < kCarSpecificRowsOffset) return false;
    const uint32_t rest = size - kCarSpecificRowsOffset;
    // The car-specific part must be a whole number of rows; none at all is accepted.
    if (rest % sizeof(CarSpecificPartRow) != 0) return false;
    const auto* bytes = static_cast<const uint8_t*>(payload);
    gDefaultRows = reinterpret_cast<const int32_t*>(bytes);
    // The default block has a fixed length, so its row count comes from the offset and not from
    // the payload size.
    gDefaultRowCount = kCarSpecificRowsOffset / (kCarPartRowWords * 4);
    gCarRows = reinterpret_cast<const CarSpecificPartRow*>(bytes + kCarSpecificRowsOffset);
    gCarRowCount = rest / uint32_t(sizeof(CarSpecificPartRow));
    return true;
}

void UnloadPartRows() {
    gDefaultRows = nullptr;
    gDefaultRowCount = 0;
    gCarRows = nullptr;
    gCarRowCount = 0;
}

const int32_t* GetCarTypePartRow(uint32_t rowIndex, uint32_t carTypeHash) {
    if (gDefaultRows == nullptr) return nullptr;
    const CarTypeInfo* info = FindCarTypeInfoByHash(carTypeHash);
    // Car-specific rows are keyed by the hash of the base name. An unknown type keeps the hash it
    // came with and can still get a default row.
    const uint32_t k = info != nullptr ? StringHash(info->mBaseName) : carTypeHash;
    for (uint32_t i = 0; i < gCarRowCount; ++i) {
        // A car-specific row takes precedence and is returned straight from the payload, its words
        // unchanged.
        if (gCarRows[i].mCarNameHash == k && gCarRows[i].mRowIndex == rowIndex) return gCarRows[i].mRow;
    }
    if (rowIndex >= gDefaultRowCount) return nullptr;
    const int32_t* row = gDefaultRows + size_t(rowIndex) * kCarPartRowWords;
    // In a default row -1 stands for the car asked about: words -1, 0 come back as k, 0. The
    // payload is left as it was, so the row serves other cars too.
    for (uint32_t w = 0; w < kCarPartRowWords; ++w)
        gRowBuffer[w] = row[w] == -1 ? int32_t(k) : row[w];
    return gRowBuffer;
}

uint8_t CollectionUsesWheelVariants(uint32_t collectionKey) {
    Attrib::Instance inst(kCarRenderClassKey, collectionKey);
    if (!inst.IsValid()) return 0;
    const auto* value = static_cast<const uint8_t*>(inst.Get(kWheelVariantsKey).GetElementPointer(0));
    return value != nullptr ? *value : 0;
}

// Goes by mCollectionName, whereas GetCarCollection hashes mBaseName.
uint8_t CarTypeUsesWheelVariants(uint32_t carTypeHash) {
    const CarTypeInfo* info = FindCarTypeInfoByHash(carTypeHash);
    return info != nullptr ? CollectionUsesWheelVariants(Attrib::HashString(info->mCollectionName)) : 0;
}

bool LinkPresetRides(void* payload, uint32_t size) {
    if (payload == nullptr || !Aligned4(payload) || size % sizeof(PresetRide) != 0) return false;
    auto* rides = static_cast<PresetRide*>(payload);
    const uint32_t count = size / uint32_t(sizeof(PresetRide));
    // Names are checked before the first link is written, so a refused payload leaves the list
    // untouched.
    for (uint32_t i = 0; i < count; ++i) {
        if (!Terminated(rides[i].mName, sizeof(rides[i].mName))) return false;
    }
    // Appended in order so the first record of the first chunk is found first.
    PresetRide* tail = gPresetRides;
    // An empty list leaves tail null, and the first record then becomes the head.
    while (tail != nullptr && tail->mNext != nullptr)
        tail = tail->mNext;
    for (uint32_t i = 0; i < count; ++i) {
        rides[i].mNext = nullptr;
        rides[i].mPrev = tail;
        if (tail != nullptr) {
            tail->mNext = &rides[i];
        } else {
            gPresetRides = &rides[i];
        }
        tail = &rides[i];
    }
    return true;
}

void UnlinkPresetRides(void* payload, uint32_t size) {
    auto* first = static_cast<PresetRide*>(payload);
    auto* end = first + size / sizeof(PresetRide);
    for (PresetRide* ride = gPresetRides; ride != nullptr;) {
        // The successor is read first because unlinking clears the ride's own links.
        PresetRide* next = ride->mNext;
        // Membership goes by address, so only rides lying inside this payload leave the list;
        // those of other chunks stay linked in order.
        if (ride >= first && ride < end) {
            if (ride->mPrev != nullptr) {
                ride->mPrev->mNext = ride->mNext;
            } else {
                gPresetRides = ride->mNext;
            }
            if (ride->mNext != nullptr) ride->mNext->mPrev = ride->mPrev;
            ride->mNext = ride->mPrev = nullptr;
        }
        ride = next;
    }
}

const PresetRide* FindPresetRide(uint32_t key) {
    for (const PresetRide* ride = gPresetRides; ride != nullptr; ride = ride->mNext) {
        // Hashes each name as it walks; the ride linked earliest wins when names repeat.
        if (FEHashUpper(ride->mName) == key) return ride;
    }
    return nullptr;
}

bool LoadKeyedScales(const void* payload, uint32_t size) {
    if (payload == nullptr || !Aligned4(payload) || size % sizeof(KeyedScale) != 0) return false;
    const auto* table = static_cast<const KeyedScale*>(payload);
    const uint32_t count = size / uint32_t(sizeof(KeyedScale));
    // FindKeyedScale halves the table, so keys must ascend. Equal neighbours pass, but which of
    // them is found depends on where the halving lands.
    for (uint32_t i = 1; i < count; ++i) {
        if (table[i - 1].mKey > table[i].mKey) return false;
    }
    gScales = table;
    gScaleCount = count;
    return true;
}

void UnloadKeyedScales() {
    gScales = nullptr;
    gScaleCount = 0;
}

float FindKeyedScale(uint32_t key) {
    uint32_t low = 0;
    uint32_t high = gScaleCount;
    // With keys 10, 20, 30, 40, a search for 25 tries 30 (high becomes 2), then 20 (low becomes
    // 2), and stops. A missing key, or no table, gives 1.0.
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (gScales[mid].mKey == key) return gScales[mid].mValue;
        if (gScales[mid].mKey < key) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return 1.0f;
}

// The argument is matched against mCarTypeHash, not mCarTypeKey.
const Attrib::Collection* GetCarCollection(uint32_t carTypeKey) {
    const CarTypeInfo* info = FindCarTypeInfo(carTypeKey);
    if (info == nullptr) return nullptr;
    return Attrib::FindCollection(kCarClassKey, Attrib::HashString(info->mBaseName));
}

} // namespace CarTypeDatabase

bool IsChunk30220(const ChunkHeader* chunk) {
    return chunk != nullptr && chunk->id == 0x30220;
}

const CarMemoryClass* FindCarMemoryClass(uint32_t hash) {
    for (const CarMemoryClass& row : kCarMemoryClasses) {
        if (StringHash(row.mName) == hash) return &row;
    }
    return nullptr;
}

namespace {

// Masks the id before comparing, where the other chunk functions compare it whole. The 1 says the
// chunk was recognised, even if LoadTable refused its contents.
int LoadCarTypeTableChunk(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kCarTypeTableChunk) return 0;
    CarTypeDatabase::LoadTable(chunk->GetData(), chunk->size);
    return 1;
}

int UnloadCarTypeTableChunk(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kCarTypeTableChunk) return 0;
    CarTypeDatabase::UnloadTable();
    return 1;
}

int LoadPartRowChunk(ChunkHeader* chunk) {
    if (chunk->id != kCarTypePartRowChunk) return 0;
    CarTypeDatabase::LoadPartRows(chunk->GetData(), chunk->size);
    return 1;
}

int UnloadPartRowChunk(ChunkHeader* chunk) {
    if (chunk->id != kCarTypePartRowChunk) return 0;
    CarTypeDatabase::UnloadPartRows();
    return 1;
}

int LoadKeyedScaleChunk(ChunkHeader* chunk) {
    if (chunk->id != kKeyedScaleChunk) return 0;
    CarTypeDatabase::LoadKeyedScales(chunk->GetData(), chunk->size);
    return 1;
}

int UnloadKeyedScaleChunk(ChunkHeader* chunk) {
    if (chunk->id != kKeyedScaleChunk) return 0;
    CarTypeDatabase::UnloadKeyedScales();
    return 1;
}

int LoadPresetRideChunk(ChunkHeader* chunk) {
    if (chunk->id != kPresetRideChunk) return 0;
    CarTypeDatabase::LinkPresetRides(chunk->GetData(), chunk->size);
    return 1;
}

int UnloadPresetRideChunk(ChunkHeader* chunk) {
    if (chunk->id != kPresetRideChunk) return 0;
    // Must run while the payload is still in memory, since the links live inside the records.
    CarTypeDatabase::UnlinkPresetRides(chunk->GetData(), chunk->size);
    return 1;
}

const ChunkLoader gPresetRideLoader(kPresetRideChunk, LoadPresetRideChunk, UnloadPresetRideChunk);
const ChunkLoader gCarTypeTableLoader(kCarTypeTableChunk, LoadCarTypeTableChunk, UnloadCarTypeTableChunk);
const ChunkLoader gPartRowLoader(kCarTypePartRowChunk, LoadPartRowChunk, UnloadPartRowChunk);
const ChunkLoader gKeyedScaleLoader(kKeyedScaleChunk, LoadKeyedScaleChunk, UnloadKeyedScaleChunk);

} // namespace
