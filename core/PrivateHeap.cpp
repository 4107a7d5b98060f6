/*
 * Places the handle at the first aligned address inside the caller's block and gives the rest of
 * the block to the arena, which then serves the allocation and release calls.
 */
#include "core/PrivateHeap.h"

#include <cstdint>
#include <new>

PrivateHeap* PrivateHeap::Create(void* block, int size) {
    if (block == nullptr || size <= 0) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    // Rounds up to a multiple of the alignment: were that 8, 0x1003 would become 0x1008.
    const uintptr_t at = (start + alignof(PrivateHeap) - 1) & ~(uintptr_t{alignof(PrivateHeap)} - 1);
    const uintptr_t end = start + static_cast<uint32_t>(size);
    if (at + sizeof(PrivateHeap) > end) return nullptr;
    PrivateHeap* heap = new (reinterpret_cast<void*>(at)) PrivateHeap();
    const uintptr_t arena = at + sizeof(PrivateHeap);
    if (!heap->mArena.Init(reinterpret_cast<void*>(arena), static_cast<uint32_t>(end - arena)))
        return nullptr;
    return heap;
}

void* PrivateHeap::Malloc(int size) {
    return mArena.Allocate(size, nullptr, 0, 0, false, false);
}

void PrivateHeap::Free(void* block) {
    if (block != nullptr) mArena.Free(block);
}
