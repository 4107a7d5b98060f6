#include "platform/sys/Mutex.h"
#include "platform/sys/Time.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform::sys {

struct Mutex::Impl {
    std::mutex m;
    std::condition_variable cv;
    std::thread::id owner;
    std::atomic<int> count{0};
};

Mutex::Mutex() : impl_(new Impl) {}
Mutex::~Mutex() { delete impl_; }

int Mutex::Lock(uint32_t deadlineMs) {
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lk(impl_->m);
    if (impl_->count.load() > 0 && impl_->owner == self) return ++impl_->count;
    while (impl_->count.load() > 0) {
        if (deadlineMs == kInfinite) {
            impl_->cv.wait(lk);
            continue;
        }
        const int32_t left = static_cast<int32_t>(deadlineMs - TickCountMs());
        if (left <= 0) return -2;
        impl_->cv.wait_for(lk, std::chrono::milliseconds(left));
    }
    impl_->owner = self;
    impl_->count = 1;
    return 1;
}

int Mutex::TryLock() {
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lk(impl_->m);
    if (impl_->count.load() > 0) {
        if (impl_->owner != self) return -2;
        return ++impl_->count;
    }
    impl_->owner = self;
    impl_->count = 1;
    return 1;
}

int Mutex::Unlock() {
    std::unique_lock<std::mutex> lk(impl_->m);
    if (impl_->count.load() == 0 || impl_->owner != std::this_thread::get_id()) return -1;
    const int left = --impl_->count;
    if (left == 0) {
        impl_->owner = std::thread::id();
        impl_->cv.notify_one();
    }
    return left;
}

int Mutex::LockCount() const { return impl_->count.load(); }

} // namespace platform::sys
