/*
 * Checks the time functions of the platform layer, mostly against a manual clock that moves only
 * when a test advances it. A ManualClockScope stands for the clock during a test, so expected
 * readings are exact numbers rather than ranges. Tests that sleep run the sleeper on another
 * thread, wait until the clock counts it as a waiter, and only then move time. The last two tests
 * leave the manual clock aside and look at the real clock and at the splitting of calendar times
 * into fields.
 */
#include "platform/sys/Clock.h"
#include "platform/sys/Time.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <time.h>

namespace platform::sys {
namespace {

using testing::Async;
using testing::Finishes;
using testing::ManualClockScope;
using testing::StillRunning;

// Both 32-bit millisecond counts keep exact unsigned differences across the
// wrap, and read their settable start.
TEST(ClockTest, MillisecondCountsWrapWithExactDifferences) {
    struct Counter {
        const char* name;
        uint32_t (*read)();
        void (*setStart)(uint32_t);
    };
    // Both counters share the same signatures, so one loop puts them through identical steps, each
    // with a new clock.
    const Counter counters[] = {{"tick count", TickCountMs, SetTickCountStart},
                                {"multimedia time", MultimediaTimeMs, SetMultimediaTimeStart}};
    for (const Counter& c : counters) {
        SCOPED_TRACE(c.name);
        ManualClockScope scope;
        // This start lies 0x10000 ms before the wrap: advancing 0xFFFF reaches 0xFFFFFFFF, and 6
        // more give 0 and then 5.
        c.setStart(0xFFFF0000u);
        const uint32_t before = c.read();
        EXPECT_EQ(before, 0xFFFF0000u);
        scope.clock().AdvanceMs(0xFFFF);
        EXPECT_EQ(c.read(), 0xFFFFFFFFu);
        scope.clock().AdvanceMs(6);
        const uint32_t after = c.read();
        EXPECT_EQ(after, 5u);
        // Unsigned subtraction is modulo 2^32, so 5 - 0xFFFF0000 gives 0x10005, which is the
        // 0xFFFF + 6 ms that passed.
        EXPECT_EQ(after - before, 0x10005u);
        // Sub-millisecond advances do not reach the count until a whole
        // millisecond has passed.
        scope.clock().AdvanceNs(999999);
        EXPECT_EQ(c.read(), 5u);
        scope.clock().AdvanceNs(1);
        EXPECT_EQ(c.read(), 6u);
    }
}

TEST(ClockTest, CountersFollowTheManualClock) {
    ManualClockScope scope(1000, 946684800);
    const int64_t counter = PerformanceCounter();
    const uint64_t cycles = CycleCounter();
    scope.clock().AdvanceNs(2500000001ull);
    EXPECT_EQ(PerformanceFrequency(), 1000000000);
    // At a frequency of 1000000000 a tick is one nanosecond, so the advance shows up unrounded.
    // Calendar time counts whole seconds only: 2.500000001 s adds 2.
    EXPECT_EQ(PerformanceCounter() - counter, 2500000001);
    EXPECT_EQ(CycleCounter() - cycles, 2500000001u);
    EXPECT_EQ(CalendarTime(), 946684802);
}

TEST(ClockTest, SleepOnManualClockLastsUntilTheClockPassesIt) {
    ManualClockScope scope;
    auto sleeper = Async([] {
        SleepMs(50);
        return TickCountMs();
    });
    // The clock must not move before the sleeper has fixed its wake time; otherwise the sleep
    // would start from a later reading and the final 1050 would not hold.
    ASSERT_TRUE(scope.AwaitWaiters(1));
    EXPECT_EQ(scope.AdvanceAndSettle(49), 1) << "woke before its time";
    EXPECT_TRUE(StillRunning(sleeper));
    scope.clock().AdvanceMs(1);
    ASSERT_TRUE(Finishes(sleeper));
    // The scope starts at 1000 ms by default, and 49 + 1 + 1000 is 1050.
    EXPECT_EQ(sleeper.get(), 1050u);
    EXPECT_EQ(scope.clock().WaitingCount(), 0);
}

TEST(ClockTest, SleepZeroOnlyYields) {
    ManualClockScope scope;
    auto sleeper = Async([] { SleepMs(0); });
    // Nobody advances the clock here, so a zero sleep that waited on it would never finish.
    EXPECT_TRUE(Finishes(sleeper));
}

TEST(ClockTest, RealClockIsMonotonic) {
    RealClock& clock = RealClock::Instance();
    const uint64_t a = clock.NowNs();
    clock.Sleep(1);
    EXPECT_GT(clock.NowNs(), a);
    EXPECT_GT(clock.CalendarSeconds(), 1600000000); // after September 2020
}

TEST(ClockTest, CalendarBreakdown) {
    struct Case {
        int64_t time;
        // The fields count as in the C struct tm: years from 1900, months and yeardays from 0,
        // weekdays from Sunday as 0. For 29 February 2000 that gives year 100, month 1 and yearday
        // 31 + 28 = 59.
        int year, month, day, hour, minute, second, weekday, yearday;
    };
    const Case cases[] = {
        {946684800, 100, 0, 1, 0, 0, 0, 6, 0},         // 2000-01-01 00:00:00, a Saturday
        {951827696, 100, 1, 29, 12, 34, 56, 2, 59},    // 2000-02-29 12:34:56, a leap day
        {4102444799, 199, 11, 31, 23, 59, 59, 4, 364}, // 2099-12-31 23:59:59, past the 32-bit limit
    };
    // Local time equals UTC in a zone without offset.
    const char* oldTz = std::getenv("TZ");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC0", 1);
    // Makes the C library take up the changed TZ; the same call follows the restore below.
    tzset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        CalendarFields utc{}, local{};
        ASSERT_TRUE(UtcCalendarFields(c.time, &utc));
        ASSERT_TRUE(LocalCalendarFields(c.time, &local));
        EXPECT_EQ(utc.year, c.year);
        EXPECT_EQ(utc.month, c.month);
        EXPECT_EQ(utc.day, c.day);
        EXPECT_EQ(utc.hour, c.hour);
        EXPECT_EQ(utc.minute, c.minute);
        EXPECT_EQ(utc.second, c.second);
        EXPECT_EQ(utc.weekday, c.weekday);
        EXPECT_EQ(utc.yearday, c.yearday);
        EXPECT_EQ(local.year, utc.year);
        EXPECT_EQ(local.hour, utc.hour);
    }
    EXPECT_FALSE(UtcCalendarFields(0, nullptr));
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
} // namespace platform::sys
