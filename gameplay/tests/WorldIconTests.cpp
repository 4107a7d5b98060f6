// World icons: the 256-icon limit, visibility by kind, placing by section
// and the pursuit-breaker markers.
#include "gameplay/WorldIcons.h"
#include "world/tests/support/EffectRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// Sections by x: section = x / 100; loaded sections listed.
struct Sections : WorldIconWorld {
    std::set<int> loaded;
    int FindSectionAt(const Vector3& p) override { return p.x >= 0.0f ? int(p.x / 100.0f) : -1; }
    int NeighbourSectionOf(int) override { return -1; }
    bool IsSectionLoaded(int s) override { return loaded.count(s) != 0; }
};

class WorldIcons : public ::testing::Test {
protected:
    void SetUp() override { WorldIconManager::Get().Clear(); }
    void TearDown() override { WorldIconManager::Get().Clear(); }
    WorldIconManager& icons = WorldIconManager::Get();
    Sections sections;
    WorldIconWorldService::Scoped installed{sections};
};

TEST_F(WorldIcons, TheTwoHundredFiftySeventhIsRefused) {
    for (int i = 0; i < WorldIconManager::kMaxIcons; ++i)
        ASSERT_NE(icons.Add(1, {0, 0, 0}, 0.0f, false), nullptr) << i;
    EXPECT_EQ(icons.Add(1, {0, 0, 0}, 0.0f, false), nullptr);
    EXPECT_EQ(icons.Add(25, {0, 0, 0}, 0.0f, false), nullptr); // no such kind
    icons.Remove(0);
    EXPECT_NE(icons.Add(1, {0, 0, 0}, 0.0f, false), nullptr);
}

TEST_F(WorldIcons, MenuGatesHideCarLotsAndChopShopsAtTheNextUpdate) {
    sections.loaded = {0};
    WorldIcon* lot = icons.Add(11, {10, 0, 0}, 0.0f, false);
    WorldIcon* shop = icons.Add(12, {20, 0, 0}, 0.0f, false);
    WorldIcon* never = icons.Add(9, {30, 0, 0}, 0.0f, false);
    for (WorldIcon* i : {lot, shop, never})
        i->flags |= WorldIcon::kWanted;
    WorldIconVisibility v;
    v.allowMenuGates = true;
    icons.PlaceStanding(v);
    icons.Update(v);
    EXPECT_TRUE(lot->flags & WorldIcon::kDisplayed);
    EXPECT_TRUE(shop->flags & WorldIcon::kDisplayed);
    EXPECT_FALSE(never->flags & WorldIcon::kDisplayed);
    EXPECT_EQ(icons.DisplayedCount(), 2);
    v.allowMenuGates = false;
    icons.Update(v);
    EXPECT_FALSE(lot->flags & WorldIcon::kDisplayed);
    EXPECT_FALSE(shop->flags & WorldIcon::kDisplayed);
    EXPECT_EQ(icons.DisplayedCount(), 0);
    // Kinds never visible show only when always displayed.
    never->flags |= WorldIcon::kAlwaysDisplayed;
    icons.Update(v);
    EXPECT_TRUE(never->flags & WorldIcon::kDisplayed);
}

TEST_F(WorldIcons, SpeedTrapIconsShowInSpeedRacesOnceWanted) {
    sections.loaded = {0};
    WorldIcon* trap = icons.Add(16, {10, 0, 0}, 0.0f, false);
    trap->flags |= WorldIcon::kWaiting;
    WorldIconVisibility v;
    v.raceActive = true;
    v.raceType = 4;
    icons.Update(v);
    EXPECT_FALSE(trap->flags & WorldIcon::kDisplayed); // not placed yet
    icons.PlaceStanding(v);
    icons.Update(v);
    EXPECT_TRUE(trap->flags & WorldIcon::kDisplayed);
    v.raceType = 7;
    icons.Update(v);
    EXPECT_FALSE(trap->flags & WorldIcon::kDisplayed);
}

TEST_F(WorldIcons, LeavingAndEnteringASectionRestoresThePlacedCount) {
    sections.loaded = {0, 1};
    icons.Add(1, {10, 0, 0}, 0.0f, false);
    icons.Add(1, {150, 0, 0}, 0.0f, false);
    icons.Add(1, {160, 0, 0}, 0.0f, false);
    icons.Add(1, {500, 0, 0}, 0.0f, false); // section 5, not loaded
    const int before = WorldIconManager::PlacedCount();
    icons.PlaceStanding({});
    EXPECT_EQ(WorldIconManager::PlacedCount(), before + 3);
    icons.OnZoneChanged(1, false, {});
    EXPECT_EQ(WorldIconManager::PlacedCount(), before + 1);
    icons.OnZoneChanged(1, true, {});
    EXPECT_EQ(WorldIconManager::PlacedCount(), before + 3);
}

TEST_F(WorldIcons, PursuitBreakerMarkersFaceTheirHeading) {
    WorldIcon* icon = icons.AddPursuitBreaker({1, 2, 3}, 16384);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->kind, 14);
    EXPECT_EQ(icon->heading, 16384); // 90 degrees
    EXPECT_EQ(icon->colour, WorldIconManager::kPursuitBreakerColour);
    EXPECT_TRUE(icon->flags & WorldIcon::kRemovable);
    EXPECT_TRUE(icons.Contains(icon));
    icons.RemoveRemovable(14);
    EXPECT_FALSE(icons.Contains(icon));
}

} // namespace

namespace {

// Over the loaded track: an icon's effect group comes from the world's
// effect services, placed at the icon and disabled until displayed; without
// track sections nothing is found or loaded.
TEST(TrackWorldIcons, EffectGroupsComeFromTheWorldsEffects) {
    WorldTest::Recorder recorder;
    WorldConn::WorldEffectServices* before = WorldConn::InstallWorldEffectServices(&recorder);
    TrackWorldIconWorld track;
    void* holder = nullptr;
    holder = track.CreateEffectGroup(0x2AD31B80u, Vector3{1.0f, 2.0f, 3.0f}, &holder);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(recorder.groups.size(), 1u);
    const WorldTest::Recorder::Group& group = *recorder.groups[0];
    EXPECT_EQ(group.key, 0x2AD31B80u);
    EXPECT_EQ(group.flags, 0x8040000u);
    EXPECT_FALSE(group.enabled);
    // Render axes: the simulation's (x, y, z) is (z, -x, y).
    EXPECT_FLOAT_EQ(group.matrix.m[3][0], 3.0f);
    EXPECT_FLOAT_EQ(group.matrix.m[3][1], -1.0f);
    EXPECT_FLOAT_EQ(group.matrix.m[3][2], 2.0f);
    track.EnableEffectGroup(holder, true);
    EXPECT_TRUE(group.enabled);
    track.DestroyEffectGroup(holder);
    EXPECT_EQ(recorder.destroyed.size(), 1u);
    recorder.refuseGroups = true;
    EXPECT_EQ(track.CreateEffectGroup(0x2AD31B80u, Vector3{}, nullptr), nullptr);
    WorldConn::InstallWorldEffectServices(before);

    EXPECT_EQ(track.FindSectionAt(Vector3{0, 0, 0}), -1) << "no track";
    EXPECT_EQ(track.FindSectionAt(Vector3{NAN, 0, 0}), -1);
    EXPECT_FALSE(track.IsSectionLoaded(1201));
    float height = 0.0f;
    EXPECT_FALSE(track.FindGround(Vector3{0, 0, 0}, height));
}

} // namespace
