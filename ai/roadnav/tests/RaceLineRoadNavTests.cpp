#include "ai/roadnav/RaceLineRoadNav.h"

#include <gtest/gtest.h>

namespace {

const Vector3 kPoints[3] = {{0, 0, 0}, {0, 0, 100}, {0, 0, 200}};
const Vector3 kAhead[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};

TEST(RaceLineRoadNav, ARouteOfOneWaypointOrOffTheRoadDoesNotStart) {
    RaceLineRoadNav nav;
    EXPECT_FALSE(nav.StartRoute(kPoints, kAhead, 1, false, 0, 1));
    EXPECT_EQ(nav.GetCurrentIndex(), 1u);
    EXPECT_TRUE(nav.followsRoute);
    EXPECT_EQ(nav.GetNavMode(), WRoadNav::kPathRoad);
    // Without a road under the first waypoint the route does not start.
    EXPECT_FALSE(nav.StartRoute(kPoints, kAhead, 3, false, 10, 1));
    EXPECT_FALSE(nav.StepPastPathEnd()) << "a navigator on no road has failed";
}

TEST(RaceLineRoadNav, WaypointsAdvanceUntilTheRouteFinishesOrLoops) {
    RaceLineRoadNav open;
    open.StartRoute(kPoints, kAhead, 3, false, 0, 2);
    EXPECT_TRUE(open.NextWaypoint());
    EXPECT_EQ(open.GetCurrentIndex(), 2u);
    EXPECT_FALSE(open.NextWaypoint()) << "finished, and the navigator on no road has failed";
    EXPECT_TRUE(open.IsFinished());

    RaceLineRoadNav loop;
    loop.StartRoute(kPoints, kAhead, 3, true, 0, 0);
    EXPECT_TRUE(loop.NextWaypoint());
    EXPECT_TRUE(loop.NextWaypoint()) << "the next lap starts";
    EXPECT_EQ(loop.GetCurrentIndex(), 1u);
    EXPECT_EQ(loop.GetLaps(), 1);
    EXPECT_FALSE(loop.IsFinished());
}

} // namespace

TEST(RaceLineRoadNav, LeavesATrailFromConstruction) {
    RaceLineRoadNav nav;
    EXPECT_TRUE(nav.IsTrailEnabled());
    ASSERT_NE(nav.GetTrail(), nullptr);
    EXPECT_EQ(nav.GetTrail()->capacity, WRoadNav::kTrailCapacity);
}
