/*
 * Keeps the loaded packs in a doubly linked list in load order, together with running totals and
 * the pack whose tables are current. Link and Unlink change all of that shared state together,
 * then renumber the packs and publish tables, while the lookups walk the list from its head. The
 * records are not owned here, so a pack has to be unlinked while its memory is still valid.
 */
#include "car/CarPartDatabaseList.h"

#include "car/CarTypeDatabase.h"

namespace CarPartDatabaseList {
namespace {
LoadedCarPartDatabase* gHead = nullptr;
LoadedCarPartDatabase* gTail = nullptr;
const LoadedCarPartDatabase* gCurrent = nullptr;
Totals gTotals;

uint32_t ChunkBytes(const LoadedCarPartDatabase* database) {
    if (database->mChunkData == nullptr) return 0;
    // The payload directly follows its chunk header, so stepping back one ChunkHeader reaches the
    // size.
    return (reinterpret_cast<const ChunkHeader*>(database->mChunkData) - 1)->size;
}

// The current pack and the installed attribute storage are switched together so that part reads
// use the same pack's tables; null uninstalls both.
void Publish(const LoadedCarPartDatabase* database) {
    gCurrent = database;
    InstallCarPartAttributeStorage(database != nullptr ? &database->mStorage : nullptr);
}

// Packs of 10, 5 and 7 parts get first indices 0, 10 and 15. Unlinking the first one shifts the
// others to 0 and 5.
void RenumberParts() {
    uint32_t first = 0;
    for (LoadedCarPartDatabase* d = gHead; d != nullptr; d = d->mNext) {
        d->mFirstPartIndex = first;
        first += d->mPartCount;
    }
}
} // namespace

void Link(LoadedCarPartDatabase* database) {
    // The linked flag keeps a second call from counting the pack twice and from corrupting the
    // links.
    if (database == nullptr || database->mLinked) return;
    database->mNext = nullptr;
    database->mPrev = gTail;
    if (gTail != nullptr)
        gTail->mNext = database;
    else
        gHead = database;
    gTail = database;
    database->mLinked = true;
    ++gTotals.mDatabases;
    gTotals.mListWords += database->mStorage.mListWords;
    gTotals.mRecords += database->mStorage.mRecordCount;
    gTotals.mStringBytes += database->mStorage.mStringBytes;
    gTotals.mParts += database->mPartCount;
    gTotals.mBytes += ChunkBytes(database);
    RenumberParts();
    Publish(database);
}

void Unlink(LoadedCarPartDatabase* database) {
    if (database == nullptr || !database->mLinked) return;
    if (database->mPrev != nullptr)
        database->mPrev->mNext = database->mNext;
    else
        gHead = database->mNext;
    if (database->mNext != nullptr)
        database->mNext->mPrev = database->mPrev;
    else
        gTail = database->mPrev;
    database->mNext = database->mPrev = nullptr;
    database->mLinked = false;
    --gTotals.mDatabases;
    gTotals.mListWords -= database->mStorage.mListWords;
    gTotals.mRecords -= database->mStorage.mRecordCount;
    gTotals.mStringBytes -= database->mStorage.mStringBytes;
    gTotals.mParts -= database->mPartCount;
    // This reads the chunk's header again, so the chunk must still be in memory and its size
    // unchanged since Link.
    gTotals.mBytes -= ChunkBytes(database);
    RenumberParts();
    // Either sign of being current is enough, as the installed storage is held outside this list.
    // The tail is already updated, so it is the last remaining pack, or null.
    if (gCurrent == database || GetCarPartAttributeStorage() == &database->mStorage) Publish(gTail);
}

const Totals& GetTotals() {
    return gTotals;
}

LoadedCarPartDatabase* First() {
    return gHead;
}

const LoadedCarPartDatabase* Current() {
    return gCurrent;
}

const LoadedCarPartDatabase* PackOf(const CarPart* part) {
    if (part == nullptr) return nullptr;
    for (const LoadedCarPartDatabase* d = gHead; d != nullptr; d = d->mNext) {
        // Membership goes by address, so a copied part belongs to no pack even when its contents
        // are identical.
        if (d->Holds(part)) return d;
    }
    return nullptr;
}

const LoadedCarPartDatabase* TablesFor(const CarPart* part) {
    const LoadedCarPartDatabase* pack = PackOf(part);
    // Copies fall back to the current pack, and the result is null when no pack is loaded.
    return pack != nullptr ? pack : gCurrent;
}

LoadedCarPartDatabase* FindLoadedFrom(const void* chunkData) {
    for (LoadedCarPartDatabase* d = gHead; d != nullptr; d = d->mNext) {
        if (d->mChunkData == chunkData) return d;
    }
    return nullptr;
}

int UnloadCarPartDatabaseChunk(ChunkHeader* chunk) {
    if (chunk == nullptr || (chunk->id & kChunkIdMask) != (kCarPartDatabaseChunk & kChunkIdMask)) return 0;
    const void* data = chunk->GetData();
    for (LoadedCarPartDatabase* d = gHead; d != nullptr;) {
        // The successor is saved first because Unlink clears the record's mNext.
        LoadedCarPartDatabase* next = d->mNext;
        if (d->mChunkData == data) Unlink(d);
        d = next;
    }
    return 1;
}

} // namespace CarPartDatabaseList
