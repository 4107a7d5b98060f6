#pragma once
// The fast intra-process counting semaphore.
#include "platform/sys/Semaphore.h"

#include <cstdint>

class Semaphore {
public:
    explicit Semaphore(int32_t initialCount = 0) : mSemaphore(initialCount) {}

    // Takes one count, waiting until the absolute deadline in tick-count
    // milliseconds (-1: no time-out): 0 on success, -2 on time-out.
    int Wait(uint32_t deadlineMs = platform::sys::kInfinite) { return mSemaphore.Wait(deadlineMs); }
    // Adds count; returns the previous count, or -1 when count is not
    // positive or would overflow the semaphore.
    int32_t Post(int32_t count = 1) { return mSemaphore.Post(count); }

private:
    platform::sys::Semaphore mSemaphore;
};
