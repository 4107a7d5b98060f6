// Feeds the scenery chunks through their loaders: shared model sets
// (0x8003410B), the instance table (0x34108), scenery groups (0x34109) and a
// scenery section container (0x80034100); then looks instances up, changes
// their flags and switches every group on (plain and mirrored) and off, and
// unloads it all, which must leave nothing loaded behind.
// Input: three little-endian u16 lengths (model sets, instance table,
// groups), their payloads, then the container's payload.
#include "core/Chunk.h"
#include "files/Bundle.h"
#include "fuzz/ChunkBlock.h"
#include "world/streaming/Scenery.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

void Query() {
    for (int i = 0; i < GetSceneryInstanceEntryCount() && i < 256; ++i) {
        SceneryInstanceEntry* e = GetSceneryInstanceEntry(i);
        e->SetFlags(0xFFFF, 0x800);
        GetSceneryInstance(e->section, e->instance);
    }
    for (int v = 0; v < 256; ++v) {
        int b, e;
        GetSceneryInstanceIndexRange(v, &b, &e);
    }
    FindSceneryModelInfoByModelKey(0x1000);
    FindSceneryInstanceByModelKey(0x1000);
    FindSceneryInstanceByWorldModelId(41);
    std::vector<uint32_t> keys;
    const InPlaceList& sections = LoadedScenerySections();
    for (const InPlaceLink* l = sections.First(); l != sections.End(); l = l->next) {
        const auto* h = reinterpret_cast<const ScenerySectionHeader*>(l);
        for (int i = 0; i < h->instanceCount && i < 64; ++i)
            GetSceneryInstance(h->sectionNumber, i);
    }
    for (uint32_t key : {0u, 0x12345678u, SceneryGroup::SmokeableKey()}) {
        SceneryGroup::Enable(key, true);
        SceneryGroup::Enable(key, false);
        SceneryGroup::Disable(key);
    }
    int16_t out[381];
    SceneryGroup::ListSwitchedOnSections(out, 381);
    SceneryGroup::EnableMatching([](uint32_t key) { return (key & 1) != 0; });
    SceneryGroup::DisableAll(true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 || size > (1u << 20)) return 0;
    size_t at = 6;
    const uint32_t ids[4] = {SceneryChunks::kSharedModelSets, SceneryChunks::kInstanceTable,
                             SceneryChunks::kGroups, SceneryChunks::kSectionContainer};
    ChunkBlock block(size + 128);
    for (int i = 0; i < 4; ++i) {
        size_t n = i < 3 ? size_t(data[2 * i]) | (size_t(data[2 * i + 1]) << 8) : size - at;
        if (n > size - at) n = size - at;
        block.Add(ids[i], data + at, n);
        at += n;
    }
    block.WhileLoaded(Query);
    // Whatever the input loaded went again with it: nothing stays linked to
    // memory the next input reuses.
    if (!LoadedScenerySections().IsEmpty() || GetSceneryInstanceEntryCount() != 0) std::abort();
    return 0;
}
