/*
 * Builds animation nodes and serialises trees of them as a flat run of bundle chunks: the set,
 * then for each tree its node count and its node definitions, with a node's keyframes straight
 * after its definition. The order of the chunks carries the nesting.
 */
#include "render/writers/WorldAnimWriter.h"

#include <cstring>

namespace render {

namespace {
// Packs words low byte first on any host: 0x1234 becomes 34 12 00 00.
FileWriters::Bytes Words(std::initializer_list<uint32_t> words) {
    FileWriters::Bytes out;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            out.push_back(uint8_t(w >> (8 * b)));
    return out;
}
} // namespace

WorldAnimNodeSpec MakeWorldAnimNode(uint16_t kind, uint8_t parent, float x, float y, float z) {
    WorldAnimNodeSpec s;
    const Matrix4 id = Matrix4Identity();
    std::memcpy(s.def.rest, &id, sizeof id);
    s.def.rest[12] = x;
    s.def.rest[13] = y;
    s.def.rest[14] = z;
    s.def.parent = parent;
    s.def.speed = 0x10;
    s.def.kind = kind;
    return s;
}

void WriteWorldAnimSet(FileWriters::BundleWriter& bundle, uint32_t kind,
                       const std::vector<std::vector<WorldAnimNodeSpec>>& trees) {
    bundle.Chunk(kWorldAnimSetChunk, Words({0, 0, kind, uint32_t(trees.size())}));
    for (const auto& tree : trees) {
        bundle.Chunk(kWorldAnimTreeChunk, Words({uint32_t(tree.size())}));
        for (const WorldAnimNodeSpec& node : tree) {
            WorldAnimNodeDef d = node.def;
            // Works on a copy, so the caller's node keeps its own treeId; the kind is cut to 16
            // bits here.
            d.treeId = uint16_t(kind);
            FileWriters::Bytes def(sizeof d);
            std::memcpy(def.data(), &d, sizeof d);
            bundle.Chunk(kWorldAnimNodeChunk, def);
            // A node flagged as a library reference or a copy of its parent gets no keyframe
            // chunk, whatever its count.
            if (d.keyframeCount > 0 && !(d.flags & (kAnimNodeLibraryRef | kAnimNodeCopiesParent))) {
                FileWriters::Bytes frames(node.keyframes.size() * sizeof(Matrix4));
                if (!frames.empty()) std::memcpy(frames.data(), node.keyframes.data(), frames.size());
                bundle.Chunk(kWorldAnimKeyframeChunk, frames);
            }
        }
    }
}

} // namespace render
