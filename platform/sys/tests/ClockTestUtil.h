#pragma once
// Test helpers: a manual clock installed for one test, and work run on a
// helper thread whose result is awaited with a generous real-time bound, so
// that a fault fails the test instead of hanging it.
#include "platform/sys/Clock.h"
#include "platform/sys/Time.h"

#include <chrono>
#include <future>
#include <utility>

namespace platform::sys::testing {

// Emulated threads can be slow; nothing correct comes near this bound.
constexpr std::chrono::seconds kGenerous{60};
constexpr uint32_t kGenerousMs = 60000;

class ManualClockScope {
public:
    explicit ManualClockScope(uint32_t tickStart = 1000, int64_t calendarStart = 0) : clock_(calendarStart) {
        previous_ = SetClock(&clock_);
        SetTickCountStart(tickStart);
        SetMultimediaTimeStart(tickStart);
    }
    ~ManualClockScope() {
        SetClock(previous_);
        SetTickCountStart(0);
        SetMultimediaTimeStart(0);
    }
    ManualClock& clock() { return clock_; }
    // Blocks (real time, bounded) until n threads wait on the clock.
    bool AwaitWaiters(int n) { return clock_.WaitForWaiters(n, kGenerousMs); }

private:
    ManualClock clock_;
    Clock* previous_;
};

template <class F> auto Async(F&& f) {
    return std::async(std::launch::async, std::forward<F>(f));
}

template <class T> bool Finishes(std::future<T>& f) {
    return f.wait_for(kGenerous) == std::future_status::ready;
}

template <class T> bool StillRunning(std::future<T>& f) {
    return f.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

} // namespace platform::sys::testing
