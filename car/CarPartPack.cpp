/*
 * Turns a container of seven chunks into a LoadedCarPartDatabase that uses the chunk data in
 * place, without copying it. LoadCarPartPack collects the chunks, checks counts, parts and model
 * rows, and only then writes into the memory and links the pack. That order matters because the
 * record overwrites the header it was read from. Two further chunk types merely supply table
 * pointers, kept in file-level variables and handed out by getters. The ChunkLoader objects at the
 * end pair chunk ids with their load and unload functions.
 */
#include "car/CarPartPack.h"

#include "car/CarTypeDatabase.h"
#include "core/Console.h"

#include <cstring>
#include <new>

namespace {

// These point into chunk data that is not owned here; the unload handlers reset them before they
// go stale.
const void* gTable = nullptr;
const void* gTablePair = nullptr;

bool Aligned4(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 3u) == 0;
}

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The constant false lets the checking functions report and fail in one return statement.
bool Refuse(const char* why) {
    ConsolePrintf("car part pack refused: %s\n", why);
    return false;
}

// The seven chunks of a pack, in order; padding chunks skipped.
bool FindParts(ChunkHeader* container, ChunkHeader* parts[kCarPartPackChunks]) {
    ChunkWalker walker(container);
    int n = 0;
    while (ChunkHeader* chunk = walker.Next()) {
        if ((chunk->id & kChunkIdMask) == 0) continue;
        // The test comes before the store, so an eighth chunk cannot write past the array.
        if (n == kCarPartPackChunks) return Refuse("more than seven chunks");
        parts[n++] = chunk;
    }
    // Damage is checked before the count, so a walk cut short is reported as damage and not as
    // missing chunks.
    if (walker.Failed()) return Refuse("damaged chunk header");
    if (n != kCarPartPackChunks) return Refuse("fewer than seven chunks");
    return true;
}

// Every part's list lies in the lists and names existing records; the parts
// are sorted by car-type index and name existing hashes.
bool CheckParts(const CarPartAttributeStorage& storage, const CarPart* parts, uint32_t count,
                uint32_t hashCount) {
    for (uint32_t i = 0; i < count; ++i) {
        const CarPart& part = parts[i];
        if (part.mCarTypeIndex >= hashCount) return Refuse("a part names a car type past the table");
        // Equal neighbours are allowed, since many parts can share a car type. The order is needed
        // because the part search finds a car type's first part by halving.
        if (i > 0 && parts[i - 1].mCarTypeIndex > part.mCarTypeIndex) return Refuse("parts out of order");
        // A part without attributes has no list to check, but its car type and its place in the
        // order have been checked by now.
        if (part.mAttributeList == CarPart::kNoAttributes) continue;
        const int16_t* entries = nullptr;
        uint32_t n = 0;
        if (!storage.GetList(part.mAttributeList, &entries, &n)) return Refuse("a part's list runs past");
        for (uint32_t k = 0; k < n; ++k) {
            if (storage.GetRecord(entries[k]) == nullptr) return Refuse("a list names a missing attribute");
        }
    }
    return true;
}

// Flagged rows hold pool unit indices: each must name a string that ends
// inside the pool.
bool CheckRows(const CarPartModelTableRow* rows, uint32_t count, const CarPartAttributeStorage& storage) {
    for (uint32_t r = 0; r < count; ++r) {
        if (rows[r].mFlag == 0) continue;
        for (int32_t entry : rows[r].mEntries) {
            // The value -1 marks an empty entry; other negative values are refused before the cast
            // to unsigned.
            if (entry != -1 && (entry < 0 || storage.GetString(uint32_t(entry)) == nullptr))
                return Refuse("a model row names a pool entry past the pool");
        }
    }
    return true;
}

} // namespace

LoadedCarPartDatabase* LoadCarPartPack(ChunkHeader* container) {
    if (container == nullptr || !container->IsContainer()) return nullptr;
    // A container that is already loaded must not be read again: its header now holds the record
    // and its flagged rows hold addresses, so the checks below would misread both.
    if (LoadedCarPartDatabase* loaded = CarPartDatabaseList::FindLoadedFrom(container->GetData()))
        return loaded;
    ChunkHeader* c[kCarPartPackChunks];
    if (!FindParts(container, c)) return nullptr;
    for (ChunkHeader* chunk : c) {
        // The payloads are used directly as arrays of structures with 32-bit fields, so their
        // addresses have to suit those types.
        if (!Aligned4(chunk->GetData())) {
            Refuse("a chunk's data is not 4-byte aligned");
            return nullptr;
        }
    }
    if (c[0]->size < kCarPartPackHeaderSize) {
        Refuse("header shorter than 64 bytes");
        return nullptr;
    }
    const uint8_t* header = c[0]->GetData();
    // The counts are copied into locals here because the record later overwrites these header
    // bytes.
    const uint32_t hashCount = ReadU32(header + kCarPartPackHashCountOffset);
    const uint32_t rowCount = ReadU32(header + kCarPartPackRowCountOffset);
    const uint32_t partCount = ReadU32(header + kCarPartPackPartCountOffset);
    // The first limit exists because mCarTypeCount is 16 bits wide. Dividing the chunk size,
    // instead of multiplying the count, keeps a huge count from overflowing.
    if (hashCount > 0xFFFFu || hashCount > c[5]->size / 4) {
        Refuse("car-type hash count runs past its chunk");
        return nullptr;
    }
    // A row takes 244 bytes, so a chunk of 500 bytes admits two rows and the remaining 12 bytes
    // are ignored.
    if (rowCount > c[4]->size / sizeof(CarPartModelTableRow)) {
        Refuse("model row count runs past its chunk");
        return nullptr;
    }
    if (partCount > c[6]->size / sizeof(CarPart)) {
        Refuse("part count runs past its chunk");
        return nullptr;
    }
    CarPartAttributeStorage storage;
    storage.mLists = reinterpret_cast<const int16_t*>(c[2]->GetData());
    storage.mListWords = c[2]->size / 2;
    storage.mRecords = reinterpret_cast<const CarPartAttribute*>(c[3]->GetData());
    storage.mRecordCount = c[3]->size / sizeof(CarPartAttribute);
    storage.mStrings = reinterpret_cast<const char*>(c[1]->GetData());
    // The pool is addressed in units of 4 bytes, so the size is rounded down to whole units: 1023
    // becomes 1020.
    storage.mStringBytes = c[1]->size & ~3u;
    auto* parts = reinterpret_cast<CarPart*>(c[6]->GetData());
    auto* rows = reinterpret_cast<CarPartModelTableRow*>(c[4]->GetData());
    // This is the last point of refusal. Up to here the chunk data is unchanged, so a refused pack
    // leaves it as it was.
    if (!CheckParts(storage, parts, partCount, hashCount) || !CheckRows(rows, rowCount, storage))
        return nullptr;

    // Everything fits: the record takes the header's place.
    auto* pack = new (c[0]->GetData()) LoadedCarPartDatabase();
    pack->mChunkData = container->GetData();
    pack->mStorage = storage;
    pack->mModelRows = rows;
    pack->mModelRowCount = rowCount;
    pack->mCarTypeHashes = reinterpret_cast<const uint32_t*>(c[5]->GetData());
    pack->mCarTypeCount = uint16_t(hashCount);
    pack->mParts = parts;
    pack->mPartCount = partCount;
    // Entries are handed out marked; none is marked before.
    for (uint32_t i = 0; i < partCount; ++i) {
        // These fields are reset in the chunk data itself, so values stored in the file cannot
        // pass for marks left by a search.
        parts[i].mPresent = 0;
        parts[i].mCollection = nullptr;
        parts[i].mKitNumber = 0;
    }
    // Link reads the part count, storage and chunk pointer and publishes the tables, so those
    // fields have to be filled in first.
    CarPartDatabaseList::Link(pack);
    for (uint32_t r = 0; r < rowCount; ++r) {
        if (rows[r].mFlag == 0) continue;
        for (int32_t& entry : rows[r].mEntries) {
            // Entry 5 becomes the address 20 bytes into the pool, while -1 stays as the empty
            // mark. The row's flag remains set and from now on means addresses, so this pass may
            // run just once per pack.
            if (entry != -1)
                entry = int32_t(reinterpret_cast<uintptr_t>(storage.mStrings + size_t(uint32_t(entry)) * 4));
        }
    }
    return pack;
}

int LoadCarPartPackChunk(ChunkHeader* chunk) {
    if (chunk == nullptr || (chunk->id & kChunkIdMask) != (kCarPartDatabaseChunk & kChunkIdMask)) return 0;
    // A refused pack gives 0, the same answer as a chunk of another kind; the reason appears on
    // the console.
    return LoadCarPartPack(chunk) != nullptr ? 1 : 0;
}

const void* GetCarPartTable() {
    return gTable;
}

const void* GetCarPartTablePair(int which) {
    if (gTablePair == nullptr || (which != 0 && which != 1)) return nullptr;
    // Table 1 starts 128 bytes after table 0 in the same chunk, so both come and go together.
    return static_cast<const uint8_t*>(gTablePair) + (which == 0 ? 0 : 0x80);
}

namespace {

int LoadTableChunk(ChunkHeader* chunk) {
    if (chunk->id != kCarPartTableChunk) return 0;
    gTable = chunk->GetData();
    return 1;
}
int UnloadTableChunk(ChunkHeader* chunk) {
    if (chunk->id != kCarPartTableChunk) return 0;
    // The pointer is cleared only if it still refers to this chunk, so unloading an older table
    // leaves a newer one in place.
    if (gTable == chunk->GetData()) gTable = nullptr;
    return 1;
}
int LoadTablePairChunk(ChunkHeader* chunk) {
    if (chunk->id != kCarPartTablePairChunk) return 0;
    // The second table lies 0x80 bytes in: a shorter chunk has neither.
    if (chunk->size < 0x80) return 0;
    gTablePair = chunk->GetData();
    return 1;
}
int UnloadTablePairChunk(ChunkHeader* chunk) {
    if (chunk->id != kCarPartTablePairChunk) return 0;
    // As with the single table, a pair loaded later from another chunk survives this unload.
    if (gTablePair == chunk->GetData()) gTablePair = nullptr;
    return 1;
}

// Unloading goes straight to the list module, which finds the pack by its payload address; the
// record itself needs no freeing because it lies inside the chunk.
const ChunkLoader gPackLoader(kCarPartDatabaseChunk, LoadCarPartPackChunk,
                              CarPartDatabaseList::UnloadCarPartDatabaseChunk);
const ChunkLoader gTableLoader(kCarPartTableChunk, LoadTableChunk, UnloadTableChunk);
const ChunkLoader gTablePairLoader(kCarPartTablePairChunk, LoadTablePairChunk, UnloadTablePairChunk);

} // namespace
