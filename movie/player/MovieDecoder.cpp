/*
 * Moves a fixed set of picture slots between four lists: empty, sent to decoder, filled and sent
 * to renderer. ThreadMain takes an empty slot for a packet and files it as filled, or as sent to
 * decoder while its picture is outstanding. GetRenderable collects the finished ones, drops slots
 * that the movie time has passed and lends out the head of the filled list; ReleaseRenderable
 * brings lent slots back. Components are set while idle, then come Start, the per-frame calls and
 * Stop; a stopped decoder does not become idle again.
 */
#include "movie/player/MovieDecoder.h"

#include <new>

#include "core/Console.h"
#include "platform/sys/Semaphore.h"
#include "platform/sys/Thread.h"
#include "platform/sys/Time.h"

namespace xj::movie {

namespace {

// The decode thread's record, kept in memory of the decoder's own.
struct ThreadObject {
    // Held from Create until Release; null before Start and again after Stop.
    platform::sys::Thread* thread = nullptr;
    // Stays set after Stop, so GetThreadState can tell an ended thread from one that was never
    // made.
    bool started = false;
};

// A missing allocator is treated like a failed allocation, so callers construct into the result
// without a null test.
void* MustAlloc(QZ::Allocator::ICoreAllocator* allocator, size_t size, const char* label,
                unsigned alignment) {
    void* block = allocator != nullptr ? allocator->Alloc(size, label, 1, alignment, 0) : nullptr;
    if (block == nullptr) FatalStop("MovieDecoder: no memory for %s\n", label);
    return block;
}

} // namespace

MovieDecoder::MovieDecoder(QZ::Allocator::ICoreAllocator* allocator) : allocator_(allocator) {
    threadMemory_ = MustAlloc(allocator_, sizeof(ThreadObject), "mVideoDecodeThreadMem", 16);
    new (threadMemory_) ThreadObject();
    semaphoreMemory_ =
        MustAlloc(allocator_, sizeof(platform::sys::Semaphore), "mEmptyVideoRenderablesSemaphoreMem", 16);
    // Starts at zero because no slot exists yet; Start posts once for each slot it puts on the
    // empty list.
    semaphore_ = new (semaphoreMemory_) platform::sys::Semaphore(0);
    void* managerMemory =
        MustAlloc(allocator_, sizeof(VideoRenderableManager), "VideoRenderableManager object", 4);
    manager_ = new (managerMemory) VideoRenderableManager(allocator_);
}

MovieDecoder::~MovieDecoder() {
    // A running thread uses everything below: end it first.
    if (GetState() == kRunning) Stop();

    ThreadObject* object = static_cast<ThreadObject*>(threadMemory_);
    if (object->thread != nullptr) {
        object->thread->WaitForEnd();
        object->thread->Release();
        object->thread = nullptr;
    }
    object->~ThreadObject();
    allocator_->Free(threadMemory_, 0);
    semaphore_->~Semaphore();
    allocator_->Free(semaphoreMemory_, 0);

    for (;;) {
        // Each pass frees one slot from whichever list still has one. The thread has ended by now,
        // so no slot is in its hands and the loop can finish once all four lists come up empty.
        VideoRenderable* slot = manager_->PopEmpty();
        if (slot == nullptr) slot = manager_->PopFilled();
        if (slot == nullptr) slot = manager_->PopSentToRenderer();
        if (slot == nullptr) slot = manager_->RemoveSentToDecoderAt(0);
        if (slot == nullptr) break;
        if (operations_ != nullptr) operations_->Destroy(slot);
        *slot = VideoRenderable{};
        slot->~VideoRenderable();
        allocator_->Free(slot, 0);
    }
    manager_->~VideoRenderableManager();
    allocator_->Free(manager_, 0);
}

// The decode thread reads this pointer without a lock, so it has to be settled before Start; a
// later call is ignored without notice.
void MovieDecoder::SetVideoDecoder(VideoDecoder* decoder) {
    if (GetState() == kIdle) videoDecoder_ = decoder;
}

void MovieDecoder::SetAudioDecoder(MovieAudioDecoder* decoder) {
    if (GetState() == kIdle) audioDecoder_ = decoder;
}

void MovieDecoder::SetVideoPort(VideoPacketPort* port) {
    if (GetState() == kIdle) videoPort_ = port;
}

void MovieDecoder::SetAudioPort(xj::core::filesys::StreamPort* port, uint32_t sourceHandle) {
    if (GetState() != kIdle) return;
    audioPort_ = port;
    sourceHandle_ = sourceHandle;
}

void MovieDecoder::SetRenderableOperations(IVideoRenderableOperations* operations) {
    if (GetState() == kIdle) operations_ = operations;
}

// Needs no idle test: only the pre-roll loop in Start reads the two values, on the caller's
// thread.
void MovieDecoder::SetSourceEndQuery(bool (*atEnd)(void* context), void* context) {
    sourceAtEnd_ = atEnd;
    sourceAtEndContext_ = context;
}

// threadDone_ is set shortly before the thread function returns, so the thread object must report
// its end as well. After Stop that object is gone and the flag alone decides.
int MovieDecoder::GetThreadState() const {
    const ThreadObject* object = static_cast<const ThreadObject*>(threadMemory_);
    if (!object->started) return kThreadStateNotStarted;
    if (threadDone_.load(std::memory_order_acquire) &&
        (object->thread == nullptr || object->thread->GetState() == platform::sys::Thread::kEnded))
        return kThreadStateEnded;
    return kThreadStateRunning;
}

void MovieDecoder::Start(int width, int height, int frameCount, int audioRate, int channels, int sampleWidth,
                         int processor, int renderableCount, int planeCount) {
    if (GetState() != kIdle) return;
    if (operations_ != nullptr) operations_->SetAllocator(allocator_);

    // Slots need planes to be written into: without renderable operations
    // there is no video.
    if (videoDecoder_ != nullptr && operations_ != nullptr) {
        // A failed Init leaves a decoder that answers every packet as a
        // repeat, so the movie still runs to its end.
        if (!videoDecoder_->Init(allocator_, width, height))
            ConsolePrintf("MovieDecoder: video decoder Init failed for %dx%d\n", width, height);
        frameCount_ = frameCount > 0 ? frameCount : 0;
        videoDecoder_->SetPort(videoPort_);
        const int layout = videoDecoder_->GetOutputLayout();
        // Layout 1 gets 96 extra pixels in each direction: a 1280x720 movie has its slots created
        // at 1376x816.
        const int border = layout == 1 ? 96 : 0;
        for (int i = 0; i < renderableCount; ++i) {
            void* memory = MustAlloc(allocator_, sizeof(VideoRenderable), "VideoRenderable object", 4);
            VideoRenderable* slot = new (memory) VideoRenderable();
            if (!operations_->Create(slot, uint32_t(width + border), uint32_t(height + border),
                                     uint32_t(layout), uint32_t(planeCount))) {
                // No planes to write into: the slot is not used.
                ConsolePrintf("MovieDecoder: no planes for picture slot %d\n", i);
                operations_->Destroy(slot);
                slot->~VideoRenderable();
                allocator_->Free(slot, 0);
                continue;
            }
            manager_->PushEmpty(slot);
            // Counts just the slots that got their planes. If it stays 0, Start makes no thread
            // and GetRenderable returns null.
            ++renderableCount_;
            semaphore_->Post(1);
        }
    }

    if (audioDecoder_ != nullptr) {
        audioDecoder_->SetAllocator(allocator_, audioRate, channels, sampleWidth);
        audioDecoder_->Open(audioPort_, sourceHandle_);
    }

    // Set ahead of the early return below, so that a movie with sound alone counts as running too
    // and the destructor calls Stop for it.
    state_.store(kRunning, std::memory_order_release);

    if (videoDecoder_ == nullptr || renderableCount_ == 0) return;
    ThreadObject* object = static_cast<ThreadObject*>(threadMemory_);
    object->thread = platform::sys::Thread::Create(&MovieDecoder::ThreadEntry, this);
    if (object->thread == nullptr) FatalStop("MovieDecoder: cannot create VideoDecodeThread\n");
    object->thread->SetName("VideoDecodeThread");
    object->thread->SetIdealProcessor(processor);
    object->started = true;
    object->thread->Resume();

    // Pre-roll: until every slot is decoded, or nothing more can come.
    for (;;) {
        if (threadDone_.load(std::memory_order_acquire)) break;
        if (GetPacketsHanded() >= frameCount_) break;
        // With no empty slot left, one filled slot is enough to begin. If none is filled, they may
        // all be with the decoder; GetRenderable, which moves finished ones on, cannot run while
        // Start holds the caller, so the decoded marks are read here directly.
        if (manager_->EmptyCount() == 0) {
            if (manager_->FilledCount() != 0) break;
            bool decoded = false;
            for (uint32_t i = 0, n = manager_->SentToDecoderCount(); i < n && !decoded; ++i) {
                VideoRenderable* slot = manager_->SentToDecoderAt(i);
                decoded = slot != nullptr && slot->decoded != 0;
            }
            if (decoded) break;
        }
        // If 300 frames were announced but only 5 packets came for 8 slots, 3 slots would stay
        // empty and the handed count would stop at 5; without this test the loop would not end.
        if (sourceAtEnd_ != nullptr && sourceAtEnd_(sourceAtEndContext_)) break;
        platform::sys::SleepMs(0);
    }
}

uint32_t MovieDecoder::ThreadEntry(void* self) {
    return static_cast<MovieDecoder*>(self)->ThreadMain();
}

uint32_t MovieDecoder::ThreadMain() {
    // Counts packets, not pictures: a packet that yields a repeat also brings the thread closer to
    // its end.
    while (GetPacketsHanded() < frameCount_) {
        semaphore_->Wait();
        if (state_.load(std::memory_order_acquire) >= 3) {
            // Let any other waiter see the stop too.
            semaphore_->Post(1);
            break;
        }
        VideoRenderable* slot = manager_->PopEmpty();
        if (slot == nullptr) continue; // the count and the list disagree: wait again
        slot->decoded = 0;
        // The decoder marks only repeats; a reused slot must not keep the
        // mark of an earlier empty packet.
        slot->repeat = 0;
        operations_->BeginFill(slot);
        const int handed = GetPacketsHanded();
        if (videoDecoder_->DecodeNext(handed, slot)) {
            if (slot->decoded != 0 || slot->repeat != 0) {
                operations_->EndFill(slot);
                manager_->InsertFilled(slot);
            } else {
                // No frame number is known yet. EndFill is put off as well: GetRenderable calls it
                // once the slot is marked decoded.
                slot->frameNumber = -1;
                manager_->PushSentToDecoder(slot);
            }
            // Raised after the slot is in its list, so when the pre-roll sees the last packet
            // counted, that packet's slot can already be found.
            packetsHanded_.store(handed + 1, std::memory_order_release);
        } else {
            // No packet yet: give the slot back and try again at once.
            operations_->EndFill(slot);
            // The handed count is unchanged, so the next round asks for the same packet number
            // again. The post matches the slot just returned; without it the thread could sleep
            // beside a free slot.
            manager_->PushEmpty(slot);
            semaphore_->Post(1);
        }
    }
    threadDone_.store(true, std::memory_order_release);
    return 0;
}

// Lets a picture stand for the repeats behind it. Walking backwards over frames 5, 6 (repeat) and
// 7 (repeat), 6 takes number 7 and then 5 takes it too, so the real picture stays current up to
// frame 7.
void MovieDecoder::CarryRepeatNumber(VideoRenderable* slot, VideoRenderable* next, void*) {
    if (next != nullptr && next->repeat != 0) slot->frameNumber = next->frameNumber;
}

VideoRenderable* MovieDecoder::GetRenderable(int targetFrame) {
    if (GetState() != kRunning) return nullptr;
    if (videoDecoder_ == nullptr || renderableCount_ == 0) return nullptr;

    for (uint32_t i = 0; i < manager_->SentToDecoderCount();) {
        VideoRenderable* slot = manager_->SentToDecoderAt(i);
        if (slot != nullptr && slot->decoded != 0) {
            // The index stays put after a removal because the following slot moves into this
            // place.
            manager_->RemoveSentToDecoderAt(i);
            operations_->EndFill(slot);
            manager_->InsertFilled(slot);
        } else {
            ++i;
        }
    }

    const uint32_t n = manager_->FilledCount();
    if (n == 0) return nullptr;

    manager_->WalkFilledBackwards(&MovieDecoder::CarryRepeatNumber, nullptr);

    // The newest slot is never dropped; when the newest slots are repeats
    // (no picture of their own) the real picture in front of them is kept
    // instead, so a run of empty packets never shows a stale slot.
    uint32_t keep = n;
    // keep is the position, counted from 1, of the newest slot with a picture of its own. For
    // real, real, repeat, repeat it is 2, so the loop below may drop one slot. If there are only
    // repeats it stays n.
    for (uint32_t i = n; i-- > 0;) {
        VideoRenderable* slot = manager_->FilledAt(i);
        if (slot != nullptr && slot->repeat == 0) {
            keep = i + 1;
            break;
        }
    }

    for (uint32_t k = 0;;) {
        VideoRenderable* head = manager_->FilledHead();
        // With frames 4, 5, 6 and target 6, slots 4 and 5 are dropped. With target 9 the result is
        // the same, since the limit of keep stops at 6: a late decoder shows its newest picture
        // instead of none.
        if (head == nullptr || head->frameNumber >= targetFrame || k + 1 >= keep) break;
        manager_->PopFilled();
        // A slot still referenced must not be decoded into, so it waits in the renderer's list,
        // and the semaphore is not posted until ReleaseRenderable frees it.
        if (head->referenceCount > 0) {
            manager_->PushSentToRenderer(head);
        } else {
            manager_->PushEmpty(head);
            semaphore_->Post(1);
        }
        if (++k >= keep) break;
    }

    VideoRenderable* current = manager_->FilledHead();
    // The slot stays at the head of the filled list, so several calls can return the same one,
    // each adding a reference that must be released.
    if (current != nullptr) ++current->referenceCount;
    return current;
}

void MovieDecoder::ReleaseRenderable(VideoRenderable* slot) {
    if (slot == nullptr) return;
    if (--slot->referenceCount > 0) return;
    const uint32_t count = manager_->SentToRendererCount();
    // Goes round the renderer's list at most once, putting referenced slots back at its end, and
    // frees the first one without references. A slot still in the filled list is not found here;
    // GetRenderable recycles it when its time has passed.
    for (uint32_t i = 0; i < count; ++i) {
        VideoRenderable* head = manager_->PopSentToRenderer();
        if (head == nullptr) break;
        if (head->referenceCount <= 0) {
            manager_->PushEmpty(head);
            semaphore_->Post(1);
            break;
        }
        manager_->PushSentToRenderer(head);
    }
}

void MovieDecoder::ReleaseHook(void* context, VideoRenderable* slot) {
    static_cast<MovieDecoder*>(context)->ReleaseRenderable(slot);
}

void MovieDecoder::Stop() {
    // The exchange lets just the first call after Start wait for the thread; later calls go
    // straight to closing the components.
    const int previous = state_.exchange(kStopping, std::memory_order_acq_rel);
    ThreadObject* object = static_cast<ThreadObject*>(threadMemory_);
    if (previous == kRunning && object->thread != nullptr) {
        bool first = true;
        while (object->thread->GetState() != platform::sys::Thread::kEnded) {
            if (first) {
                // Wake a thread waiting for a free slot: hand it one.
                VideoRenderable* slot = manager_->PopFilled();
                if (slot == nullptr) slot = manager_->PopSentToRenderer();
                if (slot == nullptr) slot = manager_->RemoveSentToDecoderAt(0);
                if (slot != nullptr) manager_->PushEmpty(slot);
                // One post is enough: the thread is either waiting or will reach its next Wait,
                // and there it sees the new state and leaves.
                semaphore_->Post(1);
                first = false;
            }
            platform::sys::SleepMs(0);
        }
        object->thread->Release();
        object->thread = nullptr;
    }
    if (videoDecoder_ != nullptr) videoDecoder_->Close();
    if (audioDecoder_ != nullptr) audioDecoder_->Close();
    if (operations_ != nullptr) operations_->Shutdown();
}

} // namespace xj::movie
