#pragma once
#include "platform/sys/Wait.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform::sys {

// Cooperative suspend and resume: the controlled thread calls Pass between
// units of work and stays there while another thread has paused it.
class PauseGate {
public:
    void Pause();
    void Resume();
    bool IsPaused();
    // Returns at once while running; while paused waits for Resume until the
    // absolute TickCountMs() deadline: 0 when open, -2 on time-out.
    int Pass(uint32_t deadlineMs = kInfinite);

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool paused_ = false;
};

} // namespace platform::sys
