#include "render/frame/RenderListSort.h"

#include <algorithm>
#include <utility>

namespace render {
namespace {

RenderListEntry gSortScratch[kMaxRenderListEntries];

// Short lists: insertion, which keeps equal keys in their order.
void InsertionSort(RenderListEntry* entries, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i) {
        const RenderListEntry e = entries[i];
        uint32_t j = i;
        for (; j > 0 && entries[j - 1].key > e.key; --j)
            entries[j] = entries[j - 1];
        entries[j] = e;
    }
}

} // namespace

// Least-significant-byte radix sort through one scratch array (no
// allocation): four stable counting passes, one per key byte, each skipped
// when every key has the same byte there (common for the opaque keys).
void SortRenderListEntries(RenderListEntry* entries, uint32_t count) {
    if (count > uint32_t(kMaxRenderListEntries)) count = kMaxRenderListEntries;
    if (count <= 32) {
        InsertionSort(entries, count);
        return;
    }
    uint32_t counts[4][256] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t k = entries[i].key;
        ++counts[0][k & 0xFF];
        ++counts[1][(k >> 8) & 0xFF];
        ++counts[2][(k >> 16) & 0xFF];
        ++counts[3][k >> 24];
    }
    RenderListEntry* from = entries;
    RenderListEntry* to = gSortScratch;
    for (int pass = 0; pass < 4; ++pass) {
        const int shift = 8 * pass;
        uint32_t* c = counts[pass];
        if (c[(from[0].key >> shift) & 0xFF] == count) continue;
        uint32_t offset = 0;
        for (int b = 0; b < 256; ++b) {
            const uint32_t n = c[b];
            c[b] = offset;
            offset += n;
        }
        for (uint32_t i = 0; i < count; ++i)
            to[c[(from[i].key >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != entries) std::copy(from, from + count, entries);
}

} // namespace render
