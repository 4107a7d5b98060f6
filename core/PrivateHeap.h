#pragma once
// An allocator arena over one caller-given block, with its bookkeeping kept
// inside the block. The caller keeps the handle and gives the whole block
// back to wherever it came from when done. Not thread-safe.
#include "core/BlockArena.h"

class PrivateHeap {
public:
    // Builds an arena over [block, block + size); the handle points into the
    // block. Null when the block is too small.
    static PrivateHeap* Create(void* block, int size);

    // 16-byte aligned blocks; null when the arena cannot hold the request.
    void* Malloc(int size);
    // Nothing for null or a block that is not live in this arena.
    void Free(void* block);

    int GetTotalFree() const { return mArena.TotalFree(); }
    int GetLargestFree() const { return mArena.LargestFree(); }
    int GetNumAllocations() const { return mArena.NumAllocations(); }
    bool Contains(const void* address) const { return mArena.Contains(address); }

private:
    PrivateHeap() = default;
    BlockArena mArena;
};
