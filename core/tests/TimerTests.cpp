#include "core/Timer.h"

#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>

namespace {

using platform::sys::testing::ManualClockScope;

// The tick timer calibrates only upwards, so its story is told in one test,
// from the uncalibrated state on.
TEST(TickTimerTest, CalibrationShiftAndWrapSafeDifferences) {
    ManualClockScope scope;
    ResetTickTimer();
    EXPECT_EQ(TicksToMs(0, 1000), 0.0f); // not calibrated yet
    EXPECT_EQ(GetFrameTimerMs(), 0.0f);

    // The smallest shift s with 2^(32 + s) nanoseconds covering the span.
    const std::pair<uint32_t, int> spans[] = {
        {1000, 0},         {4294, 0},  {4295, 1},  {60000, 4},
        {68719, 4},        {68720, 5}, {30000, 5}, // smaller spans change nothing
        {4294967295u, 20},
    };
    for (auto [span, shift] : spans) {
        InitTickTimer(span);
        EXPECT_EQ(PerformanceCounterShift(), shift) << span;
    }
    EXPECT_EQ(GetPerformanceFrequency(), 1000000000);
    EXPECT_EQ(GetTicks(), uint32_t(uint64_t(GetPerformanceCounter()) >> 20));

    // The frame timer counts from the first calibration.
    scope.clock().AdvanceMs(250);
    EXPECT_FLOAT_EQ(GetFrameTimerMs(), 250.0f);

    // Just before the 32-bit tick count wraps, a difference across the wrap
    // is still right.
    const uint64_t wrapNs = uint64_t(1) << (32 + 20);
    scope.clock().AdvanceNs(wrapNs - uint64_t(GetPerformanceCounter()) - 3 * (uint64_t(1) << 20));
    const uint32_t before = GetTicks();
    EXPECT_EQ(before, 0xFFFFFFFDu);
    scope.clock().AdvanceNs(5 * (uint64_t(1) << 20));
    const uint32_t after = GetTicks();
    EXPECT_EQ(after, 2u);
    EXPECT_FLOAT_EQ(TicksToMs(before, after), float(5.0 * 1048576.0 / 1e6));
    EXPECT_FLOAT_EQ(TicksElapsedMs(before), TicksToMs(before, after));
    scope.clock().AdvanceMs(100);
    EXPECT_NEAR(TicksElapsedMs(after), 100.0f, 1.05f); // one tick is 1.05 ms at this shift
    ResetTickTimer();
}

TEST(TickTimerTest, RealTimeTicksIsAPlainCounter) {
    const uint32_t saved = RealTimeTicks;
    RealTimeTicks = 4000;
    EXPECT_FLOAT_EQ(float(RealTimeTicks) * 0.00025f, 1.0f);
    RealTimeTicks = saved;
}

} // namespace
