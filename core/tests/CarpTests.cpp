/*
 * Checks how CARP turns a tree of 16-byte nodes with relative offsets into one with addresses, and
 * how lookups and references work on it. Each case starts from a fresh Tree, which is valid as
 * built. The same lookups run on it unresolved, resolved and moved, because their answers have to
 * agree in these states. The refusal cases damage one node or pass bad arguments, then compare
 * bytes to show that a failed call writes nothing.
 */
#include "core/Carp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using CARP::MakeTag;
using CARP::Node;

constexpr uint32_t kRel = Node::kRelative;
// The property count shares one word with the flags, so it is shifted into place and then ORed
// with them.
constexpr uint32_t Props(uint32_t n) {
    return n << Node::kPropertyCountShift;
}
constexpr uint32_t kRoot = MakeTag('R', 'o', 'o', 't');
constexpr uint32_t kCDat = MakeTag('C', 'D', 'a', 't');
constexpr uint32_t kArti = MakeTag('A', 'r', 't', 'i');
constexpr uint32_t kCGrd = MakeTag('C', 'G', 'r', 'd');
constexpr uint32_t kCl0 = MakeTag('c', 'l', 0, 0);
constexpr uint32_t kCl1 = MakeTag('c', 'l', 0, 1);
constexpr uint32_t kSlots = 9;

// A small tree in 16-byte slots, every offset relative:
//   0 root: properties 'CDat' (1), 'sr  ' (2); child 'Arti' (3)
//   1 'CDat': sorted children 'CGrd' (4), 'cl'+0 (5), 'cl'+1 (6)
//   2 'sr  ': data at slot 8 (the tag 'CGrd'); 3 'Arti': null data
//   4..6: data at slot 7
struct Tree {
    alignas(16) Node nodes[kSlots];

    // A relative offset counts slots from the node that holds it: node 1 with offset 3 has its
    // entries at slot 4, and node 2 with offset 6 points at slot 8. An entry array holds the
    // properties first and then the children, so the root's child comes at slot 3, after its
    // properties in slots 1 and 2.
    Tree() {
        std::memset(nodes, 0, sizeof nodes);
        nodes[0] = {kRoot, kRel | Node::kPropertiesSorted | Props(2), 1, 1};
        nodes[1] = {kCDat, kRel | Node::kChildrenSorted, 3, 3};
        nodes[2] = {CARP::kReferenceTag, kRel, 0, 6};
        // Without kRel the offset is taken as an address, so zero means null.
        nodes[3] = {kArti, 0, 0, 0};
        nodes[4] = {kCGrd, kRel, 0, 3};
        nodes[5] = {kCl0, kRel | Node::kIndexedTag, 0, 2};
        nodes[6] = {kCl1, kRel | Node::kIndexedTag, 0, 1};
        nodes[7] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444};
        nodes[8] = {kCGrd, 0, 0, 0};
    }
    uint32_t Size() const { return sizeof nodes; }
    std::vector<uint8_t> Bytes() const {
        return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(nodes),
                                    reinterpret_cast<const uint8_t*>(nodes) + Size());
    }
};

// The lookups answer the same before and after the tree is resolved.
void ExpectLookups(const Tree& t) {
    const Node& root = t.nodes[0];
    // The first character lands in the highest byte: 'C' is 0x43.
    EXPECT_EQ(MakeTag('C', 'D', 'a', 't'), 0x43446174u);
    EXPECT_EQ(root.FindProperty(kCDat), &t.nodes[1]);
    // A tag missing from an existing array gives the end pointer, while a node with no entries
    // gives nullptr, as node 4 shows below. A caller has to handle both.
    EXPECT_EQ(root.FindProperty(kArti), root.PropertiesEnd());
    EXPECT_EQ(root.FindFirstProperty(CARP::kReferenceTag, -1, -1), &t.nodes[2]);
    EXPECT_EQ(root.FindChild(kArti), &t.nodes[3]);
    // 'CDat' is in the same array, but as a property, so a search of the children must not find
    // it.
    EXPECT_EQ(root.FindChild(kCDat), root.ChildrenEnd());
    EXPECT_EQ(root.ChildrenEnd(), &t.nodes[4]);
    EXPECT_EQ(root.CountProperties(kCDat), 1u);

    const Node& cdat = t.nodes[1];
    EXPECT_EQ(cdat.FindChild(kCl1), &t.nodes[6]); // exact tag, index included
    EXPECT_EQ(cdat.FindChild(kCGrd), &t.nodes[4]);
    EXPECT_EQ(cdat.FindChild(MakeTag('c', 'l', 0, 2)), cdat.ChildrenEnd());
    // Two blanks in place of the index count both 'cl' nodes, while the indexed tag 'cl'+0 counts
    // none. FindChild works the other way and wants the index.
    EXPECT_EQ(cdat.CountChildren(MakeTag('c', 'l', ' ', ' ')), 2u);
    EXPECT_EQ(cdat.CountChildren(kCl0), 0u);
    EXPECT_EQ(t.nodes[4].GetData(), &t.nodes[7]);
    EXPECT_EQ(t.nodes[4].FindProperty(kCGrd), nullptr); // no entries
    EXPECT_EQ(t.nodes[3].GetData(), nullptr);
}

TEST(Carp, ResolvesInPlaceAndMovesByDelta) {
    Tree t;
    ExpectLookups(t);
    ASSERT_TRUE(CARP::ResolveTree(1, t.Size(), t.nodes, 0));
    // Slots 7 and 8 hold payload, not nodes, so the loop stops before them.
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_FALSE(t.nodes[i].IsRelative()) << i;
    ExpectLookups(t);
    EXPECT_EQ(t.nodes[0].offset, static_cast<int32_t>(reinterpret_cast<uintptr_t>(&t.nodes[1])));
    // Resolving again changes nothing.
    const std::vector<uint8_t> once = t.Bytes();
    ASSERT_TRUE(CARP::ResolveTree(1, t.Size(), t.nodes, 0));
    EXPECT_EQ(t.Bytes(), once);

    // The resolved bytes moved elsewhere are fixed by the distance moved.
    Tree moved;
    // The copied addresses still point into t until the new base minus the old one is added to
    // them.
    std::memcpy(moved.nodes, t.nodes, t.Size());
    const int32_t delta =
        static_cast<int32_t>(reinterpret_cast<uintptr_t>(moved.nodes) - reinterpret_cast<uintptr_t>(t.nodes));
    ASSERT_TRUE(CARP::ResolveTree(1, moved.Size(), moved.nodes, delta));
    ExpectLookups(moved);
    EXPECT_EQ(moved.nodes[3].offset, 0); // null stays null
}

TEST(Carp, RefusesTreesOutsideTheirBoundsAndLoops) {
    struct Case {
        const char* what;
        uint32_t node;
        Node value;
        uint32_t size;
    };
    const uint32_t full = kSlots * 16;
    // Some numbers behind the cases: node 1 with offset 7 puts three entries at slots 8 to 10 of a
    // nine-slot tree. Offset 0x10000001 times 16 is 0x10 in 32 bits, which would pass for slot 1.
    // Node 3 with offset 1 claims slot 4, already an entry of node 1. The last case keeps a valid
    // root but gives 124 bytes, while slot 8 starts at byte 128.
    const Case cases[] = {
        {"entry array past the end", 1, {kCDat, kRel, 3, 7}, full},
        {"entry array before the tree", 0, {kRoot, kRel | Props(2), 1, -1}, full},
        {"huge offset wrapping around", 0, {kRoot, kRel | Props(2), 1, 0x10000001}, full},
        {"leaf data past the end", 4, {kCGrd, kRel, 0, 6}, full},
        {"property count past the end", 0, {kRoot, kRel | Props(0x7FFFFFF), 1, 1}, full},
        {"child count wrapping the size", 1, {kCDat, kRel, 0xFFFFFFFFu, 3}, full},
        {"loop back to the root", 1, {kCDat, kRel, 3, -1}, full},
        {"entries shared by two nodes", 3, {kArti, kRel, 1, 1}, full},
        {"entries without an array", 3, {kArti, 0, 2, 0}, full},
        {"address outside the tree", 3, {kArti, 0, 0, 0x1000}, full},
        {"payload cut short", 0, {kRoot, kRel | Node::kPropertiesSorted | Props(2), 1, 1}, full - 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        t.nodes[c.node] = c.value;
        // Taken after the damage, so the comparison shows what the refused calls wrote.
        const std::vector<uint8_t> before = t.Bytes();
        EXPECT_FALSE(CARP::ResolveTree(1, c.size, t.nodes, 0));
        // Refusal is -1, which keeps it apart from 0, the answer for a good tree in which no
        // reference was resolved.
        EXPECT_EQ(CARP::ResolveReferences(t.nodes, 0, c.size), -1);
        EXPECT_EQ(t.Bytes(), before);
    }

    // A resolved tree moved by a delta that does not match where it is.
    Tree t;
    ASSERT_TRUE(CARP::ResolveTree(1, t.Size(), t.nodes, 0));
    const std::vector<uint8_t> before = t.Bytes();
    EXPECT_FALSE(CARP::ResolveTree(1, t.Size(), t.nodes, 4096));
    // 16 bytes hold a single node, too few for a first argument of 2.
    EXPECT_FALSE(CARP::ResolveTree(2, 16, t.nodes, 0));
    EXPECT_FALSE(
        CARP::ResolveTree(1, t.Size(), reinterpret_cast<Node*>(reinterpret_cast<uint8_t*>(t.nodes) + 2), 0));
    EXPECT_EQ(t.Bytes(), before);
}

// The data of an 'sr  ' node starts with a tag. Resolving looks for the node with that tag and
// overwrites the word with its address, so slot 8 changes from 'CGrd' to the address of node 4.
TEST(Carp, ReferencesNameNodesByTag) {
    Tree t;
    ASSERT_TRUE(CARP::ResolveTree(1, t.Size(), t.nodes, 0));
    EXPECT_EQ(CARP::ResolveReferences(t.nodes, 0, t.Size()), 1);
    uint32_t word;
    std::memcpy(&word, &t.nodes[8], 4);
    EXPECT_EQ(word, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&t.nodes[4])));

    // A reference naming no node is left as it is.
    Tree u;
    // This tree is still relative, so the call is also shown to accept one that was not resolved
    // first.
    u.nodes[8].tag = MakeTag('n', 'o', 'n', 'e');
    EXPECT_EQ(CARP::ResolveReferences(u.nodes, 0, u.Size()), 0);
    EXPECT_EQ(u.nodes[8].tag, MakeTag('n', 'o', 'n', 'e'));
}

} // namespace
