#pragma once
// The picture pool's four lists. Every slot is in exactly one of them; each
// operation holds the manager's mutex for its own duration only, so the
// decode thread and the game thread can both use them.
#include <cstdint>

#include "core/Allocator.h"
#include "movie/VideoRenderable.h"
#include "movie/player/SList.h"
#include "platform/sys/Mutex.h"

namespace xj::movie {

using VideoRenderable = ::movie::VideoRenderable;

// Orders SList elements holding VideoRenderable pointers by frame number.
int CompareRenderableFrames(const void* a, const void* b);

class VideoRenderableManager {
public:
    explicit VideoRenderableManager(QZ::Allocator::ICoreAllocator* allocator);
    VideoRenderableManager(const VideoRenderableManager&) = delete;
    VideoRenderableManager& operator=(const VideoRenderableManager&) = delete;

    // Pushes answer false when no list node could be had.
    bool PushEmpty(VideoRenderable* slot);
    bool PushSentToRenderer(VideoRenderable* slot);
    bool PushSentToDecoder(VideoRenderable* slot);
    // Behind every slot with a frame number not above its own.
    bool InsertFilled(VideoRenderable* slot);

    // Pops answer null when the list is empty.
    VideoRenderable* PopEmpty();
    VideoRenderable* PopFilled();
    VideoRenderable* PopSentToRenderer();
    VideoRenderable* FilledHead();
    VideoRenderable* FilledAt(uint32_t index);
    VideoRenderable* SentToDecoderAt(uint32_t index);
    VideoRenderable* RemoveSentToDecoderAt(uint32_t index);

    uint32_t EmptyCount();
    uint32_t FilledCount();
    uint32_t SentToDecoderCount();
    uint32_t SentToRendererCount();

    // Runs f(slot, context) on each Filled slot from the last to the first,
    // with the previously visited (next in list order) slot, under the mutex.
    void WalkFilledBackwards(void (*f)(VideoRenderable* slot, VideoRenderable* next, void* context),
                             void* context);

    // Takes the slot out of whichever list holds it; false when none does.
    bool RemoveFromAll(VideoRenderable* slot);

private:
    bool Push(SList& list, VideoRenderable* slot);
    VideoRenderable* Pop(SList& list);
    VideoRenderable* At(SList& list, uint32_t index);
    uint32_t Count(SList& list);

    platform::sys::Mutex mutex_;
    SList empty_;
    SList filled_;
    SList sentToDecoder_;
    SList sentToRenderer_;
};

} // namespace xj::movie
