// Resolves arbitrary bytes as a tree: the refusal checks must hold for any
// input, and an accepted tree must answer its lookups within its bounds. The
// first byte picks the delta used after a first resolution.
#include "core/Carp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Walks an accepted tree's lookups; every entry reached must lie inside it.
void Visit(const CARP::Node* node, const uint8_t* begin, const uint8_t* end, int depth) {
    if (depth > 64) return;
    const uint64_t entries = static_cast<uint64_t>(node->NumProperties()) + node->NumChildren();
    if (entries == 0) return;
    const auto* first = reinterpret_cast<const uint8_t*>(node->GetEntries());
    if (first < begin || first + entries * sizeof(CARP::Node) > end) std::abort();
    node->FindProperty(0x43446174u);
    node->FindChild(0x636C2020u);
    node->CountChildren(0x636C2020u);
    for (const CARP::Node* p = node->PropertiesBegin(); p != node->ChildrenEnd(); ++p)
        Visit(p, begin, end, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 + sizeof(CARP::Node) || size > (1u << 20)) return 0;
    const uint32_t treeSize = static_cast<uint32_t>(size - 1);
    // Storage of exactly the tree's size, so a read past it is caught.
    auto* tree = static_cast<uint8_t*>(std::malloc(treeSize));
    std::memcpy(tree, data + 1, treeSize);
    auto* root = reinterpret_cast<CARP::Node*>(tree);
    if (CARP::ResolveTree(1, treeSize, root, 0)) {
        Visit(root, tree, tree + treeSize, 0);
        CARP::ResolveReferences(root, 0, treeSize);
        // Move the resolved tree and fix it up by the distance moved.
        auto* moved = static_cast<uint8_t*>(std::malloc(treeSize));
        std::memcpy(moved, tree, treeSize);
        const int32_t delta =
            static_cast<int32_t>(reinterpret_cast<uintptr_t>(moved) - reinterpret_cast<uintptr_t>(tree));
        if (CARP::ResolveTree(1, treeSize, reinterpret_cast<CARP::Node*>(moved),
                              data[0] & 1 ? delta : delta + 16))
            Visit(reinterpret_cast<CARP::Node*>(moved), moved, moved + treeSize, 0);
        std::free(moved);
    } else {
        CARP::ResolveReferences(root, 0, treeSize);
    }
    std::free(tree);
    return 0;
}
