#include "ai/roadnav/RaceLineRoadNav.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace RoadNetTest;

const Vector3 kPoints[3] = {{0, 0, 0}, {0, 0, 100}, {0, 0, 200}};
const Vector3 kAhead[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};

TEST(RaceLineRoadNav, ARouteOfOneWaypointOrOffTheRoadDoesNotStart) {
    RaceLineRoadNav nav;
    EXPECT_FALSE(nav.StartRoute(kPoints, kAhead, 1, false, 0, 1));
    EXPECT_EQ(nav.GetCurrentIndex(), 1u);
    EXPECT_TRUE(nav.followsRoute);
    EXPECT_EQ(nav.GetNavMode(), WRoadNav::kNavRacer);
    EXPECT_EQ(nav.pathMode, WRoadNav::kPathRoad);
    EXPECT_EQ(nav.skipConnectors, 1);
    // Without a road under the first checkpoint the route does not start.
    EXPECT_FALSE(nav.StartRoute(kPoints, kAhead, 3, false, 10, 1));
    EXPECT_FALSE(nav.StepPastPathEnd()) << "a navigator on no road has failed";
    EXPECT_FALSE(nav.AdvanceSample());
}

TEST(RaceLineRoadNav, WaypointsAdvanceUntilTheRouteFinishesOrLoops) {
    RaceLineRoadNav open;
    open.StartRoute(kPoints, kAhead, 3, false, 0, 2);
    EXPECT_TRUE(open.NextWaypoint());
    EXPECT_EQ(open.GetCurrentIndex(), 2u);
    EXPECT_TRUE(open.NextWaypoint()) << "finished, with run-out left";
    EXPECT_TRUE(open.IsFinished());

    RaceLineRoadNav loop;
    loop.StartRoute(kPoints, kAhead, 3, true, 0, 0);
    EXPECT_TRUE(loop.NextWaypoint());
    EXPECT_TRUE(loop.NextWaypoint()) << "the next lap starts";
    EXPECT_EQ(loop.GetCurrentIndex(), 1u);
    EXPECT_EQ(loop.GetLaps(), 1);
    EXPECT_FALSE(loop.IsFinished());
}

// Drives a started route to its end; the navigator's last position.
Vector3 DriveToTheEnd(RaceLineRoadNav& nav, int* samplesAfterFinish = nullptr) {
    int after = 0;
    for (int i = 0; i < 1000 && nav.NextWaypoint() && nav.AdvanceSample(); ++i)
        if (nav.IsFinished()) ++after;
    if (samplesAfterFinish != nullptr) *samplesAfterFinish = after;
    return nav.position;
}

TEST(RaceLineRoadNav, StepsBackFromTheStartAndDrivesOnToTheFinish) {
    // Four 100 m segments along +z; the finish lies half-way along the
    // third, so the route's last path ends 50 m into its segment.
    LoadedNetwork net(Straight(Vector3{}, 4, 100.0f), 20.0f);
    ScopedPathSearch search;
    const Vector3 points[2] = {{0, 0, 150}, {0, 0, 250}};
    const Vector3 ahead[2] = {{0, 0, 1}, {0, 0, 1}};

    RaceLineRoadNav back;
    ASSERT_TRUE(back.StartRoute(points, ahead, 2, false, 30, 0));
    EXPECT_NEAR(back.position.z, 120.0f, 1.0f) << "turned round and stepped back 30 m";
    EXPECT_GE(DriveToTheEnd(back).z, 249.0f) << "the route ends at its finish, not where its segment begins";
    EXPECT_TRUE(back.IsFinished());

    // A loop never steps back; without run-out the route stops at the
    // finish, with it the navigator drives on and counts it down.
    RaceLineRoadNav loop;
    ASSERT_TRUE(loop.StartRoute(points, ahead, 2, true, 30, 0));
    EXPECT_NEAR(loop.position.z, 150.0f, 0.5f);
    RaceLineRoadNav runOut;
    ASSERT_TRUE(runOut.StartRoute(points, ahead, 2, false, 0, 12));
    int after = 0;
    EXPECT_GT(DriveToTheEnd(runOut, &after).z, 255.0f);
    EXPECT_GE(after, 3) << "12 m of run-out give a few samples of 3 m";
    EXPECT_LE(runOut.GetRunOut(), 0);
    // Run-out ends at a dead end: the stuck navigator goes no further.
    RaceLineRoadNav deadEnd;
    ASSERT_TRUE(deadEnd.StartRoute(points, ahead, 2, false, 0, 1000));
    EXPECT_NEAR(DriveToTheEnd(deadEnd).z, 400.0f, 0.5f);
    EXPECT_TRUE(deadEnd.IsStuck());
    EXPECT_GT(deadEnd.GetRunOut(), 0);
    EXPECT_FALSE(deadEnd.NextWaypoint());
    EXPECT_FALSE(deadEnd.StepPastPathEnd());
}

} // namespace

TEST(RaceLineRoadNav, LeavesATrailFromConstruction) {
    RaceLineRoadNav nav;
    EXPECT_TRUE(nav.IsTrailEnabled());
    ASSERT_NE(nav.GetTrail(), nullptr);
    EXPECT_EQ(nav.GetTrail()->capacity, WRoadNav::kTrailCapacity);
}
