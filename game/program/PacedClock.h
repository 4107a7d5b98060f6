#pragma once
// The loop's clock of a run without a window that must keep to the machine's
// time (an online peer waiting for other processes): every look at it finds
// one 1/60 s step passed, as the fixed-step clock does, but a look returns no
// sooner than its step is due on the machine's monotonic clock, as a
// display's refresh paces the window's frames. A run that falls more than
// kMaxLagSeconds behind (a long load) is paced from then on instead of
// running its missed steps at once.
#include "game/main/MainLoop.h"

#include <cstdint>

class PacedSteps {
public:
    static constexpr double kStepSeconds = 1.0 / 60.0;
    static constexpr double kMaxLagSeconds = 0.1;
    // 1/60 s in the loop clock's unit (1/65536 ms), as the fixed-step clock.
    static constexpr int64_t kStepTicks = MainLoop::kFixedClockStep;
    static constexpr double kTicksPerSecond = MainLoop::kFixedClockTicksPerSecond;

    // The next step's tick count, and in wait the seconds to sleep before it
    // is due (0 when it is due already), the machine's clock reading now.
    int64_t Next(double now, double& wait);

private:
    int64_t steps_ = 0;
    bool started_ = false;
    double base_ = 0.0; // the machine's time of step 0
};

// The loop clock over PacedSteps and the machine's monotonic clock.
const LoopClock& PacedStepClock();
