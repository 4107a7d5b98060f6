/*
 * Builds a recursive, timed mutex from a standard mutex, a condition variable, an owner and a
 * count. The inner m is held only briefly to examine or change that state; ownership lasts as long
 * as count is above 0. Lock and TryLock both go through TryTake, and the final Unlock wakes the
 * threads that Lock has blocked.
 */
#include "platform/sys/Mutex.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace platform::sys {

struct Mutex::Impl {
    std::mutex m;
    std::condition_variable cv;
    std::thread::id owner;
    std::atomic<int> count{0};

    // With m held: takes or re-enters the mutex when that needs no wait.
    int TryTake(std::thread::id self) {
        const int c = count.load(std::memory_order_relaxed);
        if (c == 0) {
            owner = self;
            count.store(1);
            return 1;
        }
        if (owner != self) return 0;
        // Re-entry at INT_MAX is an error, since one more would overflow the count.
        if (c == INT_MAX) return -1;
        count.store(c + 1);
        return c + 1;
    }
};

Mutex::Mutex() : impl_(new (std::nothrow) Impl) {}
Mutex::~Mutex() {
    delete impl_;
}

int Mutex::Lock(uint32_t deadlineMs) {
    if (!impl_) return -1;
    const auto self = std::this_thread::get_id();
    {
        // The uncontended path avoids building a Waiter. Its lock is released first, because a
        // Waiter may register with the clock, which must happen before m is taken.
        std::lock_guard<std::mutex> lock(impl_->m);
        if (int r = impl_->TryTake(self)) return r;
    }
    Waiter waiter(impl_->m, impl_->cv, deadlineMs);
    std::unique_lock<std::mutex> lock(impl_->m);
    for (;;) {
        if (int r = impl_->TryTake(self)) return r;
        // TryTake runs again after every wake-up, so a mutex freed by the deadline is still taken.
        if (!waiter.Block(lock)) return -2;
    }
}

int Mutex::TryLock() {
    if (!impl_) return -1;
    std::lock_guard<std::mutex> lock(impl_->m);
    const int r = impl_->TryTake(std::this_thread::get_id());
    return r == 0 ? -2 : r;
}

int Mutex::Unlock() {
    if (!impl_) return -1;
    std::lock_guard<std::mutex> lock(impl_->m);
    const int c = impl_->count.load(std::memory_order_relaxed);
    if (c == 0 || impl_->owner != std::this_thread::get_id()) return -1;
    impl_->count.store(c - 1);
    if (c == 1) {
        impl_->owner = std::thread::id();
        impl_->cv.notify_all();
    }
    return c - 1;
}

int Mutex::LockCount() const {
    return impl_ ? impl_->count.load() : 0;
}

} // namespace platform::sys
