/*
 * A count under a mutex, where Post wakes all waiters and each looks at the count again, so those
 * that find it back at zero go on waiting.
 */
#include "platform/sys/Semaphore.h"

#include <climits>

namespace platform::sys {

Semaphore::Semaphore(int32_t initialCount) : count_(initialCount > 0 ? initialCount : 0) {}

int Semaphore::Wait(uint32_t deadlineMs) {
    {
        std::lock_guard<std::mutex> lock(m_);
        if (count_ > 0) {
            --count_;
            return 0;
        }
    }
    Waiter waiter(m_, cv_, deadlineMs);
    std::unique_lock<std::mutex> lock(m_);
    while (count_ == 0) {
        if (!waiter.Block(lock)) return -2;
    }
    --count_;
    return 0;
}

int32_t Semaphore::Post(int32_t n) {
    std::lock_guard<std::mutex> lock(m_);
    // Tested by subtraction because count_ + n could itself overflow: at INT32_MAX - 1, n = 2 is
    // refused and n = 1 accepted.
    if (n <= 0 || count_ > INT32_MAX - n) return -1;
    const int32_t previous = count_;
    count_ += n;
    cv_.notify_all();
    return previous;
}

int32_t Semaphore::Count() {
    std::lock_guard<std::mutex> lock(m_);
    return count_;
}

} // namespace platform::sys
