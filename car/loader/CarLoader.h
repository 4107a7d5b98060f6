#pragma once
// The car loader's records and start-up: its slot pools, the start-up that
// opens the packs every car shares, the records that follow each pack and
// each car while they load, and the small state operations on them. The
// loader's queue and service loop run on these records. Game thread only.
#include <cstdint>

struct SlotPool;

// Slot pools of the loader, made once at game start.
inline constexpr const char* kCarTexturePackPoolName = "CarLoadedTexturePackSlotPool";
inline constexpr const char* kCarSolidPackPoolName = "CarLoadedSolidPackSlotPool";
inline constexpr const char* kCarSkinLayerPoolName = "CarLoadedSkinLayerSlotPool";
inline constexpr const char* kVinylLayersPoolName = "LoadedVinylLayersSlotPool";
inline constexpr const char* kCarRideInfoPoolName = "CarLoadedRideInfoSlotPool";
enum CarLoaderPool { kTexturePackPool, kSolidPackPool, kSkinLayerPool, kVinylLayersPool, kRideInfoPool };
inline constexpr int kNumCarLoaderPools = 5;
struct CarLoaderPoolSize {
    const char* mName;
    int mSlotSize;
    int mCount;
};
inline constexpr CarLoaderPoolSize kCarLoaderPoolSizes[kNumCarLoaderPools] = {
    {kCarTexturePackPoolName, 24, 36}, {kCarSolidPackPoolName, 24, 36},   {kCarSkinLayerPoolName, 16, 900},
    {kVinylLayersPoolName, 20, 960},   {kCarRideInfoPoolName, 10480, 24},
};
// Creates the five pools once; later calls keep them.
void InitCarLoaderPools();
// A loader pool, null before InitCarLoaderPools.
SlotPool* GetCarLoaderPool(int which);
// Deletes the pools (the end of the process, and tests).
void ShutdownCarLoaderPools();

// Shared packs opened at start, in this order.
inline constexpr const char* kSharedCarTexturePacks[] = {
    "CARS\\TEXTURES.BIN",          "CARS\\SPOILER\\TEXTURES.BIN",    "CARS\\EXHAUST\\TEXTURES.BIN",
    "CARS\\SEAT\\TEXTURES.BIN",    "CARS\\GROUP01\\TEXTURES.BIN",    "CARS\\GROUP02\\TEXTURES.BIN",
    "CARS\\GROUP03\\TEXTURES.BIN", "CARS\\GROUP04\\TEXTURES.BIN",    "CARS\\GROUP05\\TEXTURES.BIN",
    "CARS\\GROUP06\\TEXTURES.BIN", "CARS\\GROUP07\\TEXTURES.BIN",    "CARS\\GROUP08\\TEXTURES.BIN",
    "CARS\\BRAKE\\TEXTURES.BIN",   "CARS\\BRAKEROTOR\\TEXTURES.BIN", "CARS\\VINYLS\\LIVERYTEXTURES.BIN",
};
inline constexpr const char* kSharedCarResourceFiles[] = {"CARS\\PLATES\\GEOMETRY.BIN",
                                                          "CARS\\PLATES\\TEXTURES.BIN"};
inline constexpr int kSharedCarResourceFileType = 6;
inline constexpr const char* kSharedCarSolidPacks[] = {
    "CARS\\GROUP01\\GEOMETRY.BIN",    "CARS\\GROUP02\\GEOMETRY.BIN", "CARS\\GROUP03\\GEOMETRY.BIN",
    "CARS\\GROUP04\\GEOMETRY.BIN",    "CARS\\GROUP05\\GEOMETRY.BIN", "CARS\\GROUP06\\GEOMETRY.BIN",
    "CARS\\GROUP07\\GEOMETRY.BIN",    "CARS\\GROUP08\\GEOMETRY.BIN", "CARS\\BRAKE\\GEOMETRY.BIN",
    "CARS\\BRAKEROTOR\\GEOMETRY.BIN", "CARS\\SPOILER\\GEOMETRY.BIN", "CARS\\ROOFSCOOP\\GEOMETRY.BIN",
    "CARS\\EXHAUST\\GEOMETRY.BIN",    "CARS\\SEAT\\GEOMETRY.BIN",
};
inline constexpr const char* kCarHeadersMemoryFile = "Global\\CarHeadersMemoryFile.bin";
// Main pool, from the top end, 64-byte aligned.
inline constexpr unsigned kCarHeadersPoolFlags = 0x1040;

// The start-up of the boot bundle loading: opens the shared texture packs
// and resource files; reads the car headers memory file whole, registers it
// so that the shared solid packs open their headers from it, opens them,
// waits for every shared pack, then unregisters and frees the image. False
// when the headers file is missing, unreadable or refused as a memory file
// (the packs are opened all the same, from disk).
bool LoadCarHeaders();
// Closes what LoadCarHeaders opened (the end of the process, and tests).
void UnloadCarHeaders();

// A pack the loader follows (24 bytes, from the texture or solid pack pool).
struct LoadedPack {
    enum State : uint8_t { kNew = 0, kLoading = 1, kDone = 2 };
    LoadedPack* mNext;
    LoadedPack* mPrev;
    const char* mName; // shared string
    uint16_t mWord;
    uint8_t mState;
    uint8_t mFlag;
    uint32_t mValue;
    void* mStreamingPack;
};
static_assert(sizeof(LoadedPack) == 24);

struct LoadedPackList {
    LoadedPack* mHead = nullptr;
    LoadedPack* mTail = nullptr;
    void Append(LoadedPack* pack);
    void Remove(LoadedPack* pack);
};

// One skin layer of a loading car (16 bytes, from the skin layer pool).
struct LoadedSkinLayer {
    LoadedSkinLayer* mNext;
    uint32_t mTextureHash;
    uint32_t mState; // 2 once the layer's texture is finished
    uint32_t mReserved;
};
static_assert(sizeof(LoadedSkinLayer) == 16);

class CarLoader;

// What the loader keeps of a car while it loads.
struct LoadedCar {
    static constexpr int kMaxPacks = 113;
    static constexpr int kMaxSkinLayers = 200;
    enum LoadState : uint32_t { kIdle = 0, kLoading = 1, kDone = 2 };

    CarLoader* mLoader = nullptr;
    uint8_t mFlags[15] = {};
    uint32_t mValue = 0;
    uint32_t mOwner = 0;
    uint32_t mWords[2] = {};
    LoadedPack* mSolidPacks[kMaxPacks] = {};
    int mSolidPackCount = 0;
    LoadedPack* mTexturePacks[kMaxPacks] = {};
    int mTexturePackCount = 0;
    LoadedSkinLayer* mSkinLayers[kMaxSkinLayers] = {};
    int mSkinLayerCount = 0;
    uint32_t mSolidState = kIdle;
    uint32_t mTextureState = kIdle;
    uint32_t mSkinState = kIdle;
    uint8_t mNameTableFlag = 0;
    uint8_t mFinalFlag = 0;
    // The car's own texture pack (its "CARS\<name>\TEXTURES.BIN").
    LoadedPack* mOwnTexturePack = nullptr;

    // All three load states done, the name-table flag and the final flag set.
    bool IsComplete() const;
};

// The loader's record of a configuration it loads (from the ride pool).
struct LoadedRide {
    enum State : uint32_t { kQueued = 0, kLoading = 1, kLoaded = 2 };
    LoadedRide* mNext;
    LoadedRide* mPrev;
    uint32_t mKey;
    uint32_t mState;
    uint32_t mSubState;
    LoadedCar* mCar;
};

class CarLoader {
public:
    // The front end (mode 0) or racing: both words kept; idle mode = (mode 0).
    void SetMode(int mode, int value);
    int GetMode() const { return mMode; }
    // The word the front-end/racing switch stores beside the mode.
    int GetModeFlag() const { return mModeValue; }
    bool IsIdleMode() const { return mIdleMode; }

    // The record of that name in the loader's list (StrCmp), or null.
    LoadedPack* FindTexturePack(const char* name) const;
    LoadedPack* FindSolidPack(const char* name) const;
    // The record of that name, made when missing (from the pack's pool,
    // state 0, or state 2 at once when the file does not exist); null when
    // the pool is exhausted or the name missing.
    LoadedPack* AddTexturePack(const char* name);
    LoadedPack* AddSolidPack(const char* name);

    // Every record in state 0 goes to state 1 with its name hash appended to
    // names; returns the number appended.
    static int TakeNewPacks(uint32_t* names, LoadedPack* const* records, int count);
    // State 1 becomes 2.
    static void MarkPacksLoaded(LoadedPack* const* records, int count);
    // The first record in state 0 goes to state 1 and is returned (true).
    static bool TakeNextNew(LoadedPack** out, LoadedPack* const* records, int count);

    // The car's loading states 1 become 2 with their records; not busy; the
    // service runs.
    void OnCarPacksLoaded(LoadedCar* car);
    // Completion of one pack record's read: its state 2, not busy, service.
    static void OnPackRecordLoaded(void* record);
    // Completion with a continuation: runs the stored continuation with its
    // user data (cleared first), or the service when the busy word was 1.
    using Continuation = void (*)(void* userData);
    void SetContinuation(Continuation fn, void* userData);
    static void OnContinuationDone(void* loader);

    // A loaded configuration with that key, made when missing (ride pool).
    LoadedRide* AddRide(uint32_t key, LoadedCar* car);
    // The first loaded configuration with the key: present, loaded with a
    // sub-state of 2 or 3, and its car complete.
    bool IsCarReady(uint32_t key) const;

    // Appends to out from start: the car's own texture pack, every loaded
    // solid and texture pack record, and every finished skin layer's
    // texture (each as a name hash); returns the next index. Nothing past
    // capacity is written.
    static int CollectTextureHashes(const LoadedCar* car, uint32_t* out, int start, int capacity);

    void OnUnloadDone(uint32_t value);
    // The loader's service over its queue; counts its runs.
    void Service() { ++mServiceRuns; }

    void FreeTexturePackList();
    void FreeSolidPackList();
    void FreeRides();

    int mMode = 0;
    int mModeValue = 0;
    bool mIdleMode = true;
    uint32_t mBusy = 0;
    int mPendingUnloads = 0;
    uint32_t mLastUnloaded = 0;
    int mServiceRuns = 0;
    Continuation mContinuation = nullptr;
    void* mContinuationData = nullptr;
    LoadedPackList mTexturePacks;
    LoadedPackList mSolidPacks;
    LoadedRide* mRides = nullptr;
};

// The loader the completion callbacks of single records report to.
CarLoader& TheCarLoader();

void FreeLoadedTexturePack(LoadedPack* slot);
void FreeLoadedSolidPack(LoadedPack* slot);
void FreeLoadedRide(LoadedRide* slot);
// Unlinks every record, releases its name and returns it to its pool.
void FreeTexturePackList(LoadedPackList* list);
void FreeSolidPackList(LoadedPackList* list);

// Appends key and returns 1 unless it is 0, already listed or the list is
// full (count >= capacity), which return 0.
int AppendUniqueKey(uint32_t* list, int* count, int capacity, uint32_t key);
