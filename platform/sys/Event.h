#pragma once
#include "platform/sys/Wait.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform::sys {

// A manual-reset event stays set until Reset; an auto-reset event lets
// exactly one waiter through per Set and clears itself.
class Event {
public:
    Event(bool manualReset, bool initiallySet);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet();
    // Waits up to timeoutMs milliseconds from now on the current clock
    // (0 only polls, kInfinite waits for ever): 0 when signalled, -2 on
    // time-out.
    int Wait(uint32_t timeoutMs);

private:
    std::mutex m_;
    std::condition_variable cv_;
    const bool manualReset_;
    bool set_;
};

} // namespace platform::sys
