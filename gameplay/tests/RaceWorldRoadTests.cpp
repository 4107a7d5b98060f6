// The race world's road questions over a loaded straight road along +z
// (20 segments of 10 m from z = 0): nearest points, road words and the grid's
// points behind a marker.
#include "ai/roadnav/WRoadNetwork.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "game/events/RaceEvents.h"
#include "game/main/StartupOptions.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRaceStatusServices.h"
#include "gameplay/RaceServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(RaceWorldRoads, PointsAndRoadWordsOnAStraight) {
    GameplayRaceWorld world;
    Vector3 point{};
    uint16_t segment = 0, share = 0;
    Vector3 forward{};
    // Without a network nothing is answered.
    EXPECT_FALSE(world.NearestRoadPoint(Vector3{0, 0, 50}, point));
    EXPECT_FALSE(world.LocateOnRoad(Vector3{0, 0, 50}, segment, share));
    EXPECT_FALSE(world.RoadPointBehind(Vector3{0, 0, 50}, Vector3{0, 0, 1}, 8.0f, point, forward));

    RoadNetTest::LoadedNetwork net(RoadNetTest::Straight(Vector3{0, 0, 0}, 20, 10.0f));
    ASSERT_TRUE(WRoadNetwork::IsLoaded());

    // A point beside the road comes back to the centre line.
    ASSERT_TRUE(world.NearestRoadPoint(Vector3{2.5f, 0, 53.0f}, point));
    EXPECT_NEAR(point.x, 0.0f, 0.01f);
    EXPECT_NEAR(point.z, 53.0f, 0.5f);

    // 53 m along: segment 5, 30 % of the way, travelling from A to B.
    ASSERT_TRUE(world.LocateOnRoad(Vector3{0, 0, 53.0f}, segment, share));
    EXPECT_EQ(segment & 0x7FFFu, 5u);
    EXPECT_EQ(segment & 0x8000u, 0u);
    EXPECT_NEAR(share / 65535.0f, 0.3f, 0.01f);

    // 12 m behind a marker at z = 100 facing +z, the road facing forward.
    ASSERT_TRUE(world.RoadPointBehind(Vector3{0, 0, 100.0f}, Vector3{0, 0, 1}, 12.0f, point, forward));
    EXPECT_NEAR(point.z, 88.0f, 0.5f);
    EXPECT_GT(forward.z, 0.99f);
    // Facing -z the points run the other way.
    ASSERT_TRUE(world.RoadPointBehind(Vector3{0, 0, 100.0f}, Vector3{0, 0, -1}, 12.0f, point, forward));
    EXPECT_NEAR(point.z, 112.0f, 0.5f);
    EXPECT_LT(forward.z, -0.99f);

    // Positions that are not numbers are refused.
    EXPECT_FALSE(world.NearestRoadPoint(Vector3{NAN, 0, 0}, point));
    EXPECT_FALSE(world.RoadPointBehind(Vector3{0, 0, 100.0f}, Vector3{0, 0, 1}, INFINITY, point, forward));
}

TEST(RaceWorldRoads, ModeAndHubWithoutAGame) {
    GameplayRaceWorld world;
    EXPECT_EQ(world.GameModeFlags(), 1u) << "offline while no mode is set";
    EXPECT_EQ(world.GetHubDifficultyTier(), 0) << "no hub";
    EXPECT_FALSE(world.HubWantsDragCountdown());
}

// The boot-to-race ghost switch is the start-up word; a totalled player's
// animation goes out as an event with the player's number.
TEST(RaceWorldRoads, GhostSwitchAndTotalledAnimation) {
    GameplayRaceWorld world;
    ResetStartupOptions();
    EXPECT_FALSE(world.BootWithGhosts());
    TheStartupWords.ghostSwitch = true;
    EXPECT_TRUE(world.BootWithGhosts());
    ResetStartupOptions();

    EventSys::InitQueues();
    static std::vector<int> shown;
    shown.clear();
    EShowTotalledAnim::SetAction([](EShowTotalledAnim& e) { shown.push_back(e.mPlayer); });
    world.ShowTotalledAnim(1);
    EXPECT_TRUE(shown.empty()) << "queued, not run";
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(shown, std::vector<int>{1});
    EShowTotalledAnim::SetAction(nullptr);
}

// The navigator's shortcut questions answered from the race status's branch
// tables: the flag is the branch's gate, the pair its successor, and a road
// leads into the branch whose entry segment lies on it.
TEST(RaceWorldRoads, TheNavigatorReadsTheBranchTables) {
    GRaceStatusForRoad road;
    GRaceStatus::DestroyInstance();
    EXPECT_FALSE(road.GetShortcutFlag(0)) << "no race";
    EXPECT_EQ(road.GetPairedShortcut(0), 255);
    EXPECT_EQ(road.FindBypassedShortcut(0), 255);

    RoadNetTest::LoadedNetwork net(RoadNetTest::Straight(Vector3{0, 0, 0}, 20, 10.0f));
    GRaceStatus* race = GRaceStatus::CreateInstance();
    ASSERT_NE(race, nullptr);
    race->ResetRoute();
    race->branchGateOpen[3] = 0;
    race->branchGateOpen[4] = 1;
    race->branchSuccessor[3] = 4;
    race->branchSuccessor[4] = 77; // not a branch point
    race->branchEntry[3] = 5;
    EXPECT_FALSE(road.GetShortcutFlag(3));
    EXPECT_TRUE(road.GetShortcutFlag(4));
    EXPECT_FALSE(road.GetShortcutFlag(32)) << "only 0..31 have a flag";
    EXPECT_FALSE(road.GetShortcutFlag(-1));
    EXPECT_EQ(road.GetPairedShortcut(3), 4);
    EXPECT_EQ(road.GetPairedShortcut(4), 255);
    EXPECT_EQ(road.GetPairedShortcut(40), 255);
    const int roadOfEntry = WRoadNetwork::GetSegment(5).road;
    EXPECT_EQ(road.FindBypassedShortcut(roadOfEntry), 3);
    EXPECT_EQ(road.FindBypassedShortcut(roadOfEntry + 1), 255);
    EXPECT_EQ(road.FindBypassedShortcut(-1), 255);

    // The network asks through the installed service for bypass roads.
    RoadRaceService::Scoped installed(road);
    WRoadSegment& segment = WRoadNetwork::GetSegment(7);
    EXPECT_EQ(WRoadNetwork::GetBypassedShortcut(segment), 255) << "not a bypass road";
    segment.flags |= WRoadSegment::kBypass;
    EXPECT_EQ(WRoadNetwork::GetBypassedShortcut(segment), 3);
    segment.flags &= uint16_t(~WRoadSegment::kBypass);
    GRaceStatus::DestroyInstance();
}

} // namespace
