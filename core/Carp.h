#pragma once
// CARP trees: the tree format of the world data. A tree is made of 16-byte
// nodes {tag, flags, number of children, offset}. A node's offset locates its
// data; for a node with entries the data is its entry array, which holds the
// properties first and then the children, each itself a node.
//
// Tags are stored as little-endian words and compared as numbers, which
// orders them as big-endian character sequences: 'CDat' is 0x43446174.
//
// Offsets are relative (flag bit 1: in 16-byte units from the node itself)
// until ResolveTree turns them into addresses in place; the program is 32-bit,
// so an address fits the 32-bit field. Every offset and address is checked
// against the tree's bounds before anything is changed: a tree that fails is
// refused and left untouched.
#include "core/Types.h"

#include <cstdint>

namespace CARP {

constexpr uint32_t MakeTag(char a, char b, char c, char d) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(d));
}

// The tag of reference entries resolved by ResolveReferences.
constexpr uint32_t kReferenceTag = MakeTag('s', 'r', ' ', ' ');

struct Node {
    enum : uint32_t {
        kIndexedTag = 1u << 0,       // the low 16 bits of the tag are an index
        kRelative = 1u << 1,         // offset in 16-byte units from this node, else an address
        kChildrenSorted = 1u << 3,   // children sorted by tag
        kPropertiesSorted = 1u << 4, // properties sorted by tag
        kPropertyCountShift = 5,     // bits 5-31: number of properties
    };

    uint32_t tag;
    uint32_t flags;
    uint32_t numChildren;
    int32_t offset;

    uint32_t NumProperties() const { return flags >> kPropertyCountShift; }
    uint32_t NumChildren() const { return numChildren; }
    bool IsRelative() const { return (flags & kRelative) != 0; }

    // The address of the node's data: its offset, taken from the node itself
    // (in 16-byte units) when relative, else the address it holds.
    void* GetData() const;
    Node* GetEntries() const { return static_cast<Node*>(GetData()); }

    Node* PropertiesBegin() const { return GetEntries(); }
    Node* PropertiesEnd() const { return GetEntries() + NumProperties(); }
    Node* ChildrenBegin() const { return PropertiesEnd(); }
    Node* ChildrenEnd() const { return ChildrenBegin() + NumChildren(); }

    // The tag as compared when children are counted: an indexed tag compares
    // as its high 16 bits followed by two blanks.
    uint32_t CountingTag() const { return (flags & kIndexedTag) != 0 ? (tag & 0xFFFF0000u) | 0x2020u : tag; }

    // Number of children whose counting tag equals `tag` ('cl  ' counts every
    // 'cl'+index child).
    uint32_t CountChildren(uint32_t tag) const;
    // Number of properties with exactly that tag.
    uint32_t CountProperties(uint32_t tag) const;
    // The first property with the tag, or PropertiesEnd(). The two further
    // arguments are accepted and not used.
    Node* FindFirstProperty(uint32_t tag, int32_t = -1, int32_t = -1) const;
    // The child with exactly that tag (index included for indexed tags):
    // binary search when the children are sorted, else linear. ChildrenEnd()
    // when absent.
    Node* FindChild(uint32_t tag) const;
    // The property with exactly that tag: binary search when the properties
    // are sorted, else linear. PropertiesEnd() when absent; null for a node
    // without entries.
    Node* FindProperty(uint32_t tag) const;
};
static_assert(sizeof(Node) == 16, "a tree node is 16 bytes");

// Resolves `count` trees whose root nodes lie one after another at `tree`,
// inside `payloadSize` bytes from `tree`. With delta 0 every relative offset
// becomes an address and loses its relative flag; with a non-zero delta every
// address (an offset without the relative flag) moves by delta, and null stays
// null. Refused (false, nothing changed) when any entry array or data address
// falls outside the payload, a node is reached twice (a loop or a shared
// node), or a node with entries has none to point to.
bool ResolveTree(uint32_t count, uint32_t payloadSize, Node* tree, int32_t delta);

// Resolves the tree's reference entries (tag 'sr  '): the first word of each
// one's data names a tag, and is replaced by the address of the first node of
// the tree (in breadth-first order) that carries that tag. The second argument
// is accepted and not used (callers pass 0). Returns the number of references
// resolved, or -1 when the tree fails the checks of ResolveTree (nothing is
// changed then).
int ResolveReferences(Node* tree, uint32_t unused, uint32_t treeSize);

} // namespace CARP
