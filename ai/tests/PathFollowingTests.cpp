// A driver's planned path on a road: the ring following the navigator's
// trail, how many nodes it plans, the drift toward its road position, the
// tuning of a finished racer, the bounds and points other parts read, and
// the bank probes.
#include "ai/AIPathGeometry.h"
#include "ai/AIPerpVehicle.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "ai/tests/DriverTestRig.h"
#include "game/sim/SimSystem.h"
#include "world/WorldRaceLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace DriverTest {
namespace {

using namespace RoadNetTest;

// A straight road along +z from z = -100, two lanes of 6 m.
NetworkSpec WideStraight() {
    NetworkSpec n = Straight(Vector3{0.0f, 0.0f, -100.0f}, 8, 50.0f);
    n.profiles[0].lanes = {RoadNetworkWriter::LaneSpec{1, 6.0f, 3.0f},
                           RoadNetworkWriter::LaneSpec{1, 6.0f, 3.0f}};
    return n;
}

// The race line's corridor as two lines along z at x = low and high.
void LoadCorridor(float low, float high) {
    WorldRaceLine& line = WorldRaceLine::Get();
    line.Reset();
    for (int i = 0; i < 100; ++i) {
        const float z = -100.0f + 5.0f * float(i);
        for (int l = 0; l < 3; ++l) {
            line.AppendPoint(l, Vector2{l == 0 ? low : (l == 1 ? high : (low + high) / 2.0f), z});
            line.AppendHeight(l, 0.0f);
        }
    }
    ASSERT_TRUE(line.PostProcess());
}

class PathTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        Sim::Shutdown();
        ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}));
        road = std::make_unique<LoadedNetwork>(WideStraight());
    }
    void TearDown() override {
        WorldRaceLine::Get().Reset();
        car.reset();
        road.reset();
        Sim::Shutdown();
        Fixture::TearDown();
    }
    // A racer at x on the road at z = 0, heading +z, its path planned once.
    AIVehicle* Racer(float x, float speed = 0.0f) {
        car = std::make_unique<TestCar>();
        AIVehicle* driver = car->LoadDriver("AIVehicleRacecar");
        car->Body()->position = Vector3{x, 0.0f, 0.0f};
        car->speed = speed;
        car->Body()->velocity = Vector3{0.0f, 0.0f, speed};
        driver->GetRoadNav()->SetPathMode(WRoadNav::kPathRoad);
        driver->ResetNav(2);
        driver->UpdatePath(200.0f, Vector3{});
        return driver;
    }
    // The solution's place across node k's corridor.
    static float Fraction(const AIVehicle* driver, int k) {
        const PathNode& n = driver->GetPathRing()->Node(k);
        return (n.offset - n.lineLow) / (n.lineHigh - n.lineLow);
    }

    std::unique_ptr<LoadedNetwork> road;
    std::unique_ptr<TestCar> car;
};

TEST_F(PathTest, TheRingFollowsTheTrailAheadOfTheCar) {
    AIVehicle* driver = Racer(0.0f);
    const PathRing& ring = *driver->GetPathRing();
    ASSERT_GT(ring.GetCount(), 60);
    EXPECT_GT(ring.Node(0).baseZ, 0.0f) << "the first node lies ahead of the car";
    EXPECT_LT(ring.Node(0).baseZ, 3.5f);
    // The trail's corridor: the road less the car's half-width and 0.4 m.
    EXPECT_NEAR(ring.Node(0).minOffset, -4.6f, 0.01f);
    EXPECT_NEAR(ring.Node(0).maxOffset, 4.6f, 0.01f);
    EXPECT_EQ(driver->GetRoadNav()->restartFlag, 0);
    // Moving on keeps the ring's solved nodes.
    const float z5 = ring.Node(5).baseZ;
    car->Body()->position = Vector3{0.0f, 0.0f, 6.5f};
    driver->UpdatePath(200.0f, Vector3{});
    EXPECT_EQ(ring.Node(3).baseZ, z5);
}

TEST_F(PathTest, TheCarFarFromItsCorridorPlansFurtherAhead) {
    struct Case {
        const char* what;
        float x;
        int raceType;
        int planned;
    } cases[] = {{"3 m outside the corridor", 4.0f, -1, 15},
                 {"inside it", 0.5f, -1, 5},
                 {"inside it in a race of type 20", 0.5f, 20, 20},
                 {"inside it in a race of type 10", 0.5f, 10, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadCorridor(-1.0f, 1.0f);
        ScriptedRace race;
        race.raceType = c.raceType;
        race.exists = race.parameters = c.raceType >= 0;
        AI::RaceStatusService::Scoped installed(race);
        const AIVehicle* driver = Racer(c.x);
        EXPECT_EQ(driver->GetPlannedCount(), c.planned);
        // The corridor is the race line's, within the road.
        const PathNode& node = driver->GetPathRing()->Node(0);
        EXPECT_NEAR(node.baseX + node.dirX * node.lineLow, -1.0f, 1e-3f);
        EXPECT_NEAR(node.baseX + node.dirX * node.lineHigh, 1.0f, 1e-3f);
    }
}

TEST_F(PathTest, TheLineBeyondThePlanDriftsSlowlyTowardTheWantedRoadPosition) {
    LoadCorridor(-3.0f, 3.0f);
    AIVehicle* driver = Racer(-2.0f);
    driver->SetGainE(1.0f);
    driver->UpdatePath(200.0f, Vector3{});
    const int planned = driver->GetPlannedCount();
    ASSERT_EQ(planned, 5);
    // 0.02 × 0.5 / 5 at a standstill on a corridor 6 m wide.
    EXPECT_NEAR(Fraction(driver, planned) - Fraction(driver, planned - 1), 0.002f, 1e-4f);
    EXPECT_NEAR(Fraction(driver, planned + 20), Fraction(driver, planned), 1e-5f);
}

TEST_F(PathTest, ACarOffItsPathPlansAgainFromWhereItIs) {
    AIVehicle* driver = Racer(0.0f);
    EXPECT_FALSE(driver->CheckPathStillValid(false)) << "on its path";
    // A navigator that follows no road plans again from the car, wherever
    // the car is.
    car->Body()->position = Vector3{0.0f, 0.0f, -20.0f};
    driver->GetRoadNav()->SetPathMode(WRoadNav::kPathNone);
    EXPECT_TRUE(driver->CheckPathStillValid(false));
    EXPECT_EQ(driver->GetRoadNav()->pathMode, WRoadNav::kPathRoad);
    const PathRing& ring = *driver->GetPathRing();
    ASSERT_GT(ring.GetCount(), 0);
    EXPECT_LT(std::fabs(ring.Node(0).baseZ + 20.0f), 4.0f) << "the ring starts at the car again";
    EXPECT_FALSE(driver->CheckPathStillValid(false));
    EXPECT_EQ(driver->GetPlannedCount(), 5);
}

TEST_F(PathTest, AFinishedRacerSlowsTo80KmhOrStopsAndEasesOff) {
    struct Case {
        const char* what;
        bool finished;
        int raceKind;
        float ceiling;
    } cases[] = {{"racing", false, 3, 3.4028235e38f},
                 {"finished", true, 3, 22.222223f},
                 {"finished in a race that ends at the line", true, 1, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRace race;
        race.raceKind = c.raceKind;
        race.finishReasons = c.finished ? 0x2u : 0u;
        AI::RaceStatusService::Scoped installed(race);
        AIVehicle* driver = Racer(0.0f, 30.0f);
        int record = 0;
        static_cast<IPerpetrator*>(static_cast<AIPerpVehicle*>(driver))
            ->SetRacerRecord(reinterpret_cast<GRacerInfo*>(&record));
        driver->ApplyTuningToPath();
        const PathRing& ring = *driver->GetPathRing();
        if (!c.finished) {
            EXPECT_EQ(ring.Node(30).speedLimit, c.ceiling);
            EXPECT_EQ(driver->GetGainA(), 1.0f);
            continue;
        }
        // At -4 m/s² from 30 m/s down to the ceiling.
        const float s = ring.Node(20).baseZ;
        EXPECT_NEAR(ring.Node(20).speedLimit, std::fmax(c.ceiling, std::sqrt(900.0f - 8.0f * s)), 0.05f);
        EXPECT_EQ(ring.Node(ring.GetCount() - 1).speedLimit, c.ceiling);
        EXPECT_EQ(driver->GetGainA(), 0.5f);
        EXPECT_EQ(driver->GetGainB(), 0.5f);
        EXPECT_EQ(driver->GetSpeedFactor(), 1.0f);
        EXPECT_EQ(driver->GetSmoothing(), 0.01f);
    }
}

TEST_F(PathTest, NarrowedBoundsTaperBackToTheRoad) {
    AIVehicle* driver = Racer(0.0f);
    PathRing& ring = *driver->GetPathRing();
    const float road = ring.Node(0).roadMin;
    ring.Node(3).minOffset = -1.0f;
    ring.Node(8).minOffset = -2.0f;
    driver->SmoothPathBounds();
    EXPECT_FLOAT_EQ(ring.Node(5).minOffset, -1.0f + 2.0f / 5.0f * -1.0f);
    EXPECT_FLOAT_EQ(ring.Node(8).minOffset, -2.0f);
    // No narrowing within eleven nodes after: back to the road by node 19.
    EXPECT_FLOAT_EQ(ring.Node(19).minOffset, road);
    EXPECT_LT(ring.Node(12).minOffset, -2.0f);
    EXPECT_GT(ring.Node(12).minOffset, road);
    EXPECT_EQ(ring.Node(2).minOffset, road);
    // A blend takes the corridor's fraction within the bounds.
    driver->BlendPathOffsets(0.0f, 0, 10, true, false);
    EXPECT_FLOAT_EQ(ring.Node(3).offset, -1.0f);
    EXPECT_FLOAT_EQ(ring.Node(1).offset, ring.Node(1).lineLow);
}

TEST_F(PathTest, ThePointsOfThePathAndTheRoadAhead) {
    AIVehicle* driver = Racer(0.0f);
    const PathRing& ring = *driver->GetPathRing();
    Vector3 p{99.0f, 99.0f, 99.0f};
    driver->GetPathPoint(ring.GetCount(), 0.0f, 1.0f, &p);
    EXPECT_EQ(p.x, 99.0f) << "past the ring: nothing written";
    driver->GetPathPoint(2, 0.0f, 1.0f, &p);
    EXPECT_NEAR(p.z, ring.Node(2).baseZ, 1e-4f);
    EXPECT_NEAR(p.x, 0.0f, 1e-4f);
    // t = 1 with side 1 on a corridor centred on the road: the centre.
    driver->GetPathPoint(2, 1.0f, 1.0f, &p);
    EXPECT_NEAR(p.x, ring.Node(2).baseX + ring.Node(2).dirX * ring.Node(2).lineMid, 1e-4f);
    // A straight road: no radius, no turn; the distance to no goal is 0.
    EXPECT_EQ(driver->GetRoadRadiusAhead(), 0.0f);
    EXPECT_EQ(driver->GetRoadTurnAhead(), 0.0f);
    EXPECT_EQ(driver->NodeCurvature(10, 200.0f), 0.0f);
    EXPECT_EQ(driver->GetDistanceToGoal(), 0.0f);
    // Circles through three points: the sign gives the side.
    const Vector3 a{50, 0, 0}, b{35.355339f, 0, 35.355339f}, c{0, 0, 50};
    const float right = AIPath::CircleThrough(a, b, c, 100.0f);
    const float left = AIPath::CircleThrough(c, b, a, 100.0f);
    EXPECT_NEAR(std::fabs(right), 50.0f, 1e-3f);
    EXPECT_NEAR(left, -right, 1e-3f);
    EXPECT_EQ(AIPath::CircleThrough(Vector3{0, 0, 0}, Vector3{0, 0, 1}, Vector3{0, 0, 2}, 100.0f), 0.0f);
}

TEST_F(PathTest, BanksAreProbedAFewNodesAtATime) {
    // Ground that rises 0.1 m per metre of x under the road.
    road.reset();
    WorldTest::PackSpec pack;
    WorldTest::InstanceSpec square;
    square.position = Vector3{0.0f, 0.0f, 100.0f};
    square.half = Vector3{200.0f, 200.0f, 200.0f};
    square.radius = 300.0f;
    pack.instances.push_back(square);
    WorldTest::ArticleSpec article;
    article.strips.push_back(WorldTest::FlatQuad(200.0f, 0.0f, 0.1f));
    article.surfaceKeys = {0x90A4D09Au};
    pack.articles[0] = article;
    road = std::make_unique<LoadedNetwork>(GridFor(WideStraight()), std::vector<WorldTest::PackSpec>{pack});
    AIVehicle* driver = Racer(0.0f);
    const PathRing& ring = *driver->GetPathRing();
    // Three probes an update: the first three nodes.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(ring.Node(k).bank, -0.1f, 1e-3f) << k;
    EXPECT_EQ(ring.Node(3).bank, 0.0f);
    driver->ProbeBanks();
    EXPECT_NEAR(ring.Node(5).bank, -0.1f, 1e-3f);
    EXPECT_EQ(ring.Node(6).bank, 0.0f);
}

} // namespace
} // namespace DriverTest
