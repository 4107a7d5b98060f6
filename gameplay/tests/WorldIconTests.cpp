// World icons: the 256-icon limit, visibility by kind, placing by section
// and the pursuit-breaker markers.
#include "gameplay/WorldIcons.h"

#include <gtest/gtest.h>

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
