/*
 * Stands in for everything the movie decoder depends on, so tests can script its input and count
 * its effects. Tests queue packet values, DecodeNext turns each into a numbered frame in the slot
 * it is given, and the picture operations supply the planes it writes to, so a slot needs its
 * planes first. The allocator's records and the packet queue are locked because the decoder's
 * thread and the test both reach them. WaitUntil lets a test poll for a state that thread has yet
 * to reach.
 */
#pragma once
// Test doubles for the decode and presentation stages: a counting
// allocator, a video decoder fed by a scripted packet queue, and picture
// operations backed by plain memory.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/Allocator.h"
#include "movie/player/IVideoRenderableOperations.h"
#include "movie/vp6/Vp6VideoDecoder.h"
#include "platform/sys/Time.h"

namespace movie_test {

using xj::movie::VideoRenderable;

class CountingAllocator final : public QZ::Allocator::ICoreAllocator {
public:
    ~CountingAllocator() override = default;
    void* Alloc(size_t size, const char* name, unsigned, unsigned alignment, unsigned) override {
        if (alignment < 16) alignment = 16;
        // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
        // up: 20 bytes at alignment 16 become (20 + 15) / 16 * 16 = 32.
        void* block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
        std::lock_guard<std::mutex> lock(mutex_);
        live_[block] = name != nullptr ? name : "";
        labels_.push_back(name != nullptr ? name : "");
        return block;
    }
    void* Alloc(size_t size, const char* name, unsigned flags) override {
        return Alloc(size, name, flags, 16, 0);
    }
    void Free(void* block, size_t) override {
        if (block == nullptr) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Erased before the memory is freed. The other way round, another thread could be
            // given the same address and record it, and this erase would then remove the new
            // entry.
            live_.erase(block);
        }
        std::free(block);
    }
    size_t Live() {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_.size();
    }
    size_t LiveWithLabel(const std::string& label) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const auto& entry : live_)
            n += entry.second == label;
        return n;
    }
    // Searches the full history, so a label is found even after its block was freed.
    bool EverAllocated(const std::string& label) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& l : labels_)
            if (l == label) return true;
        return false;
    }

private:
    std::mutex mutex_;
    std::map<void*, std::string> live_;
    std::vector<std::string> labels_;
};

// Packets: a non-negative value is a picture whose first luminance byte is
// that value; kEmpty is an empty packet (no new picture).
constexpr int kEmpty = -1;

class ScriptedDecoder final : public ::movie::vp6::Vp6VideoDecoder {
public:
    ScriptedDecoder() : Vp6VideoDecoder(0) {}
    bool Init(QZ::Allocator::ICoreAllocator*, int, int) override {
        ++inits;
        return true;
    }
    void Close() override { ++closes; }
    void SetPort(::movie::vp6::IVideoPacketPort*) override {}
    // With no packet queued it returns false and leaves the slot untouched, so the caller can try
    // again with the same slot.
    bool DecodeNext(int, VideoRenderable* slot) override {
        int packet;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (packets_.empty()) return false;
            packet = packets_.front();
            packets_.pop_front();
        }
        slot->filled = 1;
        if (packet == kEmpty) {
            // The mark is set here but never cleared for a picture packet; resetting a reused slot
            // is left to the decoder under test.
            slot->repeat = 1;
        } else {
            slot->planeData[0][0] = uint8_t(packet);
        }
        slot->decoded = 1;
        // Empty packets use up a number too: 10, kEmpty, 20 become frames 0, 1 and 2.
        slot->frameNumber = count_++;
        return true;
    }
    void Queue(std::initializer_list<int> packets) {
        std::lock_guard<std::mutex> lock(mutex_);
        packets_.insert(packets_.end(), packets);
    }
    // Values wrap at 256, so 255 is followed by 0, and none can turn negative and be taken for
    // kEmpty.
    void QueuePictures(int first, int count) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; i < count; ++i)
            packets_.push_back((first + i) & 0xFF);
    }
    size_t Waiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_.size();
    }

    int inits = 0;
    int closes = 0;

private:
    std::mutex mutex_;
    std::deque<int> packets_;
    int count_ = 0;
};

// Planes in plain memory; counts fills.
class MemoryOperations final : public xj::movie::IVideoRenderableOperations {
public:
    bool Create(VideoRenderable* slot, uint32_t width, uint32_t height, uint32_t format,
                uint32_t planeCount) override {
        uint32_t sizes[3];
        // Sizes are checked before the slot is touched, so a refused format leaves it unchanged
        // and isn't counted in created.
        if (!xj::movie::PlaneSizes(width, height, format, planeCount, sizes)) return false;
        for (int i = 0; i < 3; ++i) {
            slot->planeData[i] = sizes[i] != 0 ? static_cast<uint8_t*>(std::calloc(1, sizes[i])) : nullptr;
            slot->planeSizes[i] = sizes[i];
        }
        slot->width = width;
        slot->height = height;
        slot->layout = format;
        slot->planeCount = planeCount;
        ++created;
        return true;
    }
    void SetAllocator(QZ::Allocator::ICoreAllocator* allocator) override { this->allocator = allocator; }
    void Shutdown() override { ++shutdowns; }
    void Destroy(VideoRenderable* slot) override {
        // Taken by reference so that the slot's own pointer is cleared, which makes a second
        // Destroy harmless to the heap.
        for (uint8_t*& plane : slot->planeData) {
            std::free(plane);
            plane = nullptr;
        }
        ++destroyed;
    }
    void BeginFill(VideoRenderable*) override { ++begins; }
    void EndFill(VideoRenderable*) override { ++ends; }

    QZ::Allocator::ICoreAllocator* allocator = nullptr;
    int created = 0;
    int destroyed = 0;
    int shutdowns = 0;
    std::atomic<int> begins{0};
    std::atomic<int> ends{0};
};

// Yields until the condition holds; false when it never does within a very
// generous number of tries (a hang shows as a failure, not a stuck test).
template <class Condition> bool WaitUntil(Condition condition) {
    for (long i = 0; i < 20000000L; ++i) {
        if (condition()) return true;
        platform::sys::SleepMs(0);
    }
    // One last look, in case the condition came true during the final sleep.
    return condition();
}

} // namespace movie_test
