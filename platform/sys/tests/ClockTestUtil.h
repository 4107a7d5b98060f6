#pragma once
// Test helpers: a manual clock installed for one test, and work run on a
// helper thread whose result is awaited with a generous real-time bound, so
// that a fault fails the test instead of hanging it.
#include "platform/sys/Clock.h"
#include "platform/sys/Time.h"
#include "platform/sys/Wait.h"

#include <chrono>
#include <future>
#include <thread>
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
    // Advances the clock and blocks (real time, bounded) until every thread
    // that waited on it has checked the new time: those still waiting on the
    // clock afterwards have not reached their deadlines, and those that have
    // left their waits are off it. Answers how many still wait (-1 when the
    // threads did not settle in time).
    int AdvanceAndSettle(uint32_t ms) {
        clock_.AdvanceMs(ms);
        return clock_.Settle(kGenerousMs) ? clock_.WaitingCount() : -1;
    }

private:
    ManualClock clock_;
    Clock* previous_;
};

template <class F> auto Async(F&& f) {
    return std::async(std::launch::async, std::forward<F>(f));
}

// Polls the condition, yielding between looks, until it holds or the generous
// real-time bound has passed (so a fault fails instead of hanging). True when
// it held.
template <class F> bool Eventually(F&& condition) {
    const auto end = std::chrono::steady_clock::now() + kGenerous;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::yield();
    }
    return true;
}

template <class T> bool Finishes(std::future<T>& f) {
    return f.wait_for(kGenerous) == std::future_status::ready;
}

// Not finished at this instant. A check made the instant after an event
// proves nothing about a thread that reacts to it a moment later: use it after
// AdvanceAndSettle, together with the count of threads still waiting.
template <class T> bool StillRunning(std::future<T>& f) {
    return f.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

// Blocks (real time, bounded) until either the work has finished or more
// threads than `before` (a BlockedWithoutDeadline() reading taken before the
// work started) are blocked in waits without a deadline. True when the work is
// still running, blocked. Other threads that block meanwhile count too: keep
// the process quiet around the check.
template <class T> bool BlocksInAWait(std::future<T>& f, int before) {
    const auto end = std::chrono::steady_clock::now() + kGenerous;
    while (std::chrono::steady_clock::now() < end) {
        if (!StillRunning(f)) return false;
        if (BlockedWithoutDeadline() > before) return StillRunning(f);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

// Not finished after a moment of real time: for a thread that must stay
// blocked although something it waits on changed (nothing to settle on).
template <class T> bool StillRunningAfterAMoment(std::future<T>& f) {
    return f.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready;
}

} // namespace platform::sys::testing
