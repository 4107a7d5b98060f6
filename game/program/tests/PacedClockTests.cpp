#include "game/program/PacedClock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Each look is one step later in ticks; the wait is what remains of the
// step on the machine's clock, nothing when the machine is late, and a run
// far behind is paced from the late look on instead of catching up.
TEST(PacedSteps, EachLookIsOneStepAndWaitsForItsTurn) {
    PacedSteps steps;
    const double step = PacedSteps::kStepSeconds;
    struct Look {
        double now;
        int64_t ticks;
        double wait;
    };
    const Look looks[] = {
        {10.0, 1 * PacedSteps::kStepTicks, step},        // the first step is due a step after the start
        {10.0 + step, 2 * PacedSteps::kStepTicks, step}, // on time
        {10.0 + 2.5 * step, 3 * PacedSteps::kStepTicks, 0.5 * step},
        {10.0 + 4.0 * step, 4 * PacedSteps::kStepTicks, 0.0}, // late, within the lag allowed: no wait
        {10.0 + 4.5 * step, 5 * PacedSteps::kStepTicks, 0.5 * step},
        {12.0, 6 * PacedSteps::kStepTicks, 0.0},  // a long load: due now
        {12.0, 7 * PacedSteps::kStepTicks, step}, // and paced from there
    };
    for (const Look& l : looks) {
        double wait = -1.0;
        EXPECT_EQ(steps.Next(l.now, wait), l.ticks) << l.now;
        EXPECT_NEAR(wait, l.wait, 1e-9) << l.now;
    }
}

// The loop clock over it counts in the fixed-step clock's unit, and two looks
// are a step apart on the machine's clock (at least).
TEST(PacedSteps, TheLoopClockKeepsToTheMachinesTime) {
    const LoopClock& clock = PacedStepClock();
    EXPECT_EQ(clock.ticksPerSecond, PacedSteps::kTicksPerSecond);
    const int64_t first = clock.readTicks();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 6; ++i)
        clock.readTicks();
    const int64_t last = clock.readTicks();
    EXPECT_EQ(last - first, 7 * PacedSteps::kStepTicks);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

} // namespace
