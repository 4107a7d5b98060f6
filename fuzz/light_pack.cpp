// Feeds arbitrary children, wrapped in a light pack container, to the light
// pack loader. A pack it accepts is queried the way lighting queries it
// (tree descent and light gathering at points inside and around its box)
// and unloaded again, so a check the loader missed shows as an
// out-of-bounds read or a pack left registered.
#include "core/Chunk.h"
#include "render/lighting/LightPacks.h"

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
    const uint32_t header[2] = {kLightPackChunk, uint32_t(size)};
    std::memcpy(base, header, 8);
    if (size) std::memcpy(base + 8, data, size);
    auto* pack = reinterpret_cast<ChunkHeader*>(base);

    if (eLoadLightPackChunk(pack) == 1 && FirstLightPack()) {
        const eLightPackHeader* h = FirstLightPack();
        eLightTreeRoot root;
        std::memcpy(&root, h->tree, sizeof root);
        float sum = 0.0f;
        for (int corner = 0; corner < 9; ++corner) {
            float p[3];
            for (int i = 0; i < 3; ++i)
                p[i] = corner == 8 ? (root.min[i] + root.max[i]) * 0.5f
                                   : ((corner >> i) & 1 ? root.max[i] : root.min[i]);
            eGatheredLight found[kMaxGatheredLights];
            const int n = GatherPointLights(p, found);
            for (int k = 0; k < n; ++k)
                sum += found[k].weight + found[k].light->intensity;
        }
        (void)sum;
    }
    eUnloadLightPackChunk(pack);
    if (FirstLightPack()) std::abort();
    return 0;
}
