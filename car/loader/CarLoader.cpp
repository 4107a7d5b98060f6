/*
 * Opens the car packs shared by all cars at start-up and keeps the records by which the loader
 * follows each car's own packs. The slot pools come first: until InitCarLoaderPools has run,
 * adding a pack record gives null. A record is found or made by file name, linked into the texture
 * or solid list, and moves from kNew through kLoading to kDone as the static CarLoader steps hand
 * its name hash out for loading and later mark it loaded. Freeing a list gives back both the
 * shared name and the slot of each record.
 */
#include "car/loader/CarLoader.h"

#include "core/Console.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "core/SharedStrings.h"
#include "core/SlotPool.h"
#include "files/DataFileCheck.h"
#include "files/DataFileReport.h"
#include "files/MemoryFile.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "game/main/GameMain.h"
#include "platform/sys/Time.h"
#include "render/resources/StreamingPacks.h"

#include <cstring>

namespace {

SlotPool* gPools[kNumCarLoaderPools] = {};
ResourceFile* gSharedResources[2] = {};

// Lives on the stack of LoadCarHeaders, which therefore has to stay in its wait loop until done is
// set.
struct HeadersRead {
    bool done = false;
    int result = 0;
};

void HeadersReadDone(void* argument, int result) {
    auto* read = static_cast<HeadersRead*>(argument);
    // The result is stored before done, since done is what ends the wait.
    read->result = result;
    read->done = true;
}

bool SameName(const char* a, const char* b) {
    // Two null names count as equal, and a null name never reaches strcmp.
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

LoadedPack* FindIn(const LoadedPackList& list, const char* name) {
    for (LoadedPack* p = list.mHead; p != nullptr; p = p->mNext) {
        if (SameName(p->mName, name)) return p;
    }
    return nullptr;
}

// Returns the existing record when the name is already listed, so cars naming the same file share
// one record and its state. A new record takes its own shared string, which FreeList releases.
LoadedPack* AddTo(LoadedPackList& list, int pool, const char* name) {
    if (name == nullptr) return nullptr;
    if (LoadedPack* found = FindIn(list, name)) return found;
    SlotPool* slots = GetCarLoaderPool(pool);
    if (slots == nullptr) return nullptr;
    auto* pack = static_cast<LoadedPack*>(slots->Malloc());
    if (pack == nullptr) return nullptr;
    // The slot comes back as raw memory, so the user count, flag, value and streaming pack pointer
    // have to start at zero here.
    std::memset(pack, 0, sizeof(*pack));
    pack->mName = AddSharedString(name);
    // A pack whose file is missing counts as loaded at once.
    pack->mState = bFileSize(name) > 0 ? LoadedPack::kNew : LoadedPack::kDone;
    list.Append(pack);
    return pack;
}

void FreeList(LoadedPackList* list, int pool) {
    if (list == nullptr) return;
    while (LoadedPack* p = list->mHead) {
        // Unlinking comes before the slot is freed because Remove reads the record's links. It
        // also moves the head on, so the loop ends even when the pool is gone and no slot can be
        // returned.
        list->Remove(p);
        ReleaseSharedString(p->mName);
        p->mName = nullptr;
        if (SlotPool* slots = GetCarLoaderPool(pool)) slots->Free(p);
    }
}

} // namespace

void InitCarLoaderPools() {
    for (int i = 0; i < kNumCarLoaderPools; ++i) {
        // An existing pool is kept, as records already handed out lie in it.
        if (gPools[i] != nullptr) continue;
        const CarLoaderPoolSize& size = kCarLoaderPoolSizes[i];
        // The table cannot name the size of LoadedCar, which is declared after it, so 0 stands for
        // it and is resolved here.
        const int slot = size.mSlotSize != 0 ? size.mSlotSize : int(sizeof(LoadedCar));
        gPools[i] = NewSlotPool(slot, size.mCount, size.mName, 0);
    }
}

SlotPool* GetCarLoaderPool(int which) {
    return which >= 0 && which < kNumCarLoaderPools ? gPools[which] : nullptr;
}

void ShutdownCarLoaderPools() {
    // The loop variable is a reference, so clearing it empties the table entry: GetCarLoaderPool
    // then returns null and a later InitCarLoaderPools makes the pool again.
    for (SlotPool*& pool : gPools) {
        DeleteSlotPool(pool);
        pool = nullptr;
    }
}

bool LoadCarHeaders() {
    for (const char* name : kSharedCarTexturePacks)
        render::eOpenStreamingTexturePack(name, nullptr, nullptr, 0);
    for (int i = 0; i < 2; ++i) {
        // A resource file still held from an earlier call is not loaded a second time.
        if (gSharedResources[i] == nullptr)
            gSharedResources[i] = LoadResourceFile(kSharedCarResourceFiles[i], kSharedCarResourceFileType, 0,
                                                   0, 0, nullptr, nullptr);
    }

    // The solid packs read their headers from the memory file while it is
    // registered.
    bool registered = false;
    void* image = nullptr;
    const int size = bFileSize(kCarHeadersMemoryFile);
    if (size > 0) image = PoolMallocImpl(size, "CarHeadersMemoryFile", kCarHeadersPoolFlags);
    if (image != nullptr) {
        HeadersRead read;
        if (bReadFileAsync(image, kCarHeadersMemoryFile, 0, size, HeadersReadDone, &read, nullptr)) {
            while (!read.done) {
                // The completion that sets done is run from here, on this thread; sleeping without
                // this call would wait forever.
                ServiceFileCompletions();
                if (!read.done) platform::sys::SleepMs(8);
            }
            // A short read is refused before registration: with a size of 1000, a result of 600
            // leaves registered false and the packs go to disk.
            registered = read.result == size && RegisterMemoryFile(image, uint32_t(size));
        }
        if (!registered) {
            ConsolePrintf("LoadCarHeaders: cannot use %s\n", kCarHeadersMemoryFile);
            ReportDataFile(kCarHeadersMemoryFile,
                           "warning: " + DamagedDataFileMessage(kCarHeadersMemoryFile) +
                               "; the shared packs are read from disk");
        } else {
            NoteDataFileLoaded();
        }
    } else {
        ConsolePrintf("LoadCarHeaders: cannot read %s\n", kCarHeadersMemoryFile);
        // Only a size of exactly 0 is reported as an empty file; other failures to get an image
        // leave just the console line.
        if (size == 0)
            ReportDataFile(kCarHeadersMemoryFile, "warning: " + EmptyDataFileMessage(kCarHeadersMemoryFile) +
                                                      "; the shared packs are read from disk");
    }

    for (const char* name : kSharedCarSolidPacks)
        render::eOpenStreamingSolidPack(name, nullptr, nullptr, 0);
    // Opening only starts the work, so the waits must finish before the image that may supply the
    // headers is unregistered and freed.
    for (const char* name : kSharedCarSolidPacks)
        render::eWaitForStreamingSolidPack(name);
    for (const char* name : kSharedCarTexturePacks)
        render::eWaitForStreamingTexturePack(name);

    if (registered) UnregisterMemoryFile(image);
    if (image != nullptr) PoolFree(image);
    return registered;
}

void UnloadCarHeaders() {
    for (const char* name : kSharedCarSolidPacks)
        render::eCloseStreamingSolidPack(name);
    for (const char* name : kSharedCarTexturePacks)
        render::eCloseStreamingTexturePack(name);
    for (ResourceFile*& file : gSharedResources) {
        UnloadResourceFile(file);
        // Cleared so that a later LoadCarHeaders loads the file again.
        file = nullptr;
    }
}

void LoadedPackList::Append(LoadedPack* pack) {
    pack->mNext = nullptr;
    pack->mPrev = mTail;
    if (mTail != nullptr)
        mTail->mNext = pack;
    else
        mHead = pack;
    mTail = pack;
}

// The pack must be in this list: a null mPrev is taken to mean it is the head, and a null mNext
// that it is the tail.
void LoadedPackList::Remove(LoadedPack* pack) {
    if (pack->mPrev != nullptr)
        pack->mPrev->mNext = pack->mNext;
    else
        mHead = pack->mNext;
    if (pack->mNext != nullptr)
        pack->mNext->mPrev = pack->mPrev;
    else
        mTail = pack->mPrev;
    pack->mNext = pack->mPrev = nullptr;
}

CarLoader& TheCarLoader() {
    static CarLoader loader;
    return loader;
}

LoadedPack* CarLoader::FindTexturePack(const char* name) const {
    return FindIn(mTexturePacks, name);
}

LoadedPack* CarLoader::FindSolidPack(const char* name) const {
    return FindIn(mSolidPacks, name);
}

LoadedPack* CarLoader::AddTexturePack(const char* name) {
    return AddTo(mTexturePacks, kTexturePackPool, name);
}

LoadedPack* CarLoader::AddSolidPack(const char* name) {
    return AddTo(mSolidPacks, kSolidPackPool, name);
}

// The names array needs room for count entries. Hashes are packed without gaps: for records in
// states kDone, kNew, null, kNew the two hashes land in names[0] and names[1] and 2 is returned. A
// record listed twice is taken once, since its state has already changed.
int CarLoader::TakeNewPacks(uint32_t* names, LoadedPack* const* records, int count) {
    int appended = 0;
    for (int i = 0; i < count; ++i) {
        LoadedPack* p = records[i];
        if (p == nullptr || p->mState != LoadedPack::kNew) continue;
        p->mState = LoadedPack::kLoading;
        names[appended++] = StringHash(p->mName);
    }
    return appended;
}

void CarLoader::MarkPacksLoaded(LoadedPack* const* records, int count) {
    for (int i = 0; i < count; ++i) {
        if (records[i] != nullptr && records[i]->mState == LoadedPack::kLoading)
            records[i]->mState = LoadedPack::kDone;
    }
}

// On false, out is left untouched.
bool CarLoader::TakeNextNew(LoadedPack** out, LoadedPack* const* records, int count) {
    for (int i = 0; i < count; ++i) {
        if (records[i] != nullptr && records[i]->mState == LoadedPack::kNew) {
            records[i]->mState = LoadedPack::kLoading;
            *out = records[i];
            return true;
        }
    }
    return false;
}

int CarLoader::CollectTextureHashes(const LoadedCar* car, uint32_t* out, int start, int capacity) {
    int n = start;
    auto put = [&](uint32_t hash) {
        // Hashes past the end are dropped: with start 2, capacity 4 and three hashes, entries 2
        // and 3 are written and 4 is returned.
        if (n >= 0 && n < capacity) out[n++] = hash;
    };
    if (car == nullptr) return n;
    if (car->textures.pack != nullptr) put(StringHash(car->textures.pack->mName));
    // Unlike the texture pack, which is listed in whatever state it is, the solid pack counts only
    // once open.
    if (car->solids.pack != nullptr && car->solids.pack->mState == LoadedPack::kDone)
        put(StringHash(car->solids.pack->mName));
    for (int i = 0; i < car->textures.permanentCount; ++i) {
        const CarTextureRef* r = car->textures.permanent[i];
        if (r != nullptr && r->mState == CarTextureRef::kLoaded) put(r->mTextureHash);
    }
    for (int i = 0; i < car->textures.compositingCount; ++i) {
        const CarTextureRef* r = car->textures.compositing[i];
        if (r != nullptr && r->mState == CarTextureRef::kLoaded) put(r->mTextureHash);
    }
    return n;
}

void CarLoader::OnUnloadDone(uint32_t value) {
    --mPendingUnloads;
    mLastUnloaded = value;
}

// The leading :: in the body selects the free function; without it the name would resolve to this
// member, which takes no argument.
void CarLoader::FreeTexturePackList() {
    ::FreeTexturePackList(&mTexturePacks);
}

void CarLoader::FreeSolidPackList() {
    ::FreeSolidPackList(&mSolidPacks);
}

// Returns the slot alone: the record must already be unlinked and its name released, as FreeList
// does for whole lists.
void FreeLoadedTexturePack(LoadedPack* slot) {
    if (SlotPool* pool = GetCarLoaderPool(kTexturePackPool)) pool->Free(slot);
}

void FreeLoadedSolidPack(LoadedPack* slot) {
    if (SlotPool* pool = GetCarLoaderPool(kSolidPackPool)) pool->Free(slot);
}

void FreeTexturePackList(LoadedPackList* list) {
    FreeList(list, kTexturePackPool);
}

void FreeSolidPackList(LoadedPackList* list) {
    FreeList(list, kSolidPackPool);
}

// With list {5, 9} and capacity 3, key 9 returns 0, key 7 is stored at index 2 and raises the
// count to 3, and after that each further key returns 0.
int AppendUniqueKey(uint32_t* list, int* count, int capacity, uint32_t key) {
    if (key == 0 || *count >= capacity) return 0;
    for (int i = 0; i < *count; ++i) {
        if (list[i] == key) return 0;
    }
    list[(*count)++] = key;
    return 1;
}
