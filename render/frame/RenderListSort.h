#pragma once
// A render list's entries and their sort: {record index, 32-bit key} pairs
// sorted by ascending key, stable, without allocating. Reads no stored
// record, so the native benchmark build compiles it on its own.
#include <cstdint>

namespace render {

constexpr int kMaxRenderListEntries = 5000;

struct RenderListEntry {
    uint32_t record;
    uint32_t key;
};

// Stable sort by ascending key of at most kMaxRenderListEntries entries
// (a longer list sorts its first kMaxRenderListEntries). Game thread only:
// one scratch array serves every call.
void SortRenderListEntries(RenderListEntry* entries, uint32_t count);

} // namespace render
