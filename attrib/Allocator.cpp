/*
 * Sends attribute memory through one replaceable allocator and keeps a running byte total beside
 * it. The total belongs to no allocator, so switching leaves it as it is. A block must be freed
 * while the allocator that gave it is current.
 */
#include "attrib/Allocator.h"

#include "core/Console.h"

#include <cstdlib>

namespace Attrib {
namespace {

class HeapAllocator final : public IAttribAllocator {
public:
    void* Allocate(uint32_t size) override {
        // std::aligned_alloc expects a multiple of the alignment, hence the rounding; a request
        // for 0 bytes takes 16.
        void* block = std::aligned_alloc(16, RoundAttribSize(size == 0 ? 1 : size));
        if (block == nullptr) FatalStop("Attrib: out of memory allocating %u bytes\n", size);
        return block;
    }
    void Free(void* block, uint32_t) override { std::free(block); }
    uint32_t GetFreeBytes() override { return 0x7FFFFFFFu; }
};

HeapAllocator gHeapAllocator;
IAttribAllocator* gCurrent = &gHeapAllocator;
uint32_t gTracked = 0;

} // namespace

IAttribAllocator* GetDefaultAllocator() {
    return &gHeapAllocator;
}

IAttribAllocator* GetAllocator() {
    return gCurrent;
}

IAttribAllocator* SetAllocator(IAttribAllocator* allocator) {
    IAttribAllocator* previous = gCurrent;
    gCurrent = allocator != nullptr ? allocator : &gHeapAllocator;
    return previous;
}

void* TrackMemory(uint32_t bytes, bool allocating) {
    if (!allocating) {
        gTracked += bytes;
        return nullptr;
    }
    void* block = gCurrent->Allocate(bytes);
    if (block != nullptr) gTracked += bytes;
    return block;
}

void Free(void* block, uint32_t size) {
    if (block != nullptr) gCurrent->Free(block, size);
    // The total stops at zero instead of wrapping round.
    gTracked -= size < gTracked ? size : gTracked;
}

uint32_t GetTrackedMemory() {
    return gTracked;
}

} // namespace Attrib
