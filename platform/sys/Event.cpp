#include "platform/sys/Event.h"
#include "platform/sys/Time.h"

namespace platform::sys {

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

void Event::Set() {
    std::lock_guard<std::mutex> lock(m_);
    set_ = true;
    cv_.notify_all();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(m_);
    set_ = false;
}

bool Event::IsSet() {
    std::lock_guard<std::mutex> lock(m_);
    return set_;
}

int Event::Wait(uint32_t timeoutMs) {
    // A relative time-out of kInfinite - 1 or less stays a finite deadline
    // even where the sum happens to equal kInfinite.
    uint32_t deadline = kInfinite;
    if (timeoutMs != kInfinite) {
        deadline = TickCountMs() + timeoutMs;
        if (deadline == kInfinite) deadline = kInfinite - 1;
    }
    Waiter waiter(m_, cv_, deadline);
    std::unique_lock<std::mutex> lock(m_);
    while (!set_) {
        if (timeoutMs == 0 || !waiter.Block(lock)) return -2;
    }
    if (!manualReset_) set_ = false;
    return 0;
}

} // namespace platform::sys
