// Music map files: acceptance and handles, the queries on nodes, branches,
// remaps, events, rates and variables, and damaged images.
#include "audio/speech/music/tests/MusicFixture.h"

#include <functional>

namespace music_test {
namespace {

// The smallest map these tests load. Content and group are parameters because maps may share a
// group only when their content identifiers are equal.
MapSpec OneNode(uint16_t content = 1, uint8_t group = 0) {
    MapSpec s;
    s.contentId = content;
    s.group = group;
    s.nodes = {Playable(0)};
    s.segments = {{4, 1000}};
    s.streamDefs = {{0, 0, 64, {}}};
    return s;
}

class MapFiles : public MusicFixture {};

TEST_F(MapFiles, HandlesGroupsAndContentIdentifiers) {
    EXPECT_EQ(Load(OneNode(7, 0)), 0);
    EXPECT_EQ(Load(OneNode(7, 0)), 0);
    EXPECT_EQ(Load(OneNode(8, 0)), WAYR_FAILED) << "another content in the same group";
    EXPECT_EQ(Load(OneNode(8, 2)), 2);
    {
        Locked lock;
        // Bit 24 + group names the group and bit 28 + n the nth map within it. The map in slot 2
        // is the first of group 2, so it has bits 26 and 28. The refused load took no slot.
        EXPECT_EQ(MapIn(0)->mHandle, (1u << 24) | (1u << 28));
        EXPECT_EQ(MapIn(1)->mHandle, (1u << 24) | (1u << 29));
        EXPECT_EQ(MapIn(2)->mHandle, (1u << 26) | (1u << 28));
    }
    // Fills the last of the four slots, so the next load fails for want of room although group 1
    // is still empty.
    EXPECT_EQ(Load(OneNode(9, 3)), 3);
    EXPECT_EQ(Load(OneNode(9, 1)), WAYR_FAILED) << "a fifth map";
    EXPECT_EQ(WAYRI_init(), WAYR_NOROOM) << "already initialised";
    // The result counts streams and there are none, yet the call also frees all four maps.
    EXPECT_EQ(WAYR_destroy(kWayreaveAllStreams), 0);
    Locked lock;
    for (uint32_t i = 0; i < kWayreaveMaps; ++i)
        EXPECT_EQ(MapIn(i), nullptr);
}

TEST_F(MapFiles, DestroyOrdersTheSlotsByHandle) {
    // Loaded in this order the slots hold 0x18000000, 0x11000000 and 0x21000000. Only the middle
    // one gets no stream below; after it is freed the other two must stand in slots 0 and 1 with
    // the smaller handle first.
    ASSERT_EQ(Load(OneNode(1, 3)), 3);
    ASSERT_EQ(Load(OneNode(1, 0)), 0);
    ASSERT_EQ(Load(OneNode(1, 0)), 0);
    ASSERT_GE(WAYR_createstreamtrack(0x21000001u, kPath, 100), 0); // keeps the second map of group 0
    ASSERT_GE(WAYR_createstreamtrack(0x18000001u, kPath, 100), 0); // and the map of group 3
    EXPECT_EQ(WAYR_destroy(kWayreaveAllMaps), 0) << "frees the map without streams, destroys none";
    Locked lock;
    ASSERT_NE(MapIn(0), nullptr);
    ASSERT_NE(MapIn(1), nullptr);
    EXPECT_EQ(MapIn(0)->mHandle, 0x18000000u);
    EXPECT_EQ(MapIn(1)->mHandle, 0x21000000u);
    EXPECT_EQ(MapIn(2), nullptr);
}

TEST_F(MapFiles, BranchChoice) {
    struct Case {
        std::vector<Branch> branches;
        int32_t value;
        int32_t expected;
    };
    // A branch is a low bound, a high bound and a target node. In the fourth case 64 lies in both
    // ranges and the real target wins over the -1 listed before it. In the fifth only the -1
    // matches and comes back as 0xFFFF, which keeps a chosen end apart from -1, no branch at all.
    const Case cases[] = {
        {{{0, 40, 5}, {41, 90, 6}, {91, 127, 7}}, 41, 6},
        {{{10, 20, 3}, {50, 60, 4}}, 30, 3}, // distance 10 against 20
        {{{10, 20, 3}, {50, 60, 4}}, 35, 3}, // 15 against 15: the first
        {{{0, 127, -1}, {60, 70, 4}}, 64, 4},
        {{{0, 127, -1}, {60, 70, 4}}, 10, 0xFFFF}, // ends the sequence
        {{}, 10, -1},
    };
    // One decision node per case, so a case's index is also its node index.
    MapSpec s;
    for (const Case& c : cases)
        s.nodes.push_back(Decision(c.branches));
    s.segments = {{4, 1000}};
    ASSERT_EQ(Load(s), 0);
    ASSERT_GE(WAYR_createstreamtrack(kStream0, kPath, 100), 0);
    Locked lock;
    // The WayreaveMap queries take no map argument: they work on mCurrent, which is set and used
    // under the lock.
    gWayreave.mCurrent = MapIn(0);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(WayreaveMap::ChooseBranch(int32_t(i), cases[i].value, true), cases[i].expected)
            << "case " << i;
    // With six nodes, index 6 still names a node, so 7 is the first index that is refused.
    EXPECT_EQ(WayreaveMap::ChooseBranch(int32_t(std::size(cases)) + 1, 0, false), -1) << "beyond the bound";
}

TEST_F(MapFiles, RemapChainsAndControlledLookups) {
    MapSpec s;
    NodeSpec from = Decision({});
    // List numbers start at 1, so this is the first list; node 1 is left without one.
    from.remapList = 1;
    s.nodes = {from, Decision({}), Decision({})};
    // Each word maps its high half to its low half: 5 to 9, and 9 to 12.
    s.remapLists = {{(5u << 16) | 9u, (9u << 16) | 12u}};
    NodeSpec cue = Decision({});
    cue.hasCue = true;
    cue.cueClass = 5;
    s.nodes.push_back(cue);
    s.segments = {{4, 1000}};
    ASSERT_EQ(Load(s), 0);
    Locked lock;
    gWayreave.mCurrent = MapIn(0);
    // The result of one entry is looked up again: 5 becomes 9 and then 12. A value without an
    // entry, such as 7 below, comes back unchanged.
    EXPECT_EQ(WayreaveMap::Remap(0, 5), 12);
    EXPECT_EQ(WayreaveMap::Remap(0, 9), 12);
    EXPECT_EQ(WayreaveMap::Remap(0, 7), 7);
    EXPECT_EQ(WayreaveMap::Remap(1, 5), 5) << "no list";
    EXPECT_EQ(WayreaveMap::Remap(-1, 5), 5);
    EXPECT_EQ(WayreaveMap::CueClass(3), 5);
    EXPECT_EQ(WayreaveMap::CueClass(1), -1);
    EXPECT_NE(WayreaveMap::Node(4), nullptr) << "index N names a node";
    EXPECT_EQ(WayreaveMap::Node(5), nullptr);
    EXPECT_EQ(WayreaveMap::Node(-1), nullptr);
}

TEST_F(MapFiles, LaterEventRecordWinsAndVersionIsRead) {
    MapSpec s = OneNode();
    // Both records have the same identifier and differ in their number of actions, which byte 15
    // of a record holds. That byte tells which one was found.
    s.events = {{0x10, 0, 0, false, {CallBack(1, 0)}}, {0x10, 0, 0, false, {CallBack(2, 0), CallBack(3, 0)}}};
    ASSERT_EQ(Load(s), 0);
    {
        Locked lock;
        gWayreave.mCurrent = MapIn(0);
        const uint8_t* record = WayreaveMap::FindEvent(0x10, 0xFFFFFF);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record[15], 2) << "the later record";
        // The mask 0xFFFF drops the 0x0A0000 part, leaving 0x10.
        EXPECT_EQ(WayreaveMap::FindEvent(0x0A0010, 0xFFFF), record) << "masked";
        EXPECT_EQ(WayreaveMap::FindEvent(0x11, 0xFFFFFF), nullptr);
    }
    // Group 1 is empty, so the refusals come from the version and not from a clash with the
    // content of group 0.
    MapSpec old = OneNode(2, 1);
    old.minor = 2;
    EXPECT_EQ(Load(old), WAYR_FAILED);
    old.minor = 3;
    old.major = 4;
    EXPECT_EQ(Load(old), WAYR_FAILED);
}

TEST_F(MapFiles, DataRateIsTheFastestPairOfTheDefinition) {
    MapSpec s = OneNode();
    // Definition 0: 0 -> 10 in 100 ms (12.8 bytes per ms), 10 -> 30 in 200 ms
    // (12.8), 30 -> 40 in 50 ms (25.6, reaching the next definition's
    // first segment). Definition 1: 40 -> 40 does not count, nothing after.
    s.segments = {{0, 100}, {10, 200}, {30, 50}, {40, 300}, {40, 300}};
    s.streamDefs = {{0, 0, 0, {}}, {3, 0, 0, {}}};
    ASSERT_EQ(Load(s), 0);
    Locked lock;
    gWayreave.mCurrent = MapIn(0);
    // The fastest pair gives 10 * 128 / 50 = 25.6, returned as 26.
    EXPECT_EQ(WayreaveMap::DataRate(0), 26);
    EXPECT_EQ(WayreaveMap::DataRate(1), 0);
    // There is no definition 2; the answer is 0, as for a definition without a usable pair.
    EXPECT_EQ(WayreaveMap::DataRate(2), 0);
}

TEST_F(MapFiles, DataRateBeyondAnIntStopsAtTheLargest) {
    MapSpec s = OneNode();
    s.segments = {{0, 1}, {0x80000000u, 1}}; // 2^31 units of 128 bytes in 1 ms
    s.streamDefs = {{0, 0, 0, {}}};
    ASSERT_EQ(Load(s), 0);
    Locked lock;
    gWayreave.mCurrent = MapIn(0);
    // 2^31 units of 128 bytes are 2^38 bytes in one millisecond, which is held at the int's
    // maximum instead of wrapping.
    EXPECT_EQ(WayreaveMap::DataRate(0), INT32_MAX);
}

TEST_F(MapFiles, VariablesAreFoundWithoutRegardToCase) {
    MapSpec a = OneNode(1, 0);
    a.variables = {{"trackid", 0}, {"mood", 3}};
    MapSpec b = OneNode(1, 1);
    b.variables = {{"trackid", 0}};
    ASSERT_EQ(Load(a), 0);
    ASSERT_EQ(Load(b), 1);
    // A handle with only a group bit addresses the group without naming one of its maps.
    EXPECT_EQ(WAYR_setvariable(0x01000000u, "TrackID", 12), WAYR_OK);
    // All four group bits are set. Only the map of group 0 has this variable, and one match is
    // enough for success; a name found in no map, as below, is WAYR_BADARG.
    EXPECT_EQ(WAYR_setvariable(0x0F000000u, "MOOD", 4), WAYR_OK);
    EXPECT_EQ(WAYR_setvariable(0x0F000000u, "tempo", 1), WAYR_BADARG);
    EXPECT_EQ(WAYR_setvariable(0x0F000000u, nullptr, 1), WAYR_BADARG);
    Locked lock;
    // Neither variable read first holds -1, so a read that stored nothing would show.
    int32_t v = -1;
    gWayreave.mCurrent = MapIn(0);
    EXPECT_TRUE(WayreaveMap::ReadVariable(0, &v));
    EXPECT_EQ(v, 12);
    EXPECT_TRUE(WayreaveMap::ReadVariable(1, &v));
    EXPECT_EQ(v, 4);
    EXPECT_FALSE(WayreaveMap::ReadVariable(2, &v));
    gWayreave.mCurrent = MapIn(1);
    EXPECT_TRUE(WayreaveMap::ReadVariable(0, &v));
    EXPECT_EQ(v, 0) << "the other group is not addressed";
}

// A map with a record of every kind, for the damage tests.
MapSpec Complete() {
    MapSpec s;
    NodeSpec first = Playable(0, {{0, 127, 1}});
    first.remapList = 1;
    s.nodes = {first, Playable(1)};
    s.remapLists = {{(1u << 16) | 0u}};
    s.events = {{0x33, 0, 0, false, {PlayNode(0), CallBack(1, 1)}}};
    s.variables = {{"mood", 1}};
    s.streamDefs = {{0, 0, 512, {{1, 2, 3, 4}}}};
    s.segments = {{4, 1000}, {8, 1000}};
    return s;
}

TEST_F(MapFiles, TruncatedImagesAreRefusedUntouched) {
    MapLayout layout;
    const std::vector<uint8_t> image = WriteMap(Complete(), &layout);
    for (uint32_t size = 0; size < image.size(); ++size) {
        // A fresh copy each time, so that the comparison catches a load that changes bytes before
        // it has checked the whole image.
        std::vector<uint8_t> copy = image;
        ASSERT_EQ(WAYR_addmapfile(copy.data(), size), WAYR_FAILED) << size << " bytes";
        ASSERT_EQ(copy, image);
    }
    EXPECT_EQ(WAYR_addmapfile(nullptr, 100), WAYR_FAILED);
    std::vector<uint8_t> whole = image;
    EXPECT_EQ(WAYR_addmapfile(whole.data(), uint32_t(whole.size())), 0);
    // The map goes before its local image does. The result is 0 because streams are counted, not
    // maps.
    EXPECT_EQ(WAYR_destroy(kWayreaveAllMaps), 0);
}

TEST_F(MapFiles, DamagedImagesAreRefusedWithoutTrace) {
    MapLayout l;
    const std::vector<uint8_t> image = WriteMap(Complete(), &l);
    // Writes the low byte first, the byte order of the image's fields.
    auto put32 = [](std::vector<uint8_t>& v, uint32_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i)
            v[at + i] = uint8_t(x >> (8 * i));
    };
    auto put16 = [](std::vector<uint8_t>& v, uint32_t at, uint16_t x) {
        v[at] = uint8_t(x);
        v[at + 1] = uint8_t(x >> 8);
    };
    const uint32_t size = uint32_t(image.size());
    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // Each entry breaks one rule of a valid image. Node and event index entries count units of
    // four bytes, so size / 4 - 1 leaves a node record 4 bytes, and size / 4 - 2 leaves an event
    // record 8, although its action count alone sits at byte 15.
    const Damage damages[] = {
        {"magic", [&](auto& v) { v[0] ^= 1; }},
        {"group 4", [&](auto& v) { v[12] = 4; }},
        {"25 stream definitions", [&](auto& v) { v[13] = 25; }},
        {"node index outside", [&](auto& v) { put32(v, 20, size - 2); }},
        {"node bound beyond the index", [&](auto& v) { put16(v, 18, 0x4000); }},
        {"node record outside", [&](auto& v) { put16(v, l.nodeIndex, uint16_t(size / 4 - 1)); }},
        {"branches outside",
         [&](auto& v) {
             // Node N moved to the image's last 16 bytes, with one branch.
             put16(v, l.nodeIndex + 4, uint16_t((size - 16) / 4));
             // Complete has two nodes, so the third 16-bit index entry is node N. The record
             // itself still begins inside the image; it is the one branch it claims that runs past
             // the end.
             put32(v, size - 16, 0x001F0000u);
             put32(v, size - 12, 1u << 12);
         }},
        {"segment beyond the table", [&](auto& v) { put16(v, l.nodes[1], 3); }},
        {"remap list beyond the bounds", [&](auto& v) { put16(v, l.nodes[0] + 4, 0x1000 | 2); }},
        {"remap words outside", [&](auto& v) { put32(v, l.remapBounds + 4, size); }},
        {"event count beyond the index", [&](auto& v) { v[15] = 200; }},
        {"event record outside", [&](auto& v) { put16(v, l.eventIndex, uint16_t(size / 4 - 2)); }},
        {"actions outside", [&](auto& v) { v[l.events[0] + 15] = 255; }},
        {"variables outside", [&](auto& v) { v[17] = 255; }},
        {"stream definition outside", [&](auto& v) { put32(v, l.streamDefIndex, size / 4); }},
        {"segment files outside", [&](auto& v) { put16(v, l.streamDefs[0] + 4, 0x4000); }},
        {"first segment beyond the table", [&](auto& v) { put32(v, l.streamDefs[0], 3); }},
        {"segment table end outside", [&](auto& v) { put32(v, 56, size + 8); }},
        {"segment table reversed",
         [&](auto& v) {
             // Both ends lie within the image, so only their order is wrong.
             put32(v, 52, size);
             put32(v, 56, size - 8);
         }},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> v = image;
        d.apply(v);
        // Taken after the damage, so the comparison shows what the load changed and not what the
        // damage did.
        const std::vector<uint8_t> before = v;
        EXPECT_EQ(WAYR_addmapfile(v.data(), size), WAYR_FAILED) << d.what;
        EXPECT_EQ(v, before) << d.what;
        // Released at the end of each turn, before the next image is loaded. A refused map must
        // not leave a slot occupied either.
        Locked lock;
        for (uint32_t i = 0; i < kWayreaveMaps; ++i)
            EXPECT_EQ(MapIn(i), nullptr) << d.what;
    }
}

} // namespace
} // namespace music_test
