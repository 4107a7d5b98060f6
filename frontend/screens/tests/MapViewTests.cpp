// The map's pan and zoom by pan group, the animators' curve, a race's
// distance in both units, and the preview picture's one-at-a-time loading
// with the latest request queued and a late completion released.
#include "frontend/screens/career/FEMapView.h"
#include "files/ResourceFile.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FETypes.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/screens/career/FEMapStreamer.h"
#include "world/streaming/TrackStreamer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

TEST(MapView, PanTargetsByGroupAndMap) {
    struct Case {
        int group;
        bool raceDay;
        FEMapTarget target;
    } cases[] = {{-1, false, {1.36f, 0.5f, 1.0f}},  {1, false, {1.36f, 0.5f, 1.0f}},
                 {2, false, {0.85f, 0.5f, 1.0f}},   {4, false, {0.32f, 0.5f, 0.96f}},
                 {7, false, {-0.5f, 0.55f, 0.93f}}, {11, false, {-0.75f, 0.55f, 0.93f}},
                 {12, false, {1.36f, 0.5f, 1.0f}},  {0, true, {1.15f, 0.505f, 1.1f}},
                 {5, true, {-0.24f, 0.505f, 1.1f}}, {6, true, {1.15f, 0.505f, 1.1f}},
                 {11, true, {1.15f, 0.505f, 1.1f}}};
    for (const Case& c : cases) {
        const FEMapTarget t = FEMapPanTarget(c.group, c.raceDay);
        EXPECT_FLOAT_EQ(t.x, c.target.x) << c.group << c.raceDay;
        EXPECT_FLOAT_EQ(t.y, c.target.y) << c.group << c.raceDay;
        EXPECT_FLOAT_EQ(t.zoom, c.target.zoom) << c.group << c.raceDay;
    }
}

TEST(MapView, PanFromTheDefaultToGroupFourIsHalfWayAfterAQuarterSecond) {
    FEMapAnimators animators;
    animators.SetTarget(FEMapPanTarget(0, false), false, false);
    EXPECT_FALSE(animators.IsMoving());
    animators.SetTarget(FEMapPanTarget(4, false), true, true);
    EXPECT_TRUE(animators.IsMoving());
    for (int frame = 0; frame < 15; ++frame)
        animators.Advance(1.0f / 60.0f);
    EXPECT_NEAR(animators.Current().x, 0.84f, 1e-4f);
    EXPECT_NEAR(animators.Current().zoom, 0.98f, 1e-4f);
    float x = 0, y = 0;
    animators.GroupCentre(&x, &y);
    EXPECT_NEAR(x, 217.6f, 0.05f);
    EXPECT_NEAR(y, 0.0f, 1e-4f);
    for (int frame = 0; frame < 15; ++frame)
        animators.Advance(1.0f / 60.0f);
    EXPECT_FALSE(animators.IsMoving());
    EXPECT_FLOAT_EQ(animators.Current().x, 0.32f);
    // Snapping stops the axes where they are told.
    animators.SetTarget(FEMapPanTarget(11, false), true, false);
    animators.Advance(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(animators.Current().zoom, 0.93f);
    EXPECT_TRUE(animators.IsMoving());
}

TEST(MapView, RaceDistanceInKilometresAndMiles) {
    const FEMapDistance km = FEMapRaceDistance(12345, true);
    EXPECT_FLOAT_EQ(km.value, 12.3f);
    EXPECT_EQ(km.unitText, 0x61279603u);
    const FEMapDistance miles = FEMapRaceDistance(12345, false);
    EXPECT_FLOAT_EQ(miles.value, 12.3f * 0.621504f);
    EXPECT_EQ(miles.unitText, 0x49870DB2u);
    EXPECT_FLOAT_EQ(FEMapRaceDistance(99, true).value, 0.0f);
}

TEST(MapView, DirectionalSearchTakesTheNearestAlignedHub) {
    const FEMapSearch career = FEMapSearchParameters(false, true);
    EXPECT_FLOAT_EQ(career.radius, 600.0f);
    EXPECT_FLOAT_EQ(FEMapSearchParameters(false, false).radius, 92.5f);
    const FEMapSearch raceDay = FEMapSearchParameters(true, true);
    EXPECT_FLOAT_EQ(raceDay.minAlignment, 0.72f);
    EXPECT_FLOAT_EQ(raceDay.maxVertical, 100.0f);
    EXPECT_FLOAT_EQ(raceDay.radius, 150.0f);
    const float nan = std::nanf("");
    const FEMapCandidate hubs[] = {
        {0, 0, true},    // the starting hub itself: skipped
        {300, 5, true},  // right, far and a little off
        {100, 0, true},  // right, near and straight
        {100, 0, true},  // the same place again: the first is kept
        {50, 30, false}, // not selectable
        {-80, 0, true},  // left
        {nan, 0, true},  // never indexes
        {90, 60, true},  // too far up or down for the career map
    };
    const int n = int(sizeof hubs / sizeof hubs[0]);
    EXPECT_EQ(FEMapFindInDirection(0, 0, 1, 0, hubs, n, career), 2);
    EXPECT_EQ(FEMapFindInDirection(0, 0, -1, 0, hubs, n, career), 5);
    // A candidate must also be at least as well aligned as the best so far:
    // a nearer hub a little off the line does not take over.
    const FEMapCandidate line[] = {{300, 0, true}, {100, 5, true}};
    EXPECT_EQ(FEMapFindInDirection(0, 0, 1, 0, line, 2, career), 0);
    EXPECT_EQ(FEMapFindInDirection(0, 0, 0, 1, hubs, n, career), -1);
    EXPECT_EQ(FEMapFindInDirection(0, 0, 0.5f, 0, hubs, n, career), -1) << "a short push moves nothing";
    EXPECT_EQ(FEMapFindInDirection(0, 0, 1, 0, hubs, 2, FEMapSearchParameters(false, false)), -1)
        << "300 is past the radius of a hub that is no gate";
}

TEST(MapView, TierStepsSkipTiersTheirGateDoesNotAllow) {
    const FEMapTierStep tiers[] = {
        {1, true, true}, {2, false, false}, {3, true, true}, {3, true, true}, {4, false, true}};
    EXPECT_EQ(FEMapNextTier(tiers, 5, 0), 2);
    EXPECT_EQ(FEMapNextTier(tiers, 5, 2), -1) << "same index, then a gate that cannot be selected";
    EXPECT_EQ(FEMapPreviousTier(tiers, 5, 4), 3);
    EXPECT_EQ(FEMapPreviousTier(tiers, 5, 2), 0);
    EXPECT_EQ(FEMapPreviousTier(tiers, 5, 0), -1);
    EXPECT_EQ(FEMapNextTier(tiers, 5, 9), -1);
}

// Holds each load until the test completes it.
class HeldLoads final : public FEMapTextureLoader {
public:
    struct Load {
        uint32_t texture;
        Done done;
        void* argument;
    };
    void Load(uint32_t texture, Done done, void* argument) override {
        loads.push_back({texture, done, argument});
    }
    void Release(uint32_t texture) override { released.push_back(texture); }
    void Complete(size_t i) { loads[i].done(loads[i].argument); }
    std::vector<struct Load> loads;
    std::vector<uint32_t> released;
};

TEST(MapView, PreviewLoadsOneAtATimeAndALateCompletionIsReleased) {
    HeldLoads loader;
    SetFEMapTextureLoader(&loader);
    {
        FEMapPreview preview(nullptr);
        preview.Request(0xA);
        preview.Request(0xB);
        preview.Request(0xC);
        ASSERT_EQ(loader.loads.size(), 1u);
        EXPECT_EQ(preview.Queued(), 0xCu) << "the latest request replaces the queued one";
        loader.Complete(0);
        ASSERT_EQ(loader.loads.size(), 2u);
        EXPECT_EQ(loader.loads[1].texture, 0xCu);
        EXPECT_EQ(loader.released, std::vector<uint32_t>{0xA});
        EXPECT_EQ(preview.Loading(), 0xCu);
    }
    // The panel went while C was loading: its completion releases it.
    EXPECT_TRUE(loader.released.size() == 1u);
    loader.Complete(1);
    EXPECT_EQ(loader.released, (std::vector<uint32_t>{0xA, 0xC}));

    FEMapPreview shown(nullptr);
    shown.Request(0xD);
    loader.Complete(2);
    EXPECT_EQ(shown.Loaded(), 0xDu);
    shown.Request(0xD);
    EXPECT_EQ(loader.loads.size(), 3u) << "the loaded texture is shown again without a load";
    SetFEMapTextureLoader(nullptr);
}

// The track streamer is the process's: a case before this one (the loading
// screen's, which gives it a pool) may have left its loading phases running.
void SettleTrackStreamer() {
    TrackStreamer& track = TrackStreamer::Get();
    for (int i = 0; i < 1000 && (track.GetPhase() != kLoadingIdle || track.IsRoomRequestPending()); ++i) {
        track.ServiceLoading();
        ServiceResourceLoading();
    }
}

// The backing streams once the track streamer has made room (at once when it
// is idle); the group shows only with the texture, the ready callback runs
// once, and zone switching is off for the streamer's life.
TEST(MapView, TheBackingShowsOnceItsTextureIsInAndALateCompletionIsReleased) {
    SettleTrackStreamer();
    ASSERT_EQ(TrackStreamer::Get().GetPhase(), kLoadingIdle);
    HeldLoads loader;
    SetFEMapTextureLoader(&loader);
    FEGroup group;
    group.AllocateData(144);
    std::unique_ptr<FEObject> image(FECreateObject(FEObjType_Image));
    image->AllocateData(144);
    int ready = 0;
    auto onReady = [](void* count) { ++*static_cast<int*>(count); };
    TrackStreamer& track = TrackStreamer::Get();
    {
        FEMapStreamer streamer(&group, image.get(), 0xBAC4u, onReady, &ready);
        EXPECT_EQ(FEMapStreamer::Get(), &streamer);
        EXPECT_FALSE(track.IsZoneSwitchingEnabled());
        EXPECT_STREQ(track.ZoneSwitchingDisabledBy(), "FEMapStreamer");
        EXPECT_FALSE(streamer.IsRoomPending());
        ASSERT_EQ(loader.loads.size(), 1u);
        EXPECT_EQ(loader.loads[0].texture, 0xBAC4u);
        EXPECT_TRUE(streamer.IsLoadRequested());
        EXPECT_NE(group.flags & FEObjFlag_Hidden, 0u) << "hidden until the texture is in";
        EXPECT_EQ(ready, 0);

        // The group follows the animators: group 4's place and zoom.
        streamer.Animators().SetTarget(FEMapPanTarget(4, false), false, false);
        streamer.Apply();
        EXPECT_NEAR(FEngGetCenterX(&group), (0.32f - 0.5f) * 640.0f, 1e-3f);
        EXPECT_NEAR(FEngGetCenterY(&group), 0.0f, 1e-3f);
        EXPECT_FLOAT_EQ(group.GetSize().x, 0.96f);

        loader.Complete(0);
        EXPECT_EQ(streamer.LoadedTexture(), 0xBAC4u);
        EXPECT_TRUE(streamer.IsVisibleReady());
        EXPECT_EQ(group.flags & FEObjFlag_Hidden, 0u);
        EXPECT_EQ(ready, 1);
    }
    EXPECT_EQ(FEMapStreamer::Get(), nullptr);
    EXPECT_TRUE(track.IsZoneSwitchingEnabled());
    EXPECT_EQ(loader.released, std::vector<uint32_t>{0xBAC4u});

    // A streamer gone before its texture came in: the completion releases it.
    {
        FEMapStreamer streamer(&group, image.get(), 0xBAC5u, onReady, &ready);
    }
    ASSERT_EQ(loader.loads.size(), 2u);
    loader.Complete(1);
    EXPECT_EQ(loader.released, (std::vector<uint32_t>{0xBAC4u, 0xBAC5u}));
    EXPECT_EQ(ready, 1);
    SetFEMapTextureLoader(nullptr);
}

// The streaming packs' loader: a texture no open pack holds still completes,
// on the next servicing of resource loading and never inside the load, so a
// streamer waiting for a backing the packs lack is answered.
TEST(MapView, TheStreamingTexturesCompleteLaterEvenForATextureNoPackHolds) {
    FEMapStreamingTextures loader;
    int done = 0;
    loader.Load(0x5A3E11u, [](void* count) { ++*static_cast<int*>(count); }, &done);
    EXPECT_EQ(done, 0);
    ServiceResourceLoading();
    EXPECT_EQ(done, 1);
    loader.Release(0x5A3E11u);
    ServiceResourceLoading();
    EXPECT_EQ(done, 1);
}

} // namespace
