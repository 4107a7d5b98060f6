#pragma once
// The audio engine's single System: allocator, engine lock, command buffer,
// voice list, plug-in and codec registries, timer collections, frame
// listeners and the time and load counters. Audio runs in frames of 256
// samples; the output thread calls System::Process once per frame and then
// mixes the voices.
#include "core/Allocator.h"

#include <cstddef>
#include <cstdint>

class Mutex;
class ThreadObject;

namespace xj::audio::core {

class System;
class Voice;
class PlugInRegistry;
struct CodecDescriptor;

constexpr uint32_t kFrameSamples = 256;

// A command record starts with its handler; the handler gets the record's
// address and returns the record's size in bytes.
using CommandHandler = uint32_t (*)(void* record);

struct Command {
    CommandHandler mHandler;
};

// The command buffer: records appended back to back by the game's threads
// (under the engine lock) and run in order at the start of the next frame.
struct CommandBuffer {
    // n bytes at the end of the buffer for the caller's record, or null (with
    // a diagnostic) when the record does not fit in what is left before the
    // next frame. n is rounded up to a multiple of 4 so records stay aligned.
    static void* Reserve(System* system, uint32_t n);
    // Appends the record {handler, data}; false when it does not fit.
    static bool AppendCall(System* system, CommandHandler handler, void* data);
};

// A timer: owned by its caller, registered in the stage-0 collection (run
// before the commands) or the stage-1 collection (run after them).
using TimerCallback = void (*)(void* userData, float frameDuration);

struct CollectionNode;

struct Timer {
    Timer();

    CollectionNode* mNode;
    TimerCallback mCallback;
    void* mUserData;
    const char* mName;
    uint32_t mCycles;
    uint8_t mStage; // 0, 1, or 3 = not registered
    uint8_t mFlag;  // stored for the caller, not read by the engine
};

constexpr uint8_t kTimerNotRegistered = 3;

struct CollectionNode {
    CollectionNode* mNext;
    CollectionNode* mPrev;
    Timer* mItem;
};

// A node block: {next block, node count} followed by its nodes.
struct CollectionBlock {
    CollectionBlock* mNext;
    uint32_t mCount;
    CollectionNode* Nodes() { return reinterpret_cast<CollectionNode*>(this + 1); }
};

// A pool of list nodes holding registered timers. Node blocks grow
// geometrically; at most one block is given back per frame.
class Collection {
public:
    void Clear();
    // Adds one block of (total + n) nodes to the free list.
    bool Grow(System* system, uint32_t n);
    // Takes a free node (growing by active + 1 when none is free) and puts the
    // item at the head of the active list.
    bool Insert(System* system, Timer* item);
    // Gives the item's node back to the free list.
    void Remove(Timer* item);
    // Releases the oldest block when the free nodes elsewhere can hold all of
    // its nodes, moving its items to other blocks.
    void Shrink(System* system);
    // Frees every block (orderly end); registered timers are not touched.
    void FreeAll(System* system);

    // Unlinks a node from the active list and pushes it on the free list.
    void Recycle(CollectionNode* node);

    CollectionBlock* mFirstBlock;
    CollectionBlock* mLastBlock;
    uint32_t mBlockCount;
    CollectionNode* mFreeHead;
    CollectionNode* mActiveHead;
    uint32_t mActiveCount;
    uint32_t mTotalCount;

private:
    void UnlinkActive(CollectionNode* node);
};

// An object called at the very start of each audio frame.
class FrameListener {
public:
    virtual ~FrameListener() = default;
    virtual void FrameBegin(float frameDuration) = 0;

    FrameListener* mNext = nullptr;
    FrameListener* mPrev = nullptr;
};

// How much of the wall-clock time the audio thread is busy, per second of
// engine time.
class CpuMeter {
public:
    virtual void Release() { Destroy(0); }
    virtual void Destroy(uint32_t flags);
    virtual ~CpuMeter() = default;

    void Begin();
    void End();
    float GetLoad() const { return mLoad; }

    double mWindowEnd = 0.0;
    float mLoad = 0.0f;
    uint32_t mBusy = 0;        // cycles / 64
    uint32_t mWindowStart = 0; // cycles / 64
    uint32_t mBeginStamp = 0;
    uint32_t mLastStamp = 0;
    uint32_t mPeakSlice = 0; // cycles / 64
    uint32_t mValid = 0;
    uint32_t mWrapCount = 0;
    System* mSystem = nullptr;
};

// The codec list; its rows are registered by the codec library.
struct CodecRegistry {
    CodecDescriptor* mHead;
    CodecDescriptor* mTail;
    uint32_t mCount;
    System* mSystem;
};

// An entry of the active voice list, sorted by ascending priority.
struct VoiceListEntry {
    Voice* mVoice;
    uint32_t mBlockSize;
};

// The frame-scratch state filled when the output plug-in is created.
struct FrameState {
    System* mSystem;
    uint8_t* mRegionTop;
    uint8_t* mRegionBase;
    uint8_t* mCurrentTop;
};

using LockCallback = int (*)();

class System {
public:
    // Creates the single System; null when any of its allocations fails.
    static System* CreateInstance(QZ::Allocator::ICoreAllocator* allocator, uint32_t commandBufferBytes);
    // Orderly end: stops the output thread first, runs what is queued, takes
    // every voice down, frees everything the System owns and resets the
    // engine's static state so a new System starts fresh.
    static void DestroyInstance();
    // The system its creation recorded; null before creation and after
    // destruction.
    static System* GetInstance();

    // The engine lock: the installed callbacks, else the system mutex.
    // Re-entrant for the owning thread.
    void Lock();
    void Unlock();
    // From now on the engine lock is the sound-object runtime's mutex, so a
    // thread holding either holds both. Nothing changes when it is already.
    void UseSharedLock();
    // Installs a lock/unlock pair (null restores the system mutex).
    void SetLockCallbacks(LockCallback lock, LockCallback unlock);

    void* Allocate(uint32_t size, const char* name, uint32_t alignment,
                   QZ::Allocator::ICoreAllocator* allocator = nullptr);
    void Free(void* block, QZ::Allocator::ICoreAllocator* allocator = nullptr);

    PlugInRegistry* GetPlugInRegistry();
    CodecRegistry* GetCodecRegistry();
    // Creates both registries when missing and registers the built-in
    // plug-ins and codecs.
    void RegisterBuiltIns();

    // 0 when registered, 1 when no node could be had (the timer is then left
    // as it was).
    uint8_t AddTimer(Timer* timer, TimerCallback callback, void* userData, const char* name, uint8_t stage,
                     uint8_t flag);
    void RemoveTimer(Timer* timer);
    // AddTimer as 0 or -1: the plug-ins register their timers through it.
    static int RegisterTimer(System* system, Timer* timer, TimerCallback callback, void* userData,
                             const char* name, uint8_t stage, uint8_t flag);

    void AddFrameListener(FrameListener* listener);
    void RemoveFrameListener(FrameListener* listener);

    // One frame's bookkeeping; audio thread only.
    void Process();
    void SetSampleRate(float rate);
    void AdvanceTime() { mTime += double(mFrameDuration); }
    bool IsFrameAfter(uint32_t frame) const { return mFrameCounter > frame; }
    CpuMeter* GetCpuMeter();

    float GetSampleRate() const { return mSampleRate; }
    VoiceListEntry* GetVoiceList() const { return mVoiceList; }
    uint16_t GetVoiceCount() const { return mVoiceCount; }
    double GetTime() const { return mTime; }
    int32_t GetThreadPriority() const { return mThreadPriority; }
    uint32_t GetThreadStackSize() const { return mThreadStackSize; }
    uint8_t GetThreadProcessor() const { return mThreadProcessor; }
    ThreadObject* GetThreadSlot() const { return mThreadSlot; }
    void* GetMasterSubMix() const { return mMasterSubMix; }
    void SetMasterSubMix(void* subMix) { mMasterSubMix = subMix; }
    Mutex* GetThreadMutex() const { return mThreadMutex; }
    QZ::Allocator::ICoreAllocator* GetAllocator() const { return mAllocator; }

    // Runs the queued commands (also used by the orderly end).
    void ExecuteCommands();
    // Voice-list changes, made by commands on the audio thread.
    bool InsertVoice(Voice* voice);
    bool RemoveVoice(Voice* voice);
    void PushReleased(Voice* voice);
    void UnlinkReleased(Voice* voice);
    // Releases stopping voices whose tail has played.
    void TailCheck();

    FrameState* mFrameState;
    double mTime;
    Voice* mReleasedVoices;
    QZ::Allocator::ICoreAllocator* mAllocator;
    uint8_t* mCommandBuffer;
    void* mMasterSubMix;
    PlugInRegistry* mPlugInRegistry;
    CodecRegistry* mCodecRegistry;
    CpuMeter* mCpuMeter;
    LockCallback mLockCallback;
    LockCallback mUnlockCallback;
    Mutex* mThreadMutex;
    Mutex* mSystemMutex;
    ThreadObject* mThreadSlot;
    VoiceListEntry* mVoiceList;
    FrameListener* mFrameListeners;
    Collection mTimers[2];
    float mTimerFrameDuration;
    Timer* mRunningTimer;
    uint32_t mRemovalStage;
    CollectionNode* mRemovalNode;
    uint32_t mCommandBufferSize;
    uint32_t mCommandWriteOffset;
    uint32_t mCommandPeak;
    float mFrameDuration;
    float mSampleRate;
    float mCpuRate;
    float mCpuBudget;
    uint32_t mMixCycles;
    uint32_t mCommandCycles;
    uint32_t mTimerCycles;
    uint32_t mLoadCheckCycles;
    uint32_t mTailCheckCycles;
    uint32_t mFrameCounter;
    uint32_t mPendingPoolReleases;
    int32_t mThreadPriority;
    uint32_t mThreadStackSize;
    uint16_t mVoiceCount;
    uint16_t mVoiceCapacity;
    uint8_t mThreadProcessor;
    uint8_t mChannelSwitches[6];

private:
    void RunTimers(uint32_t stage);
};

// The low 32 bits of the processor's cycle counter.
uint32_t ReadCycles32();

// Allocates from the single System with 16-byte alignment.
void* AudioCoreAllocate(const char* name, uint32_t size);

} // namespace xj::audio::core

// The single audio-core System, or null before it is created.
xj::audio::core::System* GetAudioSystem();
