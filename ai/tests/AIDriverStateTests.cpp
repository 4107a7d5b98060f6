/*
 * Pins down the numbers behind a driver's decisions: when it counts as stuck, how its gains rise,
 * and the rules for speed, look-ahead, planning, lane offset and braking. The state tests build a
 * fresh AIDriverState and depend on the order of their calls, because asking can change the answer
 * to the next ask. The rule tests call static functions with fixed inputs, including limits and
 * values that are not numbers.
 */
#include "ai/AIDriverState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Nine seconds lies between the two limits, so it shows which one applies. Asking with false uses
// the shorter limit and sets the latch, after which asking with true uses it too, until the latch
// is cleared. Seven seconds is below both.
TEST(AIDriverState, StuckNeedsTenSecondsUntilAskedOnceWithoutNowThenEight) {
    AIDriverState s;
    s.stuckTime = 9.0f;
    EXPECT_FALSE(s.IsStuck(true));
    EXPECT_TRUE(s.IsStuck(false)) << "the latch is set by this very ask";
    EXPECT_TRUE(s.IsStuck(true));
    s.ClearStuckLatch();
    EXPECT_FALSE(s.IsStuck(true));
    s.stuckTime = 10.5f;
    EXPECT_TRUE(s.IsStuck(true));
    s.stuckTime = 7.0f;
    EXPECT_FALSE(s.IsStuck(false));
}

// Both gains start at 1, so 0.5 and 0.2 leave them alone.
TEST(AIDriverState, RaisingAGainNeverLowersIt) {
    AIDriverState s;
    s.RaiseGainA(0.5f);
    EXPECT_EQ(s.gainA, 1.0f);
    s.RaiseGainA(1.5f);
    EXPECT_EQ(s.gainA, 1.5f);
    s.RaiseGainB(0.2f);
    EXPECT_EQ(s.gainB, 1.0f);
    s.RaiseGainB(2.0f);
    EXPECT_EQ(s.gainB, 2.0f);
}

// Ten samples leave nine gaps, so a top speed of 90 puts them 10 apart, and 15 falls halfway
// between samples 10 and 20. A negative speed counts by its size, and one above the top gets the
// last sample. A top speed of zero or less, or a NaN in either place, gives 0.
TEST(AIDriverRules, SpeedCurveSpreadsItsSamplesOverTheTopSpeed) {
    const float curve[10] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float top, speed, value;
    } const kCases[] = {
        {90.0f, 0.0f, 0.0f},    {90.0f, 10.0f, 10.0f}, {90.0f, 15.0f, 15.0f},
        {90.0f, -25.0f, 25.0f}, {90.0f, 90.0f, 90.0f}, {90.0f, 500.0f, 90.0f},
        {90.0f, inf, 90.0f},    {0.0f, 10.0f, 0.0f},   {-5.0f, 10.0f, 0.0f},
    };
    for (const Case& c : kCases)
        EXPECT_FLOAT_EQ(AIDriverRules::LookupSpeedCurve(curve, c.top, c.speed), c.value)
            << c.top << " " << c.speed;
    EXPECT_EQ(AIDriverRules::LookupSpeedCurve(curve, 90.0f, std::nanf("")), 0.0f);
    EXPECT_EQ(AIDriverRules::LookupSpeedCurve(curve, std::nanf(""), 10.0f), 0.0f);
}

TEST(AIDriverRules, LookAheadCornerSpeedsAndPlannedCount) {
    EXPECT_FLOAT_EQ(AIDriverRules::LookAheadDistance(2.0f, 0.0f), 9.5f);
    EXPECT_FLOAT_EQ(AIDriverRules::LookAheadDistance(2.0f, 24.0f), 12.0f);
    // The gain flattens: 24 adds 2.5, but 80 adds 5.5 and not the 8.3 the same slope would give.
    EXPECT_FLOAT_EQ(AIDriverRules::LookAheadDistance(2.0f, 80.0f), 15.0f);

    // 981 is 9.81 times 100; the sign of the second argument does not matter. The safe speed takes
    // 0.65 of the product under the root.
    EXPECT_FLOAT_EQ(AIDriverRules::CornerSpeed(1.0f, -100.0f), std::sqrt(981.0f));
    EXPECT_FLOAT_EQ(AIDriverRules::SafeCornerSpeed(1.0f, 100.0f), std::sqrt(981.0f * 0.65f));

    int planned = 5;
    // The count goes to ten past the last argument, 3 to 13. From 1 it would be 11, below the 13
    // already planned, and from 15 it would be 25, past the last of 20 nodes.
    EXPECT_EQ(AIDriverRules::ExtendPlannedCount(planned, 40, 3), 39);
    EXPECT_EQ(planned, 13);
    EXPECT_EQ(AIDriverRules::ExtendPlannedCount(planned, 40, 1), 39);
    EXPECT_EQ(planned, 13) << "never lowered";
    AIDriverRules::ExtendPlannedCount(planned, 20, 15);
    EXPECT_EQ(planned, 19) << "capped at the last node";
}

TEST(AIDriverRules, LaneOffsetCountsHalfWidthsFromTheCentreSignedBySide) {
    // A 12 m road along +z with its centre on x = 0.
    const Vector3 e0{-6.0f, 0.0f, 0.0f}, e1{6.0f, 0.0f, 0.0f}, forward{0.0f, 0.0f, 1.0f};
    // Three metres of a six metre half width is 0.5; the point's height of 5 plays no part. Only
    // opposite signs are required, not which side is positive.
    const float left = AIDriverRules::LaneOffset(e0, e1, forward, Vector3{-3.0f, 5.0f, 0.0f});
    const float right = AIDriverRules::LaneOffset(e0, e1, forward, Vector3{6.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(std::fabs(left), 0.5f);
    EXPECT_FLOAT_EQ(std::fabs(right), 1.0f);
    EXPECT_LT(left * right, 0.0f) << "the two sides have opposite signs";
    EXPECT_EQ(AIDriverRules::LaneOffset(e0, e1, forward, Vector3{0.0f, 0.0f, 0.0f}), 0.0f);
    EXPECT_EQ(AIDriverRules::LaneOffset(e0, e1, forward, Vector3{0.0f, 0.0f, 30.0f}), 0.0f)
        << "along the direction";
    EXPECT_EQ(AIDriverRules::LaneOffset(e0, e0, forward, Vector3{2.0f, 0.0f, 0.0f}), 0.0f) << "no width";
}

} // namespace

namespace {

// Level 1 is entered above 10 and left below -10; level 2 is entered above 70 and left below 50.
// Between those the level holds, so a value wavering near a threshold does not flip it. A large
// change crosses both at once, as 70.1 does from 0 and -11 from 2.
TEST(BrakingLevel, RisesAndFallsWithTenEitherSideOfItsThresholds) {
    struct Case {
        int from;
        float x;
        int to;
    };
    const Case cases[] = {
        {0, 9.9f, 0},   {0, 10.1f, 1}, {0, 70.1f, 2}, {1, -10.0f, 1}, {1, 70.0f, 1},  {1, 30.0f, 1},
        {1, -10.1f, 0}, {1, 70.1f, 2}, {2, 50.0f, 2}, {2, 49.9f, 1},  {2, -11.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AIDriverRules::NextBrakingLevel(c.from, c.x), c.to) << c.from << " " << c.x;
}

} // namespace
