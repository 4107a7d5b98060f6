#pragma once
#include "platform/sys/Wait.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform::sys {

// A counting semaphore.
class Semaphore {
public:
    explicit Semaphore(int32_t initialCount = 0);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Takes one count, waiting until the absolute TickCountMs() deadline
    // (kInfinite: for ever): 0 on success, -2 on time-out.
    int Wait(uint32_t deadlineMs = kInfinite);
    // Adds n counts: the previous count, or -1 (nothing added) when n is not
    // positive or the count would overflow.
    int32_t Post(int32_t n = 1);
    int32_t Count();

private:
    std::mutex m_;
    std::condition_variable cv_;
    int32_t count_;
};

} // namespace platform::sys
