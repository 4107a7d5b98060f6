#include "platform/sys/WakeSignal.h"

#include <chrono>

namespace platform::sys {

namespace {

// About a few microseconds of looking before the thread goes to sleep.
constexpr int kSpins = 200;

inline void CpuRelax() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

} // namespace

void WakeSignal::Wait(uint32_t seen, uint32_t timeoutMs) {
    for (int i = 0; i < kSpins; ++i) {
        if (sequence_.load() != seen) return;
        CpuRelax();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted before the last look: a signaller that finds no sleeper has
    // moved the sequence before this look, which then sees it.
    sleepers_.fetch_add(1);
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return sequence_.load() != seen; });
    sleepers_.fetch_sub(1);
}

void WakeSignal::Signal() {
    sequence_.fetch_add(1);
    if (sleepers_.load() == 0) return;
    // Taking the lock orders the notice after a sleeper's last look.
    std::lock_guard<std::mutex> lock(mutex_);
    cv_.notify_all();
}

} // namespace platform::sys
