/*
 * Finds entries in trees of 16-byte nodes and turns the offsets in them into addresses, in place.
 * Lookups work straight on a node's entry array and check nothing, so they belong after a resolve
 * has accepted the tree. Both resolve functions first run one read-only walk that lists each node
 * with its computed target, and write only once the whole walk has passed.
 */
#include "core/Carp.h"

#include <cstring>
#include <vector>

namespace CARP {

// The offset is signed, so data may lie before its node: at 0x1000, offset 2 gives 0x1020 and
// offset -1 gives 0xFF0.
void* Node::GetData() const {
    if (IsRelative())
        return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(this) +
                                       static_cast<uintptr_t>(static_cast<intptr_t>(offset) * 16));
    return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(offset)));
}

// A wanted tag whose low 16 bits are not two blanks matches no indexed child; FindChild is the
// call for one particular index.
uint32_t Node::CountChildren(uint32_t want) const {
    uint32_t n = 0;
    for (const Node* p = ChildrenBegin(); p != ChildrenEnd(); ++p)
        if (p->CountingTag() == want) ++n;
    return n;
}

uint32_t Node::CountProperties(uint32_t want) const {
    uint32_t n = 0;
    for (const Node* p = PropertiesBegin(); p != PropertiesEnd(); ++p)
        if (p->tag == want) ++n;
    return n;
}

Node* Node::FindFirstProperty(uint32_t want, int32_t, int32_t) const {
    Node* p = PropertiesBegin();
    for (; p != PropertiesEnd(); ++p)
        if (p->tag == want) break;
    return p;
}

namespace {
Node* FindInRange(Node* begin, Node* end, uint32_t want, bool sorted) {
    if (!sorted) {
        for (Node* p = begin; p != end; ++p)
            if (p->tag == want) return p;
        return end;
    }
    Node* lo = begin;
    Node* hi = end;
    // Nodes before lo have smaller tags and nodes from hi on do not, so the search closes on the
    // first of several equal tags.
    while (lo < hi) {
        Node* mid = lo + (hi - lo) / 2;
        if (mid->tag < want)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo != end && lo->tag == want ? lo : end;
}
} // namespace

Node* Node::FindChild(uint32_t want) const {
    return FindInRange(ChildrenBegin(), ChildrenEnd(), want, (flags & kChildrenSorted) != 0);
}

Node* Node::FindProperty(uint32_t want) const {
    // A node with children but no properties still gets PropertiesEnd(), which is its first child,
    // so callers must test for that as well as for null.
    if (NumProperties() == 0 && NumChildren() == 0) return nullptr;
    return FindInRange(PropertiesBegin(), PropertiesEnd(), want, (flags & kPropertiesSorted) != 0);
}

namespace {

// One node reached by the checking walk, with the address its offset names
// (null for a null address).
struct Reached {
    Node* node;
    uintptr_t target;
};

// Walks the trees breadth-first without changing anything and checks every
// node: its data address (relative offsets from the node, addresses moved by
// delta) must lie inside [base, base + size); an entry array must be whole
// inside, on a node boundary, and made of nodes not reached before.
bool Walk(Node* tree, uint32_t count, uint32_t size, int32_t delta, std::vector<Reached>* out,
          std::vector<uint8_t>* seenOut = nullptr) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(tree);
    if (tree == nullptr || (base & 3) != 0 || count == 0 || count > size / sizeof(Node)) return false;
    const uint32_t numSlots = size / sizeof(Node);
    std::vector<uint8_t> localSeen;
    std::vector<uint8_t>& seen = seenOut != nullptr ? *seenOut : localSeen;
    seen.assign(numSlots + 1, 0); // one more for a partial slot at the end

    out->clear();
    // The roots are marked first, so an entry array that overlaps a root is refused.
    for (uint32_t i = 0; i < count; ++i) {
        seen[i] = 1;
        out->push_back({tree + i, 0});
    }
    // The list grows while it is read, hence the index instead of iterators. A slot is marked when
    // it is appended and never appended twice, which ends the walk even on a looping tree.
    for (size_t k = 0; k < out->size(); ++k) {
        Node* node = (*out)[k].node;
        const uint64_t entries = static_cast<uint64_t>(node->NumProperties()) + node->NumChildren();
        // Computed in 64 bits, so no offset can wrap around into the tree.
        int64_t target;
        if (node->IsRelative())
            target = static_cast<int64_t>(reinterpret_cast<uintptr_t>(node)) +
                     static_cast<int64_t>(node->offset) * 16;
        else if (node->offset == 0)
            target = 0;
        else
            target =
                static_cast<uint32_t>(static_cast<uint32_t>(node->offset) + static_cast<uint32_t>(delta));
        (*out)[k].target = static_cast<uintptr_t>(target);

        if (!node->IsRelative() && node->offset == 0) {
            if (entries != 0) return false;
            continue;
        }
        // Only the start of plain data is checked, since a node does not record its length; a
        // target exactly at the end passes.
        if (target < static_cast<int64_t>(base) || target - static_cast<int64_t>(base) > size) return false;
        const uint64_t at = static_cast<uint64_t>(target - static_cast<int64_t>(base));
        if (entries == 0) continue;
        if (at % sizeof(Node) != 0 || entries > (size - at) / sizeof(Node)) return false;
        const uint32_t first = static_cast<uint32_t>(at / sizeof(Node));
        for (uint32_t e = 0; e < entries; ++e) {
            if (seen[first + e]) return false;
            seen[first + e] = 1;
            out->push_back({reinterpret_cast<Node*>(static_cast<uintptr_t>(target)) + e, 0});
        }
    }
    return true;
}

} // namespace

// With a non-zero delta the nodes must already sit at their new place: a tree moved from 0x1000 to
// 0x2000 takes delta 0x1000, and address 0x1040 becomes 0x2040.
bool ResolveTree(uint32_t count, uint32_t payloadSize, Node* tree, int32_t delta) {
    std::vector<Reached> reached;
    if (!Walk(tree, count, payloadSize, delta, &reached)) return false;
    for (const Reached& r : reached) {
        Node* n = r.node;
        if (n->IsRelative()) {
            // Relative offsets stay correct when node and data move together, so a non-zero delta
            // leaves them alone.
            if (delta == 0) {
                n->offset = static_cast<int32_t>(static_cast<uint32_t>(r.target));
                n->flags &= ~static_cast<uint32_t>(Node::kRelative);
            }
        } else if (delta != 0 && n->offset != 0) {
            n->offset = static_cast<int32_t>(static_cast<uint32_t>(r.target));
        }
    }
    return true;
}

// Run this once per tree: afterwards the resolved words hold addresses, which a second call would
// read as tags.
int ResolveReferences(Node* tree, uint32_t, uint32_t treeSize) {
    std::vector<Reached> reached;
    std::vector<uint8_t> nodeSlots;
    if (!Walk(tree, 1, treeSize, 0, &reached, &nodeSlots)) return -1;
    const uintptr_t base = reinterpret_cast<uintptr_t>(tree);
    int resolved = 0;
    for (const Reached& r : reached) {
        if (r.node->tag != kReferenceTag || r.target == 0) continue;
        // The referenced tag is the first word of the reference's data, which
        // must lie whole inside the tree and outside every node.
        const uintptr_t at = r.target - base;
        if (at > treeSize || treeSize - at < sizeof(uint32_t)) continue;
        // The word may straddle two slots, so its first and last bytes are both tested; writing
        // into a node would damage the tree.
        if (nodeSlots[at / sizeof(Node)] || nodeSlots[(at + 3) / sizeof(Node)]) continue;
        uint32_t want;
        std::memcpy(&want, reinterpret_cast<const void*>(r.target), sizeof want);
        // When no node matches, the tag stays in place and is not counted.
        for (const Reached& candidate : reached) {
            if (candidate.node->tag == want && candidate.node->tag != kReferenceTag) {
                const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(candidate.node));
                std::memcpy(reinterpret_cast<void*>(r.target), &address, sizeof address);
                ++resolved;
                break;
            }
        }
    }
    return resolved;
}

} // namespace CARP
