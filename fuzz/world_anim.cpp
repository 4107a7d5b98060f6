// Feeds an arbitrary block of chunks to the world-animation tree loader
// through the chunk layer, as a bundle is loaded: the trees it accepts are
// built and updated over a few frames (keyframes, animators, the node
// interfaces), then the block unloads. A check the loader missed shows as
// an out-of-bounds read or a tree past its limits.
#include "fuzz/ChunkBlock.h"
#include "render/world/SpaceNode.h"
#include "render/worldanim/WorldAnim.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace render;
    if (size > (1u << 20)) return 0;
    WorldAnimTreePool::Clear();
    ResetWorldAnimLoader();
    ChunkBlock block(size);
    if (size) std::memcpy(block.data, data, size);
    block.size = uint32_t(size);
    block.WhileLoaded([] {
        for (int frame = 0; frame < 8; ++frame)
            WorldAnimTreePool::UpdateAll(frame < 4 ? 1.0f / 60.0f : 0.7f);
        for (int slot = 0; slot < kWorldAnimPoolSize; ++slot) {
            WorldAnim* a = WorldAnimTreePool::At(slot);
            if (!a) continue;
            if (a->nodeCount < 1 || a->nodeCount > kWorldAnimMaxNodes) std::abort();
            for (int i = 0; i < a->nodeCount; ++i) {
                const uint8_t p = a->nodes[i].def.parent;
                if (p != kAnimNoParent && p >= i) std::abort();
                WorldAnimNodeInterface* iface = a->nodes[i].iface.get();
                if (!iface) continue;
                Matrix4 m;
                float lo[3], hi[3];
                iface->GetTransform(m, lo, hi);
                iface->SetState(1, i & 1);
                iface->Query(0);
                iface->SetState(1, 0);
            }
        }
        WorldAnimTreePool::UpdateAll(0.1f);
    });
    WorldAnimTreePool::Clear();
    ResetWorldAnimLoader();
    DeletePendingSpaceNodes();
    return 0;
}
