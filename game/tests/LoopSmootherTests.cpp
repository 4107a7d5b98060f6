#include "game/main/CubicSmoother.h"

#include <gtest/gtest.h>

namespace {

TEST(LoopSmoother, CubicSegmentRunsFromValueToTargetOverItsDuration) {
    CubicSmoother s;
    s.duration = 1.0f;
    s.SetTarget(0.0f); // the value already: nothing starts
    EXPECT_EQ(s.state, CubicSmoother::kIdle);
    s.SetTarget(10.0f);
    EXPECT_EQ(s.state, CubicSmoother::kNewTarget);
    // From rest to rest: the midpoint is halfway, at the steepest rate.
    CubicSmoother::Advance(s, 0.5f, 0.0f, 0.0f);
    EXPECT_EQ(s.state, CubicSmoother::kRunning);
    EXPECT_FLOAT_EQ(s.value, 5.0f);
    EXPECT_FLOAT_EQ(s.rate, 15.0f);
    CubicSmoother::Advance(s, 0.25f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(s.value, 10.0f * (3 * 0.5625f - 2 * 0.421875f));
    // A frame longer than the rest lands on the target and stops.
    CubicSmoother::Advance(s, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(s.state, CubicSmoother::kIdle);
    EXPECT_FLOAT_EQ(s.value, 10.0f);
    EXPECT_FLOAT_EQ(s.rate, 0.0f);
    CubicSmoother::Advance(s, 0.5f, 0.0f, 0.0f); // idle does nothing
    EXPECT_FLOAT_EQ(s.value, 10.0f);
}

TEST(LoopSmoother, ReplanningKeepsValueAndRateContinuous) {
    CubicSmoother s;
    s.replan = 1;
    s.SetTarget(4.0f);
    float last = 0.0f;
    for (int i = 0; i < 5; ++i) {
        CubicSmoother::Advance(s, 0.1f, 0.0f, 0.0f);
        EXPECT_EQ(s.state, CubicSmoother::kNewTarget); // planned again every frame
        EXPECT_GT(s.value, last);
        last = s.value;
    }
    // A limited acceleration bounds the square and cubic terms.
    CubicSmoother limited;
    limited.SetTarget(100.0f);
    CubicSmoother::Advance(limited, 0.1f, 0.0f, 2.0f);
    EXPECT_FLOAT_EQ(limited.square, 2.0f);
    EXPECT_FLOAT_EQ(limited.cubic, -2.0f);
}

TEST(LoopSmoother, HermiteAxesRestartOnANewTargetAndSnapAtTheEnd) {
    HermiteAxis2 h;
    h.axis[0].duration = h.axis[1].duration = 0.5f;
    h.SetTarget(0.0f, 2.0f); // only the second axis moves
    EXPECT_FALSE(h.axis[0].restart);
    EXPECT_TRUE(h.axis[1].restart);
    h.Advance(0.25f);
    float x = 1.0f, y = 0.0f;
    h.GetValue(x, y);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, 1.0f);
    EXPECT_FLOAT_EQ(h.axis[1].a2, 6.0f);
    EXPECT_FLOAT_EQ(h.axis[1].a3, -4.0f);
    h.Advance(0.25f);
    h.GetValue(x, y);
    EXPECT_FLOAT_EQ(y, 2.0f);
    EXPECT_FALSE(h.axis[1].running);
}

} // namespace
