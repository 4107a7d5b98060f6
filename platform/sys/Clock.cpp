#include "platform/sys/Clock.h"
#include "platform/sys/Wait.h"

#include <chrono>
#include <ctime>
#include <sched.h>
#include <thread>
#include <x86intrin.h>

namespace platform::sys {

namespace {

std::atomic<Clock*> gClock{nullptr};
std::atomic<int> gBlockedWithoutDeadline{0};

} // namespace

RealClock& RealClock::Instance() {
    // Never destroyed: threads that outlive the program's static objects
    // (a module nobody stopped before exit) still read a valid clock.
    static RealClock* clock = new RealClock;
    return *clock;
}

uint64_t RealClock::NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint64_t RealClock::CycleCount() {
    return __rdtsc();
}

int64_t RealClock::CalendarSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec);
}

void RealClock::Sleep(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

ManualClock::ManualClock(int64_t calendarStart) : calendarStart_(calendarStart) {}

ManualClock::~ManualClock() = default;

uint64_t ManualClock::NowNs() {
    return now_.load();
}

uint64_t ManualClock::CycleCount() {
    return now_.load();
}

int64_t ManualClock::CalendarSeconds() {
    return calendarStart_ + int64_t(now_.load() / 1000000000u);
}

void ManualClock::Sleep(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    const uint64_t until = now_.load() + uint64_t(ms) * 1000000u;
    WaitNode node;
    node.mutex = &sleepMutex_;
    node.cv = &sleepCv_;
    Register(&node);
    {
        std::unique_lock<std::mutex> lock(sleepMutex_);
        for (;;) {
            const uint64_t advances = Advances(); // before the time: see AdvanceNs
            if (now_.load() >= until) break;
            node.checked.store(advances);
            sleepCv_.wait(lock);
        }
    }
    Unregister(&node);
}

void ManualClock::AdvanceNs(uint64_t ns) {
    std::lock_guard<std::mutex> guard(registry_);
    // The time first: a waiter that reads the new count also reads the new time.
    now_.fetch_add(ns);
    advances_.fetch_add(1);
    // Taking each waiter's lock before notifying closes the gap between a
    // waiter's deadline check and its wait.
    for (WaitNode* n = head_; n; n = n->next) {
        std::lock_guard<std::mutex> waiterLock(*n->mutex);
        n->cv->notify_all();
    }
}

int ManualClock::WaitingCount() {
    std::lock_guard<std::mutex> guard(registry_);
    return waiting_;
}

bool ManualClock::WaitForWaiters(int count, uint32_t realTimeoutMs) {
    std::unique_lock<std::mutex> lock(registry_);
    return registryChanged_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                                     [&] { return waiting_ >= count; });
}

bool ManualClock::Settle(uint32_t realTimeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(registry_);
            const uint64_t advances = advances_.load();
            bool settled = true;
            for (WaitNode* n = head_; n && settled; n = n->next)
                settled = n->checked.load() == advances;
            if (settled) return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        // A waiter marks its node while holding its own lock, which the
        // clock takes after the registry's: so it is polled, not notified.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void ManualClock::Register(WaitNode* node) {
    std::lock_guard<std::mutex> guard(registry_);
    node->prev = nullptr;
    node->next = head_;
    if (head_) head_->prev = node;
    head_ = node;
    ++waiting_;
    registryChanged_.notify_all();
}

void ManualClock::Unregister(WaitNode* node) {
    std::lock_guard<std::mutex> guard(registry_);
    if (node->prev)
        node->prev->next = node->next;
    else
        head_ = node->next;
    if (node->next) node->next->prev = node->prev;
    node->next = node->prev = nullptr;
    --waiting_;
    registryChanged_.notify_all();
}

int BlockedWithoutDeadline() {
    return gBlockedWithoutDeadline.load();
}

Clock& CurrentClock() {
    Clock* c = gClock.load(std::memory_order_acquire);
    return c ? *c : RealClock::Instance();
}

Clock* SetClock(Clock* clock) {
    Clock* previous = gClock.exchange(clock, std::memory_order_acq_rel);
    return previous ? previous : &RealClock::Instance();
}

Waiter::Waiter(std::mutex& mutex, std::condition_variable& cv, uint32_t deadlineMs)
    : clock_(&CurrentClock()), manual_(nullptr), cv_(cv), deadline_(deadlineMs) {
    if (deadline_ == kInfinite) return;
    manual_ = dynamic_cast<ManualClock*>(clock_);
    if (manual_) {
        node_.mutex = &mutex;
        node_.cv = &cv;
        manual_->Register(&node_);
    }
}

Waiter::~Waiter() {
    if (manual_) manual_->Unregister(&node_);
}

bool Waiter::Block(std::unique_lock<std::mutex>& lock) {
    if (deadline_ == kInfinite) {
        gBlockedWithoutDeadline.fetch_add(1);
        cv_.wait(lock);
        gBlockedWithoutDeadline.fetch_sub(1);
        return true;
    }
    // Signed difference: deadlines up to 2^31 - 1 ms ahead work across the
    // 32-bit wrap of the tick count.
    const uint64_t advances = manual_ ? manual_->Advances() : 0; // before the time: see AdvanceNs
    const int32_t left = int32_t(deadline_ - TickCountOn(*clock_));
    if (left <= 0) return false;
    if (manual_) {
        node_.checked.store(advances); // waits again: settled for this advance
        cv_.wait(lock);
    } else
        cv_.wait_for(lock, std::chrono::milliseconds(left));
    return true;
}

} // namespace platform::sys
