#pragma once
#include "platform/sys/Mutex.h"

namespace platform::sys {

// A re-entrant lock with an unlimited wait and a try-enter that never waits.
class CriticalSection {
public:
    void Enter() { mutex_.Lock(kInfinite); }
    // True when the caller now holds the section; false at once when another
    // thread holds it.
    bool TryEnter() { return mutex_.TryLock() > 0; }
    // False when the caller does not hold the section.
    bool Leave() { return mutex_.Unlock() >= 0; }

private:
    Mutex mutex_;
};

} // namespace platform::sys
