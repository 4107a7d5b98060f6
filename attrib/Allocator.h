#pragma once
// Attribute memory: every block the attribute database takes for vaults,
// collections and runtime values comes from the current attribute allocator.
// Callers switch the current allocator around a vault load or a release and
// restore the previous one afterwards, so that a vault's memory can come from
// a block they own and be measured.
#include <cstdint>

namespace Attrib {

class IAttribAllocator {
public:
    // Returns a block of at least `size` bytes, 16-byte aligned, or null when
    // the allocator has no room.
    virtual void* Allocate(uint32_t size) = 0;
    // Gives back a block with the size it was allocated with.
    virtual void Free(void* block, uint32_t size) = 0;
    // Bytes the allocator can still hand out.
    virtual uint32_t GetFreeBytes() = 0;
    // Kept for the allocator family's fourth operation; it does nothing.
    virtual void Flush() {}
    virtual ~IAttribAllocator() {}
};

// The allocator of the program's heap: 16-byte aligned blocks; exhausted
// memory ends the program.
IAttribAllocator* GetDefaultAllocator();

// The current allocator (the default one unless a caller set another).
IAttribAllocator* GetAllocator();
// Makes `allocator` current (null: the default one) and returns the previous
// current allocator, for the caller to restore.
IAttribAllocator* SetAllocator(IAttribAllocator* allocator);

// Attribute memory accounting. With `allocating` set, `bytes` are allocated
// from the current allocator and the block is returned (null when it has no
// room, and then nothing is counted); without it, the bytes are only counted
// and null is returned.
void* TrackMemory(uint32_t bytes, bool allocating);
// Frees a block taken with TrackMemory through the current allocator and
// takes its size off the count. A null block is only taken off the count.
void Free(void* block, uint32_t size);
// Bytes currently counted by TrackMemory and Free.
uint32_t GetTrackedMemory();

// Attribute memory comes in 16-byte pieces.
inline uint32_t RoundAttribSize(uint32_t size) {
    return (size + 15u) & ~15u;
}

} // namespace Attrib
