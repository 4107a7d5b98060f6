/*
 * A flag under a mutex with a condition variable, where Pass looks at the flag again after each
 * wake, so a Resume followed at once by another Pause can leave it waiting.
 */
#include "platform/sys/PauseGate.h"

namespace platform::sys {

void PauseGate::Pause() {
    std::lock_guard<std::mutex> lock(m_);
    paused_ = true;
}

void PauseGate::Resume() {
    std::lock_guard<std::mutex> lock(m_);
    paused_ = false;
    cv_.notify_all();
}

bool PauseGate::IsPaused() {
    std::lock_guard<std::mutex> lock(m_);
    return paused_;
}

int PauseGate::Pass(uint32_t deadlineMs) {
    Waiter waiter(m_, cv_, deadlineMs);
    std::unique_lock<std::mutex> lock(m_);
    while (paused_) {
        if (!waiter.Block(lock)) return -2;
    }
    return 0;
}

} // namespace platform::sys
