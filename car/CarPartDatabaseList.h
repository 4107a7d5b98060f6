#pragma once
// The loaded car part databases: each loaded database's attribute storage
// joins a list whose running totals the part code reads, and leaves it when
// its chunk is unloaded. The first database in the list is the one the
// parts' attribute reads use.
#include "car/CarPart.h"
#include "core/Chunk.h"

#include <cstdint>

struct LoadedCarPartDatabase {
    LoadedCarPartDatabase* mNext = nullptr;
    LoadedCarPartDatabase* mPrev = nullptr;
    const void* mChunkData = nullptr; // the chunk data it was loaded from
    CarPartAttributeStorage mStorage;
    bool mLinked = false;
};

namespace CarPartDatabaseList {

struct Totals {
    int mDatabases = 0;
    uint32_t mListWords = 0;
    uint32_t mRecords = 0;
    uint32_t mStringBytes = 0;
};

// Appends the database and adds its counts; the first one linked becomes
// the parts' attribute storage. Nothing when already linked.
void Link(LoadedCarPartDatabase* database);
// Unlinks it and subtracts its counts; when its storage was the parts'
// storage, the next database's (or none) takes its place.
void Unlink(LoadedCarPartDatabase* database);
const Totals& GetTotals();
LoadedCarPartDatabase* First();

// Unload handler of the part database chunk: every database loaded from
// the chunk's data leaves the list. 1 when the chunk is the part database's,
// else 0.
int UnloadCarPartDatabaseChunk(ChunkHeader* chunk);

} // namespace CarPartDatabaseList
