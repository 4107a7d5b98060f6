#include "game/program/PacedClock.h"

#include "platform/sys/Time.h"

#include <cmath>

int64_t PacedSteps::Next(double now, double& wait) {
    if (!started_) {
        started_ = true;
        base_ = now;
    }
    ++steps_;
    double due = base_ + double(steps_) * kStepSeconds;
    if (now - due > kMaxLagSeconds) {
        // Far behind: this step is due now and the next ones follow it.
        base_ = now - double(steps_) * kStepSeconds;
        due = now;
    }
    wait = due > now ? due - now : 0.0;
    return steps_ * kStepTicks;
}

namespace {

PacedSteps gSteps;

double MachineSeconds() {
    return double(platform::sys::PerformanceCounter()) / double(platform::sys::PerformanceFrequency());
}

int64_t PacedTicks() {
    double wait = 0.0;
    const int64_t ticks = gSteps.Next(MachineSeconds(), wait);
    // Whole milliseconds, then a yield for the rest: the step is never early
    // by more than the clock's own rounding.
    const double end = MachineSeconds() + wait;
    if (wait >= 0.001) platform::sys::SleepMs(uint32_t(std::floor(wait * 1000.0)));
    while (MachineSeconds() < end)
        platform::sys::YieldThread();
    return ticks;
}

void PacedSleep(uint32_t) {}

const LoopClock kPacedClock{PacedTicks, PacedSteps::kTicksPerSecond, PacedSleep};

} // namespace

const LoopClock& PacedStepClock() {
    return kPacedClock;
}
