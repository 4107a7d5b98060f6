#pragma once
// The car loader: brings everything a configured car needs to be drawn into
// memory and takes it out again: the car's geometry pack (part models,
// damage models, morph targets), its texture pack "CARS\<name>\TEXTURES.BIN"
// with the permanent and the temporary compositing textures, its vinyls
// from "CARS\VINYLS\VINYLS.BIN", and the steps after loading (posing the
// morph targets and smoothing normals, the composite wheel skins, the vinyl
// raster). Each request is a reference on a loaded car; cars without
// references stay cached until memory or slots are needed, the most
// recently used last. Loading is asynchronous: the loader issues one read,
// returns, and is resumed from its completion on the game thread; `busy`
// keeps it from running twice. Its memory is the "Cars" pool. Game thread
// only.
#include "car/RideInfo.h"

#include <cstdint>

struct SlotPool;
struct ResourceFile;
struct CarTypeInfo;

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
    int mSlotSize; // 0: the loaded car record's size
    int mCount;
};
inline constexpr CarLoaderPoolSize kCarLoaderPoolSizes[kNumCarLoaderPools] = {
    {kCarTexturePackPoolName, 24, 36}, {kCarSolidPackPoolName, 24, 36}, {kCarSkinLayerPoolName, 16, 900},
    {kVinylLayersPoolName, 20, 960},   {kCarRideInfoPoolName, 0, 24},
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

// A pack the loader follows (24 bytes, from the texture or solid pack
// pool), shared by the cars of one car type: its file name, the cars that
// use it, its state (0 closed, 1 opening, 2 open or missing), the room its
// header needs (texture packs) and the resource file of a whole-file pack.
struct LoadedPack {
    enum State : uint8_t { kNew = 0, kLoading = 1, kDone = 2 };
    LoadedPack* mNext;
    LoadedPack* mPrev;
    const char* mName; // shared string
    uint16_t mWord;    // the cars that use it
    uint8_t mState;
    uint8_t mFlag; // 1: read whole as a resource file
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

// A texture a loaded car holds (16 bytes, from the skin layer pool), shared
// by every car that names it.
struct CarTextureRef {
    enum State : uint8_t { kNew = 0, kRequested = 1, kLoaded = 2 };
    CarTextureRef* mNext;
    CarTextureRef* mPrev;
    uint32_t mTextureHash;
    uint16_t mRefCount;
    uint8_t mState;
    uint8_t mPad;
};
static_assert(sizeof(CarTextureRef) == 16);

// A vinyl image a loaded car holds (20 bytes, from the vinyl layers pool).
struct CarVinylRef {
    enum State : uint8_t { kNew = 0, kLoading = 1, kLoaded = 2 };
    CarVinylRef* mNext;
    CarVinylRef* mPrev;
    uint32_t mVinylId;
    ResourceFile* mFile;
    uint16_t mRefCount;
    uint8_t mState;
    uint8_t mPad;
};
static_assert(sizeof(CarVinylRef) == 20);

// One loaded car (a slot of "CarLoadedRideInfoSlotPool"): its references,
// state (0 new, 1 loading, 2 complete) and its copy of the configuration.
struct LoadedCar {
    static constexpr int kMaxTextures = 113;
    static constexpr int kMaxVinyls = 200;
    // The states of requests: 0 not requested, 1 requested, 2 loaded, 3
    // released.
    enum Request : uint8_t { kNotRequested = 0, kRequested = 1, kLoaded = 2, kReleased = 3 };

    LoadedCar* mNext = nullptr;
    LoadedCar* mPrev = nullptr;
    int32_t refCount = 0;
    uint8_t state = 0;
    uint8_t locked = 0;
    uint8_t started = 0;
    uint8_t playerCar = 0;
    RideInfo ride;
    struct Solids {
        uint32_t carType = 0;
        RideInfo* ride = nullptr;
        uint8_t frontEnd = 0;
        uint8_t raceFlag = 0;
        uint8_t partState = kNotRequested;
        uint8_t morphState = kNotRequested;
        uint8_t posed = 0;
        LoadedPack* pack = nullptr;
    } solids;
    struct Textures {
        RideInfo* ride = nullptr;
        uint8_t permanentState = kNotRequested;
        uint8_t compositingState = kNotRequested;
        uint8_t vinylState = kNotRequested;
        uint8_t compositeSkinBuilt = 0;
        uint32_t vinylJob = 0; // 1 once the raster job was started
        uint8_t vinylsRasterised = 0;
        uint8_t frontEnd = 0;
        LoadedPack* pack = nullptr;
        int permanentCount = 0;
        CarTextureRef* permanent[kMaxTextures] = {};
        int compositingCount = 0;
        CarTextureRef* compositing[kMaxTextures] = {};
        int vinylCount = 0;
        CarVinylRef* vinyls[kMaxVinyls] = {};
    } textures;
    const CarTypeInfo* carType = nullptr;
    char name[24] = {};
    uint32_t handle = 0;
    uint8_t frontEndFlag = 0;
    // The composite skin taken for it from the vinyl system (0: none).
    uint32_t skin = 0;

    explicit LoadedCar(const RideInfo& from) : ride(from) {}
};

// A car whose packs and textures are all in: solid pack open, morph targets
// loaded or released, part models loaded, permanent, compositing and vinyl
// textures loaded, composite wheel skins built and vinyls rasterised.
bool IsCarComplete(const LoadedCar& car);

class CarLoader {
public:
    static constexpr int kMaxLoadedCars = 24;
    static constexpr int kMinFreeSlots = 12;
    static constexpr int kModelBuffer = 3500;
    static constexpr int kMaxTextureCopy = 128;
    static constexpr int kSolidHeaderRoom = 49152;
    static constexpr int kTextureHeaderRoom = 32768;
    static constexpr int kStreamerStep = 256 * 1024;
    static constexpr float kDumpInterval = 2.5f; // seconds
    static constexpr int kMaxHeldBlocks = 8;
    enum Busy : uint32_t { kIdle = 0, kWaiting = 1, kFinished = 2 };

    CarLoader();
    ~CarLoader();
    CarLoader(const CarLoader&) = delete;
    CarLoader& operator=(const CarLoader&) = delete;

    // (Re)starts the loader empty (the car-pools start-up step).
    void Start();
    // Waits until idle, frees every car, then the reference and pack lists
    // and the "Cars" pool.
    void Shutdown();

    // The front end (mode 0) or a race (2; 1 is the same but for where morph
    // targets and compositing textures go); the race flag beside it.
    void SetMode(int mode, int raceFlag);
    int GetMode() const { return mMode; }
    int GetModeFlag() const { return mRaceFlag; }
    bool IsIdleMode() const { return mInFrontEnd; }
    // While the garage edits a car's body shape its morph targets stay in.
    void SetMorphEditing(bool editing) { mMorphEditing = editing; }

    // A reference on the car of this configuration; its handle (also kept in
    // the ride). 0 when no car can be added (unknown car type, no slot).
    uint32_t LoadCar(RideInfo& ride);
    // Drops a reference; a car that never started loading is freed at once.
    void ReleaseCar(uint32_t handle);
    // Drops one reference from every car and frees every unreferenced one
    // (the track unloads).
    void ReleaseAll();
    // Starts or resumes loading; onComplete(arg) runs once every car is in.
    void Begin(void (*onComplete)(void*), void* arg);
    // The main step (counted in mServiceRuns).
    void Service();
    // Frees the car unless referenced (or complete with keepComplete, or its
    // read is outstanding); whether it was freed.
    bool FreeCar(LoadedCar* car, bool keepComplete);
    // Whether the "Cars" pool has `total` (or `bytes`) free and `bytes` in one
    // block, freeing what it can; with probe the block is taken and given
    // back at once.
    bool EnsureSpace(int bytes, int total, bool probe);
    // Frees one cached car, or compositing textures, a held block or a car's
    // permanent textures; false when nothing could be freed.
    bool FreeSomething(bool releaseCompositing, bool allowHeld);
    // Frees cached cars while at least n remain.
    void TrimCache(int n);
    // Waits until idle, then EnsureSpace(bytes).
    bool WaitAndEnsureSpace(int bytes);
    // Waits until the loader is idle, servicing resource loading.
    void WaitUntilIdle();
    // (Re)creates the "Cars" pool of that many bytes (0: none). A size
    // neither the track-streaming pool nor the main pool can give leaves the
    // loader without a pool, its cars served by the main pool.
    void SetPoolSize(int bytes);
    int GetPoolNumber() const { return mPoolNumber; }
    int GetPoolSize() const { return mPoolSize; }
    // The car memory the game flow gave the loader: the last size asked of
    // SetPoolSize, whether or not a pool of that size could be made.
    int GetMemoryBudget() const { return mBudget; }
    // The memory report (at most once per 2.5 s); whether it was printed.
    bool DumpMemory();

    LoadedCar* FindCar(uint32_t handle) const;
    LoadedCar* FirstCar() const { return mCars; }
    // The first car of the handle: present, complete, its morph targets
    // loaded or released.
    bool IsCarReady(uint32_t handle) const;
    int CachedCount() const;
    int FreeSlots() const;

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

    // The car's opening pack records become open; not busy; the service runs.
    void OnCarPacksLoaded(LoadedCar* car);
    // Completion of one pack record's read: its state 2, not busy, service.
    static void OnPackRecordLoaded(void* record);
    // The completion function the loader calls once every car is in, and
    // its deferred call: runs it with its argument (cleared first), or the
    // service again when Begin asked for more meanwhile.
    using Continuation = void (*)(void* userData);
    void SetContinuation(Continuation fn, void* userData);
    static void OnContinuationDone(void* loader);

    // Appends to out from start: the car's texture pack, its solid pack when
    // open, and every loaded texture it holds (each as a name hash); returns
    // the next index. Nothing past capacity is written.
    static int CollectTextureHashes(const LoadedCar* car, uint32_t* out, int start, int capacity);

    void OnUnloadDone(uint32_t value);

    void FreeTexturePackList();
    void FreeSolidPackList();

    int mMode = 0;
    int mRaceFlag = 0;
    bool mInFrontEnd = true;
    bool mMorphEditing = false;
    uint32_t mBusy = kIdle;
    uint32_t mStartTime = 0;
    int mCarCount = 0;
    int mReferencedCount = 0;
    int mFreedCount = 0;
    int mPendingUnloads = 0;
    uint32_t mLastUnloaded = 0;
    int mServiceRuns = 0;
    Continuation mContinuation = nullptr;
    void* mContinuationData = nullptr;
    LoadedPackList mTexturePacks;
    LoadedPackList mSolidPacks;
    CarTextureRef* mTextureRefs = nullptr;
    CarVinylRef* mVinylRefs = nullptr;
    LoadedCar* mCars = nullptr;
    LoadedCar* mCarsTail = nullptr;
    // The "Cars" pool: its number, block and size; blocks held in reserve.
    int mPoolNumber = -1;
    void* mPoolBlock = nullptr;
    int mPoolSize = 0;
    int mBudget = 0;
    int mHeldCount = 0;
    void* mHeld[kMaxHeldBlocks] = {};
    // The car whose read is outstanding (0: none): it is not freed meanwhile.
    uint32_t mPendingHandle = 0;
    uint32_t mNextHandle = 1;
    uint32_t mLastDump = 0;
    int mNesting = 0;
    // The live loaders (a queued completion finds whether its loader still
    // exists).
    CarLoader* mNextLive = nullptr;
    static bool IsLive(const CarLoader* loader);

private:
    friend struct CarLoaderRequests;
    LoadedCar* AddCar(const RideInfo& ride, bool playerCar);
    void Link(LoadedCar* car);
    void Unlink(LoadedCar* car);
    // The steps of one car; false when the service returns (a request is
    // out or the car waits).
    bool ServiceCar(LoadedCar* car);
    int PoolOrMain() const;
    // References on shared records.
    CarTextureRef* AddTextureRef(uint32_t hash);
    void ReleaseTextureRefs(CarTextureRef** refs, int* count, bool unload);
    CarVinylRef* AddVinylRef(uint32_t id);
    void ReleaseVinylRefs(LoadedCar* car);
    void DropPack(LoadedPack* pack, LoadedPackList& list, int pool, bool solid);
    // The texture groups of a car.
    void ReleasePermanentTextures(LoadedCar* car);
    bool ReleaseCompositingTextures(LoadedCar* car, bool force);
    void ReleaseAllCompositingTextures();
    void ReleaseTexturePack(LoadedCar* car);
    void ReleaseModels(LoadedCar* car, bool targets);
    // Requests (busy = 1 and a completion that services again).
    void OpenSolidPack(LoadedCar* car, LoadedPack* pack);
    void OpenTexturePack(LoadedCar* car, LoadedPack* pack);
    bool LoadModels(LoadedCar* car, bool targets);
    int GatherModels(LoadedCar* car, bool targets, uint32_t* hashes);
    bool LoadTextures(LoadedCar* car, bool permanent);
    bool LoadNextVinyl(LoadedCar* car);
    void StartVinylRaster(LoadedCar* car);
    void PoseMorphTargets(LoadedCar* car);
    // Frees the first cached car FreeCar accepts.
    bool FreeFirstCachedCar();
    // Makes room for a load; false when it still does not fit.
    bool MakeRoomForLoad(const uint32_t* hashes, int count, int pool, int fallback, bool textures,
                         bool askStreamer);
    void ServiceSoon();
};

// The loader the completion callbacks report to.
CarLoader& TheCarLoader();
// The allocation-label mode (4 while the loader services) and the nesting
// of its services.
int CarLoaderLabelMode();

void FreeLoadedTexturePack(LoadedPack* slot);
void FreeLoadedSolidPack(LoadedPack* slot);
// Unlinks every record, releases its name and returns it to its pool.
void FreeTexturePackList(LoadedPackList* list);
void FreeSolidPackList(LoadedPackList* list);

// Appends key and returns 1 unless it is 0, already listed or the list is
// full (count >= capacity), which return 0.
int AppendUniqueKey(uint32_t* list, int* count, int capacity, uint32_t key);

// The pool sizes the game flow gives the loader: kilobytes in the front end
// and in a race (while the race flag is set, the second), less 256 KB with
// `reserve` and halved with `halve`.
struct CarPoolSettings {
    int kilobytes = 80000;
    int raceFlagKilobytes = 80000;
    bool reserve = false;
    bool halve = false;
    int Bytes(bool raceFlag) const;
};
CarPoolSettings& TheCarPoolSettings();
