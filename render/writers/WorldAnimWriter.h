#pragma once
// Writes world-animation tree sets: the set header, then per tree its node
// count and each node's definition followed (for a keyframed node) by its
// keyframes. Shared by the tests, the fuzz seeds and tarmac-mkdata.
#include "files/writers/BundleWriter.h"
#include "render/worldanim/WorldAnim.h"

#include <vector>

namespace render {

struct WorldAnimNodeSpec {
    WorldAnimNodeDef def{};
    std::vector<Matrix4> keyframes; // written when def.keyframeCount > 0
};

// A node at `translation` with an identity rest matrix.
WorldAnimNodeSpec MakeWorldAnimNode(uint16_t kind, uint8_t parent, float x, float y, float z);

void WriteWorldAnimSet(FileWriters::BundleWriter& bundle, uint32_t kind,
                       const std::vector<std::vector<WorldAnimNodeSpec>>& trees);

} // namespace render
