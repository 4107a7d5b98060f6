/*
 * Keeps pointers to picture slots in four lists and hands them out one at a time. The list
 * elements are the pointers themselves, read back byte by byte, so no slot is copied here. The
 * private Push, Pop, At and Count do the work for the public calls that fit them and take the
 * mutex once per call. Moving a slot is therefore two calls, a removal and a push, and between
 * them the slot is in no list. InsertFilled keeps its list in frame order, so PopFilled and
 * FilledHead give the lowest frame number.
 */
#include "movie/player/VideoRenderableManager.h"

#include <cstring>

namespace xj::movie {

namespace {

VideoRenderable* ElementOf(const SNode* node) {
    VideoRenderable* slot;
    std::memcpy(&slot, node->Element(), sizeof slot);
    return slot;
}

// Holds the manager's mutex for one list operation.
class Locked {
public:
    explicit Locked(platform::sys::Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~Locked() { mutex_.Unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    platform::sys::Mutex& mutex_;
};

} // namespace

// Both arguments point at list elements, which are pointers to slots, so each is loaded before its
// frame number can be read. Comparing rather than subtracting keeps the sign right however far
// apart the numbers are.
int CompareRenderableFrames(const void* a, const void* b) {
    VideoRenderable* first;
    VideoRenderable* second;
    std::memcpy(&first, a, sizeof first);
    std::memcpy(&second, b, sizeof second);
    if (first->frameNumber < second->frameNumber) return -1;
    return first->frameNumber > second->frameNumber ? 1 : 0;
}

VideoRenderableManager::VideoRenderableManager(QZ::Allocator::ICoreAllocator* allocator)
    : empty_(allocator, sizeof(VideoRenderable*)), filled_(allocator, sizeof(VideoRenderable*)),
      sentToDecoder_(allocator, sizeof(VideoRenderable*)),
      sentToRenderer_(allocator, sizeof(VideoRenderable*)) {}

bool VideoRenderableManager::Push(SList& list, VideoRenderable* slot) {
    Locked lock(mutex_);
    return list.PushBack(&slot) == 0;
}

VideoRenderable* VideoRenderableManager::Pop(SList& list) {
    Locked lock(mutex_);
    SNode* head = list.Head();
    if (head == nullptr) return nullptr;
    // Read the pointer before Remove, because the node may not be used afterwards.
    VideoRenderable* slot = ElementOf(head);
    list.Remove(head);
    return slot;
}

// The mutex is released on return, so an index holds only until another thread changes the list.
VideoRenderable* VideoRenderableManager::At(SList& list, uint32_t index) {
    Locked lock(mutex_);
    SNode* node = list.At(index);
    return node != nullptr ? ElementOf(node) : nullptr;
}

uint32_t VideoRenderableManager::Count(SList& list) {
    Locked lock(mutex_);
    return list.Count();
}

bool VideoRenderableManager::PushEmpty(VideoRenderable* slot) {
    return Push(empty_, slot);
}

bool VideoRenderableManager::PushSentToRenderer(VideoRenderable* slot) {
    return Push(sentToRenderer_, slot);
}

bool VideoRenderableManager::PushSentToDecoder(VideoRenderable* slot) {
    return Push(sentToDecoder_, slot);
}

bool VideoRenderableManager::InsertFilled(VideoRenderable* slot) {
    Locked lock(mutex_);
    return filled_.InsertOrdered(&slot, CompareRenderableFrames) == 0;
}

VideoRenderable* VideoRenderableManager::PopEmpty() {
    return Pop(empty_);
}

VideoRenderable* VideoRenderableManager::PopFilled() {
    return Pop(filled_);
}

VideoRenderable* VideoRenderableManager::PopSentToRenderer() {
    return Pop(sentToRenderer_);
}

VideoRenderable* VideoRenderableManager::FilledHead() {
    Locked lock(mutex_);
    SNode* head = filled_.Head();
    return head != nullptr ? ElementOf(head) : nullptr;
}

VideoRenderable* VideoRenderableManager::FilledAt(uint32_t index) {
    return At(filled_, index);
}

VideoRenderable* VideoRenderableManager::SentToDecoderAt(uint32_t index) {
    return At(sentToDecoder_, index);
}

VideoRenderable* VideoRenderableManager::RemoveSentToDecoderAt(uint32_t index) {
    // Lookup and removal share one lock, so the index cannot come to mean another slot in between.
    Locked lock(mutex_);
    SNode* node = sentToDecoder_.At(index);
    if (node == nullptr) return nullptr;
    VideoRenderable* slot = ElementOf(node);
    sentToDecoder_.Remove(node);
    return slot;
}

uint32_t VideoRenderableManager::EmptyCount() {
    return Count(empty_);
}

uint32_t VideoRenderableManager::FilledCount() {
    return Count(filled_);
}

uint32_t VideoRenderableManager::SentToDecoderCount() {
    return Count(sentToDecoder_);
}

uint32_t VideoRenderableManager::SentToRendererCount() {
    return Count(sentToRenderer_);
}

void VideoRenderableManager::WalkFilledBackwards(void (*f)(VideoRenderable* slot, VideoRenderable* next,
                                                           void* context),
                                                 void* context) {
    Locked lock(mutex_);
    const uint32_t n = filled_.Count();
    if (n == 0) return;
    // Index walk on a singly linked list: quadratic, but over a handful of slots.
    VideoRenderable* next = nullptr;
    // The test comes before the decrement, so the unsigned index ends cleanly: n = 3 visits 2, 1,
    // 0.
    for (uint32_t i = n; i-- > 0;) {
        VideoRenderable* slot = ElementOf(filled_.At(i));
        // Runs with the mutex held: other threads wait for it, and a call from here into the
        // manager would lock the same mutex again.
        f(slot, next, context);
        next = slot;
    }
}

bool VideoRenderableManager::RemoveFromAll(VideoRenderable* slot) {
    Locked lock(mutex_);
    for (SList* list : {&empty_, &filled_, &sentToDecoder_, &sentToRenderer_}) {
        SNode* node = list->Find(&slot, nullptr);
        if (node != nullptr) {
            list->Remove(node);
            return true;
        }
    }
    // Also the answer for a slot that another thread has popped and not yet pushed again.
    return false;
}

} // namespace xj::movie
