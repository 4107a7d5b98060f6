/*
 * Loads sound banks one after another and tells sound nodes when the banks they wait for are in.
 * Enqueue adds a bank to a table and a subscription for the node; Service starts reads in table
 * order, OnLoadComplete records how a read ended, and TellReadyNodes runs a node's Init after its
 * last pending bank. The table has no gaps, so removing an entry moves the later ones, and
 * pointers into it must be renewed. Banks live in preallocated slots or in audio memory. Event
 * modules take a separate path with their own reads and records.
 */
#include "audio/game/UlmaManager.h"

#include "attrib/Instance.h"
#include "audio/codecs/legacy/TamselChannels.h"
#include "audio/engine/modules/Ulma.h"
#include "audio/engine/modules/Vrisk.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SndBase.h"
#include "audio/game/SoundHandles.h"
#include "audio/game/StateManagers.h"
#include "audio/game/mixer/TrackMixer.h"
#include "audio/game/music/MusicController.h"
#include "audio/game/splicer/SpliceManager.h"
#include "core/Console.h"
#include "core/FastMem.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "files/CoreTimers.h"
#include "files/DataFileReport.h"
#include "files/bFile.h"
#include "game/main/Frame.h"
#include "game/recorder/Joylog.h"
#include "platform/sys/Time.h"
#include "world/streaming/TrackStreamer.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

const char* const kSoundFolders[kSoundFolderCount] = {
    "sound\\",         "sound\\Engine\\",    "sound\\Engine\\HVL\\", "sound\\evt_sys\\", "sound\\FE\\",
    "sound\\Global\\", "sound\\IG_Global\\", "sound\\NOS\\",         "sound\\WYData\\",  "sound\\Skids\\",
    "sound\\Speech\\", "sound\\Turbo\\",     "sound\\Shifting\\",    "sound\\FXEdit\\",  "sound\\Splicer\\",
    "sound\\Blower\\", "sound\\Damage\\",    "sound\\NIS\\",
};

QZXUlmaManager* gManager = nullptr;

// Scratch and data block kinds.
constexpr int kBlockOperatorDelete = 1;
constexpr int kBlockTrackStreamer = 2;
constexpr int kBlockAudioMemory = 3;

// Every kind except the track streamer's goes back to audio memory.
void FreeBlockOfKind(void* block, int kind) {
    if (block == nullptr) return;
    if (kind == kBlockTrackStreamer)
        TrackStreamer::Get().FreeUserMemory(block);
    else
        AudioFree(block);
}

} // namespace

// Bytes per slot, by group. Group 0 has slots of 0x106000 (1,073,152) bytes, so its 16 slots take
// 17,170,432 bytes.
const int kBankSlotSizes[kBankSlotGroups] = {0x106000, 0x63000, 0x18000, 0x8000,
                                             0x2c000,  0x46000, 0xdc00,  0x32000};
const int kBankSlotCountsOnePlayer[kBankSlotGroups] = {16, 1, 1, 1, 1, 1, 7, 1};
// Groups 4 and 6 have no slots with two players, so a new bank asking for one of them is refused
// by Enqueue.
const int kBankSlotCountsTwoPlayers[kBankSlotGroups] = {16, 2, 1, 1, 0, 2, 0, 1};

const char* SoundFolderPrefix(int folder) {
    return folder >= 0 && folder < kSoundFolderCount ? kSoundFolders[folder] : nullptr;
}

// A negative length means the whole string. The key comes from the full name, before it is cut, so
// it still stands for the whole name when mName holds just a part. One byte goes to the
// terminator: a name of kBankNameSize - 1 characters fits, one more sets mNameTooLong and
// StartLoad refuses it.
void BankRequest::SetName(const char* name, int length) {
    if (name == nullptr) name = "";
    const size_t n = length < 0 ? std::strlen(name) : strnlen(name, size_t(length));
    const std::string whole(name, n);
    mKey = Attrib::StringToKey(whole.c_str());
    mNameTooLong = n >= size_t(kBankNameSize);
    const size_t kept = mNameTooLong ? size_t(kBankNameSize) - 1 : n;
    std::memcpy(mName, whole.data(), kept);
    mName[kept] = '\0';
}

// ---- QZXUlmaManager ----------------------------------------------------------------

QZXUlmaManager::QZXUlmaManager() = default;

QZXUlmaManager::~QZXUlmaManager() {
    Reset();
    ReleaseEventModules();
    if (gManager == this) gManager = nullptr;
}

QZXUlmaManager* QZXUlmaManager::Get() {
    return gManager;
}

BankEntry& QZXUlmaManager::Entry(int index) {
    return mEntries[index];
}

void QZXUlmaManager::AddSubscription(const BankRequest& request) {
    // The memory comes from FastMemAlloc, so every removal below runs the destructor by hand and
    // frees with the same size.
    void* memory = FastMemAlloc(sizeof(Subscription), "QZXUlmaManager subscription");
    auto* s = new (memory) Subscription{nullptr, request};
    // Appended: subscriptions are walked in the order they were made.
    Subscription** link = &mSubscriptions;
    while (*link != nullptr)
        link = &(*link)->next;
    *link = s;
    ++mSubscriptionCount;
}

// Walks the links rather than the items, so the head needs no special case. The link stays put
// after a removal, which catches neighbouring matches. Subscriptions without a node are left
// alone.
void QZXUlmaManager::WithdrawNode(SndBase* node) {
    if (node == nullptr) return;
    Subscription** link = &mSubscriptions;
    while (*link != nullptr) {
        Subscription* s = *link;
        if (s->request.mNode == node) {
            *link = s->next;
            s->~Subscription();
            FastMemFree(s, sizeof(Subscription), "QZXUlmaManager subscription");
            --mSubscriptionCount;
        } else {
            link = &s->next;
        }
    }
}

void QZXUlmaManager::RemoveSubscriptionsOfBank(uint32_t key) {
    // The bank's subscribers give up: their other subscriptions go too.
    for (;;) {
        Subscription* found = nullptr;
        // The search restarts after each removal, because WithdrawNode may free subscriptions
        // anywhere in the list. If a node waits for banks A and B and A fails, its subscription to
        // B goes too, though B itself stays queued.
        for (Subscription* s = mSubscriptions; s != nullptr; s = s->next)
            if (s->request.mKey == key) {
                found = s;
                break;
            }
        if (found == nullptr) return;
        SndBase* node = found->request.mNode;
        if (node != nullptr) {
            WithdrawNode(node);
            continue;
        }
        // A subscription without a node has no others tied to it, so it alone is unlinked.
        Subscription** link = &mSubscriptions;
        while (*link != found)
            link = &(*link)->next;
        *link = found->next;
        found->~Subscription();
        FastMemFree(found, sizeof(Subscription), "QZXUlmaManager subscription");
        --mSubscriptionCount;
    }
}

void QZXUlmaManager::FreeSubscriptions() {
    while (mSubscriptions != nullptr) {
        Subscription* s = mSubscriptions;
        mSubscriptions = s->next;
        s->~Subscription();
        FastMemFree(s, sizeof(Subscription), "QZXUlmaManager subscription");
    }
    mSubscriptionCount = 0;
}

bool QZXUlmaManager::HasPendingRequestOfState(const CSTATE_Base* state) const {
    if (state == nullptr) return false;
    for (Subscription* s = mSubscriptions; s != nullptr; s = s->next)
        if (s->request.mNode != nullptr && s->request.mNode->mState == state) return true;
    return false;
}

// A null node would match the subscriptions that have none, so TellReadyNodes tests for null
// first.
bool QZXUlmaManager::HasPendingRequestOfNode(const SndBase* node) const {
    for (Subscription* s = mSubscriptions; s != nullptr; s = s->next)
        if (s->request.mNode == node) return true;
    return false;
}

BankSlot* QZXUlmaManager::FindFreeSlot(int group) const {
    for (BankSlot* s = mSlots; s != nullptr; s = s->mNext)
        if (s->mGroup == group && s->mRequest == nullptr) return s;
    return nullptr;
}

// A bank already in the table, whether queued, loading or loaded, just gains a subscriber, and the
// slot group is then ignored. A slot group of -1 puts the bank in audio memory. Each refusal
// withdraws the node altogether, as it could not start without this bank.
void QZXUlmaManager::Enqueue(const BankRequest& request, int slotGroup) {
    for (int i = 0; i < mCount; ++i) {
        if (mEntries[i].mType != -1 && mEntries[i].mKey == request.mKey) {
            AddSubscription(request);
            return;
        }
    }
    BankSlot* slot = nullptr;
    if (slotGroup != -1) {
        slot = FindFreeSlot(slotGroup);
        if (slot == nullptr) {
            WithdrawNode(request.mNode);
            return;
        }
    }
    if (mCount >= kBankRequestCount) {
        ConsolePrintf("QZXUlmaManager: the request table is full (%d banks); \"%s\" is refused\n",
                      kBankRequestCount, request.mName);
        WithdrawNode(request.mNode);
        return;
    }
    // Appending keeps the load order equal to the request order. It also makes mCurrentIndex
    // smaller than mCount - 1, which is how StartNext and IsLoadPending see waiting work.
    BankEntry& e = mEntries[mCount++];
    e = BankEntry{};
    e.mType = request.mType;
    e.mKey = request.mKey;
    std::memcpy(e.mName, request.mName, sizeof(e.mName));
    e.mNameTooLong = request.mNameTooLong;
    e.mFolder = request.mFolder;
    e.mFromTop = request.mFromTop;
    if (slot != nullptr) {
        e.mSlot = slot;
        // The slot points into the table, so RemoveEntry has to renew this pointer whenever the
        // entry moves.
        slot->mRequest = &e;
    }
    AddSubscription(request);
}

void QZXUlmaManager::TellReadyNodes() {
    // The scan starts afresh for each ready subscription, because the node's Init below may itself
    // change the list.
    for (;;) {
        Subscription* ready = nullptr;
        for (Subscription* s = mSubscriptions; s != nullptr && ready == nullptr; s = s->next) {
            for (int i = 0; i < mCount; ++i) {
                if (mEntries[i].mType != -1 && mEntries[i].mKey == s->request.mKey && mEntries[i].mLoaded) {
                    ready = s;
                    break;
                }
            }
        }
        if (ready == nullptr) return;
        // Node and key are copied out because the loop below frees the subscription they come
        // from.
        SndBase* node = ready->request.mNode;
        const uint32_t key = ready->request.mKey;
        Subscription** link = &mSubscriptions;
        while (*link != nullptr) {
            Subscription* s = *link;
            // Takes out repeated requests of the same node for the same bank too, so they cause no
            // second Init.
            if (s->request.mNode == node && s->request.mKey == key) {
                *link = s->next;
                s->~Subscription();
                FastMemFree(s, sizeof(Subscription), "QZXUlmaManager subscription");
                --mSubscriptionCount;
            } else {
                link = &s->next;
            }
        }
        // A node waiting for two banks is skipped when the first arrives, since one request is
        // still pending, and gets its Init with the second.
        if (node != nullptr && !HasPendingRequestOfNode(node)) node->Init();
    }
}

// Answers 0 with a read under way, -1 when the file or its path cannot be used and -4 when there
// is no room. StartNext drops the entry on a negative answer.
int QZXUlmaManager::StartLoad(BankEntry& e) {
    const char* prefix = SoundFolderPrefix(e.mFolder);
    if (prefix == nullptr) {
        ConsolePrintf("QZXUlmaManager: \"%s\" names no sound folder (%d)\n", e.mName, e.mFolder);
        return -1;
    }
    const int written = std::snprintf(mPath, sizeof(mPath), "%s%s", prefix, e.mName);
    if (e.mNameTooLong || written < 0 || written >= int(sizeof(mPath))) {
        ConsolePrintf("QZXUlmaManager: the path of \"%s%s\" does not fit %d bytes\n", prefix, e.mName,
                      kBankPathSize);
        mPath[0] = '\0';
        return -1;
    }
    const int size = bFileSize(mPath);
    if (size < 1) {
        // A bank the data folder does not hold stays silent quietly; one
        // that is there but empty is named.
        if (size == 0) {
            char message[kBankPathSize + 64];
            std::snprintf(message, sizeof message, "sound %s %s is empty; its sounds stay silent",
                          e.mType == kBankTypeData ? "bank" : "module", mPath);
            QZXSound::ReportProblem(mPath, message);
        }
        return -1;
    }
    // Every type other than data becomes 0, which lies in the range OnLoadComplete loads as a
    // module.
    if (e.mType != kBankTypeData) e.mType = 0;
    e.mStorage = kBlockAudioMemory;
    void* target = nullptr;
    if (e.mSlot != nullptr) {
        if (e.mSlot->mCapacity < size) return -4;
        target = e.mSlot->mBlock;
    } else {
        // The block must be contiguous, so the test is on the largest free piece and not on the
        // total free memory.
        if (AudioPoolNumber < 0 || GetPoolLargestFree(AudioPoolNumber) < size) return -4;
        target = AudioAlloc(size_t(size), e.mName, e.mFromTop != 0);
        if (target == nullptr) return -4;
    }
    e.mData = target;
    e.mSize = size;
    const bFileReadParams priority{GetDefaultReadPriority() - 2, kFileReadLimit, 0, 0};
    if (!bReadFileAsync(target, mPath, 0, size, OnLoadComplete, this, &priority)) {
        // A slot's block belongs to the slot and is kept for the next bank; a block from audio
        // memory is given back here.
        if (e.mSlot == nullptr) AudioFree(target);
        e.mData = nullptr;
        return -1;
    }
    mBusy = 1;
    return 0;
}

// The module loader calls this to ask where a module goes. It gets no entry passed, so it takes
// the manager's mCurrent, which must still be the bank being loaded. Both answers are the start of
// the block the file was read into.
void* QZXUlmaManager::PlaceModule(void*, uint32_t bytes, uint32_t) {
    BankEntry* e = gManager != nullptr ? gManager->mCurrent : nullptr;
    if (e == nullptr) return nullptr;
    if (e->mSlot != nullptr) {
        BankSlot* slot = e->mSlot;
        // The bytes must fit behind what is already taken. In a slot of 0x8000 a first 0x6000
        // passes (0 is not above 0x2000), and a second one is refused (0x6000 is).
        if (bytes > uint32_t(slot->mCapacity) || slot->mFill - slot->mBlock > slot->mCapacity - int(bytes))
            return nullptr;
        slot->mFill += bytes;
        return slot->mBlock;
    }
    return e->mData;
}

// The entry is found through mCurrent, so that must not change while a read is under way. mBusy is
// cleared before the test for an entry, because the waiting loops depend on it.
void QZXUlmaManager::OnLoadComplete(void* manager, int result) {
    auto* self = static_cast<QZXUlmaManager*>(manager);
    BankEntry* e = self->mCurrent;
    self->mBusy = 0;
    if (e == nullptr) return;
    e->mCompletionFrame = FrameCount();
    if (result != e->mSize) {
        ConsolePrintf("QZXUlmaManager: reading \"%s\" failed (%d of %d bytes)\n", e->mName, result, e->mSize);
        // A failed read still counts as done, so that Service looks at the entry and passes it to
        // FailCurrent.
        e->mReadFailed = true;
        e->mDone = 1;
        return;
    }
    if (e->mType >= 0 && e->mType <= 2) {
        const int32_t id = UlmaLoadModule(e->mData, uint32_t(e->mSize), nullptr, 0, PlaceModule);
        if (id < 0) {
            ConsolePrintf("QZXUlmaManager: module \"%s\" was not loaded (%d)\n", e->mName, id);
            char message[256];
            const char* prefix =
                SoundFolderPrefix(e->mFolder) != nullptr ? SoundFolderPrefix(e->mFolder) : "";
            std::snprintf(message, sizeof message,
                          "sound module %s%s is damaged (%d); its sounds stay silent", prefix, e->mName,
                          int(id));
            const std::string file = std::string(prefix) + e->mName;
            QZXSound::ReportProblem(file.c_str(), message);
        }
        // A refused module keeps the id -1 and still ends as loaded: its nodes get their Init, the
        // queue moves on, and UnloadNow finds no module to unload.
        e->mModuleId = id >= 0 ? id : -1;
        self->ReleaseDataBlock(*e);
    }
    e->mDone = 1;
    e->mLoaded = 1;
}

void QZXUlmaManager::ReleaseDataBlock(BankEntry& e) {
    // Audio memory holds the module itself: it goes only when an extra
    // block was made to hold the bank instead.
    if (e.mData == nullptr || e.mExtra == nullptr) return;
    // A slot's own block is not freed, as the slot outlives the bank.
    if (e.mSlot == nullptr || e.mData != e.mSlot->mBlock) FreeBlockOfKind(e.mData, kBlockOperatorDelete);
    e.mData = nullptr;
}

// Closes the gap by moving later entries down, which makes BankEntry pointers and references held
// by callers stale. It expects an entry that has been started, since mCurrentIndex steps back with
// it: after entry 2 is dropped the index is 1, and StartNext goes on with the new entry 2.
void QZXUlmaManager::RemoveEntry(int index) {
    if (index < 0 || index >= kBankRequestCount) return;
    if (mEntries[index].mSlot != nullptr) mEntries[index].mSlot->mRequest = nullptr;
    mEntries[index] = BankEntry{};
    for (int i = index; i + 1 < kBankRequestCount; ++i) {
        mEntries[i] = std::move(mEntries[i + 1]);
        if (mEntries[i].mSlot != nullptr) mEntries[i].mSlot->mRequest = &mEntries[i];
    }
    // The last entry has been moved down or was the one removed; resetting it leaves no second
    // copy of its slot pointer.
    mEntries[kBankRequestCount - 1] = BankEntry{};
    --mCount;
    --mCurrentIndex;
}

// Skips banks that cannot be started: their subscribers give up and the entry goes, until a read
// is under way (true) or the table is used up (false).
bool QZXUlmaManager::StartNext() {
    mCurrent = nullptr;
    while (mCurrentIndex < mCount - 1) {
        ++mCurrentIndex;
        mCurrent = &mEntries[mCurrentIndex];
        if (StartLoad(*mCurrent) >= 0) return true;
        RemoveSubscriptionsOfBank(mCurrent->mKey);
        mCurrent = nullptr;
        RemoveEntry(mCurrentIndex);
    }
    mCurrent = nullptr;
    return false;
}

// Needs a current entry. The index is worked out first, and mCurrent is cleared before RemoveEntry
// moves the entries it points into.
void QZXUlmaManager::FailCurrent() {
    BankEntry* e = mCurrent;
    const int index = IndexOf(e);
    RemoveSubscriptionsOfBank(e->mKey);
    if (e->mSlot != nullptr) {
        e->mSlot->mRequest = nullptr;
        e->mSlot->mFill = e->mSlot->mBlock;
    } else {
        AudioFree(e->mData);
    }
    e->mData = nullptr;
    mCurrent = nullptr;
    RemoveEntry(index);
}

void QZXUlmaManager::FreeScratch() {
    if (mScratch == nullptr) return;
    FreeBlockOfKind(mScratch, mScratchKind);
    mScratch = nullptr;
    mScratchKind = 0;
}

// Advances loading by one step. Nodes are told first, then the current bank is checked, and the
// next read starts once that bank has loaded or failed.
void QZXUlmaManager::Service() {
    TellReadyNodes();
    if (mCurrent != nullptr) {
        BankEntry* e = mCurrent;
        // The done flag passes through the recorder, so the value acted on can differ from mDone;
        // the block below handles a recorded 1 that comes before the read has ended.
        uint8_t done = uint8_t(Joylog::RecordValue(e->mDone, 8, JoylogChannel::AudioBankDone));
        if (done != 0 && e->mDone == 0) {
            // The recording says the read completed on this frame, but here it
            // is still under way: the frame waits for it, so that the bank
            // comes in on the recorded frame. (Going on without it would take
            // the next frame's recorded value for this bank, and the replay
            // would run ahead of its recording.)
            while (e->mDone == 0 && mBusy != 0) {
                ServiceFileCompletions();
                if (e->mDone == 0) platform::sys::SleepMs(1);
            }
            if (e->mDone == 0) {
                // No read is under way: the bank cannot be used before its
                // data is in.
                ConsolePrintf("QZXUlmaManager: the replay marks \"%s\" loaded, but it is not being read\n",
                              e->mName);
                done = 0;
            }
        }
        if (done != 0 && e->mReadFailed) {
            FailCurrent();
            StartNext();
            // The entry has been removed, so e now refers to another bank or to an empty entry.
            return;
        }
        e->mLoaded = done;
        if (e->mLoaded) {
            if (e->mType < kBankTypeData) ReleaseDataBlock(*e);
            StartNext();
        }
        return;
    }
    // The completion waits until the table holds nothing more to start and mWaiting is 0.
    if (StartNext() || mWaiting != 0) return;
    FreeScratch();
    if (mCompletion != nullptr) {
        ResolveSoundHandleGroups();
        // The callback is copied and cleared before the call, so it runs once and may itself set a
        // new completion without losing it.
        const Completion callback = mCompletion;
        void* user = mCompletionUser;
        mCompletion = nullptr;
        mCompletionUser = nullptr;
        callback(user);
    }
}

// Finds data banks alone, not modules. On false the outputs are left untouched; on true the
// pointer leads into the bank itself and lasts until the bank is unloaded.
bool QZXUlmaManager::FindLoadedData(uint32_t key, const void** data, uint32_t* size) const {
    for (int i = 0; i < mCount && i < kBankRequestCount; ++i) {
        const BankEntry& e = mEntries[i];
        if (e.mType != kBankTypeData || e.mKey != key || !e.mLoaded || e.mData == nullptr || e.mSize < 1)
            continue;
        *data = e.mData;
        *size = uint32_t(e.mSize);
        return true;
    }
    return false;
}

bool QZXUlmaManager::IsLoadPending() const {
    // The last test finds banks queued but not started. With three entries and index 2 it is
    // false, as it is for an empty table, where both sides are -1.
    return mCurrent != nullptr || mWaiting != 0 || mBusy != 0 || mCurrentIndex < mCount - 1;
}

void QZXUlmaManager::WaitUntilIdle() {
    while (IsLoadPending()) {
        // The sound frame services the loader; without a running sound
        // system the loader is serviced directly.
        if (QZXSound::Get() != nullptr && IsAudioEnabled())
            QZXSound::Update(0.1f);
        else
            Service();
        // Finished reads reach OnLoadComplete through this call, and without it a bank being read
        // would keep the loop waiting.
        ServiceFileCompletions();
    }
}

// The order matters: players let go of the data, the module leaves the library's list, and then
// memory is freed. The reference e is stale once RemoveEntry has run, so that comes last.
void QZXUlmaManager::UnloadNow(int index) {
    BankEntry& e = mEntries[index];
    // Engine sounds and spliced effects may still play from a data bank:
    // they let go, and the audio core stops their voices, before the bytes
    // are freed.
    if (e.mData != nullptr) TMIX::LetGoOfData(e.mData, uint32_t(e.mSize));
    if (e.mData != nullptr) SFXCTL_Music::LetGoOfMapData(e.mData, uint32_t(e.mSize));
    if (SpliceManager* splicer = TheSpliceManager(); splicer != nullptr && e.mData != nullptr)
        splicer->LetGoOfData(e.mData, uint32_t(e.mSize));
    mUnloading = &e;
    e.mDone = 0;
    e.mLoaded = 0;
    if (e.mType < kBankTypeData && e.mModuleId >= 0) {
        if (UlmaUnloadModule(e.mModuleId) == 0) {
            // The audio thread takes it off its list at its next frame; one
            // that makes no frame for half a second (its output moves only
            // with this thread's frames) has it taken off here instead.
            for (int waited = 0; !UlmaIsModuleUnloaded(e.mModuleId); ++waited) {
                if (waited >= 500) {
                    UlmaUnlinkModuleNow(e.mModuleId);
                    break;
                }
                RunCoreTimers();
                platform::sys::SleepMs(1);
            }
        }
        e.mModuleId = -1;
    }
    AudioFree(e.mExtra);
    e.mExtra = nullptr;
    if (e.mSlot != nullptr) {
        BankSlot* slot = e.mSlot;
        // The slot's block stays allocated; data is freed here when it lies in a block of its own.
        if (e.mData != slot->mBlock) FreeBlockOfKind(e.mData, kBlockOperatorDelete);
        slot->mRequest = nullptr;
        // Going back to the start lets PlaceModule measure the next bank against the whole
        // capacity.
        slot->mFill = slot->mBlock;
        std::memset(slot->mBlock, 0, size_t(slot->mCapacity));
        e.mSlot = nullptr;
    } else {
        FreeBlockOfKind(e.mData, kBlockOperatorDelete);
    }
    e.mData = nullptr;
    for (void* block : e.mOwnedBlocks)
        AudioFree(block);
    e.mOwnedBlocks.clear();
    e.mSecondBlocks.clear();
    mUnloading = nullptr;
    RemoveEntry(index);
}

// Waits for loading to end first, because removing an entry would move the table under a read in
// progress. An entry still not loaded after that is left in place, which UnloadAll notices by the
// unchanged count.
void QZXUlmaManager::Unload(int index) {
    if (index < 0 || index >= kBankRequestCount) return;
    WaitUntilIdle();
    mUnloading = &mEntries[index];
    if (!mEntries[index].mLoaded) {
        mUnloading = nullptr;
        return;
    }
    UnloadNow(index);
}

// Answers 0 after passing the matching entry to Unload, otherwise the number of entries, which is
// also 0 for an empty table.
int QZXUlmaManager::UnloadByKey(uint32_t key) {
    for (int i = 0; i < mCount; ++i) {
        if (mEntries[i].mKey == key) {
            Unload(i);
            return 0;
        }
    }
    return mCount;
}

void QZXUlmaManager::UnloadAll() {
    while (mCount > 0) {
        const int before = mCount;
        // Each unload moves the rest down, so the next bank is again at index 0.
        Unload(0);
        // An entry the idle wait could not bring in (none should be left)
        // is dropped rather than waited on for ever.
        if (mCount == before) RemoveEntry(0);
    }
}

void QZXUlmaManager::Reset() {
    // A read in flight writes into its entry's block: it completes first.
    while (mBusy != 0)
        ServiceFileCompletions();
    // Runs from the end so that RemoveEntry moves entries already dealt with and the lower indices
    // stay right.
    for (int i = mCount - 1; i >= 0; --i) {
        BankEntry& e = mEntries[i];
        if (e.mDone || e.mLoaded) {
            e.mLoaded = 1;
            UnloadNow(i);
        } else if (e.mSlot != nullptr) {
            // Never started: it lets go of its slot without being loaded first.
            e.mSlot->mRequest = nullptr;
            e.mSlot = nullptr;
        }
    }
    // By now the slots have no requests left, so FreeSlots does not call Unload, whose wait would
    // load the banks still queued.
    FreeSlots();
    FreeSubscriptions();
    for (BankEntry& e : mEntries)
        e = BankEntry{};
    mCurrent = nullptr;
    mCurrentIndex = -1;
    mCount = 0;
    ZeroSlotCounts();
}

// This has to come before CreateSlots, which makes as many slots as are counted here. Zero players
// count as one.
void QZXUlmaManager::CountSlotsForRace(unsigned players) {
    const int* counts = players > 1 ? kBankSlotCountsTwoPlayers : kBankSlotCountsOnePlayer;
    for (int g = 0; g < kBankSlotGroups; ++g)
        mSlotCounts[g] = counts[g];
}

void QZXUlmaManager::ZeroSlotCounts() {
    for (int& c : mSlotCounts)
        c = 0;
}

// Unlike Reset alone, this first lets queued banks finish loading, because UnloadAll waits for the
// loader before each unload.
void QZXUlmaManager::ReleaseAll() {
    UnloadAll();
    FreeSlots();
    ZeroSlotCounts();
    Reset();
}

void QZXUlmaManager::CreateSlots() {
    FreeSlots();
    mBudget = mBudgetReset;
    BankSlot** tail = &mSlots;
    for (int g = 0; g < kBankSlotGroups; ++g) {
        for (int k = 0; k < mSlotCounts[g]; ++k) {
            auto* block = static_cast<uint8_t*>(AudioAlloc(size_t(kBankSlotSizes[g]), "QZXUlmaManager slot"));
            void* memory = AudioAlloc(sizeof(BankSlot), "QZXUlmaManager slot record");
            // A slot needs both its block and its record. If either allocation fails, both are
            // given back and the slot is left out, so a group can end up with fewer slots than
            // counted.
            if (block == nullptr || memory == nullptr) {
                AudioFree(block);
                AudioFree(memory);
                continue;
            }
            auto* slot = new (memory) BankSlot{};
            slot->mGroup = g;
            slot->mDeduction = 0;
            mBudget -= slot->mDeduction;
            slot->mBudgetAfter = mBudget;
            slot->mBlock = block;
            slot->mFill = block;
            slot->mCapacity = kBankSlotSizes[g];
            slot->mIndexInGroup = uint8_t(k);
            *tail = slot;
            tail = &slot->mNext;
        }
    }
}

// Works in two passes: banks are unloaded while their slots still exist, then the slots are freed.
// Unload changes the entries and the slots' requests but not the slot list, so walking it
// meanwhile works.
void QZXUlmaManager::FreeSlots() {
    for (BankSlot* s = mSlots; s != nullptr; s = s->mNext) {
        if (s->mKeep != 0 || s->mRequest == nullptr) continue;
        Unload(IndexOf(s->mRequest));
        // A request the unload could not take (never loaded) lets go of the slot.
        if (s->mRequest != nullptr) {
            s->mRequest->mSlot = nullptr;
            s->mRequest = nullptr;
        }
    }
    while (mSlots != nullptr) {
        BankSlot* s = mSlots;
        mSlots = s->mNext;
        // Slots marked mKeep skip the first pass, so a request may still point here and must drop
        // the slot before it is freed.
        if (s->mRequest != nullptr) s->mRequest->mSlot = nullptr;
        AudioFree(s->mBlock);
        s->~BankSlot();
        AudioFree(s);
    }
}

void QZXUlmaManager::SetCompletion(Completion callback, void* user) {
    mCompletion = callback;
    mCompletionUser = user;
}

// ---- Event modules ------------------------------------------------------------------------

void QZXUlmaManager::OnEventModuleRead(void* record, int result) {
    auto* m = static_cast<EventModule*>(record);
    QZXUlmaManager* self = m->manager;
    // Counted down before the early returns, as ReleaseEventModules waits for this to reach 0.
    --self->mEventReadsInFlight;
    if (m->block == nullptr || result != m->size) {
        ConsolePrintf("QZXUlmaManager: event module %d was not read (%d of %d bytes)\n", m->index, result,
                      m->size);
        return;
    }
    if (!IsAudioEnabled()) return;
    self->mRegisteringEventModule = m->index;
    // A copy of nothing but zero bytes holds no channel at all: refused as
    // damaged as well.
    const int32_t code = IsBlankData(m->block, size_t(m->size))
                             ? int32_t(VRISK_BAD_IMAGE)
                             : Vrisk::RegisterModule(m->block, uint32_t(m->size));
    if (code != VRISK_OK) {
        ConsolePrintf("QZXUlmaManager: event module %d was refused (%d)\n", m->index, code);
        char message[kBankPathSize + 64];
        std::snprintf(message, sizeof message, "sound module %s is damaged (%d); its sounds stay silent",
                      m->path, int(code));
        QZXSound::ReportProblem(m->path, message);
    }
    // ReleaseEventModules unregisters just the modules flagged here, so a refused one has its
    // block freed and nothing more.
    m->registered = code == VRISK_OK;
    self->mRegisteringEventModule = -1;
    self->mNextEventModule = m->index + 1;
}

void QZXUlmaManager::ReleaseEventModules() {
    // Reads in flight write into the blocks and hold pointers to the records, so they must end
    // before either is freed.
    while (mEventReadsInFlight > 0)
        ServiceFileCompletions();
    for (EventModule& m : mEventModules) {
        if (m.registered) Vrisk::UnregisterModule(m.block);
        AudioFree(m.block);
    }
    mEventModules.clear();
}

void QZXUlmaManager::LoadEventModules(const Attrib::Instance& root) {
    constexpr uint32_t kEventModulesKey = 0x4166fa80;
    const Attrib::Attribute list = root.Get(kEventModulesKey);
    const int n = int(list.GetLength());
    ReleaseEventModules();
    // The vector gets its full size before the first read, because each read keeps the address of
    // its record and growing the vector would move it.
    mEventModules.assign(size_t(n), EventModule{});
    mEventModuleCount = n;
    mNextEventModule = 0;
    // Records past kMaxEventModules keep their default values and are not read, though
    // mEventModuleCount still holds the full length.
    const int loads = n < kMaxEventModules ? n : kMaxEventModules;
    for (int i = 0; i < loads; ++i) {
        const auto* name = static_cast<const Attrib::StringKey*>(list.GetElementPointer(uint32_t(i)));
        const char* text = name != nullptr ? name->GetString() : "";
        char path[kBankPathSize];
        const int written = std::snprintf(path, sizeof(path), "%s%s", kEventModuleFolder, text);
        EventModule& m = mEventModules[size_t(i)];
        m.manager = this;
        m.index = i;
        // A path that does not fit gets size -1, which leads to no block and no read.
        m.size = written > 0 && written < int(sizeof(path)) ? bFileSize(path) : -1;
        std::snprintf(m.path, sizeof m.path, "%s", path);
        if (m.size == 0) {
            char message[kBankPathSize + 64];
            std::snprintf(message, sizeof message, "sound module %s is empty; its sounds stay silent", path);
            QZXSound::ReportProblem(path, message);
        }
        m.block = m.size > 0 ? AudioAlloc(size_t(m.size), "event module") : nullptr;
        if (m.block == nullptr || !bReadFileAsync(m.block, path, 0, m.size, OnEventModuleRead, &m, nullptr)) {
            ConsolePrintf("QZXUlmaManager: event module \"%s\" cannot be read\n", path);
            continue;
        }
        ++mEventReadsInFlight;
    }
    // Reset also drops bank requests, subscriptions and slot counts, so banks have to be queued
    // after this call.
    Reset();
}

// ---- Entry points -----------------------------------------------------------------------------

void CreateUlmaManager() {
    if (gManager != nullptr) return;
    gManager = new ("QZXUlmaManager") QZXUlmaManager();
}

bool IsSoundBankLoadPending() {
    return gManager != nullptr && gManager->IsLoadPending();
}

void QueueInGameBanks(const Attrib::Instance& root) {
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    if (loader == nullptr) return;
    // Queues the bank named by one element of a list attribute, skipping a missing name. It sets
    // no node on the request, and -1 places the bank in audio memory.
    auto queue = [&](uint32_t key, int element, int type, int folder) {
        const Attrib::Attribute a = root.Get(key);
        const auto* name = static_cast<const Attrib::StringKey*>(a.GetElementPointer(uint32_t(element)));
        if (name == nullptr) return;
        BankRequest r;
        r.mType = type;
        r.SetName(name->GetString());
        r.mFolder = folder;
        loader->Enqueue(r, -1);
    };
    queue(0x9849f8df, 1, kBankTypeModule, 5);
    // Queues every element of this list; an empty list adds nothing.
    const Attrib::Attribute globals = root.Get(0xe48df448);
    for (uint32_t i = 0; i < globals.GetLength(); ++i)
        queue(0xe48df448, int(i), kBankTypeModule, 6);
    queue(0x0663aaf3, 0, kBankTypeModule, 6);
    // Five data banks, one from each attribute, out of sound\Splicer\.
    for (uint32_t key : {0xef1fe1abu, 0xdc6694e8u, 0xbbff82c2u, 0xde34fdcbu, 0xfa4d69fcu})
        queue(key, 0, kBankTypeData, 14);
    BankRequest scrape;
    scrape.mType = kBankTypeModule;
    scrape.SetName("FX_SCRAPE.abk");
    scrape.mFolder = 16;
    loader->Enqueue(scrape, -1);
    queue(0x916aa05d, 0, kBankTypeModule, 6);
    queue(0xbd6f7135, 0, kBankTypeModule, 9);
    queue(0xbaf7cdcd, 0, kBankTypeData, 8);
}

// ---- QZXS_StreamManager --------------------------------------------------------------------------

QZXS_StreamManager::~QZXS_StreamManager() {
    // The manager owns its stream owners; empty slots are null, which delete accepts.
    for (QZXS_StreamOwner*& owner : mSlots) {
        delete owner;
        owner = nullptr;
    }
}

void QZXS_StreamOwner::ResetStreamPlayer() {
    TamselStreamStop(StreamPlayerIndex());
}

void QZXS_StreamManager::ResetStreamPlayer(int slot) {
    // A slot number out of range or a slot without an owner is ignored.
    if (slot < 0 || slot >= kSlots || mSlots[slot] == nullptr) return;
    mSlots[slot]->ResetStreamPlayer();
    mSlots[slot]->ResetStreamPlayer();
}
