/*
 * Runs the bookkeeping side of each audio frame and owns the engine's shared memory, lock and
 * lists. Other threads append command records under the engine lock. Process then calls the frame
 * listeners and stage-0 timers, releases voices whose tail is over, runs the queued commands, and
 * last runs the stage-1 timers. Timers sit in pooled list nodes that are recycled rather than
 * freed one by one. CreateInstance must come before everything else, and DestroyInstance undoes it
 * after stopping the output thread.
 */
#include "audio/engine/core/System.h"

#include "audio/engine/core/CodecService.h"
#include "audio/engine/core/Dac.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/modules/Vrisk.h"
#include "core/Console.h"
#include "core/Mutex.h"
#include "core/Thread.h"
#include "platform/sys/Time.h"

#include <cstring>
#include <new>

namespace xj::audio::core {

namespace {

System* gSystem = nullptr;
// The System block holds the two mutexes and the thread slot in its tail.
struct SystemBlock {
    // Must stay the first member: DestroyInstance casts the System pointer back to a SystemBlock
    // to free the whole block.
    System system;
    // Raw storage for objects that CreateInstance builds with placement new. Their destructors
    // therefore have to be called by hand, both on a failed creation and in DestroyInstance.
    alignas(8) unsigned char systemMutex[sizeof(Mutex)];
    alignas(8) unsigned char threadMutex[sizeof(Mutex)];
    alignas(8) unsigned char threadSlot[sizeof(ThreadObject)];
};

// Size of the first node block of a timer collection. When all 74 nodes are in use, Insert asks
// Grow for 74 + 1 more, and Grow adds the current total, so the second block has 74 + 75 = 149
// nodes and the collection 223.
constexpr uint32_t kFirstTimerNodes = 74;

} // namespace

// Only differences of two stamps are meaningful. Unsigned subtraction stays right across one wrap:
// from 0xFFFFFFF0 to 0x00000010 gives 32 cycles.
uint32_t ReadCycles32() {
    return uint32_t(platform::sys::CycleCounter());
}

// Starts as not registered, so RemoveTimer on a timer that was never added only resets its fields.
Timer::Timer()
    : mNode(nullptr), mCallback(nullptr), mUserData(nullptr), mName("Unknown"), mCycles(0),
      mStage(kTimerNotRegistered), mFlag(0) {}

// ---- Command buffer -------------------------------------------------------

void* CommandBuffer::Reserve(System* system, uint32_t n) {
    // Rounding can overflow for an n near the 32-bit limit: 0xFFFFFFFE becomes 0. The size < n
    // test below catches that. The handler must return this rounded size, not n, because
    // ExecuteCommands steps by it: a 13-byte record takes 16 bytes.
    const uint32_t size = (n + 3u) & ~3u;
    if (size < n || size > system->mCommandBufferSize - system->mCommandWriteOffset) {
        ConsolePrintf(
            "xj::audio::core::CommandBuffer: a %u-byte command does not fit (%u of %u bytes used)\n", n,
            system->mCommandWriteOffset, system->mCommandBufferSize);
        return nullptr;
    }
    void* record = system->mCommandBuffer + system->mCommandWriteOffset;
    system->mCommandWriteOffset += size;
    return record;
}

// The handler receives the address of the whole record, not data, so it has to read data from
// behind the handler pointer. It must return the size of this two-pointer record.
bool CommandBuffer::AppendCall(System* system, CommandHandler handler, void* data) {
    struct Record {
        CommandHandler handler;
        void* data;
    };
    auto* r = static_cast<Record*>(Reserve(system, sizeof(Record)));
    if (!r) return false;
    r->handler = handler;
    r->data = data;
    return true;
}

// ---- Collection ------------------------------------------------------------

void Collection::Clear() {
    mFirstBlock = mLastBlock = nullptr;
    mBlockCount = 0;
    mFreeHead = mActiveHead = nullptr;
    mActiveCount = mTotalCount = 0;
}

// Each block holds the current total plus n nodes, so the collection at least doubles each time.
// On failure nothing has changed and the nodes already there stay usable.
bool Collection::Grow(System* system, uint32_t n) {
    const uint32_t count = mTotalCount + n;
    auto* block = static_cast<CollectionBlock*>(
        system->Allocate(uint32_t(sizeof(CollectionBlock) + count * sizeof(CollectionNode)),
                         "xj::audio::core::Collection: NodeBlock", 16));
    if (!block) return false;
    block->mNext = nullptr;
    block->mCount = count;
    if (mLastBlock)
        mLastBlock->mNext = block;
    else
        mFirstBlock = block;
    mLastBlock = block;
    ++mBlockCount;
    CollectionNode* nodes = block->Nodes();
    for (uint32_t i = 0; i < count; ++i) {
        // A null mItem marks a node that holds no timer; Shrink relies on this to tell which nodes
        // of a block need moving.
        nodes[i].mItem = nullptr;
        nodes[i].mPrev = nullptr;
        nodes[i].mNext = mFreeHead;
        mFreeHead = &nodes[i];
    }
    mTotalCount += count;
    return true;
}

// The item must not be registered already, since its mNode is overwritten here. New items go to
// the head, so a timer added by a callback to the stage now running is first called in the next
// pass.
bool Collection::Insert(System* system, Timer* item) {
    if (!mFreeHead && !Grow(system, mActiveCount + 1)) return false;
    CollectionNode* node = mFreeHead;
    mFreeHead = node->mNext;
    node->mItem = item;
    item->mNode = node;
    node->mPrev = nullptr;
    node->mNext = mActiveHead;
    if (mActiveHead) mActiveHead->mPrev = node;
    mActiveHead = node;
    ++mActiveCount;
    return true;
}

// Takes the node out of the active list only. The caller decides where the node goes next and
// adjusts mActiveCount.
void Collection::UnlinkActive(CollectionNode* node) {
    if (node->mPrev)
        node->mPrev->mNext = node->mNext;
    else
        mActiveHead = node->mNext;
    if (node->mNext) node->mNext->mPrev = node->mPrev;
}

void Collection::Recycle(CollectionNode* node) {
    UnlinkActive(node);
    node->mPrev = nullptr;
    node->mNext = mFreeHead;
    mFreeHead = node;
    --mActiveCount;
}

// Does nothing for an item without a node, so removing twice is harmless. Both pointers between
// item and node are cleared before the node can be handed out again.
void Collection::Remove(Timer* item) {
    CollectionNode* node = item->mNode;
    if (!node) return;
    item->mNode = nullptr;
    node->mItem = nullptr;
    Recycle(node);
}

// Must not run while RunTimers walks the list, because nodes are replaced; Process calls it after
// the stage-1 pass. Moved timers land at the head of the active list, so their running order can
// change.
void Collection::Shrink(System* system) {
    if (mBlockCount <= 1) return;
    CollectionBlock* block = mFirstBlock;
    CollectionNode* begin = block->Nodes();
    CollectionNode* end = begin + block->mCount;
    auto inBlock = [&](CollectionNode* n) { return n >= begin && n < end; };

    uint32_t freeOutside = 0;
    for (CollectionNode* n = mFreeHead; n; n = n->mNext)
        if (!inBlock(n)) ++freeOutside;
    // Compares with the block's full node count, not just its used nodes, so the Insert calls
    // below always find a free node and never grow. With blocks of 74 and 149 nodes, the first
    // goes once at least 74 nodes of the second are free.
    if (freeOutside < block->mCount) return;

    // (a) the block's free nodes leave the free list
    CollectionNode** link = &mFreeHead;
    // This has to come before the items move, otherwise Insert could pick a node from the very
    // block that is about to be freed.
    while (*link) {
        if (inBlock(*link))
            *link = (*link)->mNext;
        else
            link = &(*link)->mNext;
    }
    // (b) its items move to nodes of other blocks
    for (CollectionNode* n = begin; n != end; ++n) {
        Timer* item = n->mItem;
        if (!item) continue;
        item->mNode = nullptr;
        n->mItem = nullptr;
        // UnlinkActive is used instead of Recycle because Recycle would put the node back on the
        // free list, which would then point into freed memory. Insert counts the item again, hence
        // the decrement.
        UnlinkActive(n);
        --mActiveCount;
        Insert(system, item);
    }
    // (c) the block goes
    mFirstBlock = block->mNext;
    if (mLastBlock == block) mLastBlock = nullptr;
    --mBlockCount;
    mTotalCount -= block->mCount;
    system->Free(block);
}

void Collection::FreeAll(System* system) {
    CollectionBlock* b = mFirstBlock;
    while (b) {
        CollectionBlock* next = b->mNext;
        system->Free(b);
        b = next;
    }
    Clear();
}

// ---- CpuMeter --------------------------------------------------------------

void CpuMeter::Destroy(uint32_t flags) {
    System* system = mSystem;
    this->~CpuMeter();
    if ((flags & 1u) && system) system->Free(this);
}

void CpuMeter::Begin() {
    mBeginStamp = ReadCycles32();
}

// Adds the time since Begin to the running window and, once a second of engine time has passed,
// turns the sum into a percentage. Calls must pair with Begin on the same meter.
void CpuMeter::End() {
    const uint32_t counter = ReadCycles32();
    // A stamp lower than the one from the previous End means the 32-bit counter wrapped in
    // between. This holds only if End is called at least once per wrap.
    if (counter < mLastStamp) ++mWrapCount;
    const uint32_t slice = (counter - mBeginStamp) / 64u;
    mBusy += slice;
    if (slice > mPeakSlice) mPeakSlice = slice;
    mLastStamp = counter;
    const double now = mSystem ? mSystem->mTime : 0.0;
    // If the window end lies more than 10 seconds ahead, engine time has jumped back; the window
    // is closed now instead of staying open until time catches up.
    if (mWindowEnd - now > 10.0) mWindowEnd = now;
    if (now >= mWindowEnd) {
        // One wrap is 2^32 cycles, which is 2^26 in units of 64 cycles, hence the shift by 26.
        const uint32_t total = uint32_t((uint64_t(mWrapCount) << 26) + counter / 64u) - mWindowStart;
        // Multiplying the total by 0.01 makes the result a percentage: 250,000 busy units out of
        // 1,000,000 give 25.
        const float load = float(double(mBusy) / (double(total) * 0.01));
        // The first window is not published, because mValid is still 0 and the window's start was
        // never stamped. The comparison also rejects a NaN.
        if (load >= 0.0f && mValid) mLoad = load;
        mValid = 1;
        mWindowEnd += 1.0;
        mBusy = 0;
        mWindowStart = counter / 64u;
        mWrapCount = 0;
    }
}

// ---- System ----------------------------------------------------------------

System* System::CreateInstance(QZ::Allocator::ICoreAllocator* allocator, uint32_t commandBufferBytes) {
    // Returns null with nothing left allocated if any step fails. The zeroed block matters to the
    // cleanup: a pointer not yet set reads as null there.
    if (!allocator) return nullptr;
    void* memory = allocator->Alloc(sizeof(SystemBlock), "xj::audio::core::System", 1, 16, 0);
    if (!memory) return nullptr;
    auto* block = static_cast<SystemBlock*>(memory);
    std::memset(block, 0, sizeof(SystemBlock));
    System* s = &block->system;

    FrameState* state = FrameScratch::State();
    std::memset(state, 0, sizeof(*state));
    s->mFrameState = state;
    s->mFrameListeners = nullptr;
    s->mTimers[0].Clear();
    s->mTimers[1].Clear();
    // A placeholder until SetSampleRate supplies the real duration.
    s->mTimerFrameDuration = -1.0f;
    s->mRunningTimer = nullptr;
    s->mRemovalStage = 0;
    s->mRemovalNode = nullptr;
    s->mCpuRate = 1.0f;
    s->mTime = 0.0;
    s->mSampleRate = 0.0f;
    s->mFrameDuration = 0.0f;
    s->mCpuBudget = 90.0f;
    s->mAllocator = allocator;
    gSystem = s;

    MutexParameters params(true, nullptr);
    s->mSystemMutex = new (block->systemMutex) Mutex(&params);
    s->mThreadMutex = new (block->threadMutex) Mutex(&params);
    s->mThreadSlot = new (block->threadSlot) ThreadObject();
    for (uint8_t& sw : s->mChannelSwitches)
        sw = 1;

    s->mVoiceList = static_cast<VoiceListEntry*>(
        s->Allocate(sizeof(VoiceListEntry), "xj::audio::core::System::mpVoiceListNodes", 16));
    // Size 0 makes Reserve refuse records until the buffer exists. Voice capacity is 0 although
    // one entry was allocated, so the first InsertVoice replaces that list with one of 32 entries.
    s->mCommandBufferSize = 0;
    s->mVoiceCount = 0;
    s->mVoiceCapacity = 0;
    s->mFrameCounter = 1;
    s->mCommandWriteOffset = 0;
    s->mCommandPeak = 0;
    if (s->mVoiceList)
        s->mCommandBuffer =
            static_cast<uint8_t*>(s->Allocate(commandBufferBytes, "xj::audio::core::CommandBuffer", 4));
    if (!s->mVoiceList || !s->mCommandBuffer) {
        if (s->mCommandBuffer) s->Free(s->mCommandBuffer);
        if (s->mVoiceList) s->Free(s->mVoiceList);
        s->mThreadSlot->~ThreadObject();
        s->mThreadMutex->~Mutex();
        s->mSystemMutex->~Mutex();
        allocator->Free(memory, 0);
        gSystem = nullptr;
        return nullptr;
    }
    s->mCommandBufferSize = commandBufferBytes;

    s->mPlugInRegistry = nullptr;
    s->mCodecRegistry = nullptr;
    s->mCpuMeter = nullptr;
    s->mLockCallback = nullptr;
    s->mUnlockCallback = nullptr;
    const int processors = GetProcessorCount();
    // Picks the last processor, for example index 7 of 8, and falls back to 0 when the count is
    // not positive.
    s->mThreadProcessor = uint8_t(processors > 0 ? processors - 1 : 0);
    s->mThreadPriority = 15;
    s->mThreadStackSize = 0;
    return s;
}

System* System::GetInstance() {
    return gSystem;
}

void System::DestroyInstance() {
    System* s = gSystem;
    if (!s) return;
    // The output thread goes first, so nothing mixes while the voices go.
    Dac::StopAudioThread(s);

    s->Lock();
    // Voices created but not yet added are added now, so they are freed below.
    s->ExecuteCommands();
    // Both loops rely on FreeVoice to take the voice off its list; the conditions are read afresh
    // on each turn.
    while (s->mVoiceCount > 0) {
        Voice* v = s->mVoiceList[s->mVoiceCount - 1].mVoice;
        FreeVoice(v);
    }
    while (s->mReleasedVoices)
        FreeVoice(s->mReleasedVoices);
    s->mTimers[0].FreeAll(s);
    s->mTimers[1].FreeAll(s);
    // The meter goes through Destroy(1) because it was built with placement new in memory from
    // Allocate.
    if (s->mCpuMeter) s->mCpuMeter->Destroy(1);
    // Descriptors are static; the next registry relinks them.
    if (s->mPlugInRegistry) s->Free(s->mPlugInRegistry);
    if (s->mCodecRegistry) s->Free(s->mCodecRegistry);
    s->Free(s->mCommandBuffer);
    s->Free(s->mVoiceList);
    // The lock has to be given back before the mutexes are destroyed below.
    s->Unlock();

    Dac::ResetStaticState();
    std::memset(FrameScratch::State(), 0, sizeof(FrameState));
    // Copied out because mAllocator lives inside the block being freed.
    QZ::Allocator::ICoreAllocator* allocator = s->mAllocator;
    s->mThreadSlot->~ThreadObject();
    s->mThreadMutex->~Mutex();
    s->mSystemMutex->~Mutex();
    gSystem = nullptr;
    allocator->Free(reinterpret_cast<SystemBlock*>(s), 0);
}

// The callback is looked up at each call, so the pair must not be changed while the lock is held:
// Unlock would then go to a different mutex than Lock did.
void System::Lock() {
    if (mLockCallback)
        mLockCallback();
    else
        mSystemMutex->Lock(platform::sys::kInfinite);
}

void System::Unlock() {
    if (mUnlockCallback)
        mUnlockCallback();
    else
        mSystemMutex->Unlock();
}

void System::UseSharedLock() {
    if (mLockCallback == Vrisk::LockMutex && mUnlockCallback == Vrisk::UnlockMutex) return;
    // The runtime's mutex must exist before it becomes the engine lock.
    Vrisk::Init();
    mLockCallback = Vrisk::LockMutex;
    mUnlockCallback = Vrisk::UnlockMutex;
}

// Each pointer is tested on its own in Lock and Unlock, so pass either two matching callbacks or
// two nulls.
void System::SetLockCallbacks(LockCallback lock, LockCallback unlock) {
    mLockCallback = lock;
    mUnlockCallback = unlock;
}

void* System::Allocate(uint32_t size, const char* name, uint32_t alignment,
                       QZ::Allocator::ICoreAllocator* allocator) {
    QZ::Allocator::ICoreAllocator* a = allocator ? allocator : mAllocator;
    return a->Alloc(size, name, 1, alignment, 0);
}

// A block obtained with an explicit allocator must be freed with that same allocator; leaving it
// out selects the System's. Null blocks are ignored.
void System::Free(void* block, QZ::Allocator::ICoreAllocator* allocator) {
    if (!block) return;
    QZ::Allocator::ICoreAllocator* a = allocator ? allocator : mAllocator;
    a->Free(block, 0);
}

// Created on first use. If the allocation fails the pointer stays null, so a later call tries
// again.
PlugInRegistry* System::GetPlugInRegistry() {
    if (!mPlugInRegistry) {
        auto* r = static_cast<PlugInRegistry*>(Allocate(sizeof(PlugInRegistry), nullptr, 16));
        if (!r) return nullptr;
        r->mHead = r->mTail = nullptr;
        r->mCount = 0;
        r->mReserved = 0;
        r->mSystem = this;
        r->mNextIndex = 0;
        mPlugInRegistry = r;
    }
    return mPlugInRegistry;
}

CodecRegistry* System::GetCodecRegistry() {
    if (!mCodecRegistry) {
        auto* r = static_cast<CodecRegistry*>(Allocate(sizeof(CodecRegistry), nullptr, 16));
        if (!r) return nullptr;
        r->mHead = r->mTail = nullptr;
        r->mCount = 0;
        r->mSystem = this;
        mCodecRegistry = r;
    }
    return mCodecRegistry;
}

void System::RegisterBuiltIns() {
    PlugInRegistry* plugIns = GetPlugInRegistry();
    CodecRegistry* codecs = GetCodecRegistry();
    if (plugIns) plugIns->RegisterBuiltIns();
    // The codecs belong to the codec library, reached through its service.
    if (codecs) Codecs().RegisterBuiltInCodecs(codecs);
}

// The timer must not be registered at the time. It is owned by the caller and must stay alive
// until RemoveTimer, since the collection keeps only its address.
uint8_t System::AddTimer(Timer* timer, TimerCallback callback, void* userData, const char* name,
                         uint8_t stage, uint8_t flag) {
    if (stage > 1) {
        ConsolePrintf("xj::audio::core::System::AddTimer: stage %u is neither 0 nor 1\n", unsigned(stage));
        return 1;
    }
    Collection& c = mTimers[stage];
    // The result can be ignored: if this large block cannot be had, Insert tries again with a
    // block of a single node.
    if (c.mTotalCount == 0) c.Grow(this, kFirstTimerNodes);
    if (!c.Insert(this, timer)) return 1;
    timer->mCallback = callback;
    timer->mUserData = userData;
    timer->mName = name;
    timer->mStage = stage;
    timer->mFlag = flag;
    timer->mCycles = 0;
    return 0;
}

int System::RegisterTimer(System* system, Timer* timer, TimerCallback callback, void* userData,
                          const char* name, uint8_t stage, uint8_t flag) {
    return system->AddTimer(timer, callback, userData, name, stage, flag) == 0 ? 0 : -1;
}

// A timer may remove itself from inside its own callback. Its node then stays in the active list,
// emptied, so RunTimers can still follow mNext; RunTimers recycles it afterwards. Any other timer
// gives its node back at once.
void System::RemoveTimer(Timer* timer) {
    if (timer == mRunningTimer && timer->mNode) {
        mRemovalStage = timer->mStage;
        mRemovalNode = timer->mNode;
        timer->mNode->mItem = nullptr;
        timer->mNode = nullptr;
    } else if (timer->mStage <= 1 && timer->mNode) {
        mTimers[timer->mStage].Remove(timer);
    }
    timer->mCycles = 0;
    timer->mStage = kTimerNotRegistered;
}

// Calls the timers from newest to oldest, except where Shrink has moved some.
void System::RunTimers(uint32_t stage) {
    CollectionNode* node = mTimers[stage].mActiveHead;
    while (node) {
        const uint32_t start = ReadCycles32();
        mRemovalNode = nullptr;
        Timer* timer = node->mItem;
        mRunningTimer = timer;
        timer->mCallback(timer->mUserData, mTimerFrameDuration);
        mRunningTimer = nullptr;
        // Read only now: the callback may have removed its own timer or others.
        CollectionNode* next = node->mNext;
        // When the timer removed itself, its owner may already have freed it, so the timer is not
        // touched again and only the node is recycled.
        if (!mRemovalNode) {
            timer->mCycles = ReadCycles32() - start;
        } else {
            mTimers[mRemovalStage].Recycle(mRemovalNode);
            mRemovalNode = nullptr;
        }
        node = next;
    }
}

void System::AddFrameListener(FrameListener* listener) {
    listener->mPrev = nullptr;
    listener->mNext = mFrameListeners;
    if (mFrameListeners) mFrameListeners->mPrev = listener;
    mFrameListeners = listener;
}

// Clearing both links at the end makes a second removal harmless: with no mPrev and another head,
// nothing else changes.
void System::RemoveFrameListener(FrameListener* listener) {
    if (listener->mPrev)
        listener->mPrev->mNext = listener->mNext;
    else if (mFrameListeners == listener)
        mFrameListeners = listener->mNext;
    if (listener->mNext) listener->mNext->mPrev = listener->mPrev;
    listener->mNext = listener->mPrev = nullptr;
}

// The write offset is read again on each turn, so a record appended by a handler still runs in
// this pass. The caller holds the engine lock.
void System::ExecuteCommands() {
    uint32_t position = 0;
    while (position < mCommandWriteOffset) {
        auto* command = reinterpret_cast<Command*>(mCommandBuffer + position);
        const uint32_t size = command->mHandler(command);
        // A size of 0 would run the same record forever, so the engine stops instead.
        if (size == 0)
            FatalStop("xj::audio::core::System: a command handler returned size 0 at offset %u\n", position);
        position += size;
    }
    if (mCommandWriteOffset > mCommandPeak) mCommandPeak = mCommandWriteOffset;
    // Lets IsFrameAfter tell that commands queued during an earlier count have been run.
    ++mFrameCounter;
    mCommandWriteOffset = 0;
}

void System::TailCheck() {
    for (uint32_t i = 0; i < mVoiceCount; ++i) {
        Voice* v = mVoiceList[i].mVoice;
        if (v->mState != VOICE_STOPPING) continue;
        // The target is only ever raised: with a tail length of 4800 and a target of 256, the
        // voice must produce 4800 of silence before it is released.
        if (v->mTailLength > v->mTailTarget) v->mTailTarget = v->mTailLength;
        if (v->mSilenceProduced >= v->mTailTarget) Voice::Release(v, RELEASE_FINISHED);
    }
}

// The lock is dropped between the steps, so other threads get in; a command they append before
// ExecuteCommands still runs in this frame.
void System::Process() {
    uint32_t start = ReadCycles32();
    Lock();
    for (FrameListener* l = mFrameListeners; l;) {
        // Read before the call because a listener that removes itself has its mNext cleared.
        FrameListener* next = l->mNext;
        l->FrameBegin(mFrameDuration);
        l = next;
    }
    RunTimers(0);
    Unlock();
    // This span starts before Lock, so it includes waiting for the lock, unlike the command and
    // stage-1 spans. It is added to mTimerCycles below.
    const uint32_t listenerCycles = ReadCycles32() - start;

    start = ReadCycles32();
    TailCheck();
    mTailCheckCycles = ReadCycles32() - start;

    Lock();
    start = ReadCycles32();
    ExecuteCommands();
    mCommandCycles = ReadCycles32() - start;
    Unlock();

    Lock();
    start = ReadCycles32();
    RunTimers(1);
    mTimers[0].Shrink(this);
    mTimers[1].Shrink(this);
    mTimerCycles = ReadCycles32() - start + listenerCycles;
    Unlock();
}

// The rate must not be zero. At 48,000 Hz a frame lasts 256 / 48,000, about 0.00533 seconds, which
// is also the step AdvanceTime adds.
void System::SetSampleRate(float rate) {
    mSampleRate = rate;
    mFrameDuration = float(kFrameSamples) / rate;
    mTimerFrameDuration = mFrameDuration;
}

CpuMeter* System::GetCpuMeter() {
    if (!mCpuMeter) {
        void* memory = Allocate(sizeof(CpuMeter), "xj::audio::core::CpuMeter", 16);
        if (!memory) return nullptr;
        mCpuMeter = new (memory) CpuMeter();
        mCpuMeter->mSystem = this;
    }
    return mCpuMeter;
}

// Returns false, with the list unchanged, when it cannot grow.
bool System::InsertVoice(Voice* voice) {
    if (mVoiceCount == mVoiceCapacity) {
        const uint32_t capacity = uint32_t(mVoiceCapacity) + 32u;
        // The count is 16 bits wide. Capacity grows in steps of 32, so the last one accepted is
        // 65,504; the next would be 65,536.
        if (capacity > 0xFFFFu) return false;
        auto* list = static_cast<VoiceListEntry*>(Allocate(uint32_t(capacity * sizeof(VoiceListEntry)),
                                                           "xj::audio::core::System::mpVoiceListNodes", 16));
        if (!list) return false;
        if (mVoiceCount) std::memcpy(list, mVoiceList, mVoiceCount * sizeof(VoiceListEntry));
        Free(mVoiceList);
        mVoiceList = list;
        mVoiceCapacity = uint16_t(capacity);
    }
    uint32_t at = 0;
    // The strict comparison puts a new voice ahead of those with equal priority: adding 20 to 10,
    // 20, 20 inserts at index 1.
    while (at < mVoiceCount && mVoiceList[at].mVoice->mPriority < voice->mPriority)
        ++at;
    std::memmove(&mVoiceList[at + 1], &mVoiceList[at], (mVoiceCount - at) * sizeof(VoiceListEntry));
    mVoiceList[at].mVoice = voice;
    // A copy taken now; a later change to the voice's own mBlockSize does not reach the list.
    mVoiceList[at].mBlockSize = voice->mBlockSize;
    ++mVoiceCount;
    return true;
}

// Closes the gap so the priority order is kept. The voice itself is not freed.
bool System::RemoveVoice(Voice* voice) {
    for (uint32_t i = 0; i < mVoiceCount; ++i) {
        if (mVoiceList[i].mVoice != voice) continue;
        std::memmove(&mVoiceList[i], &mVoiceList[i + 1], (mVoiceCount - i - 1) * sizeof(VoiceListEntry));
        --mVoiceCount;
        return true;
    }
    return false;
}

void System::PushReleased(Voice* voice) {
    voice->mReleasePrev = nullptr;
    voice->mReleaseNext = mReleasedVoices;
    if (mReleasedVoices) mReleasedVoices->mReleasePrev = voice;
    mReleasedVoices = voice;
}

// A voice that is not on the list is left alone as long as both its release links are null.
void System::UnlinkReleased(Voice* voice) {
    if (voice->mReleasePrev)
        voice->mReleasePrev->mReleaseNext = voice->mReleaseNext;
    else if (mReleasedVoices == voice)
        mReleasedVoices = voice->mReleaseNext;
    if (voice->mReleaseNext) voice->mReleaseNext->mReleasePrev = voice->mReleasePrev;
    voice->mReleaseNext = voice->mReleasePrev = nullptr;
}

// Returns null while there is no System. The memory comes from the System's own allocator, so give
// it back through System::Free without naming another.
void* AudioCoreAllocate(const char* name, uint32_t size) {
    return gSystem ? gSystem->Allocate(size, name, 16) : nullptr;
}

} // namespace xj::audio::core

xj::audio::core::System* GetAudioSystem() {
    return xj::audio::core::System::GetInstance();
}
