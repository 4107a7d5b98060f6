// Feeds arbitrary children, wrapped in a vinyl shape-set container, to the
// shape-set loader. A set it accepts is composited, full and plain, mirrored,
// into a small target whose buffers carry guard words, so a check the loader
// missed shows as an out-of-bounds read or a spoilt guard; then it is
// unloaded and the registry must be empty again.
#include "car/vinyl/VinylShapeData.h"
#include "car/vinyl/tests/support/VinylRig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::vector<uint8_t> storage(size + 8 + 16);
    uint8_t* base = storage.data() + (16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16;
    const uint32_t header[2] = {kVinylShapeSetChunk, uint32_t(size)};
    std::memcpy(base, header, 8);
    if (size) std::memcpy(base + 8, data, size);
    auto* chunk = reinterpret_cast<ChunkHeader*>(base);

    if (LoadVinylShapeSetChunk(chunk) == 1) {
        VinylShapeSet* set = VinylRegistry::First();
        // Bound the work: every traced segment costs time, not memory.
        uint64_t segments = 0;
        for (uint32_t i = 0; i < set->layerCount; ++i)
            for (uint32_t p = 0; p < set->layers[i]->pathCount; ++p)
                segments += set->layers[i]->paths[p].segmentCount;
        if (segments <= 512) {
            for (bool plain : {false, true}) {
                VinylTest::VinylRig rig(12, 8);
                rig.compositor.Setup(12, 8);
                void* memory[4] = {rig.fill.Data(), rig.outline.Data(), rig.stroke.Data(), rig.effect.Data()};
                const uint32_t sizes[4] = {uint32_t(rig.fill.Size() * 4), uint32_t(rig.outline.Size() * 4),
                                           uint32_t(rig.stroke.Size() * 4), uint32_t(rig.effect.Size() * 4)};
                if (!rig.compositor.BindScratchMemory(memory, sizes, true)) std::abort();
                rig.compositor.target = &rig.bitmap;
                rig.compositor.shape = set;
                rig.compositor.placement = {0.8f, 0.1f, -0.1f, 0.9f, 0.05f, 0.1f};
                rig.compositor.mirror = 1;
                rig.compositor.plainMode = plain;
                for (int step = 0; step < 100000 && !rig.compositor.Step(1e9f); ++step) {
                }
                if (!rig.GuardsIntact()) std::abort();
            }
        }
    }
    UnloadVinylShapeSetChunk(chunk);
    if (VinylRegistry::Count() != 0) std::abort();
    return 0;
}
