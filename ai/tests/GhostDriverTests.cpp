// The ghost driver: its registration and interface, its gain tables, and how
// its per-step drive blends its controllers with the recorded inputs.
#include "ai/AIFactories.h"
#include "ai/AIVehicleGhost.h"
#include "ai/tests/DriverTestRig.h"
#include "ai/tests/support/HumanCar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace DriverTest {
namespace {

using GhostDriverTest = Fixture;

TEST(GhostTables, GainsAndTurnRateFollowTheirSamplesAndClampAtTheEnds) {
    struct Case {
        float speed, p, i, d;
    } cases[] = {
        {0.0f, 0.328f, 0.21f, 0.0f},
        {160.0f / 9.0f, 0.22f, 0.244f, 0.075829f},
        {0.5f * 160.0f / 9.0f, 0.274f, 0.227f, 0.0379145f},
        {500.0f, 0.04f, 0.344f, 0.040268f},
        {-5.0f, 0.328f, 0.21f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(AIVehicleGhost::GainP(c.speed), c.p, 1e-6f) << c.speed;
        EXPECT_NEAR(AIVehicleGhost::GainI(c.speed), c.i, 1e-6f) << c.speed;
        EXPECT_NEAR(AIVehicleGhost::GainD(c.speed), c.d, 1e-6f) << c.speed;
    }
    EXPECT_FLOAT_EQ(AIVehicleGhost::TurnRate(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(AIVehicleGhost::TurnRate(4.5f), -1.525f);
    EXPECT_FLOAT_EQ(AIVehicleGhost::TurnRate(90.0f), -10.0f);
}

TEST_F(GhostDriverTest, BlendsTheRecordedInputsWithItsControllers) {
    EXPECT_NE(AIBehaviorFactory::Find(AI::ClassKey("AIVehicleGhost")), nullptr);
    TestCar car(DRIVER_GHOST);
    auto* ghost = dynamic_cast<AIVehicleGhost*>(car.LoadDriver("AIVehicleGhost"));
    ASSERT_NE(ghost, nullptr);
    ASSERT_EQ(car.Find<IAIVehicleGhost>(), static_cast<IAIVehicleGhost*>(ghost));
    EXPECT_TRUE(ghost->IsGoal(UCrc32("AIGoalRacer")));

    // Heading straight at its drive target: the controller steers 0 and the
    // recorded full lock comes in at three quarters.
    car.Body()->velocity = Vector3{0.0f, 0.0f, 5.0f};
    car.speed = 5.0f;
    IAIVehicleGhost& playback = *ghost;
    playback.SetRecordedSteer(1.0f);
    playback.SetRecordedGas(0.0f);
    playback.SetRecordedBrake(0.0f);
    playback.SetRecordedHandbrake(0.5f);
    ghost->SetHomePosition(Vector3{0.0f, 0.0f, 100.0f});
    ghost->SetSeekValue(5.0f);
    ghost->SetControlRequests(3);
    ghost->OnTaskSimulate(0.01f);
    EXPECT_FLOAT_EQ(ghost->GetSteering(), 0.75f);
    EXPECT_EQ(ghost->GetControlRequests(), 0u); // a ghost runs no controller
    EXPECT_EQ(ghost->GetRecordedHandbrake(), 0.5f);
    // Below 10 m/s: the speed gains (-1, 0, 0) and the steering gains of the
    // tables at the body's speed.
    EXPECT_EQ(ghost->GetSpeedPid().gain[0], -1.0f);
    EXPECT_EQ(ghost->GetSpeedPid().gain[1], 0.0f);
    EXPECT_FLOAT_EQ(ghost->GetSteerPid().gain[0], AIVehicleGhost::GainP(5.0f));
    EXPECT_FLOAT_EQ(ghost->GetSteerPid().gain[2], AIVehicleGhost::GainD(5.0f));

    // Far too fast for its seek speed: it brakes, toward the recorded brake,
    // and the brake is never negative.
    car.Body()->velocity = Vector3{0.0f, 0.0f, 5.0f};
    car.speed = 5.0f;
    ghost->SetSeekValue(0.0f);
    playback.SetRecordedBrake(1.0f);
    for (int i = 0; i < 20; ++i)
        ghost->OnTaskSimulate(0.01f);
    EXPECT_GT(ghost->GetBrake(), 0.0f);
    EXPECT_LE(ghost->GetBrake(), 1.0f);
    EXPECT_EQ(ghost->GetGas(), 0.0f);
    EXPECT_FLOAT_EQ(ghost->GetCommand(), -ghost->GetBrake());
}

TEST_F(GhostDriverTest, InReverseGearStillRollingForwardItSteersStraight) {
    TestCar car(DRIVER_GHOST);
    auto* ghost = dynamic_cast<AIVehicleGhost*>(car.LoadDriver("AIVehicleGhost"));
    ASSERT_NE(ghost, nullptr);
    HumanTest::Gearbox gearbox(&car);
    gearbox.gear = 0;
    ghost->ResetState(); // finds the gearbox
    car.Body()->velocity = Vector3{3.0f, 0.0f, 3.0f};
    car.speed = 4.0f;
    ghost->SetHomePosition(Vector3{-50.0f, 0.0f, 10.0f});
    ghost->SetReversingFlag(true);
    ghost->OnTaskSimulate(0.01f);
    EXPECT_EQ(ghost->GetSteering(), 0.0f);
    EXPECT_FALSE(ghost->IsReversingFlag());
    // Rolling backward it steers full lock against the controller, a
    // quarter of it left beside the recorded straight steering.
    car.speed = -4.0f;
    ghost->OnTaskSimulate(0.01f);
    EXPECT_FLOAT_EQ(std::fabs(ghost->GetSteering()), 0.25f);
}

} // namespace
} // namespace DriverTest
