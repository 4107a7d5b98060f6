// Feeds arbitrary children, wrapped in a flare pack container, to the flare
// pack loader. A pack it accepts is measured the way the section flares are
// culled (its box over every flare), then unloaded again, so a check the
// loader missed shows as an out-of-bounds read, a flare type outside the
// table or a pack left registered with its section.
#include "core/Chunk.h"
#include "render/lighting/FlarePacks.h"
#include "render/lighting/LightFlares.h"
#include "world/streaming/SectionRecords.h"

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
    const uint32_t header[2] = {kFlarePackChunk, uint32_t(size)};
    std::memcpy(base, header, 8);
    if (size) std::memcpy(base + 8, data, size);
    auto* pack = reinterpret_cast<ChunkHeader*>(base);

    if (eLoadFlarePackChunk(pack) == 1) {
        if (const eFlarePackHeader* h = FirstFlarePack()) {
            float lo[3], hi[3];
            FlarePackBox(*h, lo, hi);
            for (uint32_t i = 0; i < h->flareCount; ++i) {
                int first = 0, count = 0;
                FlareTypeElements(h->flares[i].type, first, count);
                if (first < 0 || first + count > kFlareElements) std::abort();
            }
            const TrackSectionRecord* r = FindSectionRecord(h->section);
            if (!r || r->flarePack != h) std::abort();
        }
    }
    const uint32_t section = FirstFlarePack() ? FirstFlarePack()->section : 0;
    eUnloadFlarePackChunk(pack);
    if (FirstFlarePack()) std::abort();
    if (section && FindSectionRecord(section)) std::abort();
    return 0;
}
