#pragma once
// The loaded car part packs: each loaded pack's record joins a list in load
// order whose running totals the part code reads, and leaves it when its
// chunk is unloaded. The pack loaded last publishes its tables as the
// current ones: the parts' attribute reads, their car-type hashes and the
// model rows of a part copied out of the database go through them.
#include "car/CarPart.h"
#include "core/Chunk.h"

#include <cstdint>

// One row of a pack's model table: a flag byte, then 60 entries (-1: none)
// indexed 60 x model group + 12 x level of detail + morph target. Rows with
// the flag clear hold model name hashes; rows with it set hold addresses in
// the pack's value pool, turned so once when the pack loads.
struct CarPartModelTableRow {
    static constexpr int kNumEntries = 60;
    uint8_t mFlag;
    uint8_t mReserved[3];
    int32_t mEntries[kNumEntries];
};
static_assert(sizeof(CarPartModelTableRow) == 244);

// The in-memory record of a pack. The loader builds it over the pack's
// header payload (at least 64 bytes), so it costs no memory of its own.
struct LoadedCarPartDatabase {
    LoadedCarPartDatabase* mNext = nullptr;
    LoadedCarPartDatabase* mPrev = nullptr;
    const void* mChunkData = nullptr; // payload of the chunk it was loaded from
    // Attribute lists, attribute records and the value pool (as strings).
    CarPartAttributeStorage mStorage;
    CarPartModelTableRow* mModelRows = nullptr;
    const uint32_t* mCarTypeHashes = nullptr;
    CarPart* mParts = nullptr; // sorted by car-type index
    uint32_t mModelRowCount = 0;
    uint32_t mPartCount = 0;
    uint32_t mFirstPartIndex = 0; // parts of the packs before it
    uint16_t mCarTypeCount = 0;
    bool mLinked = false;

    // The car-type hash at a car-type index; 0 outside the table.
    uint32_t CarTypeHashAt(uint32_t index) const {
        return mCarTypeHashes != nullptr && index < mCarTypeCount ? mCarTypeHashes[index] : 0;
    }
    bool Holds(const CarPart* part) const {
        const auto p = reinterpret_cast<uintptr_t>(part);
        const auto first = reinterpret_cast<uintptr_t>(mParts);
        return mParts != nullptr && p >= first && p < first + uintptr_t(mPartCount) * sizeof(CarPart);
    }
};
static_assert(sizeof(LoadedCarPartDatabase) <= 0x40, "the record lives in the pack's 64-byte header");

namespace CarPartDatabaseList {

struct Totals {
    int mDatabases = 0;
    uint32_t mListWords = 0;
    uint32_t mRecords = 0;
    uint32_t mStringBytes = 0;
    uint32_t mParts = 0;
    uint32_t mBytes = 0; // sizes of the pack chunks
};

// Appends the database, adds its counts, recomputes every pack's first-part
// index in list order and publishes its tables as the current ones.
// Nothing when already linked.
void Link(LoadedCarPartDatabase* database);
// Unlinks it, subtracts its counts and recomputes the first-part indices;
// when its tables were the current ones, the last pack left in the list
// (or none) publishes its own.
void Unlink(LoadedCarPartDatabase* database);
const Totals& GetTotals();
LoadedCarPartDatabase* First();
// The pack whose tables are current; null when none is loaded.
const LoadedCarPartDatabase* Current();
// The pack whose part array holds this entry; null for a copy.
const LoadedCarPartDatabase* PackOf(const CarPart* part);
// The pack holding the part, else the current one.
const LoadedCarPartDatabase* TablesFor(const CarPart* part);
// The linked pack loaded from this chunk payload; null when none.
LoadedCarPartDatabase* FindLoadedFrom(const void* chunkData);

// Unload handler of the part database chunk: every database loaded from
// the chunk's data leaves the list. 1 when the chunk is the part database's,
// else 0.
int UnloadCarPartDatabaseChunk(ChunkHeader* chunk);

} // namespace CarPartDatabaseList
