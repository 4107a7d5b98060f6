/*
 * Serves library allocation interfaces from numbered pools. The pool number is read and checked at
 * each allocation, so changing it redirects later requests. On failure the core allocator goes to
 * StopOutOfPoolMemory, while the reference-counted one can return null.
 */
#include "core/Allocator.h"

#include "core/MemoryPool.h"

#include <climits>

// Constant initialisation makes these usable from other static constructors, whatever their order.
constinit bMemoryCoreAllocator TheVODUCoreAllocator{0};
constinit bMemoryCoreAllocator gMemoryCoreAlloactor{0};
constinit bMemoryAllocator gMemcardMemoryAllocator{0};

namespace {

constinit bMemoryCoreAllocator gDefaultCoreAllocator{0};

int ValidPool(int pool) {
    return pool >= 0 && pool < kNumMemoryPools ? pool : kMainPool;
}

} // namespace

QZ::Allocator::ICoreAllocator* QZ::Allocator::GetDefaultCoreAllocator() {
    return &gDefaultCoreAllocator;
}

void* bMemoryCoreAllocator::Alloc(size_t size, const char* name, unsigned, unsigned alignment,
                                  unsigned alignmentOffset) {
    const int pool = ValidPool(PoolNumber);
    MemoryPool* p = GetMemoryPool(pool);
    void* block = nullptr;
    // Pool sizes are int, so a larger request skips the pool and reaches the stop below with a
    // null block.
    if (size <= INT_MAX && p->IsInUse()) {
        if (p->IsExternal()) {
            // An external allocator reads the placement from a flag word.
            uint32_t alignField = (alignment + 3) / 4;
            if (alignField > 0x7FF) alignField = 0x7FF;
            // Both fields count four-byte words and are capped at 11 bits: alignment 16 with
            // offset 20 gives 4 and 1. Zero alignment must not reach the remainder.
            uint32_t offsetField = alignment != 0 ? (alignmentOffset % alignment) / 4 : 0;
            if (offsetField > 0x7FF) offsetField = 0x7FF;
            const unsigned flags = static_cast<unsigned>(pool) | (alignField << kMemoryPoolAlignmentShift) |
                                   (offsetField << kMemoryPoolOffsetShift);
            block = p->Malloc(static_cast<int>(size), name, flags);
        } else {
            block = p->Malloc(static_cast<int>(size), name, alignment, alignmentOffset, false, false);
        }
    }
    if (block == nullptr) StopOutOfPoolMemory(pool, name, size <= INT_MAX ? static_cast<int>(size) : INT_MAX);
    return block;
}

void* bMemoryCoreAllocator::Alloc(size_t size, const char* name, unsigned flags) {
    return Alloc(size, name, flags, 0, 0);
}

void bMemoryCoreAllocator::Free(void* block, size_t) {
    PoolFree(block);
}

void* bMemoryAllocator::Alloc(size_t size, const void*) {
    if (size > INT_MAX) return nullptr;
    return PoolMallocImpl(static_cast<int>(size), "bMemoryAllocator",
                          static_cast<unsigned>(ValidPool(PoolNumber)));
}

void bMemoryAllocator::Free(void* block, size_t) {
    PoolFree(block);
}

int bMemoryAllocator::Release() {
    int count = mReferences.load();
    // A failed exchange reloads count, so the loop retries or stops at zero. Afterwards count
    // holds the value before the decrement: 2 returns 1, and an extra release returns 0.
    while (count > 0 && !mReferences.compare_exchange_weak(count, count - 1)) {
    }
    return count > 0 ? count - 1 : 0;
}
