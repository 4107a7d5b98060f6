#pragma once
// The track streamer keeps in memory the track sections that the players can
// see or are about to reach, and nothing else. It is told where the players
// are (two position slots), works out which sections those positions need,
// frees the memory of sections no longer needed, reads the new ones from the
// region's stream file into its own pool, hands their chunks to the chunk
// loaders and tells its listeners about every section that comes or goes.
// Its pool is also memory that other subsystems borrow while no track needs
// it.
//
// Loading runs as a phase machine, two sections at a time: the texture
// sections ('W', 'Y') first, then the geometry sections ('U', 'X'), then the
// rest; each phase allocates, then reads. Game thread only; reads complete
// when the game thread services resource loading. Memory of a section whose
// chunks were deactivated in the renderer's current frame is freed only once
// the render thread has finished that frame.
#include "core/Vector.h"
#include "world/streaming/TSMemoryPool.h"
#include "world/streaming/TrackSectionLayout.h"

#include <cstdint>
#include <memory>
#include <vector>

// The records of the section table chunk (0x34110), used in place: the stored
// fields come from the file, the run-time fields belong to the streamer.
struct TrackStreamingSection {
    char name[8]; // also the allocation name of its chunks
    int16_t number;
    uint8_t rendererScratch; // cleared for every needed section each frame
    uint8_t neededMask;      // bit 0 needed by slot 0, bit 1 by slot 1
    int32_t state;
    int32_t fileIndex;  // 0 or 1
    int32_t fileOffset; // of its data in that file
    int32_t memorySize;
    int32_t discSize; // equal to memorySize when stored uncompressed
    int32_t unused32;
    int32_t basePriority; // lower loads first
    float centre[2];
    uint8_t unused48[8];
    int32_t lastNeededFrame;
    int32_t deactivatedRenderFrame; // 0 = none
    int32_t loadedFrame;
    int32_t readSpeedClass;
    int32_t priorityKey; // distance class × 100000 + base priority
    void* memory;
    TrackLayoutGroup* group; // the layout group it is read with
    int32_t bytesHeld;
    TrackSectionBoundary* boundary;
};
static_assert(sizeof(TrackStreamingSection) == 92);

enum TrackSectionState : int32_t {
    kSectionNotInMemory = 0,
    kSectionAllocated = 1,
    kSectionLoading = 2,
    kSectionLoaded = 3,
    kSectionActivated = 4,
};

enum TrackStreamerPhase : int {
    kLoadingIdle = 0,
    kAllocatingTextureSections = 1,
    kLoadingTextureSections = 2,
    kAllocatingGeometrySections = 3,
    kLoadingGeometrySections = 4,
    kAllocatingRegularSections = 5,
    kLoadingRegularSections = 6,
};
const char* TrackStreamerPhaseName(int phase);

// A position slot: slot 0 follows the first player view, slot 1 the second.
struct StreamingPositionSlot {
    bVector3 position;
    bVector3 velocity;
    bVector3 direction;
    Vector2 position2;
    Vector2 velocity2;
    Vector2 direction2;
    bool valid = false;
    int16_t currentSection = 0; // 0 = none
    int16_t lastComputed = 0;
    int32_t repeatCount = 0;       // -1 after a refresh
    float predictionBasis[4] = {}; // ground position and velocity frozen for PredictBlocking
};

using SectionListener = void (*)(int sectionNumber, int activated);
// Told when the first player's track section changes: the section left
// (entered false), then the section entered.
using ZoneCallback = void (*)(uint32_t sectionKey, bool entered);
using DeferredCall = void (*)(void* argument);
using UserMemoryCallback = void (*)(void* argument);

class TrackStreamer {
public:
    static constexpr int kNumSlots = 2;
    static constexpr int kMaxListeners = 4;
    static constexpr int kDeferredNodes = 6;
    static constexpr int kDroppedCapacity = 64;
    static constexpr int kMaxReads = 2;
    static constexpr int kAllocationsPerPass = 2;
    static constexpr int kFileNameLength = 64;
    static constexpr int kMaxSwitchedOnGroupSections = 381;
    static constexpr int kGroupSlack = 16384;
    static constexpr float kFarJumpDistance = 30.0f;
    static constexpr float kMaxPredictSpeed = 178.81091f;
    static constexpr int kPoolNumber = 7;
    static constexpr const char* kPoolName = "Track Streaming";
    static constexpr const char* kLoadingScreen = "trackStreamerLoading.fng";

    static TrackStreamer& Get();

    // ---- set-up and positions
    // Takes size (rounded up to 128) from the main pool, 128-byte aligned,
    // and makes it the streaming pool, numbered pool 7. Once; false when the
    // pool exists or the memory cannot be had.
    bool InitMemoryPool(int size);
    // Unloads every section and gives the pool's memory back (the end of the
    // process, and tests).
    void Shutdown();
    // Stream file 1 and the two-player flag for a track load; resets the
    // streaming state and resolves every section's boundary. False (nothing
    // changed) for a name that does not fit the 64-character file name.
    bool InitRegion(const char* fileName, bool twoPlayer);
    void ClearSlots();
    void SetSlotPosition(int slot, const bVector3& position);
    void SetSlotState(int slot, const bVector3& position, const bVector3& velocity,
                      const bVector3& direction);

    // ---- per frame
    void Update();
    void ServiceLoading();
    bool PredictBlocking();

    // ---- control
    void EnableZoneSwitching();
    void DisableZoneSwitching(const char* name);
    bool IsZoneSwitchingEnabled() const { return !mZoneSwitchingDisabled; }
    const char* ZoneSwitchingDisabledBy() const { return mDisabledBy; }
    void RefreshZone();
    void RefreshZoneAndBlock();
    // Evaluates the slots now and switches zones when their sections changed
    // (when switching is enabled and the pool exists).
    void ReevaluateSlots();
    void BlockUntilLoaded();
    bool IsLoadingComplete();
    // True when a load is in progress; never waits.
    bool WaitForCurrentLoadingToComplete();
    void UnloadAllSections();

    // ---- memory lending
    bool MakeSpaceInPool(int size, bool allowDropping);
    void RequestSpaceInPool(int size, UserMemoryCallback callback, void* argument);
    // A room request queued while the streamer was busy is still waiting for
    // the load to finish.
    bool IsRoomRequestPending() const;
    // Services the streamer, the deferred callbacks and the file layer, with
    // 8 ms sleeps, until no room request is pending, for at most maxSteps
    // sleeps (about 10 s by default: a load that never ends must not hang
    // its caller). True when none is pending.
    static constexpr int kRoomWaitSteps = 1250;
    bool WaitForRoomRequests(int maxSteps = kRoomWaitSteps);
    void* AllocateUserMemory(int size, const char* name, int alignmentOffset);
    void FreeUserMemory(void* block);
    bool MarkUserBlockBusy(void* address, TSBlockCallback callback);
    bool MarkUserBlockDone(void* address);
    void* MoveUserBlock(void* address);
    int GetUnlentPoolSize();

    // ---- listeners and deferred calls
    void AddSectionListener(SectionListener fn);
    void RemoveSectionListener(SectionListener fn);
    // At most kMaxListeners zone callbacks; a further one is not added.
    void AddZoneCallback(ZoneCallback fn);
    void RemoveZoneCallback(ZoneCallback fn);
    void QueueDeferredCall(DeferredCall fn, void* argument);

    // ---- the section tables (set by their chunk loaders)
    static int LoadSectionTableChunk(ChunkHeader* chunk);
    static int UnloadSectionTableChunk(ChunkHeader* chunk);

    // ---- state, for the world's other users and for tests
    TSMemoryPool* GetPool() { return mPool.get(); }
    TrackStreamingSection* GetSections() { return mSections; }
    int GetSectionCount() const { return mSectionCount; }
    TrackStreamingSection* FindSection(int number);
    int ResolveAlternate(int number);
    int GetPhase() const { return mPhase; }
    int GetPendingReads() const { return mPendingReads; }
    int GetLoadedCount() const { return mLoadedCount; }
    int GetActivatedCount() const { return mActivatedCount; }
    int GetNotFittedCount() const { return mNotFittedCount; }
    const std::vector<TrackStreamingSection*>& GetNeededSections() const { return mNeeded; }
    int GetDroppedCount() const { return mDroppedCount; }
    bool IsFarJump() const { return mFarJump; }
    bool DroppedSomething() const { return mDroppedSomething; }
    bool IsAllocationIncomplete() const { return mAllocationIncomplete; }
    const StreamingPositionSlot& GetSlot(int slot) const { return mSlots[slot]; }
    const char* GetFileName(int index) const { return mFileNames[index]; }
    int32_t GetFrame() const { return mFrame; }
    const TrackLayoutGroup* const* GetGroupsBegin() const { return mGroups.data(); }
    int GetGroupCount() const { return int(mGroups.size()); }
    bool HasFailed(const TrackStreamingSection* s) const;

    // The section number that a slot's position gives now (0 when none).
    int FindSectionForSlot(int slot);
    int SectionDistanceClass(const TrackStreamingSection& section, int slot, bool useDirection) const;
    // The needed section with the highest drop rank (none when every rank is
    // 0, or when the dropped list is full).
    TrackStreamingSection* ChooseSectionToDrop();
    void DropNeededSection(TrackStreamingSection* s);
    // Unloads the loaded, unneeded section needed longest ago; the bytes
    // freed (0 when there is none).
    int UnloadOldestUnneededSection();

private:
    struct Deferred {
        Deferred* next;
        DeferredCall fn;
        void* argument;
        int spaceRequest; // > 0: MakeSpaceInPool(spaceRequest, true)
    };

    TrackStreamer();
    ~TrackStreamer() = default;

    int Index(const TrackStreamingSection* s) const { return int(s - mSections); }
    void SetPhase(int phase);
    void EvaluateSlots(int16_t results[kNumSlots], bool* changed);
    void SwitchZones(int section0, int section1);
    void ComputeNeededSections();
    void MarkNeeded(const int16_t* numbers, int count, uint8_t mask);
    void ComputeSectionPriorities();
    bool IsAllowedInPhase(int number) const;
    bool DeactivateUnneeded(bool (*letters)(int number));
    void ReleasePendingAllocations();
    int AllocateSectionMemory(int* total);
    bool AllocateNeededSections();
    TrackStreamingSection* OldestUnneeded();
    void PutDroppedBack();
    void IssueReads();
    void ReadSection(TrackStreamingSection* s);
    void ReadGroup(TrackLayoutGroup* g);
    void OnSectionLoaded(TrackStreamingSection* s);
    void FailSection(TrackStreamingSection* s, const char* why);
    // Names the stream file of a section that cannot be used (once per
    // file and run); the race goes on without the section.
    void ReportSectionProblem(const TrackStreamingSection* s, const char* why);
    void ActivateSection(TrackStreamingSection* s);
    void DeactivateSection(TrackStreamingSection* s);
    void UnloadSection(TrackStreamingSection* s);
    void FreeSectionMemory(TrackStreamingSection* s);
    void FinishLoading();
    void NotifyListeners(int number, int activated);
    void ResetStreamingState();
    void ResolveGroups();
    void FreeDeferred();
    static void OnSectionRead(void* argument, int result);
    static void OnGroupRead(void* argument, int result);

    // the section tables
    TrackStreamingSection* mSections = nullptr;
    int mSectionCount = 0;
    const void* mOtherTable = nullptr;
    const void* mOtherRecords = nullptr;
    int mOtherRecordCount = 0;
    std::vector<TrackLayoutGroup*> mGroups;
    const void* mGroupChunk = nullptr;
    std::vector<int16_t> mIndexByNumber; // number → first section with it, -1 when none
    std::vector<uint8_t> mFailed;        // reads that failed, until the next zone switch

    int mLoadedCount = 0;
    int mPendingReads = 0;
    int mActivatedCount = 0;
    int mNotFittedCount = 0;
    char mFileNames[2][kFileNameLength] = {};
    bool mTwoPlayer = false;
    StreamingPositionSlot mSlots[kNumSlots];
    int mPhase = kLoadingIdle;
    bool mAllocationIncomplete = false;
    bool mDroppedSomething = false;
    bool mFarJump = false;
    TrackStreamingSection* mDropped[kDroppedCapacity] = {};
    int mDroppedCount = 0;
    int mDroppedTotal = 0;
    bool mForce = false;
    bool mZoneSwitchingDisabled = false;
    char mDisabledBy[32] = {};
    uint32_t mWaitedRenderFrame = 0;
    bool mRetry = false;
    std::vector<TrackStreamingSection*> mNeeded;
    std::unique_ptr<TSMemoryPool> mPool;
    void* mPoolBlock = nullptr;
    int mAllocationTotal = 0;
    bool mLastPrediction = false;
    int32_t mFrame = 0;

    Deferred mDeferredNodes[kDeferredNodes] = {};
    Deferred* mDeferredFree = nullptr;
    Deferred* mDeferredHead = nullptr;
    Deferred* mDeferredTail = nullptr;
    SectionListener mListeners[kMaxListeners] = {};
    int mListenerCount = 0;
    ZoneCallback mZoneCallbacks[kMaxListeners] = {};
    int mZoneCallbackCount = 0;
};
