#pragma once
// The decode stage: a thread of its own ("VideoDecodeThread") decodes video
// packets ahead of display into a fixed pool of picture slots; the game
// thread asks once per frame for the slot of the current movie frame and
// hands slots back through their reference counts.
//
// Threads: the decode thread pops free slots, decodes and inserts them into
// the Filled list; the game thread calls everything else. They share only
// the manager's lists (each operation under its mutex), the free-slot
// semaphore and the state word.
#include <atomic>
#include <cstdint>

#include "core/Allocator.h"
#include "movie/player/IVideoRenderableOperations.h"
#include "movie/player/IVideoRenderer.h"
#include "movie/player/MovieAudioDecoder.h"
#include "movie/player/VideoRenderableManager.h"
#include "movie/vp6/Vp6VideoDecoder.h"

namespace platform::sys {
class Semaphore;
class Thread;
} // namespace platform::sys

namespace xj::core::filesys {
class StreamPort;
}

namespace xj::movie {

using VideoDecoder = ::movie::vp6::Vp6VideoDecoder;
using VideoPacketPort = ::movie::vp6::IVideoPacketPort;

class MovieDecoder {
public:
    enum State { kIdle = 0, kRunning = 1, kStopping = 4 };
    static constexpr int kThreadStateNotStarted = 0;
    static constexpr int kThreadStateRunning = 1;
    static constexpr int kThreadStateEnded = 2;

    explicit MovieDecoder(QZ::Allocator::ICoreAllocator* allocator);
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    // Setters act only while idle.
    void SetVideoDecoder(VideoDecoder* decoder);
    void SetAudioDecoder(MovieAudioDecoder* decoder);
    void SetVideoPort(VideoPacketPort* port);
    void SetAudioPort(xj::core::filesys::StreamPort* port, uint32_t sourceHandle);
    void SetRenderableOperations(IVideoRenderableOperations* operations);
    // Tells the pre-roll that no further video packet will arrive (the
    // source has been read to its end and the port is empty), so Start does
    // not wait for slots that can never be filled. Optional; any state.
    void SetSourceEndQuery(bool (*atEnd)(void* context), void* context);

    // Makes the slots, opens the audio decoder, starts the decode thread and
    // returns once it has pre-rolled. Only while idle.
    void Start(int width, int height, int frameCount, int audioRate, int channels, int sampleWidth,
               int processor, int renderableCount, int planeCount);
    // The slot to show for the target frame (one reference added), or null.
    // Only while running; never waits for the decoder.
    VideoRenderable* GetRenderable(int targetFrame);
    // Drops one reference; a slot without references goes back to the pool.
    void ReleaseRenderable(VideoRenderable* slot);
    // The release hook for the video renderer; context is the MovieDecoder.
    static void ReleaseHook(void* context, VideoRenderable* slot);
    // Ends the thread (waking it when it waits for a free slot) and closes
    // the decoders.
    void Stop();

    int GetState() const { return state_.load(std::memory_order_acquire); }
    // 0 before the thread starts, 1 while it runs, 2 once it has ended.
    int GetThreadState() const;
    int GetRenderableCount() const { return renderableCount_; }
    int GetPacketsHanded() const { return packetsHanded_.load(std::memory_order_acquire); }
    VideoRenderableManager* GetManager() { return manager_; }

private:
    static uint32_t ThreadEntry(void* self);
    uint32_t ThreadMain();
    static void CarryRepeatNumber(VideoRenderable* slot, VideoRenderable* next, void* context);

    QZ::Allocator::ICoreAllocator* allocator_;
    VideoDecoder* videoDecoder_ = nullptr;
    MovieAudioDecoder* audioDecoder_ = nullptr;
    IVideoRenderableOperations* operations_ = nullptr;
    VideoPacketPort* videoPort_ = nullptr;
    xj::core::filesys::StreamPort* audioPort_ = nullptr;
    uint32_t sourceHandle_ = 0;
    void* threadMemory_ = nullptr;
    void* semaphoreMemory_ = nullptr;
    platform::sys::Semaphore* semaphore_ = nullptr;
    VideoRenderableManager* manager_ = nullptr;
    int renderableCount_ = 0;
    std::atomic<int> packetsHanded_{0};
    int frameCount_ = 0;
    std::atomic<int> state_{kIdle};
    std::atomic<bool> threadDone_{false};
    bool (*sourceAtEnd_)(void* context) = nullptr;
    void* sourceAtEndContext_ = nullptr;
};

} // namespace xj::movie
