/*
 * Checks that a stopwatch adds up only the time between Start and Stop and reports it in the unit
 * given at construction. A manual clock moves time by exact amounts, so nothing sleeps; its scope
 * is opened before the watch is made and outlives it.
 */
#include "core/Stopwatch.h"

#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>

namespace {

using platform::sys::testing::ManualClockScope;

TEST(StopwatchTest, AccumulatesAcrossStartAndStop) {
    ManualClockScope scope;
    Stopwatch watch(4);
    EXPECT_FALSE(watch.IsRunning());
    scope.clock().AdvanceMs(30); // not started: not counted
    EXPECT_EQ(watch.GetElapsed(), 0.0f);
    watch.Start();
    scope.clock().AdvanceMs(10);
    watch.Stop();
    watch.Stop(); // a second stop adds nothing
    scope.clock().AdvanceMs(100);
    EXPECT_FLOAT_EQ(watch.GetElapsed(), 10.0f);
    watch.Start();
    scope.clock().AdvanceNs(5500000);
    EXPECT_TRUE(watch.IsRunning());
    // The first run gave 10 ms and this one has 5,500,000 ns = 5.5 ms so far; the 100 ms between
    // them do not count.
    EXPECT_FLOAT_EQ(watch.GetElapsed(), 15.5f); // includes the running part
    EXPECT_FLOAT_EQ(watch.GetElapsedTime(), 15.5f);
    watch.Stop();
    scope.clock().AdvanceMs(7);
    EXPECT_FLOAT_EQ(watch.GetElapsed(), 15.5f);
}

TEST(StopwatchTest, Units) {
    const std::pair<int, float> cases[] = {
        {Stopwatch::kSeconds, 0.25f},
        {Stopwatch::kMilliseconds, 250.0f},
        {Stopwatch::kMicroseconds, 250000.0f},
        {99, 250.0f}, // unknown units count milliseconds
    };
    for (auto [unit, expected] : cases) {
        ManualClockScope scope;
        Stopwatch watch(unit);
        watch.Start();
        scope.clock().AdvanceMs(250);
        watch.Stop();
        EXPECT_FLOAT_EQ(watch.GetElapsed(), expected) << unit;
    }
}

} // namespace
