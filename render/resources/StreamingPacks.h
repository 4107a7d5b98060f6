#pragma once
// Streaming-pack helpers that stand on their own: the byte-key search over
// sorted records, the frame allocator sizes start-up reads, and the list of
// ranges the track streamer moved, through which pointers into moved blocks
// are re-based. Game thread only.
#include <cstdint>

namespace render {

// The first record whose unsigned byte at keyOffset equals the key, in
// records sorted by that byte; null for a null array, no records, or a
// record size not larger than the key offset.
const void* eFindByteKey(uint8_t key, const void* array, int32_t count, int32_t keyOffset,
                         int32_t recordSize);

// The renderer's frame allocator: its default size (whatever the argument)
// and the size it has now.
int32_t eGetFrameAllocatorDefaultSize(int32_t ignored);
int32_t eGetFrameAllocatorSize();

// Moved ranges: a move whose distance equals the previous record's extends
// that record; the overall range of all records is kept too.
constexpr int kMaxMovedRanges = 64;
void RecordMovedRange(const void* oldStart, uint32_t size, intptr_t distance);
// The pointer plus the distance of the range that holds it, or the pointer.
void* eRelocatePointer(void* pointer);
void ForgetMovedRanges();
int MovedRangeCount();

} // namespace render
