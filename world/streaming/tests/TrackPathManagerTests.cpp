/*
 * Checks the zones and barriers that the track path manager takes from bundle chunks. Apart from
 * the test of the type names, each test builds a bundle in memory, loads it through LoadedBundle
 * and asks the manager's singleton about it. The zone tests cover the candidate cache that each
 * type has, the crossing of a ray with a zone's outline and the refusal of damaged records. The
 * barrier test switches barriers by a name whose hash they carry.
 */
#include "world/streaming/TrackPathManager.h"

#include "core/Hash.h"
#include "world/WorldServices.h"
#include "world/streaming/Scenery.h"
#include "world/streaming/tests/support/TrackWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace TrackTest;

// Counts the notifications, so a test can tell one per bundle from one per zone.
struct CountingGameplay : WorldGameplayServices {
    int zonesChanged = 0;
    void NotifyZonesChanged() override { ++zonesChanged; }
};

Bytes ZoneBundle(const std::vector<ZoneSpec>& zones) {
    ChunkBuilder b;
    WriteZones(b, zones);
    return b.Finish();
}

// half is half the side, so Square(3, 30, 0, 5) covers x from 25 to 35 and y from -5 to 5.
ZoneSpec Square(int type, float x, float y, float half, float height = 0.0f) {
    ZoneSpec z;
    z.type = type;
    z.height = height;
    z.corners = Rect(x - half, y - half, x + half, y + half);
    return z;
}

// Collects the hits by handing each one back to FindZone, which goes on after it until it returns
// null. A null p asks for the zones of the type wherever they lie.
std::vector<const TrackPathZone*> AllAt(int type, const bVector3* p) {
    std::vector<const TrackPathZone*> out;
    for (const TrackPathZone* z = TrackPathManager::Get().FindZone(p, type, nullptr); z != nullptr;
         z = TrackPathManager::Get().FindZone(p, type, z))
        out.push_back(z);
    return out;
}

TEST(TrackPathZones, QueriesWithTheCacheAndWithoutIt) {
    std::vector<ZoneSpec> zones;
    for (int i = 0; i < 9; ++i) // nine overlapping zones of type 0
        zones.push_back(Square(0, float(i), 0, 20));
    zones.push_back(Square(3, 0, 0, 5));  // three of type 3 near the origin
    zones.push_back(Square(3, 30, 0, 5)); // (inside the cache box, not at the point)
    zones.push_back(Square(3, 0, 0, 50));
    zones.push_back(Square(7, 1000, 1000, 5)); // one of type 7 far away
    CountingGameplay gameplay;
    ScopedWorldServices<WorldGameplayServices> install(&gameplay);
    LoadedBundle bundle(ZoneBundle(zones));
    ASSERT_TRUE(bundle.IsLoaded());
    // One call for the whole bundle, although it brings 13 zones.
    EXPECT_EQ(gameplay.zonesChanged, 1);
    TrackPathManager& m = TrackPathManager::Get();
    EXPECT_EQ(m.ZoneCount(), 13);
    EXPECT_EQ(m.Type(0).count, 9);

    // Inside all nine zones of type 0: their centres run from x = 0 to 8 and each reaches 20 to
    // either side.
    const bVector3 origin{2, 1, 0, 0};
    // Nine candidates overflow the cache: the full walk still finds all nine,
    // and the next after the last is null.
    const auto nine = AllAt(0, &origin);
    EXPECT_EQ(nine.size(), 9u);
    EXPECT_EQ(m.Type(0).candidateCount, 9);
    EXPECT_EQ(m.LargestCandidateCount(), 9);
    EXPECT_EQ(m.FindZone(&origin, 0, nine.back()), nullptr);
    // Rising addresses show that the zones come back in their stored order and that none is
    // returned twice.
    for (size_t i = 1; i < nine.size(); ++i)
        EXPECT_LT(nine[i - 1], nine[i]);

    // Type 3 uses its cache; type 7's queries elsewhere leave it alone.
    const auto three = AllAt(3, &origin);
    // The zone from x = 25 to 35 is a candidate but does not hold x = 2. The other two are told
    // apart by their right edges, 5 and 50.
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[0]->boxMax[0], 5.0f);
    EXPECT_EQ(three[1]->boxMax[0], 50.0f);
    const bVector3 far{1001, 1001, 0, 0};
    EXPECT_EQ(AllAt(7, &far).size(), 1u);
    EXPECT_EQ(AllAt(3, &origin).size(), 2u);
    // Type 3 was walked twice with a walk of type 7 in between, and still has a single rebuild.
    // One cache shared by the types would have been rebuilt for the second walk.
    EXPECT_EQ(m.Type(3).cacheRebuilds, 1);
    EXPECT_EQ(m.Type(7).cacheRebuilds, 1);
    EXPECT_EQ(m.Type(3).candidateCount, 3);
    EXPECT_EQ(m.Type(3).fullScans, 0);

    // A type without zones, a type outside the 50, and a null point (every
    // zone of the type).
    EXPECT_EQ(m.FindZone(&origin, 5, nullptr), nullptr);
    EXPECT_EQ(m.FindZone(&origin, 50, nullptr), nullptr);
    EXPECT_EQ(AllAt(3, nullptr).size(), 3u);

    // Zone marks are cleared.
    const_cast<TrackPathZone*>(three[0])->mark = 5;
    // Clears the mark set by hand on the line above, which needs the const_cast because queries
    // hand out const zones.
    m.ClearZoneMarks();
    EXPECT_EQ(three[0]->mark, 0);

    bundle.Unload();
    // Unloading is reported as well, which brings the count to two.
    EXPECT_EQ(gameplay.zonesChanged, 2);
    EXPECT_EQ(m.FindZone(&origin, 0, nullptr), nullptr);
    EXPECT_EQ(m.LargestCandidateCount(), 0);
}

// Types 18 to 47 are thirty numbered corner lines, named by type minus 18: 47 gives 29. The other
// checks sit at the ends of the ranges around them, and 50 is the first type without a name.
TEST(TrackPathZones, TypeNames) {
    EXPECT_STREQ(TrackPathZoneTypeName(0), "RESET");
    EXPECT_STREQ(TrackPathZoneTypeName(6), "STREAMER_PREDICTION");
    EXPECT_STREQ(TrackPathZoneTypeName(17), "VERTIGO_CAMERA");
    EXPECT_STREQ(TrackPathZoneTypeName(18), "CORNER_LINE_00");
    EXPECT_STREQ(TrackPathZoneTypeName(47), "CORNER_LINE_29");
    EXPECT_STREQ(TrackPathZoneTypeName(48), "WORLD_REVERB");
    EXPECT_STREQ(TrackPathZoneTypeName(49), "PASPEAKER_REVERB");
    EXPECT_EQ(TrackPathZoneTypeName(50), nullptr);
}

TEST(TrackPathZones, FirstCrossingOfARay) {
    LoadedBundle bundle(ZoneBundle({Square(1, 0, 0, 10)})); // corners (-10,-10) (10,-10) (10,10) (-10,10)
    ASSERT_TRUE(bundle.IsLoaded());
    const TrackPathZone* z = TrackPathManager::Get().FindZone(nullptr, 1, nullptr);
    ASSERT_NE(z, nullptr);
    // The direction's length does not limit the ray: from (0, 0) along (3, 0) the edge at x = 10
    // is reached at 10 / 3 times the direction and still counts.
    const struct {
        Vector2 start, direction;
        bool crosses;
        Vector2 point;
    } cases[] = {
        {{0, 0}, {3, 0}, true, {10, 0}},       // out through the right edge (the first edge is parallel)
        {{0, 5}, {0, -1}, true, {0, -10}},     // down through the first edge
        {{-5, -10}, {1, 0}, true, {-5, -10}},  // along the first edge's own line: the start
        {{5, -10}, {-1, 0}, true, {-10, -10}}, // against it: not crossed; the left edge's end is
        {{20, 0}, {1, 0}, false, {}},          // pointing away
        {{0, 0}, {0, 0}, false, {}},           // no direction
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.start.x << "," << c.start.y << " -> " << c.direction.x << "," << c.direction.y);
        Vector2 out{-1, -1};
        EXPECT_EQ(z->FirstCrossing(out, c.start, c.direction), c.crosses);
        // The point is compared only where a crossing is expected; out has no expected value
        // otherwise.
        if (c.crosses) {
            EXPECT_NEAR(out.x, c.point.x, 1e-4f);
            EXPECT_NEAR(out.y, c.point.y, 1e-4f);
        }
    }
}

TEST(TrackPathZones, BarriersFollowTheirScenery) {
    const uint32_t gate = StringHash("BARRIER_GATE");
    ChunkBuilder b;
    b.Chunk(TrackPathChunks::kBarriers, Barriers({{gate, 1}, {StringHash("OTHER"), 1}, {gate, 0}}));
    b.Chunk(SceneryChunks::kGroups, SceneryGroups({{"BARRIER_GATE", 4, 1, 0, {}}}));
    LoadedBundle bundle(b.Finish());
    ASSERT_TRUE(bundle.IsLoaded());
    TrackPathManager& m = TrackPathManager::Get();
    ASSERT_EQ(m.BarrierCount(), 3);
    // Switches all three off first, so that whatever is on afterwards was put on by name.
    m.ClearBarriers();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m.Barriers()[i].enabled, 0);
    // Barriers 0 and 2 carry the hash of this name and come on, although they were written with
    // different second values. The one keyed OTHER stays off.
    m.EnableBarriers("BARRIER_GATE");
    EXPECT_EQ(m.Barriers()[0].enabled, 1);
    EXPECT_EQ(m.Barriers()[0].groupSwitchedOn, 1);
    EXPECT_EQ(m.Barriers()[1].enabled, 0);
    EXPECT_EQ(m.Barriers()[2].enabled, 1);
    bundle.Unload();
    EXPECT_EQ(m.BarrierCount(), 0);
}

TEST(TrackPathZones, DamagedZoneRecordsAreRefused) {
    // Stays loaded through all the cases, so its zone can show that a refused bundle leaves the
    // existing data in place.
    LoadedBundle good(ZoneBundle({Square(2, 0, 0, 10)}));
    ASSERT_TRUE(good.IsLoaded());
    const Bytes one = Zones({Square(2, 0, 0, 10)});
    // Both helpers patch a fresh copy of the valid record, so each case has one damaged field. The
    // type is the 32-bit value at byte 0, the corner count the 16-bit one at 64 and the record
    // size the 16-bit one at 66.
    auto with16 = [&](size_t at, int16_t v) {
        Bytes z = one;
        std::memcpy(z.data() + at, &v, 2);
        return z;
    };
    auto with32 = [&](size_t at, int32_t v) {
        Bytes z = one;
        std::memcpy(z.data() + at, &v, 4);
        return z;
    };
    const std::pair<const char*, Bytes> cases[] = {
        {"a zero size (would never move on)", with16(66, 0)},
        {"a size below its corners", with16(66, 68)},
        {"a size past the chunk", with16(66, 200)},
        {"a size off the 4-byte step", with16(66, 102)},
        {"more corners than its size", with16(64, 5)},
        {"a negative corner count", with16(64, -1)},
        {"type 50", with32(0, 50)},
        {"a negative type", with32(0, -1)},
        {"a record cut short", Bytes(one.begin(), one.begin() + 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ChunkBuilder b;
        b.Begin(TrackPathChunks::kZoneContainer).Chunk(TrackPathChunks::kZones, c.second).End();
        LoadedBundle bad(b.Finish());
        EXPECT_FALSE(bad.IsLoaded());
        const bVector3 p{1, 1, 0, 0};
        // The point (1, 1) lies inside the good bundle's zone, which must still be found after
        // each refusal.
        EXPECT_NE(TrackPathManager::Get().FindZone(&p, 2, nullptr), nullptr);
    }
}

} // namespace
