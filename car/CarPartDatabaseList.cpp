#include "car/CarPartDatabaseList.h"

#include "car/CarTypeDatabase.h"

namespace CarPartDatabaseList {
namespace {
LoadedCarPartDatabase* gHead = nullptr;
LoadedCarPartDatabase* gTail = nullptr;
Totals gTotals;
} // namespace

void Link(LoadedCarPartDatabase* database) {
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
    if (gHead == database) InstallCarPartAttributeStorage(&database->mStorage);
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
    if (GetCarPartAttributeStorage() == &database->mStorage)
        InstallCarPartAttributeStorage(gHead != nullptr ? &gHead->mStorage : nullptr);
}

const Totals& GetTotals() {
    return gTotals;
}

LoadedCarPartDatabase* First() {
    return gHead;
}

int UnloadCarPartDatabaseChunk(ChunkHeader* chunk) {
    if (chunk == nullptr || (chunk->id & kChunkIdMask) != (kCarPartDatabaseChunk & kChunkIdMask)) return 0;
    const void* data = chunk->GetData();
    for (LoadedCarPartDatabase* d = gHead; d != nullptr;) {
        LoadedCarPartDatabase* next = d->mNext;
        if (d->mChunkData == data) Unlink(d);
        d = next;
    }
    return 1;
}

} // namespace CarPartDatabaseList
