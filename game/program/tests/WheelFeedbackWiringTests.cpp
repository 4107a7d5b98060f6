#include "game/program/WheelFeedbackWiring.h"

#include "ai/tests/support/DriveRig.h"
#include "game/sim/Player.h"
#include "input/SteeringWheel.h"
#include "platform/wheel/RecordingWheelKit.h"
#include "vehicle/assembly/PVehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using DriveTest::Rig;

// A local player on port 2 driving the rig's car, as the game's local player
// answers (the rig's own player keeps its car to itself).
class Driver final : public UCOM::Object, public IPlayer {
public:
    explicit Driver(ISimable* car) : IPlayer(this, true), mCar(car) {}
    ISimable* GetSimable() const override { return mCar; }
    int GetControllerPort() const override { return 2; }

private:
    ISimable* mCar;
};

TEST(WheelFeedbackWiring, NoSimulationOrNoPlayersCarIsNoVehicle) {
    ProgramWheelFeedback source;
    WheelFeedbackFrame frame;
    EXPECT_FALSE(source.Read(frame)); // no simulation at all
    EXPECT_EQ(source.GetPlayerPort(), -1);
    Rig rig(DriveTest::CarFigures{}, DriveTest::kPedals, /*player=*/false);
    rig.Frame();
    EXPECT_FALSE(source.Read(frame)); // a race without the player's car
    // A local player without a car: its wheel is asked for, and finds no car.
    auto walker = std::make_unique<Driver>(nullptr);
    EXPECT_EQ(source.GetPlayerPort(), 2);
    EXPECT_FALSE(source.Read(frame));
    // Gone: its wheel is still the one asked for, so it falls back to the
    // idle spring instead of keeping the last car's forces.
    walker.reset();
    EXPECT_EQ(source.GetPlayerPort(), 2);
    EXPECT_FALSE(source.Read(frame));
}

TEST(WheelFeedbackWiring, FrameFollowsThePlayersCar) {
    Rig rig;
    ASSERT_NE(rig.Car(), nullptr);
    Driver driver(rig.Car());
    ProgramWheelFeedback source;
    WheelFeedbackFrame frame;
    for (int i = 0; i < 30; ++i)
        rig.Frame();
    ASSERT_TRUE(source.Read(frame));
    EXPECT_EQ(source.GetPlayerPort(), 2);
    EXPECT_TRUE(frame.frontContact[0] && frame.frontContact[1]);
    EXPECT_LT(std::fabs(frame.speed), 1.0f);
    EXPECT_TRUE(frame.hasEngine);
    EXPECT_GT(frame.engineSpeedLimit, 0.0f);
    // The rig's road has no vibration attributes.
    EXPECT_FALSE(frame.surface[0].present || frame.surface[1].present);
    EXPECT_FALSE(frame.inputPaused);
    EXPECT_EQ(frame.raceMode, rig.Car()->GetRaceMode());
    const float idleRpm = frame.engineSpeed;

    rig.Press(DriveTest::kGas, true);
    float lastSpeed = 0.0f;
    for (int i = 0; i < 180; ++i)
        lastSpeed = rig.Frame().speed;
    ASSERT_TRUE(source.Read(frame));
    EXPECT_NEAR(frame.speed, lastSpeed, 0.5f);
    EXPECT_GT(frame.speed, 5.0f);
    EXPECT_GT(frame.engineSpeed, idleRpm);
    EXPECT_NEAR(frame.surfaceSpeed[0], frame.speed, 0.2f * frame.speed);
    EXPECT_TRUE(frame.frontContact[0] && frame.frontContact[1]);
    EXPECT_TRUE(std::isfinite(frame.frontForce[0]) && std::isfinite(frame.frontForce[1]));
    // Driving straight the steering's feel is centred within its full lock.
    EXPECT_FALSE(frame.springMode);
    EXPECT_NEAR(frame.side, 0.0f, 1e-3f);
    EXPECT_GT(frame.amount, 0.0f);
    EXPECT_FLOAT_EQ(frame.range, 0.1250001f);

    // Steering one way and then the other turns the feel's side with it.
    float sides[2] = {};
    for (int k = 0; k < 2; ++k) {
        const DriveTest::Control c = k == 0 ? DriveTest::kSteerLeft : DriveTest::kSteerRight;
        rig.Press(c, true);
        for (int i = 0; i < 20; ++i)
            rig.Frame();
        ASSERT_TRUE(source.Read(frame));
        rig.Press(c, false);
        sides[k] = frame.side;
        EXPECT_GT(std::fabs(frame.side), 1e-3f) << k;
        EXPECT_LE(std::fabs(frame.side), frame.amount + 1e-6f) << k;
    }
    EXPECT_LT(sides[0] * sides[1], 0.0f);
}

// The wheel on channel 0 over the player's car: held by the car, not by the
// idle spring, once the car is there; the damper fades as it speeds up.
TEST(WheelFeedbackWiring, WheelFeelsTheCarNotTheIdleSpring) {
    Rig rig;
    ASSERT_NE(rig.Car(), nullptr);
    auto driver = std::make_unique<Driver>(rig.Car());
    platform::wheel::RecordingWheelKit kit;
    kit.SetConnected(0, true);
    ShutdownSteeringWheelKit();
    SetSteeringWheelKitBackend(&kit);
    InitSteeringWheelKit();
    ASSERT_EQ(GetSteeringWheelKit(), &kit);
    SetForceFeedbackStrength(1.0f);
    ProgramWheelFeedback source;
    WheelFeedbackService::Scoped installed{source};
    SteeringWheelDevice wheel{0};
    const auto damper = [&] {
        for (const auto& c : kit.Calls())
            if (c.op == "PlayDamper") return c.args[0];
        return -1;
    };

    for (int i = 0; i < 30; ++i)
        rig.Frame();
    kit.ClearCalls();
    wheel.UpdateForces();
    EXPECT_EQ(kit.Count("RestoreFirst"), 0); // not the idle forces
    EXPECT_EQ(kit.Count("PlayConstantForce"), 0);
    EXPECT_EQ(damper(), int(ForceScale(50.0f))); // standing still

    rig.Press(DriveTest::kGas, true);
    for (int i = 0; i < 180; ++i)
        rig.Frame();
    kit.ClearCalls();
    wheel.UpdateForces();
    EXPECT_EQ(kit.Count("RestoreFirst"), 0);
    EXPECT_EQ(kit.Count("PlayConstantForce"), 1);
    // Within the steering's lock the wheel is centred by the steering spring.
    EXPECT_EQ(kit.Count("PlaySpring"), 1);
    EXPECT_EQ(kit.Count("StopSpring"), 0);
    EXPECT_EQ(damper(), 0);                       // above 6 m/s
    EXPECT_EQ(kit.Count("PlaySurfaceEffect"), 0); // a plain road, an engine without nitrous

    // Nobody drives the car any more: the idle spring again.
    driver.reset();
    kit.ClearCalls();
    wheel.UpdateForces();
    EXPECT_EQ(kit.Count("RestoreFirst"), 1);
    ShutdownSteeringWheelKit();
    SetSteeringWheelKitBackend(nullptr);
}

} // namespace
