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
    virtual ~GManagerBase();
    GManagerBase(const GManagerBase&) = delete;
    GManagerBase& operator=(const GManagerBase&) = delete;

    // Start-up over the data file ("GLOBAL\GAMEPLAY.BIN"): reads its
    // compressed copy, checks the pack table, loads "gpcore", measures every
    // pack. False (with a diagnostic naming the file) when the copy cannot
    // be read or unpacked, the table is refused or "gpcore" does not load.
    virtual bool LoadCore(const char* dataFileName);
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

protected:
    // The steps, in the order LoadCore and the race loads run them.
    virtual bool LoadHeaderImage(const char* dataFileName);
    virtual int ClaimRacePackBuffer(GameplayPack* pack);
    virtual bool ReadRacePackData(GameplayPack* pack, int buffer);
    virtual LoggingAttribAllocator* CreatePreloadAllocator();
    virtual void ReleasePreloadPool();
    virtual bool SizeRacePackBuffers();
    virtual void FreeRacePackBuffers();
    // Called between start-up steps so that queued file reads go on.
    virtual void ServiceLoading() {}

private:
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
};

// The manager that packs and races reach; null until one is published.
GManagerBase* TheGameplayData();
void PublishGameplayData(GManagerBase* manager);
