// The human driver's speed-challenge lane keeper and the stability assist
// the chassis calls every step.
#include "ai/AIVehicleHuman.h"
#include "ai/tests/DriverTestRig.h"
#include "ai/tests/support/HumanCar.h"
#include "game/events/EventSys.h"
#include "game/sim/SimSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace DriverTest {
namespace {

// A player's car whose aids a test sets (levels 0..20; on above 0).
class AssistCar : public TestCar {
public:
    AssistCar() : TestCar(DRIVER_HUMAN) {}
    IPlayer* GetPlayer() const override { return player; }
    bool IsPlayer() const override { return player != nullptr; }
    int GetAid(int type) const override { return aid[type] > 0 ? 1 : 0; }
    int GetAidDefault(int type) const override { return aid[type]; }
    int GetAidLevelCount(int) const override { return 21; }

    IPlayer* player = nullptr;
    int aid[9] = {};
};

class Wheels : public HumanTest::Chassis {
public:
    using HumanTest::Chassis::Chassis;
    int GetNumWheelsOnGround() const override { return down; }
    // The human chassis answers the player's handling setting here, the
    // steering assist's kind.
    int GetHandlingSetting() const override { return assistKind; }
    int down = 4;
    int assistKind = 0;
};

Matrix4 Facing(float x, float z) {
    const float length = std::sqrt(x * x + z * z);
    x /= length;
    z /= length;
    Matrix4 m = Matrix4Identity();
    m.m[0][0] = z;
    m.m[0][2] = -x;
    m.m[2][0] = x;
    m.m[2][2] = z;
    return m;
}

class HumanAssistTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        Sim::Shutdown();
        ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}));
        car = std::make_unique<AssistCar>();
        car->player = &player;
        human = dynamic_cast<AIVehicleHuman*>(car->LoadDriver("AIVehicleHuman"));
        ASSERT_NE(human, nullptr);
        chassis = std::make_unique<Wheels>(car.get());
        AIVehicleHumanInput::Links links = human->GetHumanInput().GetLinks();
        links.chassis = chassis.get();
        human->GetHumanInput().SetLinks(links);
        // A straight road along +z, 10 m wide, in the trail and the path.
        WRoadNav& nav = *human->GetRoadNav();
        nav.SetTrailEnabled(true);
        WRoadNavCookieRing& trail = *const_cast<WRoadNavCookieRing*>(nav.GetTrail());
        for (int k = 0; k < 12; ++k)
            trail.Push(Sample(0.0f, 3.0f * float(k), 0.0f, 1.0f));
        nav.currentSample = Sample(0.0f, 0.0f, 0.0f, 1.0f);
        nav.aheadCursor = 0;
        PathRing& ring = *human->GetPathRing();
        ring.Clear();
        for (int k = 0; k < 10; ++k) {
            PathNode node;
            node.baseZ = 2.0f * float(k);
            node.minOffset = node.roadMin = node.lineLow = -5.0f;
            node.maxOffset = node.roadMax = node.lineHigh = 5.0f;
            node.speed = 30.0f;
            ring.Append(node);
        }
    }
    void TearDown() override {
        chassis.reset();
        car.reset();
        Sim::Shutdown();
        EventSys::InitQueues();
        Fixture::TearDown();
    }

    static WRoadNavCookie Sample(float x, float z, float fx, float fz) {
        WRoadNavCookie s{};
        s.centreX = x;
        s.centreZ = z;
        s.SetForward(fx, fz);
        s.leftOffset = -5.0f;
        s.rightOffset = 5.0f;
        s.leftX = x - 5.0f * s.forwardZ;
        s.leftZ = z + 5.0f * s.forwardX;
        s.rightX = x + 5.0f * s.forwardZ;
        s.rightZ = z - 5.0f * s.forwardX;
        return s;
    }

    HumanTest::Data data;
    HumanDriverDataService::Scoped dataScope{data};
    AI::DataAccessService::Scoped dataAccessScope{data};
    HumanTest::Player player;
    std::unique_ptr<AssistCar> car;
    std::unique_ptr<Wheels> chassis;
    AIVehicleHuman* human = nullptr;
};

TEST_F(HumanAssistTest, TheSpeedLaneKeeperSteersBackTowardTheMiddleOutsideItsDeadBand) {
    struct Case {
        const char* what;
        float x, headingX, steer, result;
    } cases[] = {
        {"near the right edge heading out", 4.0f, 0.1f, 0.0f, -0.0249276753f},
        {"near the left edge heading out", -4.0f, -0.1f, 0.0f, 0.0249276753f},
        {"the push grows as the player steers further out", 4.0f, 0.1f, 0.5f, 0.4501446495f},
        {"a small input the push outweighs stays", 4.0f, 0.1f, 0.01f, 0.01f},
        {"a shallow heading pushes less", 4.0f, 0.01f, 0.0f, -0.0069894699f},
        {"inside the dead band", 1.0f, 0.1f, 0.0f, 0.0f},
        {"already heading back", 4.0f, -0.1f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        car->Body()->position = Vector3{c.x, 0.0f, 0.0f};
        car->Body()->matrix = Facing(c.headingX, std::sqrt(1.0f - c.headingX * c.headingX));
        EXPECT_NEAR(human->GetHumanInput().SpeedLaneKeeper(c.steer), c.result, 1e-6f) << c.what;
    }
    // The road bending the other way a few samples ahead: no push.
    WRoadNavCookieRing& trail = *const_cast<WRoadNavCookieRing*>(human->GetRoadNav()->GetTrail());
    const_cast<WRoadNavCookie*>(trail.Get(6))->SetForward(0.3f, 1.0f);
    car->Body()->position = Vector3{4.0f, 0.0f, 0.0f};
    car->Body()->matrix = Facing(0.1f, std::sqrt(0.99f));
    EXPECT_EQ(human->GetHumanInput().SpeedLaneKeeper(0.0f), 0.0f);
}

// The chassis's handling setting picks the steering assist: kind 2 leaves the
// player's steering alone, kind 3 keeps a drag racer in its lane and takes
// the general assist toward the path in any other race.
TEST_F(HumanAssistTest, TheHandlingSettingPicksTheSteeringAssist) {
    car->aid[7] = 10;
    car->Body()->position = Vector3{4.0f, 0.0f, 0.0f};
    car->Body()->matrix = Facing(0.0f, 1.0f);
    AIVehicleHumanInput& input = human->GetHumanInput();
    // The previous step steered a little: kind 0 fades the gain to 4/9.
    input.GetLinks().input->SetSteering(0.05f);
    // The path 4 m to the left: the full correction cancels all but a little
    // of a right turn, the faded one less.
    const float g = std::asin(-4.0f / std::sqrt(116.0f)) / kTwoPi * 8.0f;
    const float full = 0.5f + g, faded = 0.5f + g * (0.04f / 0.09f);
    struct Case {
        const char* what;
        int kind, raceMode;
        float result;
    } cases[] = {
        {"kind 0 fades in over small inputs", 0, IVehicle::RACE_MODE_GRIP, faded},
        {"kind 1", 1, IVehicle::RACE_MODE_GRIP, full},
        {"kind 2 leaves the steering alone", 2, IVehicle::RACE_MODE_GRIP, 0.5f},
        {"kind 2 in a drag race", 2, IVehicle::RACE_MODE_DRAG, 0.5f},
        {"kind 3 outside a drag race", 3, IVehicle::RACE_MODE_SPEED, full},
    };
    for (const Case& c : cases) {
        chassis->assistKind = c.kind;
        car->raceMode = c.raceMode;
        EXPECT_NEAR(input.SteeringAssist(0.5f), c.result, 1e-6f) << c.what;
    }
}

TEST_F(HumanAssistTest, TheDragLaneKeeperHoldsTheLaneTheCarWasStagedIn) {
    chassis->assistKind = 3;
    car->raceMode = IVehicle::RACE_MODE_DRAG;
    car->aid[7] = 10;
    WRoadNav& nav = *human->GetRoadNav();
    nav.valid = 1;
    nav.forward = Vector3{0.0f, 0.0f, 1.0f};
    PathRing& ring = *human->GetPathRing();
    for (int k = 0; k < ring.GetCount(); ++k)
        ring.Node(k).dirX = 1.0f; // the path's lateral direction: +x
    AIVehicleHumanInput& input = human->GetHumanInput();

    // Staged 2 m right of the middle (lane offset 0.4): the reference is the
    // road's 5 m half-width widened by 0.4 m and the car's 1 m half-width.
    car->staged = true;
    car->Body()->position = Vector3{2.0f, 0.0f, 0.0f};
    car->Body()->matrix = Facing(0.1f, std::sqrt(0.99f));
    EXPECT_EQ(input.SteeringAssist(1.5f), 1.0f) << "staged: no correction";
    EXPECT_NEAR(input.GetDragLaneRef(), 0.5f * (5.0f + 0.4f + 1.0f) / 5.0f, 1e-6f);
    const float ref = input.GetDragLaneRef();

    // On the run the reference stays; drifting out while heading further out
    // steers back, heading back in leaves the steering alone.
    car->staged = false;
    car->Body()->position = Vector3{4.0f, 0.0f, 0.0f};
    EXPECT_NEAR(input.SteeringAssist(0.2f), 0.2f + 8.0f * (0.8f - ref) * -0.05f, 1e-6f);
    EXPECT_EQ(input.GetDragLaneRef(), ref);
    car->Body()->matrix = Facing(-0.1f, std::sqrt(0.99f));
    EXPECT_EQ(input.SteeringAssist(0.2f), 0.2f);
    // Force-stopped: no correction.
    car->Body()->matrix = Facing(0.1f, std::sqrt(0.99f));
    car->forceStopped = true;
    EXPECT_EQ(input.SteeringAssist(0.2f), 0.2f);
}

TEST_F(HumanAssistTest, TheStabilityAssistPullsASlidingCarBackAndDampsItsSpin) {
    StubRigidBody& body = *car->Body();
    body.position = Vector3{0.0f, 0.0f, 0.0f};
    body.velocity = Vector3{2.0f, 0.0f, 20.0f};
    car->speed = 20.0f;
    car->aid[5] = 7;
    const Attrib::Instance none;

    // Not sliding: only the brake assist's level is set.
    car->slip = 0.01f;
    human->OnChassisStep(none, false, 20.0f, 0.01f);
    ASSERT_FALSE(car->aids.empty());
    EXPECT_EQ(car->aids.back()[0], 8);
    EXPECT_EQ(car->force.x, 0.0f);
    EXPECT_EQ(car->force.z, 0.0f);

    // Sliding 18 degrees on four wheels: pulled back toward the path, the
    // force that of the pull on the body's mass.
    car->slip = 0.05f;
    body.spin = Vector3{0.0f, -1.0f, 0.0f};
    human->OnChassisStep(none, true, 20.0f, 0.01f);
    EXPECT_LT(car->force.x, 0.0f);
    EXPECT_GT(car->force.z, 0.0f);
    EXPECT_GT(std::hypot(car->force.x, car->force.z), 2.0f * body.mass);
    EXPECT_EQ(car->torque.y, 0.0f); // below 40 degrees: no spin damping
    car->slip = 0.12f;
    human->OnChassisStep(none, true, 20.0f, 0.01f);
    EXPECT_FLOAT_EQ(car->torque.y, 6000.0f);

    // With two wheels up and no hold left the assist does nothing.
    chassis->down = 2;
    car->force = Vector3{};
    human->OnChassisStep(none, true, 20.0f, 0.01f);
    EXPECT_EQ(car->force.x, 0.0f);
}

// With neither a planned path nor a trail ahead nothing pulls the car, but
// its spin is still damped.
TEST_F(HumanAssistTest, WithoutAPathTheStabilityAssistOnlyDampsTheSpin) {
    human->GetPathRing()->Clear();
    human->GetRoadNav()->SetTrailEnabled(false);
    StubRigidBody& body = *car->Body();
    body.velocity = Vector3{2.0f, 0.0f, 20.0f};
    body.spin = Vector3{0.0f, -1.0f, 0.0f};
    car->speed = 20.0f;
    car->slip = 0.12f;
    human->OnChassisStep(Attrib::Instance(), true, 20.0f, 0.01f);
    EXPECT_FLOAT_EQ(car->torque.y, 6000.0f);
    EXPECT_EQ(car->force.x, 0.0f);
    EXPECT_EQ(car->force.z, 0.0f);
}

TEST_F(HumanAssistTest, TheLanePullTurnsTheVelocityTowardTheRoad) {
    StubRigidBody& body = *car->Body();
    body.position = Vector3{1.0f, 0.0f, 0.0f};
    body.velocity = Vector3{4.0f, 0.0f, 20.0f}; // drifting right of the road's direction
    car->speed = std::hypot(4.0f, 20.0f);
    car->slip = 0.05f;
    car->aid[4] = 21;
    WRoadNav& nav = *human->GetRoadNav();
    nav.valid = 1; // on the road, 0.2 of the half width right of its middle
    nav.forward = Vector3{0.0f, 0.0f, 1.0f};
    human->OnChassisStep(Attrib::Instance(), false, car->speed, 0.01f);
    EXPECT_LT(body.velocity.x, 4.0f);
    EXPECT_NEAR(std::hypot(body.velocity.x, body.velocity.z), car->speed, 0.01f * car->speed);
}

} // namespace
} // namespace DriverTest
