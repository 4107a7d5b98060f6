/*
 * Builds small collision worlds and compares ground height, ground plane and segment queries with
 * results worked out by hand. A Track turns a grid spec and pack specs into the world the queries
 * see, so it has to stay alive and be loaded while a test asks. The grid cell tests need no world:
 * they drive a bare cell table and check the cell indices it yields. The last test gathers
 * instances from a world and passes chosen ones straight to the triangle search.
 */
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WCollisionMgr.h"
#include "world/collision/WGrid.h"
#include "world/collision/tests/support/CollisionFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace WorldTest;

namespace {

// One instance over the whole 100 m grid, centred at (50, 0, 50), holding
// the given article.
PackSpec OneInstance(const ArticleSpec& article, bool rotated = false, float yaw = 0.0f) {
    PackSpec p;
    InstanceSpec s;
    s.position = Vector3{50, 0, 50};
    s.half = Vector3{50, 50, 50};
    // Encloses the box corners seen from above: sqrt(50 * 50 + 50 * 50) is about 70.7.
    s.radius = 72;
    s.rotated = rotated;
    s.yawTurns = yaw;
    p.instances.push_back(s);
    p.articles[0] = article;
    return p;
}

ArticleSpec Ground(float y, float slope = 0.0f) {
    ArticleSpec a;
    a.strips.push_back(FlatQuad(50, y, slope));
    return a;
}

} // namespace

// The probe at x 60 lies 10 m from the centre, so slope 0.5 shifts the ground by 5. A half turn
// maps the probe to local x -10, which changes the result from 6 to -4. The quarter turn uses flat
// ground, where turning has no effect on the height.
TEST(WorldHeight, SlopeGivesPlaneHeightAndNormal) {
    const struct {
        const char* name;
        bool regionFirst, rotated;
        float yaw, slope, expected;
    } cases[] = {
        {"slope", false, false, 0.0f, 0.5f, 1.0f + 0.5f * 10.0f},
        {"slope, region tree first", true, false, 0.0f, 0.5f, 1.0f + 0.5f * 10.0f},
        // A freely rotated instance is searched along a ray.
        {"rotated, flat", false, true, 0.25f, 0.0f, 1.0f},
        {"rotated, slope", false, true, 0.5f, 0.5f, 1.0f - 0.5f * 10.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Track track(GridSpec{}, {OneInstance(Ground(1.0f, c.slope), c.rotated, c.yaw)}, c.regionFirst);
        ASSERT_TRUE(track.loaded);
        float h = 0;
        Vector3 n{};
        ASSERT_TRUE(FindWorldHeight(Vector3{60, 20, 55}, h, &n));
        EXPECT_NEAR(h, c.expected, 1e-3f);
        // Only the half turn reverses the slope along world x. With s = 0.5 the length is about
        // 1.118, so the normal is about (-0.447, 0.894, 0).
        const float s = c.slope * (c.yaw == 0.5f ? -1.0f : 1.0f);
        const float len = std::sqrt(1.0f + s * s);
        EXPECT_NEAR(n.x, -s / len, 1e-3f);
        EXPECT_NEAR(n.y, std::fmin(1.0f / len, 0.9999f), 1e-3f);
        EXPECT_NEAR(n.z, 0.0f, 1e-4f);
    }
}

// The road's quad lies at world y 5 and spans 40 to 60 in x and z, so the probe at (52, 48) is
// over both road and ground. Only its height decides which of them is found.
TEST(WorldHeight, ProbeHeightAndTheUpwardSegment) {
    PackSpec p = OneInstance(Ground(0.0f));
    InstanceSpec road;
    road.position = Vector3{50, 5, 50};
    road.half = Vector3{10, 5, 10};
    road.radius = 15;
    road.article = 1;
    p.instances.push_back(road);
    ArticleSpec roadArticle;
    roadArticle.strips.push_back(FlatQuad(10, 0.0f));
    p.articles[1] = roadArticle;
    Track track(GridSpec{}, {p});
    ASSERT_TRUE(track.loaded);
    const struct {
        float y, expected;
    } cases[] = {
        {5.5f, 5.0f},  // above the road
        {4.98f, 5.0f}, // 0.02 under the road still finds it
        {4.97f, 0.0f}, // 0.03 under finds the ground
        {-3.0f, 0.0f}, // under the ground: found through the upward segment
    };
    for (const auto& c : cases) {
        // Starts at a value that no case expects, so an untouched output can't pass.
        float h = -1;
        EXPECT_TRUE(FindWorldHeight(Vector3{52, c.y, 48}, h, nullptr)) << c.y;
        EXPECT_NEAR(h, c.expected, 1e-4f) << c.y;
    }
    float h;
    // The grid search alone fails from the same point that FindWorldHeight answers in the last
    // case above.
    EXPECT_FALSE(FindWorldHeightFromGrid(Vector3{52, -3.0f, 48}, h, nullptr));
}

TEST(WorldHeight, BadCoordinatesAndNoWorldAnswerFalse) {
    float h;
    // Has to come before the Track is made, as the query must find no world.
    EXPECT_FALSE(FindWorldHeight(Vector3{1, 1, 1}, h, nullptr)); // no grid
    Track track(GridSpec{}, {OneInstance(Ground(0.0f))});
    for (const Vector3& p : {Vector3{NAN, 1, 1}, Vector3{1, INFINITY, 1}, Vector3{1e30f, 1, -1e30f}})
        EXPECT_FALSE(FindWorldHeight(p, h, nullptr));
    // The second segment passes right through the grid and the third ends inside it, yet their
    // huge coordinates must still give no hit.
    const bVector3 bad[][2] = {{{NAN, 1, 1, 1}, {1, 1, 1, 1}},
                               {{-1e30f, 1, 50, 1}, {1e30f, 1, 50, 1}},
                               {{1e30f, 1, 1e30f, 1}, {50, 1, 50, 1}}};
    for (const auto& seg : bad) {
        WCollisionInfo info;
        info.Init();
        EXPECT_FALSE(WCollisionMgr(0).CheckHitWorld(seg, info, 3));
    }
}

TEST(WorldHeight, GroundPlaneKeepsTheOldTriangleWhenAsked) {
    Track track(GridSpec{}, {OneInstance(Ground(2.0f))});
    WCollisionTri tri(0.025f);
    WCollisionPlane plane{};
    // plane.d is the ground height relative to the point, times the normal's y of 0.9999: ground
    // at 2 below a point at 3 gives -0.9999. This search also supplies the triangle that the
    // keep-old call falls back on.
    ASSERT_TRUE(tri.FindGroundPlane(Vector3{50, 3, 50}, plane, true, nullptr, false));
    EXPECT_NEAR(plane.d, (2.0f - 3.0f) * 0.9999f, 1e-4f);
    // Outside the grid nothing is found: with keep-old the last triangle
    // stands, without it the search fails.
    EXPECT_TRUE(tri.FindGroundPlane(Vector3{150, 1, 50}, plane, true, nullptr, true));
    EXPECT_TRUE(tri.IsValid());
    // The old triangle is measured from the new point at y 1, so the sign changes and d is 0.9999.
    EXPECT_NEAR(plane.d, (2.0f - 1.0f) * 0.9999f, 1e-4f);
    EXPECT_FALSE(tri.FindGroundPlane(Vector3{150, 1, 50}, plane, true, nullptr, false));
    EXPECT_FLOAT_EQ(plane.d, -1.0f);
}

TEST(CheckHitWorld, Cases) {
    // Ground at y 0 (strip flags 0x20) and a wall along world x = 10 from
    // z 0 to 100, y -1 to 5 (barrier flags 0x01).
    ArticleSpec a = Ground(0.0f);
    a.strips[0].flags = 0x20;
    a.barriers.push_back(Wall(Vector3{-40, -1, -50}, Vector3{-40, 5, 50}, 0, 0x01));
    Track track(GridSpec{}, {OneInstance(a)});
    ASSERT_TRUE(track.loaded);

    // A surface is skipped when its own flags share a bit with mask. flags selects what is tested:
    // 1 triangles, 2 barriers, 3 both. kind is 0 for no hit, 1 for a triangle and 2 for a barrier.
    // distance is squared and counted from the original start even if the segment is clipped: from
    // x -20 to the wall at 10 is 30 m, hence 900.
    const struct {
        const char* name;
        bVector3 start, end;
        uint32_t mask, flags;
        uint8_t kind;
        Vector3 point, normal;
        float normalW, distance;
    } cases[] = {
        {"barrier", {5, 2, 30, 1}, {15, 2, 30, 1}, 0, 3, 2, {10, 2, 30}, {-1, 0, 0}, 0, 25},
        {"barrier from the other side",
         {15, 2, 30, 1},
         {5, 2, 30, 1},
         0,
         3,
         2,
         {10, 2, 30},
         {1, 0, 0},
         0,
         25},
        {"triangle", {30, 5, 30, 1}, {30, -5, 30, 1}, 0, 3, 1, {30, 0, 30}, {0, 0.9999f, 0}, 1, 0},
        {"triangle from below",
         {30, -5, 30, 1},
         {30, 5, 30, 1},
         0,
         1,
         1,
         {30, 0, 30},
         {0, -0.9999f, 0},
         1,
         0},
        {"equal distances keep the barrier",
         {5, 1, 30, 1},
         {15, -1, 30, 1},
         0,
         3,
         2,
         {10, 0, 30},
         {-1, 0, 0},
         0,
         26},
        {"short segment lengthened",
         {30, 0.008f, 30, 1},
         {30, 0.003f, 30, 1},
         0,
         1,
         1,
         {30, 0, 30},
         {0, 0.9999f, 0},
         1,
         0},
        {"start outside clipped", {-20, 2, 30, 1}, {15, 2, 30, 1}, 0, 3, 2, {10, 2, 30}, {-1, 0, 0}, 0, 900},
        {"both ends outside", {-20, 2, 30, 1}, {120, 2, 30, 1}, 0, 3, 0, {}, {}, 0, 0},
        {"barriers only", {30, 5, 30, 1}, {30, -5, 30, 1}, 0, 2, 0, {}, {}, 0, 0},
        {"masked barrier", {5, 2, 30, 1}, {15, 2, 30, 1}, 0x01, 3, 0, {}, {}, 0, 0},
        {"masked strip", {30, 5, 30, 1}, {30, -5, 30, 1}, 0x20, 3, 0, {}, {}, 0, 0},
        {"zero length", {30, 5, 30, 1}, {30, 5, 30, 1}, 0, 3, 0, {}, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bVector3 seg[2] = {c.start, c.end};
        WCollisionInfo info;
        info.Init();
        WCollisionMgr mgr(c.mask);
        EXPECT_EQ(mgr.CheckHitWorld(seg, info, c.flags), c.kind != 0);
        EXPECT_EQ(mgr.GetPrimitive(), 3u);
        ASSERT_EQ(info.kind, c.kind);
        if (c.kind == 0) continue;
        EXPECT_NEAR(info.point.x, c.point.x, 1e-3f);
        EXPECT_NEAR(info.point.y, c.point.y, 1e-3f);
        EXPECT_NEAR(info.point.z, c.point.z, 1e-3f);
        EXPECT_FLOAT_EQ(info.point.w, 1.0f);
        EXPECT_NEAR(info.normal.x, c.normal.x, 1e-4f);
        EXPECT_NEAR(info.normal.y, c.normal.y, 1e-4f);
        EXPECT_NEAR(info.normal.z, c.normal.z, 1e-4f);
        EXPECT_FLOAT_EQ(info.normal.w, c.normalW);
        if (c.kind == 2) {
            EXPECT_NEAR(info.distance, c.distance, 1e-2f);
            EXPECT_EQ(info.instance, WCollisionAssets::Get()->GetInstance(0));
            // The barrier's ends come back in world space: local x -40 is 10 and local z 50 is
            // 100. Its flags, 0x01, sit in the second byte of barrierWord.
            EXPECT_FLOAT_EQ(info.barrierStart[0], 10.0f);
            EXPECT_FLOAT_EQ(info.barrierEnd[2], 100.0f);
            EXPECT_EQ(info.barrierWord & 0xFF00u, 0x0100u);
        } else {
            EXPECT_EQ(info.instance, nullptr);
        }
    }
}

namespace {
// A cell table without a world. table.cells points into the cells vector, so the vector must not
// be resized once the table is set up.
struct TestTable {
    std::vector<WGridCellRecord*> cells;
    WGridCellTable table;
    TestTable(uint32_t rows, uint32_t cols, float cell) : cells(rows * cols, nullptr) {
        table.rows = rows;
        table.columns = cols;
        table.cellSize = cell;
        table.invCellSize = 1.0f / cell;
        table.cells = cells.data();
    }
};
} // namespace

// A cell's index is row * columns + column, with x giving the column and z the row. The first line
// crosses x 10 at z 8.3, still in row 0, so it visits cell 1 before cell 11.
TEST(GridCells, Walks) {
    TestTable t10(10, 10, 10.0f);
    WGridCellList out;
    t10.table.CellsAlong(Vector3{5, 0, 5}, Vector3{35, 0, 25}, out);
    EXPECT_EQ(out, (WGridCellList{0, 1, 11, 12, 22, 23}));

    // More than 100 cells: the cells within 1.0 of the start instead.
    TestTable t200(200, 200, 1.0f);
    out.clear();
    // One metre around the start spans -0.5 to 1.5 on both axes. Inside the table that leaves
    // columns and rows 0 and 1, listed column by column.
    t200.table.CellsAlong(Vector3{0.5f, 0, 0.5f}, Vector3{150.5f, 0, 120.5f}, out);
    EXPECT_EQ(out, (WGridCellList{0, 200, 1, 201}));

    // Box spans: 20 cells stay, 21 collapse to the lower end.
    out.clear();
    t200.table.CellsInBox(0.5f, 0.5f, 19.5f, 0.5f, out);
    EXPECT_EQ(out.size(), 20u);
    out.clear();
    t200.table.CellsInBox(0.5f, 0.5f, 20.5f, 0.5f, out);
    EXPECT_EQ(out, (WGridCellList{0}));
    out.clear();
    // The limit applies per axis: column 3 stays, while the 21 rows collapse to row 0.
    t200.table.CellsInBox(3.5f, 0.5f, 3.5f, 20.5f, out);
    EXPECT_EQ(out, (WGridCellList{3}));

    // A short segment nudged across a corner heads away from its end cell:
    // the walk stops at the table's edge.
    out.clear();
    t10.table.CellsAlong(Vector3{10.01f, 0, 10.01f}, Vector3{9.98f, 0, 9.98f}, out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), 11u);
    for (uint32_t c : out)
        EXPECT_LT(c, 100u);
}

// A null old circle adds the entry and a null new one removes it. Cell 0 is covered by both a and
// b, so moving between them must neither lose the entry there nor store it twice.
TEST(GridCells, MoveEntryKeepsOneDynamicEntryPerCell) {
    TestTable t(4, 4, 10.0f);
    std::vector<WGridCellRecord> records(16);
    for (uint32_t i = 0; i < 16; ++i) {
        records[i] = WGridCellRecord{};
        t.cells[i] = &records[i];
    }
    const WGridCircle a{5, 0, 5, 1}, b{15, 0, 5, 6};
    t.table.MoveEntry(nullptr, &a, 1, 77);
    t.table.MoveEntry(&a, &a, 1, 77);
    auto count = [&](uint32_t cell) {
        int n = 0;
        ForEachCellEntry(t.cells[cell], 1, [&](uint32_t v) { n += v == 77; });
        return n;
    };
    EXPECT_EQ(count(0), 1);
    t.table.MoveEntry(&a, &b, 1, 77);
    EXPECT_EQ(count(0), 1); // b covers cells 0..2 of row 0 and 0..2 of row 1
    EXPECT_EQ(count(2), 1);
    EXPECT_EQ(count(3), 0);
    t.table.MoveEntry(&b, nullptr, 1, 77);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(count(i), 0);
    // Has to run while records is still alive, since the table's cells point into it.
    t.table.FreeDynamicLists();
}

// Ground picking among a list of instances: the nearest ground under the
// point wins; a packed instance is searched along a vertical probe that ends
// 750 m below the point, so deeper ground is not found.
TEST(WorldHeight, PickingAmongInstancesTakesTheNearestGroundWithin750Metres) {
    // The four instances share one place and differ only in y, so height alone decides. The probe
    // from y 3 ends at -747, which reaches ground at -740 but not at -760.
    PackSpec p;
    p.articles[0] = Ground(0.0f);
    for (const float y : {0.0f, 2.0f, -760.0f, -740.0f}) {
        InstanceSpec s;
        s.position = Vector3{50, y, 50};
        s.half = Vector3{50, 50, 50};
        s.radius = 72;
        s.rotated = true;
        p.instances.push_back(s);
    }
    Track track(GridSpec{}, {p});
    ASSERT_TRUE(track.loaded);
    WCollisionInstanceList all;
    WCollisionMgr().GatherInstancesNear(all, Vector3{50, 3, 50}, 10.0f);
    auto at = [&](float y) {
        for (WCollisionInstance* i : all)
            if (i->Centre().y == y) return i;
        return static_cast<WCollisionInstance*>(nullptr);
    };
    ASSERT_NE(at(0.0f), nullptr);
    ASSERT_NE(at(2.0f), nullptr);
    ASSERT_NE(at(-760.0f), nullptr);
    ASSERT_NE(at(-740.0f), nullptr);

    WCollisionTri tri(0.025f);
    const Vector3 point{60, 3, 55};
    ASSERT_TRUE(tri.FindInInstances({at(0.0f), at(2.0f)}, point));
    EXPECT_TRUE(tri.IsValid());
    EXPECT_NEAR(tri.GetHeightAt(point), 2.0f, 1e-3f);
    ASSERT_TRUE(tri.FindInInstances({at(-740.0f)}, point));
    EXPECT_NEAR(tri.GetHeightAt(point), -740.0f, 1e-3f);
    EXPECT_FALSE(tri.FindInInstances({at(-760.0f)}, point));
    EXPECT_FALSE(tri.IsValid());

    // Along a probe: the nearest hit, reported in the valid bit.
    tri.FindSegmentHit({at(0.0f), at(2.0f)}, Vector3{60, 10, 55}, Vector3{60, -10, 55});
    // The search before this one failed and left the triangle invalid, so the valid bit must come
    // from the new hit.
    EXPECT_TRUE(tri.IsValid());
    EXPECT_NEAR(tri.GetHeightAt(point), 2.0f, 1e-3f);
    // This segment stops at y -10, far above that ground, and the miss has to clear the earlier
    // hit.
    tri.FindSegmentHit({at(-760.0f)}, Vector3{60, 10, 55}, Vector3{60, -10, 55});
    EXPECT_FALSE(tri.IsValid());
}
