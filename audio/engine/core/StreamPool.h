#pragma once
// Stream pools: a fixed set of file-system streams, one buffer each, that
// players of streamed sounds borrow for the length of one playback. A pool
// is found by the 32-bit GUID its creator chose. When every stream is lent,
// a request of higher priority takes the stream of the lowest-priority,
// oldest user (priority 100 or more is never taken), telling that user
// first through its steal callback.
//
// A pool is released with a command: on the audio thread it leaves the
// pool list, its users are told, and a stage-1 timer frees it once every
// stream has gone idle.
#include "audio/engine/core/System.h"

#include <cstdint>

namespace xj::core::filesys {
class Stream;
}

namespace xj::audio::core {

// Told, with its user data, that the user's stream has been taken away; the
// user must stop using it (and give its uses back).
using StealCallback = void (*)(void* userData);

struct StreamPoolEntry {
    double mAcquireTime; // engine seconds
    float mPriority;
    StealCallback mStealCallback;
    void* mUserData;
    xj::core::filesys::Stream* mStream;
    uint16_t mUseCount;
    uint8_t mInUse;
};

constexpr float kUnstealablePriority = 100.0f;

class StreamPool {
public:
    // One block (header, entries, then the stream buffers back to back) from
    // the allocator or, when null, the System's. Each entry gets a stream of
    // `bytesPerStream` bytes over its buffer, made with streamPriority + 3
    // read slots. Null when memory runs out. Call under the System lock.
    static StreamPool* Create(uint32_t guid, uint8_t streamCount, uint32_t bytesPerStream,
                              int32_t streamPriority, System* system,
                              QZ::Allocator::ICoreAllocator* allocator);
    // The newest pool with this GUID, or null.
    static StreamPool* FindByGuid(uint32_t guid);
    // A stream for the user (see the header comment), or null: the caller
    // retries later. A user that asks again shares its stream. Call under
    // the System lock.
    static StreamPoolEntry* AcquireStream(StreamPool* pool, float priority, StealCallback steal,
                                          void* userData);
    // Gives one use back; the last stops the stream (its reads are cancelled
    // and its blocks come back) and frees the entry.
    static void ReleaseStream(StreamPoolEntry* entry);
    // Appends the release command; false when the command buffer is full.
    // Call under the System lock.
    static bool Release(StreamPool* pool);

    StreamPoolEntry* GetEntry(uint32_t index) const { return &mEntries[index]; }
    uint8_t GetEntryCount() const { return mEntryCount; }
    uint32_t GetGuid() const { return mGuid; }
    uint32_t GetBytesPerStream() const { return mBytesPerStream; }

    System* mSystem;
    StreamPoolEntry* mEntries;
    Timer mTimer; // the deferred release
    QZ::Allocator::ICoreAllocator* mAllocator;
    uint32_t mGuid;
    uint8_t mEntryCount;
    StreamPool* mNext; // the process's pool list, newest first
    StreamPool* mPrev;
    uint32_t mBytesPerStream;
    // Retries the release timer at the next frames when no timer node could
    // be had.
    class ReleaseRetry : public FrameListener {
    public:
        void FrameBegin(float frameDuration) override;
        StreamPool* mPool = nullptr;
        bool mWaiting = false;
    };
    ReleaseRetry mRetry;
};

} // namespace xj::audio::core
