#pragma once
#include "platform/sys/Wait.h"

#include <cstdint>

namespace platform::sys {

// Recursive mutex with a timed lock. Deadlines are absolute readings of
// TickCountMs(); kInfinite waits for ever.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Returns the owner's new lock count (>= 1), -2 when the deadline passed,
    // -1 on error.
    int Lock(uint32_t deadlineMs = kInfinite);
    // Locks only when that needs no wait: the new count, or -2.
    int TryLock();
    // Returns the new lock count, or -1 when the caller does not own the mutex.
    int Unlock();
    // The current lock count (0 when free).
    int LockCount() const;
    // False when the mutex could not be created (every call then fails).
    bool IsValid() const { return impl_ != nullptr; }

private:
    struct Impl;
    Impl* impl_;
};

} // namespace platform::sys
