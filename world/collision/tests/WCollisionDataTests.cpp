/*
 * Feeds hand-built chunk images to the collision loaders and checks what the world then answers:
 * ground heights, instances, objects, triggers and cell entries. A grid needs a main tree and a
 * region tree, and ground is found only when the pack that holds it is attached too. The loaded
 * world, the scenery group table and the track record lists are global, so a test that sets them
 * also puts them back, through Shutdown, a Track going out of scope or a null table. The last test
 * damages chunks one at a time and expects the attached track to go on answering.
 */
#include "world/WorldRecords.h"
#include "world/collision/WCollider.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WCollisionMgr.h"
#include "world/collision/WGrid.h"
#include "world/collision/tests/support/CollisionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace WorldTest;

namespace {

// A 100 m x 100 m grid of 10 m cells with one flat road instance at the
// centre, at height 1, with a wall along x = 60.
PackSpec RoadPack(uint32_t index = 0, uint16_t groupId = 0) {
    PackSpec p;
    p.index = index;
    InstanceSpec road;
    road.position = Vector3{50, 0, 50};
    road.half = Vector3{50, 20, 50};
    // Half the diagonal in x and z is sqrt(50² + 50²) = 70.7, so 72 takes in the corners.
    road.radius = 72;
    road.groupId = groupId;
    p.instances.push_back(road);
    ArticleSpec a;
    a.strips.push_back(FlatQuad(50, 1.0f));
    // Article coordinates are relative to the instance at (50, 0, 50): local x 10 is world x 60,
    // and local z -20..20 is world z 30..70.
    a.barriers.push_back(Wall(Vector3{10, 0, -20}, Vector3{10, 5, 20}));
    p.articles[0] = a;
    return p;
}

bool HeightAt(float x, float y, float z, float& h) {
    return FindWorldHeight(Vector3{x, y, z}, h, nullptr);
}

// Copies one 16-byte node out of the tree and returns its offset word, which holds an address once
// the pack has been attached. The relocation test compares this word before and after a move.
uint32_t NodeWord(ChunkImage& c, uint32_t nodeIndex) {
    const uint8_t* tree = c.Payload() + 16; // after the 16-byte header
    CARP::Node n;
    std::memcpy(&n, tree + nodeIndex * 16, 16);
    return uint32_t(n.offset);
}

} // namespace

TEST(WCollisionChunks, HandlersAreRegisteredForTheThreeIds) {
    // Other subsystems may register the same ids; the world's handlers are
    // in the registry's bucket and decline chunks of other ids.
    const struct {
        uint32_t id;
        ChunkFunction load, unload;
    } cases[] = {
        {0x0003B800u, &WCollisionLoadGridChunk, &WCollisionUnloadGridChunk},
        {0x0003B802u, &WCollisionLoadGridChunk, &WCollisionUnloadGridChunk},
        {0x0003B801u, &WCollisionAssets::AddPack, &WCollisionAssets::RemovePack},
    };
    for (const auto& c : cases) {
        const ChunkLoader* found = nullptr;
        for (const ChunkLoader* l = FindChunkLoader(c.id); l != nullptr; l = l->GetNext())
            if (l->GetId() == c.id && l->GetLoadFunction() == c.load && l->GetUnloadFunction() == c.unload)
                found = l;
        EXPECT_NE(found, nullptr) << std::hex << c.id;
        // A bare header with nothing behind it: the handlers have to decline on the id before they
        // read any further.
        ChunkHeader other{0x1234, 0};
        EXPECT_EQ(c.load(&other), 0);
        EXPECT_EQ(c.unload(&other), 0);
    }
}

TEST(WCollisionChunks, RegionTreeBeforeMainTreeFillsWhenTheMainTreeArrives) {
    GridSpec g;
    std::vector<PackSpec> packs{RoadPack()};
    ChunkImage region(WCollisionIds::kRegionTreeChunk, Headered(1, WriteRegionTree(CellsFor(g, packs))));
    ASSERT_EQ(region.Load(), 1);
    // The region tree alone gives no table, because the cell size and the regions come with the
    // main tree.
    ASSERT_EQ(WGrid::Get()->GetCellTable(), nullptr);
    ChunkImage main(WCollisionIds::kMainTreeChunk, WriteMainTree(g));
    ASSERT_EQ(main.Load(), 1);
    ASSERT_NE(WGrid::Get()->GetCellTable(), nullptr);
    // The region tree loaded earlier is taken up now, without a second Load.
    EXPECT_TRUE(WGrid::Get()->GetCellTable()->filled);
    ChunkImage pack(WCollisionIds::kPackChunk, WritePack(packs[0]));
    ASSERT_EQ(pack.Load(), 1);
    float h = 0;
    EXPECT_TRUE(HeightAt(50, 3, 50, h));
    EXPECT_NEAR(h, 1.0f, 1e-4f);

    // Detaching the region tree leaves an empty table for the same region.
    EXPECT_EQ(region.Unload(), 1);
    ASSERT_NE(WGrid::Get()->GetCellTable(), nullptr);
    EXPECT_FALSE(WGrid::Get()->GetCellTable()->filled);
    // The pack is still attached, but the height search reaches its instances through the cells,
    // and these are empty now.
    EXPECT_FALSE(HeightAt(50, 3, 50, h));
    // The images are locals that live until the end of the test, so the world lets go of their
    // memory before it is freed.
    WCollisionAssets::Shutdown();
    EXPECT_EQ(WGrid::Peek(), nullptr);
}

TEST(WCollisionChunks, RecordsOutsideTheRegionAreSkipped) {
    GridSpec g;
    g.regions = {WGridRegion{7, 2, 3, 4, 4}}; // rows 2..5, columns 3..6
    std::vector<CellSpec> cells(3);
    cells[0].cell = 2 * 10 + 3; // first cell of the region
    cells[1].cell = 2 * 10 + 2; // left of the region
    cells[2].cell = 1 * 10 + 3; // above the region
    // All three records carry the region's key, so only their place in the grid can rule two of
    // them out.
    for (auto& c : cells)
        c.regionKey = 7;
    ChunkImage main(WCollisionIds::kMainTreeChunk, WriteMainTree(g));
    ChunkImage region(WCollisionIds::kRegionTreeChunk, Headered(7, WriteRegionTree(cells)));
    ASSERT_EQ(main.Load(), 1);
    ASSERT_EQ(region.Load(), 1);
    const WGridCellTable* t = WGrid::Get()->GetCellTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rows, 4u);
    EXPECT_EQ(t->columns, 4u);
    // The region starts at column 3 and row 2 of 10 m cells, so its corner lies at x = 3 * 10 = 30
    // and z = 2 * 10 = 20.
    EXPECT_FLOAT_EQ(t->originX, 30.0f);
    EXPECT_FLOAT_EQ(t->originZ, 20.0f);
    int held = 0;
    for (uint32_t i = 0; i < t->NumCells(); ++i)
        held += t->cells[i] != nullptr;
    EXPECT_EQ(held, 1);
    // Grid cell 23 is row 2, column 3. Less the region's first row and column that is (0, 0), so
    // it lands in table cell 0.
    EXPECT_NE(t->cells[0], nullptr);
    WCollisionAssets::Shutdown();
}

TEST(WCollisionChunks, PackReattachedElsewhereMovesEveryAddress) {
    Track track(GridSpec{}, {RoadPack()});
    ASSERT_TRUE(track.loaded);
    ChunkImage& pack = *track.packChunks[0];
    // Taken after the first Load, so both words are already addresses inside the payload, not
    // offsets.
    const uint32_t rootBefore = NodeWord(pack, 0);
    const uint32_t artiBefore = NodeWord(pack, 1);
    const uintptr_t payloadBefore = reinterpret_cast<uintptr_t>(pack.Payload());
    float h;
    EXPECT_TRUE(HeightAt(50, 3, 50, h));

    // Re-attached at the same address: nothing moves.
    ASSERT_EQ(pack.Unload(), 1);
    EXPECT_FALSE(HeightAt(50, 3, 50, h)); // a detached pack's handles name nothing
    EXPECT_EQ(WCollisionAssets::Get()->GetInstance(0), nullptr);
    ASSERT_EQ(pack.Load(), 1);
    EXPECT_EQ(NodeWord(pack, 0), rootBefore);
    ASSERT_EQ(pack.Unload(), 1);

    // Moves the payload to a new address. This happens only while the pack is detached, since the
    // attached world holds pointers into it.
    pack.Relocate();
    const uintptr_t payloadAfter = reinterpret_cast<uintptr_t>(pack.Payload());
    ASSERT_NE(payloadAfter, payloadBefore);
    ASSERT_EQ(pack.Load(), 1);
    // The difference is taken modulo 2^32, so a move to a lower address works too: from 0x2000 to
    // 0x1000 it is 0xFFFFF000, and 0x2010 plus that wraps to 0x1010.
    const uint32_t delta = uint32_t(payloadAfter - payloadBefore);
    EXPECT_EQ(NodeWord(pack, 0), rootBefore + delta);
    EXPECT_EQ(NodeWord(pack, 1), artiBefore + delta);
    const WCollisionInstance* inst = WCollisionAssets::Get()->GetInstance(0);
    ASSERT_NE(inst, nullptr);
    // The instance's article pointer has to follow as well, or the height search below would read
    // the old place.
    EXPECT_GT(reinterpret_cast<uintptr_t>(inst->article), payloadAfter);
    EXPECT_TRUE(HeightAt(50, 3, 50, h));
    EXPECT_NEAR(h, 1.0f, 1e-4f);
}

TEST(WCollisionChunks, SceneryGroupSwitchesInstancesWithoutDataChange) {
    uint8_t groups[4] = {0, 0, 0, 0};
    SetSceneryGroupStateTable(groups, 4);
    // The road belongs to group 3, so only groups[3] decides whether it is found.
    Track track(GridSpec{}, {RoadPack(0, 3)});
    ASSERT_TRUE(track.loaded);
    float h;
    EXPECT_FALSE(HeightAt(50, 3, 50, h));
    // The world reads the test's own array at each search, so a plain write takes effect with no
    // reload and no further call.
    groups[3] = 1;
    EXPECT_TRUE(HeightAt(50, 3, 50, h));
    groups[3] = 0;
    EXPECT_FALSE(HeightAt(50, 3, 50, h));
    // The array is on this stack frame, so the global table must drop it before the test returns.
    SetSceneryGroupStateTable(nullptr, 0);
}

TEST(WCollisionChunks, GroupedGeometryIsMarked) {
    uint8_t groups[4] = {1, 1, 1, 1};
    SetSceneryGroupStateTable(groups, 4);
    PackSpec p = RoadPack(0, 2);
    InstanceSpec bare; // an instance of an article without strips
    bare.position = Vector3{20, 0, 20};
    bare.article = 1;
    bare.groupId = 1;
    p.instances.push_back(bare);
    ArticleSpec wallsOnly;
    wallsOnly.barriers.push_back(Wall(Vector3{0, 0, 0}, Vector3{5, 3, 0}));
    p.articles[1] = wallsOnly;
    Track track(GridSpec{}, {p});
    ASSERT_TRUE(track.loaded);
    const WCollisionInstance* road = WCollisionAssets::Get()->GetInstance(0);
    const WCollisionInstance* walls = WCollisionAssets::Get()->GetInstance(1);
    EXPECT_EQ(road->flags & 0xC0, 0); // has strips: instance unmarked
    // The barriers carry the mark themselves. With the instance unmarked, a query that ignores
    // grouped geometry still finds the road's ground while it passes over its walls.
    EXPECT_EQ(road->article->Barriers()[0].flags & 0xC0, 0xC0);
    EXPECT_EQ(walls->flags & 0xC0, 0xC0);
    EXPECT_EQ(walls->article->Barriers()[0].flags & 0xC0, 0xC0);
    SetSceneryGroupStateTable(nullptr, 0);
}

TEST(WCollisionAssets, TrackBoxesAndSurfaceZonesComeFromTheRecordsLastFirst) {
    // Render frame (z up): a box at render (1, 2, 3) with half sizes
    // (a, b, c) = (4, -5, 6), axes unrotated.
    TrackBoxRecord boxes[2]{};
    for (int i = 0; i < 2; ++i) {
        TrackBoxRecord& r = boxes[i];
        for (int k = 0; k < 4; ++k)
            r.matrix[k][k] = 1.0f;
        // Record 0 lies at render x 1 and record 1 at render x 11, so position tells which record
        // an object came from.
        r.matrix[3][0] = 1.0f + float(i) * 10.0f;
        r.matrix[3][1] = 2.0f;
        r.matrix[3][2] = 3.0f;
        r.half[0] = 4.0f;
        // Negative on purpose: the sizes built from it must come out positive.
        r.half[1] = -5.0f;
        r.half[2] = 6.0f;
        r.key = 0xABC0u + uint32_t(i);
    }
    // The same two records feed both lists, one for the collision boxes and one for the surface
    // zones. Both must be set before the chunks load, because that is when the boxes and zones are
    // made.
    SetTrackObbList(boxes, 2);
    SetSurfaceEffectTriggerList(boxes, 2);
    GridSpec g;
    // The boxes end up at x = -2, which a grid starting at 0 would not cover; this one spans
    // -50..50 in x and z.
    g.origin = Vector3{-50, 0, -50};
    std::vector<CellSpec> cells = CellsFor(g, {});
    // The static list-2 entries carry the ids of the boxes made at load.
    cells[5 * 10 + 4].lists[2] = {0x8000, 0x8001};
    ChunkImage main(WCollisionIds::kMainTreeChunk, WriteMainTree(g));
    ChunkImage region(WCollisionIds::kRegionTreeChunk, Headered(1, WriteRegionTree(cells)));
    ASSERT_EQ(main.Load(), 1);
    ASSERT_EQ(region.Load(), 1);
    WCollisionAssets* assets = WCollisionAssets::Get();
    ASSERT_NE(assets, nullptr);

    // Last record first: id 0x8000 is the second box, at render x 11 ->
    // simulation (-y, z, x) = (-2, 3, 11).
    const WCollisionObject* first = assets->GetObject(0x8000);
    const WCollisionObject* second = assets->GetObject(0x8001);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(first->matrix.m[3][2], 11.0f);
    EXPECT_FLOAT_EQ(second->matrix.m[3][2], 1.0f);
    EXPECT_FLOAT_EQ(first->matrix.m[3][0], -2.0f);
    EXPECT_FLOAT_EQ(first->matrix.m[3][1], 3.0f);
    // Half sizes (|b|, |c|, |a|); the base lies hy under the centre.
    EXPECT_FLOAT_EQ(first->half[0], 5.0f);
    EXPECT_FLOAT_EQ(first->half[1], 6.0f);
    EXPECT_FLOAT_EQ(first->half[2], 4.0f);
    EXPECT_FLOAT_EQ(first->base[1], 3.0f - 6.0f);
    // The radius is that of the circle in x and z, sqrt(5² + 4²) = 6.4; the half height 6 takes no
    // part.
    EXPECT_FLOAT_EQ(first->radius, std::sqrt(25.0f + 16.0f));
    EXPECT_EQ(first->flags, 0x40);
    // Rows: row 0 = -conv(R1) = -(-1, 0, 0) -> (1, 0, 0); row 1 = conv(R2) =
    // (0, 1, 0); row 2 = conv(R0) = (0, 0, 1).
    EXPECT_FLOAT_EQ(first->matrix.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(first->matrix.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(first->matrix.m[2][2], 1.0f);
    // The two boxes took 0x8000 and 0x8001, so the next object made gets 0x8002.
    EXPECT_EQ(assets->GetNextObjectId(), 0x8002u);
    EXPECT_EQ(assets->GetObject(0x0A8C0000u), nullptr);

    // Reached by a collider through the static list-2 entries.
    WCollider* c = WCollider::Create(0, 1, WCollider::kObjects, 0);
    // With the origin at -50 this point is in column (-2 + 50) / 10 = 4 and row (6 + 50) / 10 = 5,
    // the cell that was given both ids above.
    c->Update(Vector3{-2, 3, 6}, 3.0f, false);
    EXPECT_EQ(c->GetObjects().size(), 2u);
    WCollider::Release(c);

    // Surface zones: flags 0x40005 * 256 + 0x10, the surface-effect event
    // with the record's key, entered into list 1 of the cells.
    ASSERT_EQ(assets->GetOwnTriggers().size(), 2u);
    const WTrigger* zone = assets->GetOwnTriggers()[0];
    // In WTrigger's bits this holds the box shape 0x10, armed 0x100 and fire-inside 0x04000000.
    // One-shot and fire-on-exit are clear, so a zone stays armed and fires while a body is inside.
    EXPECT_EQ(zone->flags, 0x4000510u);
    ASSERT_NE(zone->event, nullptr);
    EXPECT_EQ(zone->event->type, 0x62209A76u);
    // Key 0xABC1 belongs to record 1, so the zones are made last record first, like the boxes.
    EXPECT_EQ(zone->event->argument, 0xABC1u);
    // Triggers keep full sizes, twice the half sizes (5, 6, 4).
    EXPECT_FLOAT_EQ(zone->sizeX, 10.0f);
    EXPECT_FLOAT_EQ(zone->sizeY, 12.0f);
    EXPECT_FLOAT_EQ(zone->sizeZ, 8.0f);
    // Unlike the box's radius above, this one counts the height: sqrt(77) = 8.77.
    EXPECT_FLOAT_EQ(zone->radius, std::sqrt(25.0f + 36.0f + 16.0f));
    // Counts how often the zone stands in list 1 of a cell. An entry is a 32-bit word, so the
    // zone's address is cut to 32 bits before the comparison.
    auto dynamicTriggersAt = [&](uint32_t cellIndex) {
        int n = 0;
        ForEachCellEntry(WGrid::Get()->GetCellTable()->Cell(cellIndex), 1,
                         [&](uint32_t v) { n += v == uint32_t(reinterpret_cast<uintptr_t>(zone)); });
        return n;
    };
    // The zone at (-2, 3, 11) lies in cell column 4, row 6.
    EXPECT_EQ(dynamicTriggersAt(6 * 10 + 4), 1);

    // A rebuilt cell table drops the dynamic entries; the listener enters
    // the zones again once the new table is filled.
    ASSERT_EQ(region.Unload(), 1);
    EXPECT_EQ(dynamicTriggersAt(6 * 10 + 4), 0);
    ChunkImage region2(WCollisionIds::kRegionTreeChunk, Headered(1, WriteRegionTree(cells)));
    ASSERT_EQ(region2.Load(), 1);
    EXPECT_EQ(dynamicTriggersAt(6 * 10 + 4), 1);

    WCollisionAssets::Shutdown();
    // The records live on this stack frame; a later test's load would otherwise read them through
    // the global lists.
    SetTrackObbList(nullptr, 0);
    SetSurfaceEffectTriggerList(nullptr, 0);
}

TEST(WCollisionAssets, CreateObjectAndHandleLookups) {
    Track track(GridSpec{}, {RoadPack()});
    WCollisionAssets* assets = WCollisionAssets::Get();
    Matrix4 m = Matrix4Identity();
    m.m[3][0] = 5;
    m.m[3][1] = 2;
    m.m[3][2] = 7;
    WCollisionObject* o = assets->CreateObject(Vector3{3, 1, 4}, m, true, nullptr);
    // No track records are set here, so the numbering starts at its first id.
    EXPECT_EQ(o->id, 0x8000u);
    // Bit 0 is set here, whereas the boxes made from track records read 0x40.
    EXPECT_EQ(o->flags, 0x41);
    // sqrt(3² + 4²) = 5, from the half sizes in x and z.
    EXPECT_FLOAT_EQ(o->radius, 5.0f);
    // The centre's y of 2 less the half height 1.
    EXPECT_FLOAT_EQ(o->base[1], 1.0f);
    EXPECT_FLOAT_EQ(o->one, 1.0f);
    EXPECT_EQ(assets->GetObject(0x8000), o);
    EXPECT_EQ(assets->GetObject(0x8001), nullptr);
    // An instance handle has the pack index in its upper 16 bits and the instance's index in the
    // lower 16, so this is instance 0 of pack 0.
    EXPECT_NE(assets->GetInstance(0x00000000), nullptr);
    EXPECT_EQ(assets->GetInstance(0x00000001), nullptr);  // past the pack
    EXPECT_EQ(assets->GetInstance(0x00050000), nullptr);  // empty slot
    EXPECT_EQ(assets->GetInstance(0x0A8C0000u), nullptr); // index 2,700
}

// Outside data: every refused chunk is declined and leaves the attached
// track answering as before.
TEST(WCollisionChunks, MalformedChunksAreRefusedAndLeaveTheWorldIntact) {
    Track track(GridSpec{}, {RoadPack()});
    ASSERT_TRUE(track.loaded);
    // Fields are written with memcpy because a byte offset in the payload need not be aligned for
    // the type.
    auto patch16 = [](uint8_t* at, uint16_t v) { std::memcpy(at, &v, 2); };
    auto patch32 = [](uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); };
    // Changes one thing in a valid default grid and writes it the normal way, so the rest of the
    // chunk stays well formed.
    auto gridWith = [](auto change) {
        GridSpec g;
        change(g);
        return WriteMainTree(g);
    };
    const std::vector<uint8_t> region = Headered(1, WriteRegionTree(CellsFor(GridSpec{}, {RoadPack()})));
    // Index 5 doesn't collide with the attached pack 0, so GetPack(5) shows whether anything of a
    // refused pack was kept.
    PackSpec other = RoadPack(5);
    const std::vector<uint8_t> pack = WritePack(other);
    // Pack tree layout: root, 'Arti', its children 'ci' and 'ca'0, the
    // instance array at tree byte 64, the article at 128 (after the header).
    constexpr uint32_t kArticle = 16 + 128;
    constexpr uint32_t kCells = 16 + 48; // region tree: the first cell record

    struct Case {
        const char* name;
        uint32_t id;
        std::vector<uint8_t> payload;
        // Runs on the image's own payload, not on the bytes in `payload`, because two cases must
        // write the address at which the chunk really lies. Null when the payload is already
        // malformed.
        std::function<void(uint8_t*)> patch;
    };
    // The limits are tried from several sides. NaN needs its own case because a test such as size
    // <= 0 is false for it; 300 x 300 would be 90,000 cells; the truncated pack has 8 bytes, half
    // of its 16-byte header.
    const Case cases[] = {
        {"cell size zero", WCollisionIds::kMainTreeChunk, gridWith([](GridSpec& g) { g.cellSize = 0; }),
         nullptr},
        {"cell size NaN", WCollisionIds::kMainTreeChunk, gridWith([](GridSpec& g) { g.cellSize = NAN; }),
         nullptr},
        {"cell size negative", WCollisionIds::kMainTreeChunk, gridWith([](GridSpec& g) { g.cellSize = -10; }),
         nullptr},
        {"no rows", WCollisionIds::kMainTreeChunk, gridWith([](GridSpec& g) { g.rows = 0; }), nullptr},
        {"too many cells", WCollisionIds::kMainTreeChunk,
         gridWith([](GridSpec& g) { g.rows = g.columns = 300; }), nullptr},
        {"region outside the grid", WCollisionIds::kMainTreeChunk, gridWith([](GridSpec& g) {
             // Ten rows from row 5 would end at row 14, while the grid's last row is 9; the
             // columns overrun in the same way.
             g.regions = {WGridRegion{1, 5, 5, 10, 10}};
         }),
         nullptr},
        {"node offset outside", WCollisionIds::kMainTreeChunk, WriteMainTree(GridSpec{}),
         [&](uint8_t* p) { patch32(p + 12, 0x7FFF); }},
        {"header size past the chunk", WCollisionIds::kRegionTreeChunk, region,
         [&](uint8_t* p) { patch32(p, 1u << 20); }},
        {"cell counts past the tree", WCollisionIds::kRegionTreeChunk, region,
         [&](uint8_t* p) { p[kCells + 8] = 250; }},
        {"list offset past the entries", WCollisionIds::kRegionTreeChunk, region,
         [&](uint8_t* p) { patch16(p + kCells + 12, 400); }},
        {"resolved flag moving out of the payload", WCollisionIds::kRegionTreeChunk, region,
         [&](uint8_t* p) {
             // The header claims that the tree was resolved 0x100000 bytes below its real place.
             // Moving it by that difference would push addresses that start inside the payload 1
             // MB past it.
             patch32(p + 8, 1);
             patch32(p + 12, uint32_t(reinterpret_cast<uintptr_t>(p)) - 0x100000u);
         }},
        {"resolved flag naming this address over a root whose entries lie at address 0",
         WCollisionIds::kPackChunk, pack,
         [&](uint8_t* p) {
             // The header names the true address, so the difference is 0 and nothing has to move.
             // The nodes need checking all the same.
             patch32(p + 8, 1);
             patch32(p + 12, uint32_t(reinterpret_cast<uintptr_t>(p)));
             uint32_t rootFlags;
             std::memcpy(&rootFlags, p + 16 + 4, 4);
             // Without the relative bit the root's offset word counts as an address, and the 0
             // written next puts its entries at address 0.
             patch32(p + 16 + 4, rootFlags & ~uint32_t(CARP::Node::kRelative));
             patch32(p + 16 + 12, 0);
         }},
        {"pack index 2700", WCollisionIds::kPackChunk, pack, [&](uint8_t* p) { patch32(p + 4, 2700); }},
        {"strip offset past the article", WCollisionIds::kPackChunk, pack,
         [&](uint8_t* p) { patch16(p + kArticle + 16 + 14, 0xFFF0); }},
        {"vertex count past the article", WCollisionIds::kPackChunk, pack,
         [&](uint8_t* p) { patch16(p + kArticle + 16 + 16 + 6, 5000); }},
        {"barrier table past the article", WCollisionIds::kPackChunk, pack,
         [&](uint8_t* p) { patch16(p + kArticle + 2, 0xFFFC); }},
        {"surface table past the article", WCollisionIds::kPackChunk, pack,
         [&](uint8_t* p) { p[kArticle + 9] = 255; }},
        {"truncated chunk", WCollisionIds::kPackChunk, std::vector<uint8_t>(pack.begin(), pack.begin() + 8),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkImage image(c.id, c.payload);
        if (c.patch) c.patch(image.Payload());
        // Load must return 0, and the checks below then ask pack 0 for its ground: a refusal
        // halfway through may not disturb the grid or the pack already in place.
        EXPECT_EQ(image.Load(), 0);
        float h = 0;
        EXPECT_TRUE(HeightAt(50, 3, 50, h));
        EXPECT_NEAR(h, 1.0f, 1e-4f);
        EXPECT_EQ(WCollisionAssets::Get()->GetPack(5), nullptr);
    }
    // The same pack unpatched is taken.
    ChunkImage good(WCollisionIds::kPackChunk, pack);
    // Shows that the refusals above come from the patches and not from the pack's index or layout.
    EXPECT_EQ(good.Load(), 1);
    EXPECT_NE(WCollisionAssets::Get()->GetPack(5), nullptr);
    // The image is destroyed before `track`, so its pack is detached while the memory still
    // stands.
    EXPECT_EQ(good.Unload(), 1);
}
