#include "render/resources/StreamingPacks.h"

#include "core/FrameAllocator.h"

namespace render {
namespace {

struct MovedRange {
    uintptr_t start, end;
    intptr_t distance;
};
MovedRange gRanges[kMaxMovedRanges];
int gRangeCount = 0;
uintptr_t gLowest = 0, gHighest = 0;

} // namespace

const void* eFindByteKey(uint8_t key, const void* array, int32_t count, int32_t keyOffset,
                         int32_t recordSize) {
    if (!array || count <= 0 || keyOffset < 0 || recordSize <= keyOffset) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(array);
    int32_t lo = 0, hi = count;
    while (lo < hi) { // the first record whose key is not below
        const int32_t mid = lo + (hi - lo) / 2;
        if (bytes[int64_t(mid) * recordSize + keyOffset] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < count && bytes[int64_t(lo) * recordSize + keyOffset] == key)
        return bytes + int64_t(lo) * recordSize;
    return nullptr;
}

int32_t eGetFrameAllocatorDefaultSize(int32_t) {
    return FrameAllocator::kDefaultSize;
}

int32_t eGetFrameAllocatorSize() {
    return gFrameAllocator.GetSize();
}

void RecordMovedRange(const void* oldStart, uint32_t size, intptr_t distance) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(oldStart), end = start + size;
    if (gRangeCount > 0 && gRanges[gRangeCount - 1].distance == distance) {
        gRanges[gRangeCount - 1].end = end;
    } else if (gRangeCount < kMaxMovedRanges) {
        gRanges[gRangeCount++] = MovedRange{start, end, distance};
    } else {
        return; // the list is full: the move is not recorded
    }
    if (gRangeCount == 1 && gLowest == 0 && gHighest == 0) gLowest = start, gHighest = end;
    if (start < gLowest) gLowest = start;
    if (end > gHighest) gHighest = end;
}

void* eRelocatePointer(void* pointer) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    if (gRangeCount == 0 || p < gLowest || p >= gHighest) return pointer;
    for (int i = 0; i < gRangeCount; ++i)
        if (p >= gRanges[i].start && p < gRanges[i].end)
            return reinterpret_cast<void*>(p + uintptr_t(gRanges[i].distance));
    return pointer;
}

void ForgetMovedRanges() {
    gRangeCount = 0;
    gLowest = gHighest = 0;
}

int MovedRangeCount() {
    return gRangeCount;
}

} // namespace render
