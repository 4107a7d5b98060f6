#pragma once
// A wake-up call between threads that hand work to each other through shared
// words (a frame pending, a stop request). The waiting thread reads the
// sequence, checks its words, and then waits for a signal newer than the
// sequence it read; a thread that changes a word signals after the change.
// No signal is lost between the check and the wait, and a thread with nothing
// to do blocks instead of spinning. The wait spins briefly first, so a hand-off
// that follows at once costs no sleep.
//
// Time-outs are real time, whatever clock the process uses: they only bound a
// wait for a change that was made without a signal.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform::sys {

class WakeSignal {
public:
    WakeSignal() = default;
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // The count of signals so far; pass it to Wait after checking the words.
    uint32_t Sequence() const { return sequence_.load(); }
    // Returns once a signal newer than `seen` has come or timeoutMs have
    // passed (at once when one has come already).
    void Wait(uint32_t seen, uint32_t timeoutMs);
    // Wakes every waiting thread.
    void Signal();

private:
    std::atomic<uint32_t> sequence_{0};
    std::atomic<int32_t> sleepers_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
};

} // namespace platform::sys
