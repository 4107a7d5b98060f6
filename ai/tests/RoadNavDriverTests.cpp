// Drivers on a road network: the human driver's wrong-way check against the
// race route, a driver's navigator tracking its car along the trail, and a
// drive-rig car's navigator following the road course.
#include "ai/AIVehicleHuman.h"
#include "ai/IPerpetrator.h"
#include "ai/roadnav/WRoadNav.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "ai/tests/DriverTestRig.h"
#include "ai/tests/support/DriveRig.h"
#include "ai/tests/support/HumanCar.h"
#include "game/sim/SimSystem.h"

#include <gtest/gtest.h>

#include <cmath>

namespace DriverTest {
namespace {

using namespace RoadNetTest;

class RoadDriverTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        Sim::Shutdown();
        ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}));
    }
    void TearDown() override {
        Sim::Shutdown();
        Fixture::TearDown();
    }
};

// A player's car.
class PlayerCar : public TestCar {
public:
    PlayerCar() : TestCar(DRIVER_HUMAN) {}
    IPlayer* GetPlayer() const override { return &player; }
    bool IsPlayer() const override { return true; }
    Vector3 GetHeading() const override { return heading; }
    Vector3 heading{0.0f, 0.0f, 1.0f};
    mutable HumanTest::Player player;
};

TEST_F(RoadDriverTest, ThePlayerDrivingAgainstTheRaceRouteIsGoingTheWrongWay) {
    LoadedNetwork road(Straight(Vector3{0.0f, 0.0f, -100.0f}, 4, 50.0f), 20.0f);
    {
        WRoadNav route;
        uint16_t* path = route.GetPathBuffer();
        for (int i = 0; i < 4; ++i)
            path[i] = uint16_t(i);
        route.pathCount = 4;
        route.SetPathMode(WRoadNav::kPathFollow);
        WRoadNetwork::MarkRaceRoute(route);
        WRoadNetwork::SetRouteMarked(true);
    }
    ScriptedRace race;
    race.routeMarked = true;
    race.racerState = 8;
    AI::RaceStatusService::Scoped installed(race);
    PlayerCar car;
    auto* human = dynamic_cast<AIVehicleHuman*>(car.LoadDriver("AIVehicleHuman"));
    ASSERT_NE(human, nullptr);
    int record = 0;
    static_cast<IPerpetrator*>(human)->SetRacerRecord(reinterpret_cast<GRacerInfo*>(&record));
    car.Body()->position = Vector3{0.0f, 0.0f, 10.0f};
    struct Case {
        Vector3 heading;
        bool wrongWay;
    } cases[] = {{{0, 0, 1}, false}, {{0, 0, -1}, true}, {{0.6f, 0, -0.8f}, true}, {{1, 0, 0}, false}};
    for (const Case& c : cases) {
        car.heading = c.heading;
        human->Update(1.0f / 60.0f);
        EXPECT_EQ(human->IsWrongWay(), c.wrongWay) << c.heading.x << " " << c.heading.z;
    }
    // Off the route's race state nothing is checked.
    race.racerState = 5;
    car.heading = Vector3{0, 0, -1};
    human->Update(1.0f / 60.0f);
    EXPECT_FALSE(human->IsWrongWay());
    WRoadNetwork::ClearRaceRoute();
}

TEST_F(RoadDriverTest, TheNavigatorTracksItsCarAlongTheTrail) {
    LoadedNetwork road(Straight(Vector3{0.0f, 0.0f, -100.0f}, 4, 50.0f), 20.0f);
    TestCar car;
    ASSERT_NE(car.LoadDriver("AIVehicleRacecar"), nullptr);
    car.Body()->position = Vector3{0.0f, 0.0f, 0.0f};
    WRoadNav& nav = *car.GetAI()->GetRoadNav();
    nav.SetPathMode(WRoadNav::kPathRoad);
    ASSERT_TRUE(nav.InitAtPoint(Vector3{0.0f, 0.0f, 0.0f}, Vector3{0, 0, 1}, true, 1.0f));
    nav.IncNavPosition(60.0f, Vector3{0, 0, 1});
    const WRoadNavCookieRing& ring = *nav.GetTrail();
    ASSERT_GT(ring.count, 15);

    // The car 10 m on and 1 m to the right.
    car.Body()->position = Vector3{1.0f, 0.0f, 10.0f};
    nav.TrackVehicle();
    const int passed = nav.passedCursor;
    EXPECT_LE(ring.Get(passed)->centreZ, 10.0f);
    EXPECT_GT(ring.Get(passed + 1)->centreZ, 10.0f);
    EXPECT_NEAR(nav.currentSample.centreZ, 10.0f, 1e-3f);
    // The lateral excess: half the car's width plus how far it lies outside
    // the corridor (negative inside).
    EXPECT_NEAR(nav.lateralExcess, nav.halfWidth + (1.0f - nav.currentSample.rightOffset), 1e-3f);
    EXPECT_GE(ring.Get(nav.aheadCursor)->centreZ - 10.0f, 3.0f);
    // A car far behind the passed sample leaves the cursor where it was.
    car.Body()->position = Vector3{0.0f, 0.0f, -20.0f};
    nav.TrackVehicle();
    EXPECT_EQ(nav.passedCursor, passed);
}

TEST(RoadDriveRig, ARigCarsNavigatorFollowsTheCourseForTwoKilometres) {
    using namespace DriveTest::CurveCourse;
    DriveTest::Ground ground;
    ground.course = true;
    DriveTest::Rig rig(DriveTest::CarFigures{}, DriveTest::kPedals, true, ground);
    ASSERT_NE(rig.Car(), nullptr);
    ASSERT_TRUE(WRoadNetwork::IsLoaded()) << "the rig's course carries its road network";
    WRoadNav& nav = *rig.Car()->GetAI()->GetRoadNav();
    nav.SetPathMode(WRoadNav::kPathRoad);
    // From half way along the first straight: round the half circle and down
    // the straight back.
    ASSERT_TRUE(nav.InitAtPoint(Vector3{0.0f, 0.0f, 1000.0f}, Vector3{0, 0, 1}, true, 1.0f));
    float travelled = 0.0f, worst = 0.0f;
    for (int step = 0; step < 4000 && travelled < 2000.0f; ++step) {
        nav.IncNavPosition(0.5f, nav.forward);
        travelled += 0.5f;
        ASSERT_TRUE(nav.IsValid()) << travelled;
        ASSERT_FALSE(nav.IsStuck()) << travelled;
        // The distance from the course's centre line.
        const Vector3& p = nav.position;
        float off;
        if (p.z <= kCurveStart && p.x < kCentreX)
            off = std::fabs(p.x);
        else if (p.z >= kCurveStart)
            off = std::fabs(std::hypot(p.x - kCentreX, p.z - kCurveStart) - kRadius);
        else
            off = std::fabs(p.x - (kCentreX + kRadius));
        worst = std::fmax(worst, off);
    }
    EXPECT_GE(travelled, 2000.0f);
    EXPECT_LT(worst, 0.5f) << "the navigator keeps to the centre line";
    // Round the half circle and back along the far straight.
    EXPECT_GT(nav.position.x, kCentreX);
}

} // namespace
} // namespace DriverTest
