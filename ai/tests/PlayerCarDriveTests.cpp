// A player's car driven headless from a scripted pad: one 60 Hz step per
// frame, the pad read through the controller bindings into the driver's
// queue, the human driver turning it into the car's controls.
#include "ai/tests/support/DriveRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using DriveTest::Rig;
using DriveTest::Sample;

constexpr int kPerSecond = 60;

TEST(PlayerCarDrive, TheFixtureCarIsCompleteAndStandsOnTheTrack) {
    Rig rig;
    EXPECT_TRUE(rig.Missing().empty()) << "missing: " << ::testing::PrintToString(rig.Missing());
    ASSERT_NE(rig.Car(), nullptr);
    EXPECT_FALSE(rig.Car()->IsOffWorld());
    // Left alone for two seconds it settles and stays where it stands.
    Sample s;
    for (int i = 0; i < 2 * kPerSecond; ++i)
        s = rig.Frame();
    EXPECT_NEAR(s.position.z, 0.0f, 0.05f);
    EXPECT_LT(std::fabs(s.speed), 0.05f);
}

TEST(PlayerCarDrive, StraightGasShiftsUpInOrderThenBrakesToRestAndReverses) {
    Rig rig;
    ASSERT_NE(rig.Car(), nullptr);
    for (int i = 0; i < kPerSecond; ++i)
        rig.Frame();

    // Gas from rest for 40 s: the gears go up one at a time, never down.
    rig.Press(DriveTest::kPadGas, true);
    Sample s;
    int gear = rig.Frame().gear;
    int topGear = gear;
    float time100 = -1.0f;
    float speedAt35 = 0.0f;
    for (int i = 1; i < 40 * kPerSecond; ++i) {
        s = rig.Frame();
        ASSERT_TRUE(std::isfinite(s.speed)) << "step " << i;
        EXPECT_GE(s.gear, gear) << "downshift at step " << i;
        EXPECT_LE(s.gear, gear + 1) << "skipped a gear at step " << i;
        gear = s.gear;
        topGear = std::max(topGear, gear);
        if (time100 < 0.0f && s.speed >= 100.0f / 3.6f) time100 = float(i) / kPerSecond;
        if (i == 35 * kPerSecond) speedAt35 = s.speed;
    }
    EXPECT_GT(time100, 0.0f) << "never reached 100 km/h; speed " << s.speed;
    EXPECT_GT(topGear, 3);
    // The speed has settled: the last five seconds add under 1 %.
    EXPECT_NEAR(s.speed, speedAt35, 0.01f * speedAt35);
    EXPECT_NEAR(s.position.x, 0.0f, 1.0f) << "ran off straight";

    // Full brake to rest: exactly 0 m/s, then no creep for 5 s.
    rig.Press(DriveTest::kPadGas, false);
    rig.Press(DriveTest::kPadBrake, true);
    int stopped = -1;
    for (int i = 0; i < 30 * kPerSecond && stopped < 0; ++i)
        if (rig.Frame().speed == 0.0f) stopped = i;
    ASSERT_GE(stopped, 0) << "never came to rest";
    const Sample rest = rig.Frame();
    for (int i = 0; i < 5 * kPerSecond; ++i) {
        s = rig.Frame();
        ASSERT_EQ(s.speed, 0.0f) << "creeps at step " << i;
        EXPECT_GE(s.gear, 1) << "the held brake must not reverse";
    }
    EXPECT_NEAR(s.position.z, rest.position.z, 0.01f);

    // Release and press again: the brake pedal drives backwards.
    rig.Press(DriveTest::kPadBrake, false);
    rig.Frame();
    rig.Press(DriveTest::kPadBrake, true);
    for (int i = 0; i < 3 * kPerSecond; ++i)
        s = rig.Frame();
    EXPECT_EQ(s.gear, 0);
    EXPECT_LT(s.speed, -1.0f);
    EXPECT_LT(s.position.z, rest.position.z - 1.0f);
}

} // namespace
