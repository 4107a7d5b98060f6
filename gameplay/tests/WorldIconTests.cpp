// World icons: the 256-icon limit, visibility by kind, placing by section
// and the pursuit-breaker markers.
#include "core/Hash.h"
#include "gameplay/GManager.h"
#include "gameplay/WorldIcons.h"
#include "world/WorldServices.h"
#include "world/streaming/tests/support/TrackWriter.h"
#include "world/tests/support/EffectRecorder.h"
#include "world/writers/TrackWriter.h"
#include "world/writers/WorldChunkWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace {

// Sections by x: section = x / 100; loaded sections listed; the track's
// pursuit-breaker markers and hiding-spot zones; effect groups by number
// with their enabled state; the ground at height 5.
struct Sections : WorldIconWorld {
    std::set<int> loaded;
    std::vector<MarkerPose> markers;
    std::vector<Vector3> zones;
    std::map<int, bool> effects; // live groups: enabled
    int made = 0;
    int FindSectionAt(const Vector3& p) override { return p.x >= 0.0f ? int(p.x / 100.0f) : -1; }
    int NeighbourSectionOf(int) override { return -1; }
    bool IsSectionLoaded(int s) override { return loaded.count(s) != 0; }
    void GetWorldMarkers(uint32_t type, std::vector<MarkerPose>& out) override {
        if (type == StringHash("IconMarker")) out = markers;
    }
    void GetPathZones(int type, std::vector<Vector3>& out) override {
        if (type == 8) out = zones;
    }
    bool FindGround(const Vector3&, float& height) override {
        height = 5.0f;
        return true;
    }
    void* CreateEffectGroup(uint32_t, const Vector3&, void**) override {
        effects[++made] = false;
        return reinterpret_cast<void*>(uintptr_t(made));
    }
    void EnableEffectGroup(void* group, bool on) override { effects[int(uintptr_t(group))] = on; }
    void PlaceEffectGroup(void* group, const Vector3&, uint16_t heading) override {
        headings[int(uintptr_t(group))] = heading;
    }
    std::map<int, uint16_t> headings;
    void DestroyEffectGroup(void* group) override { effects.erase(int(uintptr_t(group))); }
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

// The track's "IconMarker" markers and type-8 path zones become removable
// pursuit-breaker and hiding-spot icons; a refresh replaces the removable
// ones only. A hiding spot at height 0 is dropped to the ground when placed.
TEST_F(WorldIcons, TrackMarkersAndZonesBecomeRemovableIcons) {
    WorldIcon* fixed = icons.Add(14, {5, 0, 5}, 0.0f, false);
    sections.markers = {{{10, 1, 2}, 0}, {{20, 1, 2}, 0}};
    sections.zones = {{30, 0, 4}};
    for (int pass = 0; pass < 2; ++pass) {
        icons.RefreshPursuitBreakers();
        icons.RefreshHidingSpots();
        EXPECT_EQ(icons.Count(), 4) << "the old removable icons go: " << pass;
    }
    EXPECT_TRUE(icons.Contains(fixed));
    int breakers = 0;
    WorldIcon* spot = nullptr;
    for (int i = 0; i < icons.Count(); ++i) {
        WorldIcon* icon = icons.At(i);
        if (icon == fixed) continue;
        EXPECT_EQ(icon->flags & (WorldIcon::kWanted | WorldIcon::kOnMap | WorldIcon::kRemovable),
                  WorldIcon::kWanted | WorldIcon::kOnMap | WorldIcon::kRemovable);
        if (icon->kind == 14) ++breakers;
        if (icon->kind == 13) spot = icon;
    }
    EXPECT_EQ(breakers, 2);
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->colour, WorldIconManager::kHidingSpotColour);
    EXPECT_EQ(spot->nameKey, StringHash("MINIMAP_ICON_HIDING_SPOT"));
    sections.loaded = {0};
    icons.PlaceStanding({});
    EXPECT_FLOAT_EQ(spot->position[1], 5.0f);
    EXPECT_TRUE(spot->flags & WorldIcon::kGrounded);
    sections.markers.clear();
    icons.RefreshPursuitBreakers();
    EXPECT_EQ(icons.Count(), 2) << "the fixed breaker and the hiding spot";
}

// Renewal frees every effect; a displayed icon stays displayed and shows its
// new effect at its next placing; a hidden one waits for its display.
TEST_F(WorldIcons, RenewedIconsGetTheirEffectAgainAtTheNextPlacing) {
    sections.loaded = {0};
    WorldIcon* shown = icons.Add(1, {10, 0, 0}, 90.0f, false);
    WorldIcon* hidden = icons.Add(11, {20, 0, 0}, 0.0f, false);
    shown->flags |= WorldIcon::kWanted;
    hidden->flags |= WorldIcon::kWanted;
    WorldIconVisibility v;
    v.allowEngageEvents = true;
    icons.PlaceStanding(v);
    icons.Update(v);
    ASSERT_TRUE(shown->flags & WorldIcon::kDisplayed);
    ASSERT_FALSE(hidden->flags & WorldIcon::kDisplayed);
    EXPECT_EQ(sections.effects.size(), 2u);
    EXPECT_EQ(sections.headings[int(uintptr_t(shown->effect))], 16384) << "displayed facing its heading";
    icons.ReplaceAll();
    EXPECT_TRUE(sections.effects.empty());
    EXPECT_EQ(shown->effect, nullptr);
    EXPECT_TRUE(shown->flags & WorldIcon::kDisplayed);
    EXPECT_FALSE(hidden->flags & WorldIcon::kDisplayed);
    icons.PlaceStanding(v);
    ASSERT_NE(shown->effect, nullptr);
    EXPECT_TRUE(sections.effects[int(uintptr_t(shown->effect))]) << "shown at once";
    EXPECT_EQ(sections.headings.count(int(uintptr_t(shown->effect))), 1u);
    ASSERT_NE(hidden->effect, nullptr);
    EXPECT_FALSE(sections.effects[int(uintptr_t(hidden->effect))]);
}

// Refreshing the world's effects renews the icons and gives every placed
// one its new effect at once, shown when displayed; an icon whose section
// is not loaded stays without one.
TEST_F(WorldIcons, RefreshingTheWorldsEffectsShowsDisplayedIconsAtOnce) {
    sections.loaded = {0};
    WorldIcon* shown = icons.Add(1, {10, 0, 0}, 90.0f, false);
    WorldIcon* hidden = icons.Add(11, {20, 0, 0}, 0.0f, false);
    WorldIcon* away = icons.Add(1, {250, 0, 0}, 0.0f, false);
    for (WorldIcon* i : {shown, hidden, away})
        i->flags |= WorldIcon::kWanted;
    WorldIconVisibility v;
    v.allowEngageEvents = true;
    icons.PlaceStanding(v);
    icons.Update(v);
    ASSERT_TRUE(shown->flags & WorldIcon::kDisplayed);
    void* before = shown->effect;
    GManager manager("x");
    manager.RefreshWorldEffects();
    ASSERT_NE(shown->effect, nullptr);
    EXPECT_NE(shown->effect, before) << "made again";
    EXPECT_TRUE(sections.effects[int(uintptr_t(shown->effect))]) << "shown without waiting for a placing";
    EXPECT_EQ(sections.headings[int(uintptr_t(shown->effect))], 16384);
    ASSERT_NE(hidden->effect, nullptr);
    EXPECT_FALSE(sections.effects[int(uintptr_t(hidden->effect))]);
    EXPECT_EQ(away->effect, nullptr);
    EXPECT_EQ(sections.effects.size(), 2u);
    EXPECT_EQ(WorldIconManager::PlacedCount(), 2) << "no icon counted twice";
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
    // A quarter turn about the world's vertical axis, at the icon.
    track.PlaceEffectGroup(holder, Vector3{4.0f, 5.0f, 6.0f}, 16384);
    EXPECT_NEAR(group.matrix.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(group.matrix.m[0][1], 1.0f, 1e-6f);
    EXPECT_NEAR(group.matrix.m[1][0], -1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(group.matrix.m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(group.matrix.m[3][0], 6.0f);
    EXPECT_FLOAT_EQ(group.matrix.m[3][1], -4.0f);
    EXPECT_FLOAT_EQ(group.matrix.m[3][2], 5.0f);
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

// Loading the track's markers and path zones tells gameplay, which makes
// the pursuit breakers and hiding spots again from them (world axes are z
// up: the world's (x, y, z) is the simulation's (-y, z, x)).
TEST(TrackWorldIcons, LoadedMarkersAndZonesBecomeIcons) {
    using namespace TrackTest;
    WorldIconManager& icons = WorldIconManager::Get();
    icons.Clear();
    GameplayWorldNotifications notifications;
    ScopedWorldServices<WorldGameplayServices> install(&notifications);
    TrackWorldIconWorld track;
    {
        ChunkBuilder b;
        WriteMarkers(b, {{"IconMarker", 0, {10, 20, 3}, 0, 16384}, {"START", 0, {1, 2, 3}, 0, 0}});
        ZoneSpec spot;
        spot.type = 8;
        spot.corners = Rect(100, 200, 110, 220);
        ZoneSpec reset;
        reset.type = 0;
        reset.corners = Rect(0, 0, 10, 10);
        WriteZones(b, {spot, reset});
        LoadedBundle bundle(b.Finish());
        ASSERT_TRUE(bundle.IsLoaded());
        std::vector<WorldIconWorld::MarkerPose> markers;
        track.GetWorldMarkers(StringHash("IconMarker"), markers);
        ASSERT_EQ(markers.size(), 1u);
        EXPECT_FLOAT_EQ(markers[0].position.x, -20.0f);
        EXPECT_FLOAT_EQ(markers[0].position.y, 3.0f);
        EXPECT_FLOAT_EQ(markers[0].position.z, 10.0f);
        EXPECT_EQ(markers[0].heading, 16384) << "the marker's heading, a quarter turn";
        std::vector<Vector3> zones;
        track.GetPathZones(8, zones);
        ASSERT_EQ(zones.size(), 1u);
        EXPECT_FLOAT_EQ(zones[0].x, -210.0f);
        EXPECT_FLOAT_EQ(zones[0].y, 0.0f);
        EXPECT_FLOAT_EQ(zones[0].z, 105.0f);

        int breakers = 0, spots = 0;
        for (int i = 0; i < icons.Count(); ++i) {
            breakers += icons.At(i)->kind == 14;
            spots += icons.At(i)->kind == 13;
            if (icons.At(i)->kind == 14) {
                EXPECT_EQ(icons.At(i)->heading, 16384) << "90 degrees, as its marker";
            }
        }
        EXPECT_EQ(breakers, 1);
        EXPECT_EQ(spots, 1);
    }
    // Unloaded: the walks find nothing and the removable icons are gone.
    EXPECT_EQ(icons.Count(), 0);
    icons.Clear();
}

} // namespace
