#pragma once
// Sound banks and the bank loader. Sound data comes in banks: sound modules
// (placed and numbered by the module loader) and plain data blocks. The
// loader takes requests by name, loads one bank at a time asynchronously
// from the sound folders into a preallocated bank slot or a fresh block of
// the audio memory, registers modules, and tells every sound node that
// asked for a bank when all its banks are ready. The frame services it once.
#include "audio/game/AudioMemory.h"

#include <cstdint>
#include <vector>

class SndBase;
class CSTATE_Base;

namespace Attrib {
class Instance;
}

constexpr int kBankRequestCount = 76;
constexpr int kBankNameSize = 128;
constexpr int kBankPathSize = 128;
constexpr int kSoundFolderCount = 18;
constexpr int kBankSlotGroups = 8;
constexpr int kMaxEventModules = 9;
constexpr const char* kEventModuleFolder = "sound\\evt_sys\\";

// Bank types: 4 sound module, 5 data block (every type but 5 loads as 0).
constexpr int kBankTypeModule = 4;
constexpr int kBankTypeData = 5;

// The prefix of a sound folder, null for an index outside 0..17.
const char* SoundFolderPrefix(int folder);

// A bank request as the caller makes it (copied on enqueue).
struct BankRequest {
    int mType = kBankTypeModule;
    uint32_t mKey = 0;
    char mName[kBankNameSize] = {};
    bool mNameTooLong = false; // the name did not fit; its load fails
    int mFolder = 0;
    uint8_t mFromTop = 0;
    SndBase* mNode = nullptr;
    intptr_t mGroup = 0;

    // Copies the name (length characters; a negative length reads to the
    // terminator) and sets the key from the whole name.
    void SetName(const char* name, int length = -1);
};

struct BankSlot;

// An entry of the request table.
struct BankEntry {
    int mType = -1; // -1 free
    uint32_t mKey = 0;
    char mName[kBankNameSize] = {};
    bool mNameTooLong = false;
    int mFolder = 0;
    int mFromTop = 0;
    int mStorage = 0;
    BankSlot* mSlot = nullptr;
    void* mData = nullptr;
    void* mExtra = nullptr;
    int mSize = 0;
    int mModuleId = -1;
    uint8_t mDone = 0;
    uint8_t mLoaded = 0;
    bool mReadFailed = false;
    std::vector<void*> mOwnedBlocks;
    std::vector<void*> mSecondBlocks;
    int mWord = 0;
    uint32_t mCompletionFrame = 0;
};

struct BankSlot {
    int mGroup = 0;
    int mBudgetAfter = 0;
    uint8_t* mBlock = nullptr;
    uint8_t* mFill = nullptr;
    int mCapacity = 0;
    int mDeduction = 0;
    int mKeep = 0;
    uint8_t mIndexInGroup = 0;
    BankEntry* mRequest = nullptr;
    BankSlot* mNext = nullptr;
};

// Slot sizes of the eight groups, and their counts for a race by number of
// human players (1, or 2 and more).
extern const int kBankSlotSizes[kBankSlotGroups];
extern const int kBankSlotCountsOnePlayer[kBankSlotGroups];
extern const int kBankSlotCountsTwoPlayers[kBankSlotGroups];

class QZXUlmaManager : public AudioMemBase {
public:
    using Completion = void (*)(void* user);

    QZXUlmaManager();
    ~QZXUlmaManager() override;

    // The loader made by CreateUlmaManager, or null.
    static QZXUlmaManager* Get();

    // Queues a request (bank slot group -1 for none). A bank already in the
    // table only gains a subscription. Without a free slot in the group, or
    // with the table full, the request is dropped and its node gives up.
    void Enqueue(const BankRequest& request, int slotGroup);
    // Once per frame: tells nodes whose banks are ready, follows the load in
    // flight (its done byte goes through the recorder's channel 12) and
    // starts the next one; calls the completion when the queue has drained.
    void Service();
    // Unloads entry `index` (0..75) once the loader is idle.
    void Unload(int index);
    // Unloads the first entry with the key: 0, or the count when none has it.
    int UnloadByKey(uint32_t key);
    // Unloads every entry, always the first one.
    void UnloadAll();
    // Removes every subscription of the node.
    void WithdrawNode(SndBase* node);
    // Current index -1, count 0, subscriptions freed, slots freed, slot
    // counts zeroed (anything still loaded is unloaded first).
    void Reset();
    void CreateSlots();
    void FreeSlots();
    // Counts the slots of a race with that many human players.
    void CountSlotsForRace(unsigned players);
    void ZeroSlotCounts();
    // The end of a front-end or track stay: unloads every request, frees the
    // slots, zeroes the slot counts and resets the loader.
    void ReleaseAll();
    void SetBudgetReset(int value) { mBudgetReset = value; }
    // Registers the callback called once the queue has drained.
    void SetCompletion(Completion callback, void* user);

    // The block of the loaded data bank (type 5) with the name key; false
    // while it is not loaded.
    bool FindLoadedData(uint32_t key, const void** data, uint32_t* size) const;

    bool IsLoadPending() const;
    bool HasPendingRequestOfState(const CSTATE_Base* state) const;
    bool HasPendingRequestOfNode(const SndBase* node) const;
    // Waits (running the sound frame and the file layer) until idle.
    void WaitUntilIdle();

    // Reads the event-system modules named by attribute 0x4166fa80 of the
    // root sound collection, registers them with the sound-object runtime
    // as they arrive, then resets the request table.
    void LoadEventModules(const Attrib::Instance& root);

    int Count() const { return mCount; }
    int CurrentIndex() const { return mCurrentIndex; }
    BankEntry& Entry(int index);
    BankSlot* Slots() const { return mSlots; }
    int SubscriptionCount() const { return mSubscriptionCount; }
    int SlotCount(int group) const { return mSlotCounts[group]; }
    int Budget() const { return mBudget; }
    struct EventModule {
        QZXUlmaManager* manager = nullptr;
        int index = 0;
        void* block = nullptr;
        int size = 0;
        bool registered = false;
        char path[kBankPathSize] = {}; // as the game names the file
    };
    const std::vector<EventModule>& EventModules() const { return mEventModules; }
    const BankEntry* Current() const { return mCurrent; }

private:
    struct Subscription {
        Subscription* next;
        BankRequest request;
    };

    void AddSubscription(const BankRequest& request);
    void RemoveSubscriptionsOfBank(uint32_t key);
    void TellReadyNodes();
    bool StartNext();
    int StartLoad(BankEntry& entry);
    void RemoveEntry(int index);
    void ReleaseDataBlock(BankEntry& entry);
    void UnloadNow(int index);
    void FailCurrent();
    void FreeScratch();
    void FreeSubscriptions();
    BankSlot* FindFreeSlot(int group) const;
    int IndexOf(const BankEntry* entry) const { return int(entry - mEntries); }

    static void OnLoadComplete(void* manager, int result);
    static void* PlaceModule(void* image, uint32_t bytes, uint32_t alignment);
    static void OnEventModuleRead(void* record, int result);
    // Unregisters and frees the event modules (their reads complete first).
    void ReleaseEventModules();

public:
    Completion mCompletion = nullptr;
    void* mCompletionUser = nullptr;
    char mPath[kBankPathSize] = {};
    void* mScratch = nullptr;
    int mScratchKind = 0;
    int mCurrentIndex = -1;
    int mCount = 0;
    BankSlot* mSlots = nullptr;
    int mBudget = 0;
    int mBudgetReset = 0;
    Subscription* mSubscriptions = nullptr;
    int mSubscriptionCount = 0;
    std::vector<EventModule> mEventModules;
    int mEventReadsInFlight = 0;
    int mNextEventModule = 0;
    int mEventModuleCount = -1;
    int mRegisteringEventModule = -1;
    BankEntry* mCurrent = nullptr;
    BankEntry* mUnloading = nullptr;
    int mWaiting = 0;
    uint8_t mBusy = 0;

private:
    BankEntry mEntries[kBankRequestCount];
    int mSlotCounts[kBankSlotGroups] = {};
};

// Creates the bank loader (once; called before StartAudio).
void CreateUlmaManager();
// True while the loader has a current load, a waiting load, a read in
// flight or requests not yet started.
bool IsSoundBankLoadPending();

// Queues the fixed in-game banks from the root sound collection (no slot
// group, no node).
void QueueInGameBanks(const Attrib::Instance& root);

// The stream manager: four stream slots, each null or a stream owner whose
// legacy stream player the audio system may reset.
class QZXS_StreamOwner : public AudioMemBase {
public:
    virtual int StreamPlayerIndex() const = 0;
    // Resets the owner's legacy stream player.
    virtual void ResetStreamPlayer();
};

class QZXS_StreamManager : public AudioMemBase {
public:
    static constexpr int kSlots = 4;
    // Deletes every stream owner and clears its slot.
    ~QZXS_StreamManager() override;
    // Resets the legacy stream player of the owner in slot s twice (nothing
    // for an empty slot).
    void ResetStreamPlayer(int slot);

    QZXS_StreamOwner* mSlots[kSlots] = {};
};
