#pragma once
// The timed-wait loop shared by the synchronisation objects: a condition
// variable wait whose deadline is an absolute TickCountMs() reading on the
// current clock. On a manual clock the waiter is registered so that
// advancing the clock wakes it.
#include "platform/sys/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform::sys {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Waiter {
public:
    // Construct before taking `mutex`; a kInfinite deadline never times out.
    Waiter(std::mutex& mutex, std::condition_variable& cv, uint32_t deadlineMs);
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // With `lock` holding the mutex: false when the deadline has passed;
    // otherwise waits for a notification (or the deadline) and returns true,
    // and the caller checks its condition again.
    bool Block(std::unique_lock<std::mutex>& lock);

private:
    Clock* clock_;
    ManualClock* manual_;
    std::condition_variable& cv_;
    uint32_t deadline_;
    ManualClock::WaitNode node_;
};

// Threads of the whole process blocked right now in a wait without a deadline
// on the synchronisation objects (a test helper: it tells that a thread has
// blocked, whatever the clock).
int BlockedWithoutDeadline();

// The tick count as the given clock reads it.
uint32_t TickCountOn(Clock& clock);

} // namespace platform::sys
