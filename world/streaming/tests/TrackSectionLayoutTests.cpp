/*
 * Checks the section layout read from track bundles: the section at a point, visibility lists and
 * the overlays that change them, transitions, regions and the refusal of damaged chunks, along
 * with the boundary marker model and the ground-plane helpers. Most tests take the small layout
 * from ThreeSections, change a field or add a chunk, load it from memory and query the layout
 * singleton. The marker model and the remembered group keys outlive a bundle, so the tests that
 * touch them allow for what earlier tests left behind.
 */
#include "world/streaming/TrackSectionLayout.h"

#include "core/Hash.h"
#include "files/Bundle.h"
#include "world/WorldServices.h"
#include "world/collision/tests/support/CollisionFixture.h"
#include "world/streaming/BoundaryMarker.h"
#include "world/streaming/TrackStreamer.h"
#include "world/streaming/tests/support/TrackWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace TrackTest;

constexpr uint32_t kDeckKey = 77;
constexpr uint32_t kDeck2Key = 88;

// A1 | A2 | A3 side by side, 100 wide; A3 is a bridge with upper sections A4
// (over the deck triangles keyed 77, at height 10) and A5 (keyed 88, at 20).
LayoutSpec ThreeSections() {
    LayoutSpec l;
    // Sections whose last two digits are below this number count as regular, so 101 to 105 all do.
    l.regularCount = 10;
    for (int i = 0; i < 3; ++i) {
        BoundarySpec b;
        b.number = int16_t(101 + i);
        b.corners = Rect(100.0f * float(i), 0, 100.0f * float(i + 1), 100);
        // Only the third section is a bridge; 104 and 105 get no boundary of their own and are
        // reached through this one.
        if (i == 2) {
            b.upper = 104;
            b.upperKey = kDeckKey;
            b.upper2 = 105;
            b.upperKey2 = kDeck2Key;
        }
        l.boundaries.push_back(b);
    }
    // A point lookup hands back a visibility list, so the upper sections need lists too, although
    // they have no boundary.
    l.visibility = {
        {101, {101, 102}}, {102, {101, 102, 103}}, {103, {102, 103}}, {104, {103, 104}}, {105, {105}}};
    // The deck over x 200..250, and a higher one over x 250..300.
    l.triangles.push_back({kDeckKey, {{200, 0, 10, 0}, {250, 0, 10, 0}, {250, 100, 10, 0}}});
    // Together with the triangle before it this fills the rectangle from x = 200 to 250 and y = 0
    // to 100.
    l.triangles.push_back({kDeckKey, {{200, 0, 10, 0}, {250, 100, 10, 0}, {200, 100, 10, 0}}});
    // A single triangle, which covers the part below its diagonal. At x = 285 it reaches up to y =
    // 70, so the test point (285, 40) is on it.
    l.triangles.push_back({kDeck2Key, {{250, 0, 20, 0}, {300, 0, 20, 0}, {300, 100, 20, 0}}});
    return l;
}

Bytes LayoutBundle(const LayoutSpec& l) {
    ChunkBuilder b;
    WriteLayout(b, l);
    return b.Finish();
}

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TrackStreamer::Get().GetPool(), nullptr); }
    TrackSectionLayout& Layout() { return TrackSectionLayout::Get(); }
    // Gives 0 where no section is found, a number that no section here uses.
    int At(float x, float y, float z = 0.0f) {
        const TrackVisibilityList* v = FindTrackSectionAt(bVector3{x, y, z, 0});
        return v != nullptr ? v->number : 0;
    }
    // A missing list and an empty one both come back as an empty vector.
    std::vector<int> List(int number) {
        const TrackVisibilityList* v = Layout().FindVisibilityList(number);
        return v != nullptr ? std::vector<int>(v->Numbers(), v->Numbers() + v->count) : std::vector<int>{};
    }
};

TEST_F(LayoutTest, TheSectionAtAPoint) {
    LoadedBundle bundle(LayoutBundle(ThreeSections()));
    ASSERT_TRUE(bundle.IsLoaded());
    const struct {
        float x, y, z;
        int section;
    } cases[] = {
        {50, 50, 0, 101},     {150, 50, 0, 102},     // inside
        {-0.05f, 50, 0, 101}, {300.05f, 50, 0, 103}, // 0.05 outside still finds the nearest
        {-0.2f, 50, 0, 0},    {50, 100.2f, 0, 0},    // 0.2 outside finds none
        {225, 50, 12, 104},                          // on the deck keyed for the upper section
        {225, 50, 5, 103},                           // below the deck: the lower section
        {285, 40, 25, 105},                          // the second upper section's deck
        {285, 40, 15, 103},                          // under it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        EXPECT_EQ(At(c.x, c.y, c.z), c.section);
    }
    // A shared corner goes to the boundary found first: the one hit last.
    EXPECT_EQ(At(150, 50), 102);
    EXPECT_EQ(At(100, 100), 102);
    // (100, 100) is a corner of both 101 and 102. This query makes 101 the last hit, so the same
    // corner now answers 101 where it gave 102 before; the order of these four calls is what is
    // being tested.
    EXPECT_EQ(At(50, 50), 101);
    EXPECT_EQ(At(100, 100), 101);
}

TEST_F(LayoutTest, BoundariesListsAndNumbers) {
    LayoutSpec l = ThreeSections();
    // With N = 6 the regular numbers of a letter end at 5 and the alternates run from 6 to 11, so
    // 105 and 106 fall on different sides, and so do 111 and 112.
    l.regularCount = 6;
    BoundarySpec other; // a 'W' section goes to the other list
    other.number = 2301;
    other.corners = Rect(0, 200, 10, 210);
    l.boundaries.push_back(other);
    LoadedBundle bundle(LayoutBundle(l));
    ASSERT_TRUE(bundle.IsLoaded());
    EXPECT_EQ(GetRegularSectionCount(), 6);
    EXPECT_EQ(At(5, 205), 0); // not among the regular boundaries
    ASSERT_NE(Layout().FindBoundaryBySection(2301), nullptr);
    EXPECT_EQ(Layout().FindBoundaryBySection(104)->number, 103); // by its upper section
    // A loaded visibility list points at the boundary of its section.
    EXPECT_EQ(Layout().FindVisibilityList(102)->boundary, Layout().FindBoundaryBySection(102));
    // A name is the hundreds as a letter and the rest as a number: 111 is A11, and 2301 is W1, W
    // being the 23rd letter. 1101 and 2301 are not regular although both end in 01, so the letter
    // matters as well.
    const struct {
        int number;
        bool regular, alternate;
        const char* name;
    } cases[] = {{101, true, false, "A1"},   {105, true, false, "A5"},   {106, false, true, "A6"},
                 {111, false, true, "A11"},  {112, false, false, "A12"}, {1101, false, false, "K1"},
                 {2301, false, false, "W1"}, {0, false, false, "--"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(IsRegularSection(c.number), c.regular);
        EXPECT_EQ(IsAlternateSection(c.number), c.alternate);
        EXPECT_STREQ(FormatSectionName(c.number), c.name);
    }
    bundle.Unload();
    EXPECT_EQ(Layout().FindBoundaryBySection(101), nullptr);
    EXPECT_EQ(Layout().FindVisibilityList(101), nullptr);
    EXPECT_EQ(At(50, 50), 0);
}

TEST_F(LayoutTest, TheBoundaryMarkerModelIsMadeOnceUntilItIsReleased) {
    struct Renderer : WorldRenderServices {
        // These bytes only lend two distinct addresses to act as models. The first creation
        // returns &storage[1] and the second &storage[0], so a model that was made again can be
        // told from the old one.
        uint8_t storage[2] = {};
        std::vector<uint32_t> created;
        std::vector<eModel*> released;
        eModel* CreateWorldModel(uint32_t key) override {
            created.push_back(key);
            return reinterpret_cast<eModel*>(&storage[created.size() & 1]);
        }
        void ReleaseWorldModel(eModel* m) override { released.push_back(m); }
    } renderer;
    // Done before the counting renderer is installed, so that this release does not show up in its
    // list.
    ReleaseBoundaryMarkerModel(); // one an earlier test made, to the null renderer
    ScopedWorldServices<WorldRenderServices> installed(&renderer);
    {
        LoadedBundle first(LayoutBundle(ThreeSections()));
        LoadedBundle second(LayoutBundle(ThreeSections()));
        ASSERT_TRUE(first.IsLoaded() && second.IsLoaded());
    }
    // Two layouts were loaded and one model was made.
    ASSERT_EQ(renderer.created, std::vector<uint32_t>{StringHash("MARKER_BOUNDARY")});
    // Both bundles are out of scope by now and the model is still held; it takes an explicit
    // release to let it go.
    eModel* model = GetBoundaryMarkerModel();
    ASSERT_NE(model, nullptr);
    ReleaseBoundaryMarkerModel();
    // The second call finds nothing to release, so the renderer must have heard of one release.
    ReleaseBoundaryMarkerModel();
    EXPECT_EQ(renderer.released, std::vector<eModel*>{model});
    EXPECT_EQ(GetBoundaryMarkerModel(), nullptr);
    LoadedBundle next(LayoutBundle(ThreeSections()));
    EXPECT_EQ(renderer.created.size(), 2u) << "the next track's layout makes it again";
    // Must happen while the renderer is alive: the model's address points into this local object's
    // storage.
    ReleaseBoundaryMarkerModel();
}

TEST_F(LayoutTest, TransitionListsJoinTheirSectionsAndAddAlternates) {
    LayoutSpec l = ThreeSections();
    // Sections 101 and 103 meet here; the second list names further sections to bring in.
    l.transitions.push_back({{101, 103}, {102, 2301}});
    LoadedBundle bundle(LayoutBundle(l));
    ASSERT_TRUE(bundle.IsLoaded());
    // 102 is only in the second list, and a transition is found by the sections that meet.
    EXPECT_EQ(Layout().FindTransition(102), nullptr);
    const TrackTransition* t = Layout().FindTransition(103);
    ASSERT_NE(t, nullptr);
    int16_t out[16];
    // The lists of 101 and 103 join to 101, 102, 103, with 102 kept once. 112 is the alternate of
    // 102, ten regular sections further on, and 2301 comes from the second list. The result is in
    // rising order.
    ASSERT_EQ(Layout().BuildTransitionList(*t, out, 16), 5);
    EXPECT_EQ(std::vector<int16_t>(out, out + 5), (std::vector<int16_t>{101, 102, 103, 112, 2301}));
    // With room for two numbers the result is cut to two instead of running past the buffer.
    EXPECT_EQ(Layout().BuildTransitionList(*t, out, 2), 2);
}

TEST_F(LayoutTest, OverlaysChangeVisibilityListsAndAreUndone) {
    LayoutSpec l = ThreeSections();
    // Spare room matters because an overlay adds numbers in place, up to the list's capacity.
    l.visibility[0].capacity = 4; // A1: {101, 102}, room for 4
    l.visibility[2].capacity = 4; // A3: {102, 103}
    ChunkBuilder b;
    WriteLayout(b, l);
    // An entry says whether to add (true) or remove, then whose list to change, then the number.
    // This one gives 101 the number 104 and takes 102 away, and gives 103 the number 101.
    b.Chunk(TrackLayoutChunks::kOverlay,
            Overlay("Bridge_Open", {{true, 101, 104}, {false, 101, 102}, {true, 103, 101}}));
    b.Chunk(TrackLayoutChunks::kOverlay,
            Overlay("Fill",
                    {{true, 101, 110}, {true, 101, 99}, {true, 101, 120}, {true, 101, 130}, {true, 999, 1}}));
    LoadedBundle bundle(b.Finish());
    ASSERT_TRUE(bundle.IsLoaded());
    // The counter is global, so the checks compare against its value at this point and do not
    // assume zero.
    const int activeBefore = gActiveOverlayCount;

    Layout().ApplyOverlay("bridge_open"); // names compare without case
    EXPECT_EQ(List(101), (std::vector<int>{101, 104}));
    EXPECT_EQ(List(103), (std::vector<int>{101, 102, 103}));
    EXPECT_EQ(gActiveOverlayCount, activeBefore + 1);
    Layout().ApplyOverlay("Bridge_Open"); // a second time: nothing
    EXPECT_EQ(List(101), (std::vector<int>{101, 104}));
    EXPECT_EQ(gActiveOverlayCount, activeBefore + 1);

    // Another overlay undoes the active one first; on a full list an add does
    // nothing, and the unknown section is skipped.
    Layout().ApplyOverlay("Fill");
    // The list starts again from 101 and 102. Adding 110 and 99 fills its four places, in sorted
    // order, so 120 and 130 find no room.
    EXPECT_EQ(List(101), (std::vector<int>{99, 101, 102, 110}));
    EXPECT_EQ(List(103), (std::vector<int>{102, 103}));
    EXPECT_EQ(Layout().FindVisibilityList(101)->largestCount, 4);
    EXPECT_EQ(gActiveOverlayCount, activeBefore + 1);

    Layout().RemoveOverlay();
    // Undoing takes back the two numbers that went in; the two that found no room must not disturb
    // the list.
    EXPECT_EQ(List(101), (std::vector<int>{101, 102}));
    EXPECT_EQ(gActiveOverlayCount, activeBefore);
    EXPECT_EQ(Layout().ActiveOverlay(), nullptr);
    // A name that matches no overlay leaves none active.
    Layout().ApplyOverlay("missing");
    EXPECT_EQ(Layout().ActiveOverlay(), nullptr);

    // An active overlay is undone before its chunk goes.
    Layout().ApplyOverlay("Bridge_Open");
    bundle.Unload();
    EXPECT_EQ(gActiveOverlayCount, activeBefore);
    EXPECT_EQ(Layout().ActiveOverlay(), nullptr);
}

TEST_F(LayoutTest, AnEmptyContainerWithTheOverlayIdLeavesTheOverlaysAlone) {
    ChunkBuilder b;
    WriteLayout(b, ThreeSections());
    b.Chunk(TrackLayoutChunks::kOverlay, Overlay("Open", {{true, 101, 104}}));
    LoadedBundle bundle(b.Finish());
    ASSERT_TRUE(bundle.IsLoaded());
    // The overlay loader refuses it and the bundle layer takes it as an empty
    // container: it holds no overlay to unlink when it goes.
    ChunkBuilder empty;
    empty.Begin(TrackLayoutChunks::kOverlay | 0x80000000u).End();
    LoadedBundle other(empty.Finish());
    ASSERT_TRUE(other.IsLoaded());
    other.Unload();
    // The overlay must still be found by name after the other bundle has gone.
    Layout().ApplyOverlay("Open");
    EXPECT_NE(Layout().ActiveOverlay(), nullptr);
    Layout().RemoveOverlay();
}

TEST_F(LayoutTest, UndoingAnEntryThatChangedNothingKeepsTheList) {
    LayoutSpec l = ThreeSections();
    ChunkBuilder b;
    WriteLayout(b, l);
    // Adds a number A1 holds already and removes one it never held.
    b.Chunk(TrackLayoutChunks::kOverlay, Overlay("Noop", {{true, 101, 102}, {false, 101, 103}}));
    LoadedBundle bundle(b.Finish());
    Layout().ApplyOverlay("Noop");
    // The undo has to know which entries took effect. Reversing both blindly would remove 102 and
    // add 103, leaving 101 and 103.
    Layout().RemoveOverlay();
    EXPECT_EQ(List(101), (std::vector<int>{101, 102}));
}

TEST_F(LayoutTest, DamagedLayoutChunksAreRefusedAndLeaveTheLoadedLayoutAlone) {
    LoadedBundle good(LayoutBundle(ThreeSections()));
    ASSERT_TRUE(good.IsLoaded());

    // The damaged chunks use section 201, which the good layout lacks, so anything taken over from
    // them by mistake can be seen.
    const Bytes boundaries = Boundaries({{201, Rect(0, 0, 1, 1)}});
    const Bytes lists = VisibilityLists({{201, {201}}});
    auto container = [](std::function<void(ChunkBuilder&)> inside) {
        ChunkBuilder b;
        b.Begin(TrackLayoutChunks::kLayoutContainer);
        inside(b);
        b.End();
        return b.Finish();
    };
    // Takes the bytes by value, so the valid originals stay whole for the next case.
    auto withByte = [](Bytes bytes, size_t at, uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    // Two records are needed: the odd capacity of the first is what puts the second one off its
    // boundary.
    Bytes oddCapacity = VisibilityLists({{201, {201}, 1}, {202, {202}}});
    oddCapacity[15] = 1; // capacity 1 leaves the next record off its 4-byte boundary
    std::vector<std::pair<const char*, Bytes>> cases = {
        {"corner count past the chunk", container([&](ChunkBuilder& b) {
             b.Chunk(TrackLayoutChunks::kBoundaries, withByte(boundaries, 10, 9));
         })},
        {"a boundary cut short", container([&](ChunkBuilder& b) {
             Bytes cut(boundaries.begin(), boundaries.begin() + 40);
             b.Chunk(TrackLayoutChunks::kBoundaries, cut);
         })},
        {"count above capacity", container([&](ChunkBuilder& b) {
             b.Chunk(TrackLayoutChunks::kVisibility, withByte(lists, 16, 3));
         })},
        {"a negative count", container([&](ChunkBuilder& b) {
             b.Chunk(TrackLayoutChunks::kVisibility, withByte(lists, 17, 0x80));
         })},
        {"misaligned visibility record",
         container([&](ChunkBuilder& b) { b.Chunk(TrackLayoutChunks::kVisibility, oddCapacity); })},
        {"seventeen sections meeting", container([](ChunkBuilder& b) {
             // All zero but for the one count, so nothing else in the record is out of range.
             Bytes t(76, 0);
             t[24] = 17;
             b.Chunk(TrackLayoutChunks::kTransitions, t);
         })},
        {"eight more sections than room", container([](ChunkBuilder& b) {
             Bytes t(76, 0);
             t[58] = 9;
             b.Chunk(TrackLayoutChunks::kTransitions, t);
         })},
        {"N of 0", container([](ChunkBuilder& b) { b.Chunk(TrackLayoutChunks::kHeader, Bytes(4, 0)); })},
        {"N of 51", container([](ChunkBuilder& b) {
             b.Chunk(TrackLayoutChunks::kHeader, Bytes{51, 0, 0, 0});
         })},
        {"a header cut short",
         container([](ChunkBuilder& b) { b.Chunk(TrackLayoutChunks::kHeader, Bytes{}); })},
        {"a sub-chunk running past the container", container([](ChunkBuilder& b) {
             b.Raw(Bytes{0x52, 0x41, 0x03, 0, 0xFF, 0, 0, 0});
         })},
        {"an overlay with more entries than its chunk",
         [] {
             ChunkBuilder b;
             Bytes o = Overlay("X", {{true, 101, 1}});
             // One entry is written, while the count at byte 48 now claims two.
             o[48] = 2;
             b.Chunk(TrackLayoutChunks::kOverlay, o);
             return b.Finish();
         }()},
        {"an overlay too long to undo",
         [] {
             ChunkBuilder b;
             // Each entry is valid by itself and the chunk is complete; what is refused is their
             // number.
             b.Chunk(TrackLayoutChunks::kOverlay,
                     Overlay("X", std::vector<OverlayEntrySpec>(4097, {true, 101, 1})));
             return b.Finish();
         }()},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.first);
        LoadedBundle bad(c.second);
        EXPECT_FALSE(bad.IsLoaded());
        // After each refusal the count of 10, the point lookup and the lists must be those of the
        // good layout, and 201 must be unknown. A loader that stored values before it had checked
        // the whole chunk would fail here.
        EXPECT_EQ(GetRegularSectionCount(), 10);
        EXPECT_EQ(At(150, 50), 102);
        EXPECT_EQ(Layout().FindVisibilityList(201), nullptr);
        EXPECT_EQ(List(102), (std::vector<int>{101, 102, 103}));
    }
}

TEST_F(LayoutTest, RegionsById) {
    ChunkBuilder b;
    b.Chunk(TrackLayoutChunks::kRegions, Regions({{"L2RA", 3}, {"L4RB", 7}}));
    LoadedBundle bundle(b.Finish());
    ASSERT_TRUE(bundle.IsLoaded());
    // Regions are looked up by the id stored with them, here 3 and 7, and not by position.
    ASSERT_NE(Layout().FindRegionById(7), nullptr);
    EXPECT_STREQ(Layout().FindRegionById(7)->name, "L4RB");
    EXPECT_EQ(Layout().FindRegionById(5), nullptr);
    bundle.Unload();
    EXPECT_EQ(Layout().FindRegionById(7), nullptr);
}

TEST_F(LayoutTest, GroupKeysAreRememberedUntilTheSlotsAreFull) {
    // The slots last as long as the program: earlier tests, or an earlier
    // run of this one, may have filled some or all of them.
    constexpr int kSlots = TrackSectionLayout::kRememberedGroupKeys;
    std::vector<uint32_t> before(kSlots);
    int used = 0;
    for (int i = 0; i < kSlots; ++i) {
        before[size_t(i)] = Layout().RememberedGroupKey(i);
        // Zero means an empty slot. Slots fill from the front, so used ends up as the number of
        // slots taken.
        if (before[size_t(i)] != 0) used = i + 1;
    }
    // Two more keys than there are slots, so some are dropped even if all slots were empty. With
    // used = 3, slot 3 gets 0x1000 and slot 4 gets 0x1001.
    for (int i = 0; i < kSlots + 2; ++i)
        Layout().RememberGroupKey(0x1000u + uint32_t(i));
    // Kept keys stay, the empty slots fill in order, the rest are dropped.
    for (int i = 0; i < kSlots; ++i)
        EXPECT_EQ(Layout().RememberedGroupKey(i), i < used ? before[size_t(i)] : 0x1000u + uint32_t(i - used))
            << i;
    // An index past the last slot reads as 0, the same as an empty slot.
    EXPECT_EQ(Layout().RememberedGroupKey(kSlots), 0u);
}

TEST(GroundPlane, SegmentsDistancesAndTransforms) {
    const struct {
        Vector2 a, b, c, d;
        bool cross;
    } segments[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true},   // an X
        {{0, 0}, {1, 0}, {1, 0}, {1, 1}, true},   // touching at an end
        {{0, 0}, {1, 0}, {2, -1}, {2, 1}, false}, // short of it
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false},  // parallel
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, false},  // on one line: parallel too
    };
    for (const auto& s : segments)
        EXPECT_EQ(SegmentsIntersect2D(s.a, s.b, s.c, s.d), s.cross);
    // The sum of the differences along the axes: 3 + 4 = 7, where the straight line would be 5.
    EXPECT_EQ(ManhattanDistance2D({1, 2}, {-2, 6}), 7.0f);
    const float m[6] = {0, 1, -1, 0, 10, 20}; // a quarter turn, then a shift
    Vector2 out;
    // The new x is m[0] * x + m[2] * y + m[4] and the new y is m[1] * x + m[3] * y + m[5], so (3,
    // 4) turns to (-4, 3) and is then shifted to (6, 23).
    TransformPoint2D(out, m, {3, 4});
    EXPECT_EQ(out.x, -4 + 10.0f);
    EXPECT_EQ(out.y, 3 + 20.0f);
    // The even-odd rule counts an edge from its lower end up to, not
    // including, its upper end.
    const std::vector<Vector2> square = Rect(0, 0, 10, 10);
    // y = 0 is the lower end of both side edges, so they count and the point is inside. y = 10 is
    // their upper end, so neither counts and the point is outside.
    EXPECT_TRUE(IsPointInPolygon(5, 0, square.data(), 4));
    EXPECT_FALSE(IsPointInPolygon(5, 10, square.data(), 4));
    EXPECT_FALSE(IsPointInPolygon(10, 5, square.data(), 4));
}

TEST(GroundPlane, WorldHeightAtARenderPoint) {
    // Starts as true so that the check below shows the function writing false, not leaving the
    // flag alone.
    bool found = true;
    // No track is loaded yet, so the point's own height of 3 comes back with found set to false.
    EXPECT_EQ(WorldHeightAtRenderPoint(bVector3{50, -50, 3, 0}, &found), 3.0f);
    EXPECT_FALSE(found);
    // Flat ground at simulation height 1 around simulation (50, 50): the
    // render point (50, -50, 3) lies over it.
    WorldTest::Track track(WorldTest::GridSpec{}, {FlatGround(0)});
    ASSERT_TRUE(track.loaded);
    EXPECT_NEAR(WorldHeightAtRenderPoint(bVector3{50, -50, 3, 0}, &found), 1.0f, 1e-4f);
    EXPECT_TRUE(found);
    // This point is off the ground patch, so the answer falls back to the point's own height again
    // even with a track loaded.
    EXPECT_EQ(WorldHeightAtRenderPoint(bVector3{-500, 0, 3, 0}, &found), 3.0f);
    EXPECT_FALSE(found);
}

} // namespace
