/*
 * Lends a fixed set of streams to users by priority, taking one from a less important user when
 * none is free. A pool, its entries and its stream buffers share one allocation, and finished
 * pools are linked in a global list for lookup by guid. Release happens in steps: a queued command
 * unlinks the pool and calls the steal callbacks of streams in use, then a timer waits until the
 * streams are idle, destroys them and frees the block. If the timer cannot be added, a frame
 * listener keeps trying.
 */
#include "audio/engine/core/StreamPool.h"

#include "audio/engine/core/PlugIn.h"
#include "core/Console.h"
#include "files/Stream.h"

#include <new>

namespace xj::audio::core {

using xj::core::filesys::Stream;

namespace {

StreamPool* gPools = nullptr; // newest first

struct ReleaseCommand {
    CommandHandler mHandler;
    StreamPool* mPool;
};

void Unlink(StreamPool* pool) {
    if (pool->mPrev)
        pool->mPrev->mNext = pool->mNext;
    else if (gPools == pool)
        gPools = pool->mNext;
    if (pool->mNext) pool->mNext->mPrev = pool->mPrev;
    pool->mNext = pool->mPrev = nullptr;
}

void FreePool(StreamPool* pool) {
    // Both fields are copied out because they lie in the memory about to be destroyed. The streams
    // must be gone by now, since their buffers are in the same block.
    System* system = pool->mSystem;
    QZ::Allocator::ICoreAllocator* allocator = pool->mAllocator;
    pool->~StreamPool();
    system->Free(pool, allocator);
}

// The release timer: once every stream is idle the pool goes.
void FinishRelease(void* userData, float) {
    auto* pool = static_cast<StreamPool*>(userData);
    for (uint32_t i = 0; i < pool->mEntryCount; ++i)
        if (Stream::GetState(pool->mEntries[i].mStream) != 0) return;
    for (uint32_t i = 0; i < pool->mEntryCount; ++i)
        Stream::Destroy(pool->mEntries[i].mStream);
    System* system = pool->mSystem;
    // The timer node is part of the pool, so it has to be removed before the memory is freed.
    system->RemoveTimer(&pool->mTimer);
    pool->mTimer.mStage = kTimerNotRegistered;
    pool->mTimer.mCycles = 0;
    --system->mPendingPoolReleases;
    FreePool(pool);
}

bool AddReleaseTimer(StreamPool* pool) {
    return pool->mSystem->AddTimer(&pool->mTimer, FinishRelease, pool, "StreamPool Release", 1, 1) == 0;
}

uint32_t RunRelease(void* record) {
    StreamPool* pool = static_cast<ReleaseCommand*>(record)->mPool;
    // Unlinking comes first, so FindByGuid no longer returns the pool when its users are told to
    // give up their streams.
    Unlink(pool);
    for (uint32_t i = 0; i < pool->mEntryCount; ++i) {
        StreamPoolEntry& e = pool->mEntries[i];
        if (e.mInUse && e.mStealCallback) e.mStealCallback(e.mUserData);
    }
    ++pool->mSystem->mPendingPoolReleases;
    if (!AddReleaseTimer(pool)) {
        // No timer node now: try again at the start of the next frames
        // rather than leave the pool alive for ever.
        ConsolePrintf("xj::audio::core::StreamPool: no timer for the release of pool 0x%08X; retrying\n",
                      pool->mGuid);
        pool->mRetry.mWaiting = true;
        pool->mSystem->AddFrameListener(&pool->mRetry);
    }
    return sizeof(ReleaseCommand);
}

} // namespace

void StreamPool::ReleaseRetry::FrameBegin(float) {
    if (!mWaiting || !AddReleaseTimer(mPool)) return;
    mWaiting = false;
    mPool->mSystem->RemoveFrameListener(this);
}

StreamPool* StreamPool::Create(uint32_t guid, uint8_t streamCount, uint32_t bytesPerStream,
                               int32_t streamPriority, System* system,
                               QZ::Allocator::ICoreAllocator* allocator) {
    if (!system) return nullptr;
    const uint32_t entriesOffset = AlignUp(uint32_t(sizeof(StreamPool)), 8);
    const uint32_t buffersOffset =
        AlignUp(entriesOffset + streamCount * uint32_t(sizeof(StreamPoolEntry)), 16);
    // The sum is kept in 64 bits so that, say, 200 streams of 32 MiB are refused below instead of
    // wrapping to a small size. The limit is a multiple of 16, so the final AlignUp cannot wrap
    // either.
    const uint64_t size = AlignUp(buffersOffset, 16) + uint64_t(streamCount) * bytesPerStream;
    if (size > 0xFFFFFFF0u) return nullptr;
    auto* block =
        static_cast<uint8_t*>(system->Allocate(AlignUp(uint32_t(size), 16), nullptr, 16, allocator));
    if (!block) return nullptr;
    auto* pool = new (block) StreamPool();
    pool->mSystem = system;
    pool->mEntries = reinterpret_cast<StreamPoolEntry*>(block + entriesOffset);
    pool->mAllocator = allocator;
    pool->mGuid = guid;
    pool->mEntryCount = 0;
    pool->mNext = pool->mPrev = nullptr;
    pool->mBytesPerStream = bytesPerStream;
    pool->mRetry.mPool = pool;
    for (uint32_t i = 0; i < streamCount; ++i) {
        StreamPoolEntry& e = pool->mEntries[i];
        e.mAcquireTime = 0.0;
        e.mPriority = 0.0f;
        e.mStealCallback = nullptr;
        e.mUserData = nullptr;
        e.mUseCount = 0;
        e.mInUse = 0;
        e.mStream = Stream::Create(streamPriority + 3, block + buffersOffset + i * bytesPerStream,
                                   bytesPerStream, 0, nullptr, nullptr);
        if (!e.mStream) {
            // A pool with a missing stream would hand out nothing usable.
            for (uint32_t j = 0; j < i; ++j)
                Stream::Destroy(pool->mEntries[j].mStream);
            // The pool is linked only after its last stream exists, so no Unlink is needed here.
            FreePool(pool);
            return nullptr;
        }
        pool->mEntryCount = uint8_t(i + 1);
    }
    pool->mNext = gPools;
    if (gPools) gPools->mPrev = pool;
    gPools = pool;
    return pool;
}

StreamPool* StreamPool::FindByGuid(uint32_t guid) {
    for (StreamPool* p = gPools; p; p = p->mNext)
        if (p->mGuid == guid) return p;
    return nullptr;
}

StreamPoolEntry* StreamPool::AcquireStream(StreamPool* pool, float priority, StealCallback steal,
                                           void* userData) {
    if (!pool) return nullptr;
    StreamPoolEntry* entries = pool->mEntries;
    const uint32_t count = pool->mEntryCount;
    // A user that already holds a stream gets the same one with its count raised, and the new
    // priority and callback are ignored. A null userData is never matched.
    if (userData) {
        for (uint32_t i = 0; i < count; ++i) {
            if (entries[i].mInUse && entries[i].mUserData == userData) {
                ++entries[i].mUseCount;
                return &entries[i];
            }
        }
    }
    StreamPoolEntry* chosen = nullptr;
    for (uint32_t i = 0; i < count && !chosen; ++i)
        if (!entries[i].mInUse) chosen = &entries[i];
    if (!chosen) {
        StreamPoolEntry* victim = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            StreamPoolEntry& e = entries[i];
            // Equal priority is not enough to steal. With priorities 2, 1 and 1 acquired at times
            // 1, 5 and 3, a request of priority 2 takes the third entry: lowest priority first,
            // then the oldest.
            if (!(e.mPriority < priority)) continue;
            if (!victim || e.mPriority < victim->mPriority ||
                (e.mPriority == victim->mPriority && e.mAcquireTime < victim->mAcquireTime))
                victim = &e;
        }
        if (!victim || !(victim->mPriority < priority) || !(victim->mPriority < kUnstealablePriority))
            return nullptr;
        // The old user gives the stream up first.
        if (victim->mStealCallback) victim->mStealCallback(victim->mUserData);
        chosen = victim;
    }
    // The entry is filled in after the steal callback, which must get the old user data and may
    // itself call ReleaseStream; that clears mInUse, so it is set again here.
    chosen->mPriority = priority;
    chosen->mStealCallback = steal;
    chosen->mUserData = userData;
    ++chosen->mUseCount;
    chosen->mInUse = 1;
    chosen->mAcquireTime = pool->mSystem->mTime;
    return chosen;
}

void StreamPool::ReleaseStream(StreamPoolEntry* entry) {
    // Only the release that brings the count to zero stops the stream. The entry keeps its old
    // user data, which AcquireStream ignores while mInUse is 0.
    if (!entry || entry->mUseCount == 0) return;
    if (--entry->mUseCount != 0) return;
    Stream::Stop(entry->mStream);
    entry->mInUse = 0;
}

bool StreamPool::Release(StreamPool* pool) {
    if (!pool) return false;
    auto* c = static_cast<ReleaseCommand*>(CommandBuffer::Reserve(pool->mSystem, sizeof(ReleaseCommand)));
    // On false nothing was queued and the pool stays linked, so the caller can try again.
    if (!c) return false;
    c->mHandler = RunRelease;
    c->mPool = pool;
    return true;
}

} // namespace xj::audio::core
