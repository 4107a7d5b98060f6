// A player's car driven headless: one 60 Hz step per frame, the controls
// read by the input system through the controller bindings into the
// driver's queue, the human driver turning them into the car's controls.
#include "ai/tests/support/DriveRig.h"
#include "vehicle/chassis/IChassis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using DriveTest::Rig;
using DriveTest::Sample;

constexpr int kPerSecond = 60;
constexpr int kTopGear = 6; // reverse 0, neutral 1, first 2 .. top

TEST(PlayerCarDrive, TheFixtureCarIsCompleteAndStandsOnTheTrack) {
    Rig rig;
    EXPECT_TRUE(rig.Missing().empty()) << "missing: " << ::testing::PrintToString(rig.Missing());
    ASSERT_NE(rig.Car(), nullptr);
    EXPECT_FALSE(rig.Car()->IsOffWorld());
    Sample s;
    for (int i = 0; i < 2 * kPerSecond; ++i)
        s = rig.Frame();
    // At rest on its four wheels in first gear, the body above the road.
    EXPECT_EQ(s.gear, 2);
    EXPECT_LT(std::fabs(s.speed), 0.1f);
    ASSERT_NE(rig.Car()->GetChassis(), nullptr);
    EXPECT_EQ(rig.Car()->GetChassis()->GetNumWheelsOnGround(), 4);
    EXPECT_GT(s.position.y, 0.7f);
}

TEST(PlayerCarDrive, WithoutTheTractionCurveTheSelfTestNamesItAndTheCarCannotPullAway) {
    DriveTest::CarFigures figures;
    figures.tractionCurve = false;
    Rig rig(figures);
    EXPECT_EQ(rig.Missing(), std::vector<std::string>{"vehicle: traction-control curve"});
    ASSERT_NE(rig.Car(), nullptr);
    rig.Press(DriveTest::kGas, true);
    Sample s;
    for (int i = 0; i < 5 * kPerSecond; ++i)
        s = rig.Frame();
    EXPECT_LT(s.speed, 1.0f) << "a traction limit of 0 leaves the tyres no grip to drive with";
}

TEST(PlayerCarDrive, FullGasFromRestShiftsUpInOrderAndSettlesAtTheRevLimit) {
    Rig rig;
    ASSERT_NE(rig.Car(), nullptr);
    for (int i = 0; i < kPerSecond; ++i)
        rig.Frame();

    rig.Press(DriveTest::kGas, true);
    Sample s = rig.Frame();
    int gear = s.gear;
    float time100 = -1.0f;
    float speedAt35 = 0.0f;
    for (int i = 1; i < 40 * kPerSecond; ++i) {
        s = rig.Frame();
        ASSERT_TRUE(std::isfinite(s.speed) && std::isfinite(s.rpm)) << "step " << i;
        ASSERT_GE(s.gear, gear) << "downshift at step " << i;
        ASSERT_LE(s.gear, gear + 1) << "skipped a gear at step " << i;
        if (s.gear != gear) {
            EXPECT_GT(s.rpm, 5000.0f) << "an early upshift at step " << i;
        }
        gear = s.gear;
        if (time100 < 0.0f && s.speed >= 100.0f / 3.6f) time100 = float(i) / kPerSecond;
        if (i == 35 * kPerSecond) speedAt35 = s.speed;
    }
    EXPECT_EQ(gear, kTopGear);
    EXPECT_GT(time100, 2.0f);
    EXPECT_LT(time100, 10.0f);
    // Settled: the last five seconds add under 1 %, at the red line.
    EXPECT_NEAR(s.speed, speedAt35, 0.01f * speedAt35);
    EXPECT_NEAR(s.rpm, 7000.0f, 50.0f);
    EXPECT_GT(s.position.z, 1500.0f);
    EXPECT_NEAR(s.position.x, 0.0f, 1.0f) << "ran off the straight";
}

// Parking stops the car on the ground: its velocity after the step has no
// part along the road (the reported speed keeps only the suspension's
// settling along the pitched body, far below a creep).
TEST(PlayerCarDrive, FullBrakeStopsAtExactlyZeroThenASecondPressReverses) {
    Rig rig;
    ASSERT_NE(rig.Car(), nullptr);
    for (int i = 0; i < kPerSecond; ++i)
        rig.Frame();
    rig.Press(DriveTest::kGas, true);
    for (int i = 0; i < 10 * kPerSecond; ++i)
        rig.Frame();
    rig.Press(DriveTest::kGas, false);
    rig.Press(DriveTest::kBrake, true);
    int stopped = -1;
    for (int i = 0; i < 30 * kPerSecond && stopped < 0; ++i) {
        const Sample s = rig.Frame();
        if (s.velocity.x == 0.0f && s.velocity.z == 0.0f) stopped = i;
    }
    ASSERT_GE(stopped, 0) << "never came to rest";
    ASSERT_GT(rig.Frame().position.z, 100.0f) << "the car never drove off";
    const Sample rest = rig.Frame();
    Sample s;
    for (int i = 0; i < 5 * kPerSecond; ++i) {
        s = rig.Frame();
        ASSERT_EQ(s.velocity.x, 0.0f) << "creeps at step " << i;
        ASSERT_EQ(s.velocity.z, 0.0f) << "creeps at step " << i;
        ASSERT_LT(std::fabs(s.speed), 1e-3f) << "step " << i;
        EXPECT_GE(s.gear, 1) << "the held brake must not reverse";
    }
    EXPECT_EQ(s.position.z, rest.position.z);

    rig.Press(DriveTest::kBrake, false);
    rig.Frame();
    rig.Press(DriveTest::kBrake, true);
    for (int i = 0; i < 3 * kPerSecond; ++i)
        s = rig.Frame();
    EXPECT_EQ(s.gear, 0);
    EXPECT_LT(s.speed, -1.0f);
    EXPECT_LT(s.position.z, rest.position.z - 1.0f);
}

} // namespace
