// Feeds arbitrary children, wrapped in a solid pack container, to the solid
// pack loader. What it accepts is read the way drawing reads it (tables,
// markers, offsets, the indexed table, models bound to its solids, morphs,
// seams and a clone) and unloaded again, so a
// check the loader missed shows as an out-of-bounds read or a solid left
// registered.
#include "core/Chunk.h"
#include "core/Hash.h"
#include "render/resources/Models.h"
#include "render/resources/Solids.h"
#include "render/resources/TexturePacks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace render;
    if (size > (1u << 20)) return 0;
    // The container at a 128-aligned address, as bundles are loaded.
    std::vector<uint8_t> storage(size + 8 + 128);
    uint8_t* base = storage.data() + (128 - reinterpret_cast<uintptr_t>(storage.data()) % 128) % 128;
    const uint32_t header[2] = {kSolidPackChunk, uint32_t(size)};
    std::memcpy(base, header, 8);
    if (size) std::memcpy(base + 8, data, size);
    auto* pack = reinterpret_cast<ChunkHeader*>(base);

    eModel model;
    model.Init(StringHash("BODY"));
    if (eLoadSolidPackChunk(pack) == 1) {
        uint32_t sum = 0;
        ChunkWalker walker(pack);
        while (ChunkHeader* c = walker.Next()) {
            if (c->id != kSolidListHeaderChunk) continue;
            ChunkWalker inner(c);
            while (ChunkHeader* r = inner.Next()) {
                if (r->id != kSolidHashTableChunk) continue;
                for (uint32_t i = 0; i + 8 <= r->size; i += 8) {
                    uint32_t hash;
                    std::memcpy(&hash, r->GetData() + i, 4);
                    eSolid* s = eFindSolid(hash, nullptr);
                    if (!s) continue;
                    model.SetSolid(s);
                    for (const eMarker* m = model.GetNextMarker(nullptr); m; m = model.GetNextMarker(m))
                        sum += m->nameHash;
                    auto* t = static_cast<const uint32_t*>(s->textureTable);
                    for (int k = 0; t && k < s->textureCount; ++k)
                        sum += t[k * 2];
                    // The tables the loader linked, read as their users read them.
                    if (auto* offsets = static_cast<const uint32_t*>(s->offsetTable))
                        for (uint32_t k = 0; k < offsets[0]; ++k)
                            sum += *reinterpret_cast<const uint8_t*>(offsets[1 + k]);
                    if (auto* indexed = static_cast<const SolidIndexedTable*>(s->indexedTable))
                        for (uint32_t k = 0; k < indexed->count; ++k)
                            if (indexed->records[k].payload)
                                sum += *static_cast<const uint8_t*>(indexed->records[k].payload);
                    eResolveMorphTargets(s);
                    if (MorphTarget* slots = MorphTargets(s)) slots[1].weight = 0.5f;
                    eMorphMarkers(s);
                    eSmoothSeamNormals(&hash, 1);
                    if (eSolid* clone = eCloneSolid(s, (hash & 1) != 0)) {
                        sum += clone->nameHash;
                        eApplyMorph(clone);
                    }
                }
            }
        }
        (void)sum;
    }
    eUnloadSolidPackChunk(pack);
    model.UnInit();
    if (RegisteredSolidCount() != 0) std::abort();
    // Nothing else holds a model: none may be left on the unbound list.
    if (FirstUnboundModel() != nullptr) std::abort();
    ShutdownSolids();
    return 0;
}
