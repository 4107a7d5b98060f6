// Route guidance on a small road network: planning, the look-ahead, arrival,
// losing the route and re-planning, and the arrow's pulse and heading.
#include "ai/Gps.h"
#include "ai/roadnav/AStarSearch.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/sim/Player.h"
#include "physics/RigidBody.h"
#include "physics/tests/support/PhysicsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace RoadNetTest;
using namespace PhysicsTest;

class Driver final : public UCOM::Object, public IPlayer {
public:
    explicit Driver(ISimable* car) : IPlayer(this, true), mCar(car) {}
    ISimable* GetSimable() const override { return mCar; }
    bool IsLocal() const override { return true; }

private:
    ISimable* mCar;
};

// The junction network: south road (z 0 to 100), junction at z 100, north
// road from z 110 to 210, west arm from x -10 to -110 at z 105.
constexpr Vector3 kNorthGoal{0.0f, 0.0f, 205.0f};

std::vector<bool> gLost;
int gFinished = 0;

class GpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLost.clear();
        gFinished = 0;
        EGPSLost::SetAction([](EGPSLost& e) { gLost.push_back(e.mReplanned); });
        EGPSFinished::SetAction([](EGPSFinished&) { ++gFinished; });
        Specs specs;
        specs.gravity = 0.0f;
        world.vault.AddSpecs("car", specs);
        ASSERT_TRUE(world.vault.Load());
        road = std::make_unique<LoadedNetwork>(Junction::Network(), 20.0f);
        search = Sim::Activity::Create(UCrc32("AStarSearch"), Sim::Param());
        car = std::make_unique<Owner>("car", 1);
        BodySpec spec;
        spec.position = Vector3{0.0f, 0.0f, 20.0f};
        body = LoadBody(*car, spec);
        ASSERT_NE(body, nullptr);
    }
    void TearDown() override {
        if (gps != nullptr) gps->Release();
        if (search != nullptr) search->Release();
        Sim::FlushDeferredReleases();
        driver.reset();
        car.reset();
        road.reset();
        EGPSLost::SetAction(nullptr);
        EGPSFinished::SetAction(nullptr);
    }
    void MakeGps() {
        gps = Sim::Activity::Create(UCrc32("Gps"), Sim::Param());
        ASSERT_NE(Gps::Get(), nullptr);
    }
    void Drive() { driver = std::make_unique<Driver>(car.get()); }
    void Place(const Vector3& at, const Vector3& velocity = Vector3{}) {
        body->SetPosition(at);
        body->SetLinearVelocity(velocity);
    }
    // One tick of the guidance's task (nothing while idle).
    void Tick(float dt = 1.0f / 60.0f) { Gps::Get()->OnTask(Gps::Get()->GetTask(), dt); }
    // Runs the guidance for `seconds` at 60 Hz, then delivers its events.
    void Run(float seconds) {
        for (int i = 0; i < int(seconds * 60.0f + 0.5f); ++i)
            Tick();
        EventSys::PumpGeneralQueue();
    }

    World world;
    std::unique_ptr<LoadedNetwork> road;
    std::unique_ptr<Owner> car;
    std::unique_ptr<Driver> driver;
    RigidBody* body = nullptr;
    Sim::IActivity* search = nullptr;
    Sim::IActivity* gps = nullptr;
};

TEST_F(GpsTest, PlansFromThePlayersCarAndRefusesWithoutOne) {
    EXPECT_FALSE(Gps::SetDestination(kNorthGoal, 50.0f, false)) << "no guidance object";
    MakeGps();
    EXPECT_EQ(Sim::Activity::Create(UCrc32("Gps"), Sim::Param()), gps) << "one guidance object";
    EXPECT_FALSE(Gps::SetDestination(kNorthGoal, 50.0f, false)) << "no player";
    EXPECT_EQ(Gps::Get()->GetState(), Gps::kIdle);

    Drive();
    ASSERT_TRUE(Gps::SetDestination(kNorthGoal, 0.05f, false));
    const Gps& g = *Gps::Get();
    EXPECT_EQ(g.GetState(), Gps::kOnRoute);
    EXPECT_EQ(g.GetMaxDeviation(), 150.0f) << "below 0.1 means the default";
    EXPECT_EQ(g.GetLookAhead(), 20.0f);
    EXPECT_NEAR(g.GetTargetPoint().z, 20.0f, 0.5f) << "the target starts at the car's road position";
    EXPECT_NEAR(g.GetTargetDirection().z, 1.0f, 1e-3f);

    Gps::ClearDestination();
    EXPECT_EQ(g.GetState(), Gps::kIdle);
    // A destination far from every road has no path.
    EXPECT_FALSE(Gps::SetDestination(Vector3{5000, 0, 5000}, 50.0f, false));
    EXPECT_EQ(g.GetState(), Gps::kIdle);

    gps->Release();
    gps = nullptr;
    Sim::FlushDeferredReleases();
    EXPECT_EQ(Gps::Get(), nullptr);
    Gps::ClearDestination(); // nothing to clear
}

TEST_F(GpsTest, TheLookAheadFollowsTheSpeedAtTenPerSecondAndArrivalEndsGuidance) {
    MakeGps();
    Drive();
    Place(Vector3{0, 0, 20}, Vector3{0, 0, 40}); // 3 x 40 wants the 80 cap
    ASSERT_TRUE(Gps::SetDestination(kNorthGoal, 50.0f, false));
    Run(1.0f);
    const Gps& g = *Gps::Get();
    EXPECT_NEAR(g.GetLookAhead(), 30.0f, 1e-3f) << "at most 10 per second";
    EXPECT_NEAR(g.GetTargetPoint().z, 20.0f + 30.0f, 1.0f) << "the target sits the look-ahead ahead";
    Run(10.0f);
    EXPECT_NEAR(g.GetLookAhead(), 80.0f, 1e-3f);
    Place(Vector3{0, 0, 20}, Vector3{}); // stopped: back toward the 20 floor
    Run(2.0f);
    EXPECT_NEAR(g.GetLookAhead(), 60.0f, 1e-3f);
    EXPECT_EQ(gFinished, 0);

    Place(Vector3{0, 0, kNorthGoal.z - 28.0f});
    Run(1.0f / 60.0f);
    EXPECT_EQ(gFinished, 1);
    EXPECT_EQ(g.GetState(), Gps::kIdle);
}

// A diamond: from the south a junction S at the origin, two arms through
// (-50, 50) and (50, 50) to a junction N at (0, 100), and a road on north.
NetworkSpec Diamond() {
    NetworkSpec n;
    n.profiles.push_back(TwoLanes());
    n.nodes = {{{0, 0, -50}, 0}, {{0, 0, 0}, 0}, {{-50, 0, 50}, 0}, {{50, 0, 50}, 0}, {{0, 0, 100}, 0}, {{0, 0, 200}, 0}};
    n.roads.assign(4, RoadNetworkWriter::RoadSpec{});
    n.segments = {{1, 2, 0}, {2, 4, 0}, {1, 3, 1}, {3, 4, 1}, {4, 5, 2}, {0, 1, 3}};
    return n;
}

TEST_F(GpsTest, LosingTheRouteReplansFiveTimesUnlessPersistent) {
    road.reset();
    road = std::make_unique<LoadedNetwork>(Diamond(), 20.0f);
    MakeGps();
    Drive();
    const Vector3 goal{0.0f, 0.0f, 190.0f};
    const Vector3 west{-25.0f, 0.0f, 25.0f}, east{25.0f, 0.0f, 25.0f};
    const Matrix4 alongWest = AxisRotation(Vector3{0, 1, 0}, -0.125f), alongEast = AxisRotation(Vector3{0, 1, 0}, 0.125f);
    for (const bool persistent : {false, true}) {
        SCOPED_TRACE(persistent ? "persistent" : "five re-plans");
        gLost.clear();
        body->SetOrientation(alongWest);
        Place(west);
        ASSERT_TRUE(Gps::SetDestination(goal, 5.0f, persistent));
        const Gps& g = *Gps::Get();
        // Each loss puts the car on the other arm, off the planned path and
        // far from its target: a re-plan from there finds a path.
        for (int loss = 0; loss < 7; ++loss) {
            const bool onEast = loss % 2 == 0;
            body->SetOrientation(onEast ? alongEast : alongWest);
            Place(onEast ? east : west);
            Tick();
        }
        EventSys::PumpGeneralQueue();
        if (persistent) {
            EXPECT_EQ(gLost, std::vector<bool>(7, true));
            EXPECT_EQ(g.GetAttempts(), 7);
            EXPECT_EQ(g.GetState(), Gps::kOnRoute);
        } else {
            EXPECT_EQ(gLost, (std::vector<bool>{true, true, true, true, true, false}))
                << "the sixth loss gives up without planning; idle, nothing more is posted";
            EXPECT_EQ(g.GetAttempts(), 5);
            EXPECT_EQ(g.GetState(), Gps::kIdle);
        }
    }
}

TEST_F(GpsTest, OffRouteTheDeviationGrowsTowardItsMaximumAndArrivalStillCounts) {
    MakeGps();
    Drive();
    Place(Vector3{0.0f, 0.0f, 20.0f});
    ASSERT_TRUE(Gps::SetDestination(kNorthGoal, 100.0f, false));
    const Gps& g = *Gps::Get();
    // On the west arm, facing the junction: off the path, within 100 of the target.
    body->SetOrientation(AxisRotation(Vector3{0, 1, 0}, 0.25f));
    Place(Vector3{-60.0f, 0.0f, 105.0f});
    Tick();
    EXPECT_EQ(g.GetState(), Gps::kOffRoute);
    const float expected = Vector3Distance(g.GetTargetPoint(), body->GetPosition()) / 100.0f;
    EXPECT_GT(expected, 0.1f);
    EXPECT_NEAR(g.GetDeviation(), expected, 1e-5f);
    // The arrow pulses faster off route: phase speed 1.5 + 2 x deviation.
    Gps::ArrowCamera camera;
    camera.transform = Matrix4Identity();
    Gps::ArrowPose pose;
    ASSERT_TRUE(Gps::Get()->StepArrow(camera, 0.1f, pose));
    EXPECT_NEAR(g.GetPulsePhase(), 0.1f * (1.5f + 2.0f * expected), 1e-5f);
    // Within 30 of the destination guidance ends, off route or not.
    body->SetOrientation(Matrix4Identity());
    Place(Vector3{0.0f, 0.0f, kNorthGoal.z - 25.0f});
    Tick();
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gFinished, 1);
    EXPECT_EQ(g.GetState(), Gps::kIdle);
    EXPECT_FALSE(Gps::Get()->StepArrow(camera, 0.1f, pose)) << "idle draws nothing";
}

TEST_F(GpsTest, TheArrowPointsAtTheTargetFirstThenTurnsAtABoundedRate) {
    MakeGps();
    Drive();
    Place(Vector3{0.0f, 0.0f, 20.0f});
    ASSERT_TRUE(Gps::SetDestination(kNorthGoal, 50.0f, false));
    Gps& g = *Gps::Get();
    const Vector3 target = g.GetTargetPoint();
    struct Case {
        const char* what;
        bool high, split;
        float size, below; // size at the pulse's rest, angle below the axis
    } cases[] = {{"low placement", false, false, 0.15f, 0.57f * 0.5f},
                 {"high placement", true, false, 0.13f, 0.34f * 0.5f},
                 {"split screen", false, true, 0.15f, 0.57f * 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A camera 40 m to the side of the target, looking along +z.
        Gps::ArrowCamera camera;
        camera.transform = Matrix4Identity();
        camera.transform.m[3][0] = target.x + 40.0f;
        camera.transform.m[3][2] = target.z;
        camera.halfFieldOfView = 0.5f;
        camera.highPlacement = c.high;
        camera.splitScreen = c.split;
        ASSERT_TRUE(Gps::SetDestination(kNorthGoal, 50.0f, false)); // a new start: first frame again
        Gps::ArrowPose pose;
        ASSERT_TRUE(g.StepArrow(camera, 0.0f, pose));
        EXPECT_NEAR(pose.size, c.size, 1e-6f) << "on route the pulse rests";
        const float ax = pose.transform.m[3][0] - camera.transform.m[3][0];
        const float ay = pose.transform.m[3][1], az = pose.transform.m[3][2] - target.z;
        EXPECT_NEAR(std::atan2(-ay, az), c.below, 1e-4f);
        EXPECT_NEAR(ax, 0.0f, 1e-5f);
        // The target is to the left (-x): the first frame points straight at it.
        const float toTarget = std::atan2(target.x - pose.transform.m[3][0], target.z - pose.transform.m[3][2]);
        EXPECT_NEAR(g.GetShownHeading(), toTarget, 1e-4f);
    }
    // Swing the camera round: afterwards the heading turns at most one turn
    // per second, and at least an eighth.
    Gps::ArrowCamera camera;
    camera.transform = Matrix4Identity();
    camera.transform.m[3][0] = target.x + 40.0f;
    camera.transform.m[3][2] = target.z;
    Gps::ArrowPose pose;
    ASSERT_TRUE(g.StepArrow(camera, 0.0f, pose));
    const float before = g.GetShownHeading(); // about -pi/2
    camera.transform = AxisRotation(Vector3{0, 1, 0}, 0.5f); // now looking along -z
    camera.transform.m[3][0] = target.x + 40.0f;
    camera.transform.m[3][2] = target.z;
    ASSERT_TRUE(g.StepArrow(camera, 0.01f, pose));
    const float turned = std::fabs(g.GetShownHeading() - before);
    EXPECT_LE(turned, 2.0f * 3.14159265f * 0.01f + 1e-5f);
    EXPECT_GE(turned, 0.125f * 2.0f * 3.14159265f * 0.01f - 1e-5f);
}

} // namespace
