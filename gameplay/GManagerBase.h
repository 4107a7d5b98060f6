#pragma once
// The data side of the gameplay manager: the gameplay data file's pack table,
// the resident pack, the race-pack buffers, the instance registry, the
// link-key shift and the runtime store.
#include "gameplay/GameplayPack.h"
#include "gameplay/InstanceRegistry.h"
#include "gameplay/RuntimeStore.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class GManagerBase {
public:
    static constexpr uint32_t kPackEntrySize = 20;
    static constexpr uint32_t kPackTableHead = 16;
    static constexpr uint32_t kBootCollectionCapacity = 16384;
    static constexpr uint32_t kPreloadPoolSize = 0x164000;
    static constexpr uint32_t kMaxLoadedRacePacks = 3;
    static constexpr int kNumRacePackBuffers = 4;
    static constexpr const char* kResidentPackName = "gpcore";

    GManagerBase() = default;
    GManagerBase(const GManagerBase&) = delete;
    GManagerBase& operator=(const GManagerBase&) = delete;

    // The manager's operations, in the order every manager keeps them.
    virtual void TakePendingRace() {}
    // Builds the runtime instances of the loaded packs, resolves links,
    // activates the start activities and posts MEnteringGameplay.
    virtual void StartGameplay();
    // Destroys every runtime instance.
    virtual void StopGameplay();
    // Advances the timers.
    virtual void Update(float dt);
    // Empties the runtime store and resets the timers.
    virtual void ResetProgress();
    virtual void* AllocateResidentRuntimeBlock(uint32_t size);
    virtual void OnRacePackLoaded(GameplayPack* pack);
    virtual void OnRacePackUnloading(GameplayPack* pack);
    virtual ~GManagerBase();
    // Takes the gameplay class, empties the store, then ResetProgress.
    virtual void Initialise();
    virtual void ReleaseWorldObjects() {}
    virtual void HideWorldIcons() {}
    virtual void ClearCurrentRace() {}
    virtual void OnGameplayStopped() {}

protected:
    virtual bool LoadHeaderImage(const char* dataFileName);
    virtual int ClaimRacePackBuffer(GameplayPack* pack);
    virtual bool ReadRacePackData(GameplayPack* pack, uint8_t* binDest, uint8_t* vltDest);
    virtual void* AllocateCollectionTable(uint32_t size);
    virtual void* AllocateInstanceTable(uint32_t size);
    virtual void* AllocateStoreArena(uint32_t size);
    virtual void* AllocatePackRecords(uint32_t size);
    virtual void* AllocateBlock(uint32_t size);
    virtual LoggingAttribAllocator* CreatePreloadAllocator();

public:
    virtual void PrepareCustomRace() {}
    virtual void OnGameplayStarted() {}
    virtual int GetMaxLoadedRacePacks() const { return kMaxLoadedRacePacks; }

protected:
    virtual void ReleasePreloadPool();

public:
    // The save block (buffer of `length` bytes); the base keeps none.
    virtual bool WriteSaveBlock(void* /*buffer*/, uint32_t /*length*/) { return false; }
    virtual bool ReadSaveBlock(const void* /*buffer*/, uint32_t /*length*/) { return false; }

protected:
    virtual bool SizeRacePackBuffers();
    virtual void FreeRacePackBuffers();

public:
    // Start-up over the data file ("GLOBAL\GAMEPLAY.BIN"): reads its
    // compressed copy, checks the pack table, loads "gpcore", measures every
    // pack. False (with a diagnostic naming the file, and LoadError) when the
    // copy cannot be read or unpacked, the data file is missing, unreadable
    // or too short for its packs, the table is refused or "gpcore" does not
    // load.
    virtual bool LoadCore(const char* dataFileName);

protected:
    // Called between start-up steps so that queued file reads go on.
    virtual void ServiceLoading() {}

public:
    // Activates every activity whose AutoStart attribute is set.
    virtual void ActivateStartActivities();

    // Gameplay timers: a name, a duration and the time run so far; a running
    // timer posts MNotifyTimer each time its duration has passed.
    static constexpr int kNumTimers = 8;
    static constexpr int kTimerNameLength = 19;
    struct Timer {
        float duration;
        uint8_t running;
        float elapsed;
        uint32_t nameKey; // StringHash of the stored name
        char name[kTimerNameLength + 1];
    };
    // Starts or restarts the named timer; false when all are running and
    // none has the name.
    bool SetTimer(const char* name, float seconds);
    void KillTimer(const char* name);
    // Remaining time of a running timer; false for a null name or output and
    // for a timer that is not running.
    bool GetTimerRemaining(const char* name, float* out) const;
    const Timer& GetTimer(int index) const { return mTimers[index]; }

    // Set by StartGameplay, cleared by StopGameplay.
    bool IsGameplayRunning() const { return mRunning; }

    // The same over an image already unpacked; the image stays the
    // manager's until CompleteInitialisation. `fileSize` is the data file's
    // size (parts must lie inside it too); 0 skips that check.
    bool LoadCoreFromImage(std::vector<uint8_t> image, uint32_t fileSize);
    // Sizes the race-pack buffers and the registry, then drops every
    // preloaded race pack, the preload pool and the header image. False
    // when a buffer cannot be had.
    bool CompleteInitialisation();

    // Packs.
    GameplayPack* FindPack(const char* name);
    GameplayPack* Pack(uint32_t index) { return index < mPacks.size() ? &mPacks[index] : nullptr; }
    uint32_t PackCount() const { return static_cast<uint32_t>(mPacks.size()); }
    int PackIndex(const GameplayPack* pack) const;
    // The pack whose vault holds the collection (measured at start-up, so
    // packs that are not loaded answer too); null when none does.
    GameplayPack* FindPackOfCollection(uint32_t collectionKey);
    // Loads one race pack now; false (pack unloaded, diagnostic) when it
    // has no single kind bit, does not fit its buffer, or a read or the
    // vault load fails.
    bool LoadRacePack(GameplayPack* pack);
    void LoadRacePacks(GameplayPack* const* packs, int count);
    void UnloadRacePacks(GameplayPack* const* keep, int count, uint32_t kindMask);
    void UnloadPack(GameplayPack* pack);
    // The pack a buffer holds (null when none).
    GameplayPack* BufferPack(int buffer) const { return mBuffers[buffer].pack; }
    uint32_t BufferSize(int buffer) const { return mBuffers[buffer].size; }
    static int BufferOfKind(uint32_t kind);

    // Instance registry.
    bool RegisterInstance(uint32_t key, GRuntimeInstance* instance) {
        return mRegistry.Register(key, instance);
    }
    void UnregisterInstance(uint32_t key) { mRegistry.Unregister(key); }
    GRuntimeInstance* FindInstance(uint32_t key) const { return mRegistry.Find(key); }
    InstanceRegistry& Registry() { return mRegistry; }
    // n: the resident packs' instances plus three times the largest race
    // pack's; the registry gets InstanceRegistry::CapacityFor(n) slots.
    void SizeInstanceTable();
    uint32_t CollectionTotal() const { return mCollectionTotal; }

    // Link keys: (attribute key >> shift) << 8 | element index.
    uint32_t LinkKeyShift() const { return mLinkKeyShift; }
    // The first shift from 8 down at which every two sorted keys differ in
    // bits shift..shift+23; 0 for one key or none, or when none works.
    static uint32_t ComputeLinkKeyShift(std::vector<uint32_t> keys);
    // Size of a runtime block for instances of these object sizes and link
    // counts: the sum of size + 8 per link, rounded up to 16, plus 160.
    static uint64_t RuntimeBlockSize(const uint32_t* objectSizes, const uint32_t* linkCounts, uint32_t n);

    RuntimeStore& Store() { return mStore; }
    bool HasStoredRecord(uint32_t key) const { return mStore.FindPersistent(key) != nullptr; }
    void* FindStoredRecord(uint32_t key) const { return mStore.FindPersistent(key); }

    const std::string& DataFileName() const { return mDataFileName; }
    bool HasHeaderImage() const { return !mImage.empty(); }
    // Why the last LoadCore failed, naming the file at fault ("missing data
    // file: GLOBAL\GAMEPLAY.LZC", "cannot load GLOBAL\GAMEPLAY.BIN: the file
    // is damaged"); empty when it did not fail over a file.
    const std::string& LoadError() const { return mLoadError; }

protected:
    void AdvanceTimers(float dt);
    void ResetTimers();
    Timer& MutableTimer(int index) { return mTimers[index]; }
    // The runtime instances of every loaded pack with a runtime block: built
    // into the block (the pack's table emptied first), or destroyed kind by
    // kind with the pack's table emptied and the world triggers cleared.
    void BuildRuntimeInstances();
    void DestroyRuntimeInstances();
    void SetGameplayRunning(bool running) { mRunning = running; }
    void BuildPackInstances(GameplayPack* pack);
    void DestroyPackInstances(GameplayPack* pack);

public:
    // (Re)builds the link tables of every registered instance.
    void ResolveLinks();

protected:
private:
    // Loading steps 1 to 5 of one race pack (links are resolved by the
    // caller).
    bool LoadRacePackData(GameplayPack* pack);
    bool ReadPackTable(uint32_t fileSize);
    bool LoadPacks();
    void MeasurePacks();
    void GatherLinkKeyShift();
    void UnloadPreloadedPacks();
    void Clear();
    void DropBootTable(uint32_t capacity);
    // A text of a collection layout, when it lies inside a loaded pack's
    // data part and ends there; null otherwise.
    const char* PackText(const char* text) const;

    struct RaceBuffer {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        GameplayPack* pack = nullptr;
    };

    std::string mDataFileName;
    std::string mImageFileName; // the compressed copy the image came from
    std::string mLoadError;
    std::vector<uint8_t> mImage; // the unpacked header image, until initialisation completes
    std::vector<char> mNames;    // copy of the name block
    std::vector<GameplayPack> mPacks;
    std::unordered_map<uint32_t, uint32_t> mPackOfCollection;
    std::vector<bool> mRefused; // packs whose vault or measurement was refused
    void* mPreloadBlock = nullptr;
    int mPreloadPool = -1;
    RaceBuffer mBuffers[kNumRacePackBuffers];
    uint8_t* mVaultBuffer = nullptr;
    uint32_t mVaultBufferSize = 0;
    void* mBootTable = nullptr;
    InstanceRegistry mRegistry;
    uint32_t mCollectionTotal = 0;
    uint32_t mLinkKeyShift = 0;
    RuntimeStore mStore;
    bool mRunning = false;
    Timer mTimers[kNumTimers] = {};
};

// The manager that packs and races reach; null until one is published.
GManagerBase* TheGameplayData();
void PublishGameplayData(GManagerBase* manager);
