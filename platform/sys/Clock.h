#pragma once
// The clock behind every time read, sleep and timed wait of the program.
//
// One process-wide clock is current at a time. The real clock reads the
// monotonic system clock; tests install a ManualClock, whose time moves only
// when the test advances it: sleeps and timed waits on it block until the
// test moves the time past their deadline (or the waited-for object is
// signalled). Replace the clock only while no thread sleeps or waits on it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform::sys {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic nanoseconds (the performance counter at a frequency of 1e9).
    virtual uint64_t NowNs() = 0;
    // The processor cycle counter; only differences mean anything.
    virtual uint64_t CycleCount() = 0;
    // Calendar time in seconds since 1970-01-01 00:00 UTC.
    virtual int64_t CalendarSeconds() = 0;
    // Gives up the calling thread for ms milliseconds; 0 only yields.
    virtual void Sleep(uint32_t ms) = 0;
};

class RealClock final : public Clock {
public:
    static RealClock& Instance();
    uint64_t NowNs() override;
    uint64_t CycleCount() override;
    int64_t CalendarSeconds() override;
    void Sleep(uint32_t ms) override;
};

class ManualClock final : public Clock {
public:
    // Starts at nanosecond 0 and calendar second calendarStart.
    explicit ManualClock(int64_t calendarStart = 0);
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    uint64_t NowNs() override;
    // The manual clock's cycle counter counts nanoseconds.
    uint64_t CycleCount() override;
    int64_t CalendarSeconds() override;
    void Sleep(uint32_t ms) override;

    // Moves the time forward and wakes every sleeper and timed waiter so
    // that it can check its deadline.
    void AdvanceNs(uint64_t ns);
    void AdvanceMs(uint32_t ms) { AdvanceNs(uint64_t(ms) * 1000000u); }

    // Threads blocked right now in a sleep or a timed wait on this clock.
    int WaitingCount();
    // Test helper: blocks until at least count threads sleep or wait on this
    // clock, or until realTimeoutMs of real time have passed (so a fault
    // fails instead of hanging). True when the count was reached.
    bool WaitForWaiters(int count, uint32_t realTimeoutMs);
    // Test helper: blocks until every thread that sleeps or waits on this
    // clock has checked its deadline against the time of the last advance
    // and either waits again or has left the wait, or until realTimeoutMs of
    // real time have passed. True when settled. After it, a thread that is
    // still registered has not reached its deadline. Nodes mark themselves
    // (`checked`) only when they wait again.
    bool Settle(uint32_t realTimeoutMs);

    // A registered sleeper or timed waiter: the lock and condition variable
    // the clock notifies after each advance, and the last advance whose time
    // it has checked its deadline against.
    struct WaitNode {
        std::mutex* mutex = nullptr;
        std::condition_variable* cv = nullptr;
        WaitNode* next = nullptr;
        WaitNode* prev = nullptr;
        std::atomic<uint64_t> checked{~uint64_t(0)};
    };
    // Register before taking node.mutex and unregister after releasing it:
    // the clock takes its registry lock first, then the waiter's lock.
    void Register(WaitNode* node);
    void Unregister(WaitNode* node);
    // The count of advances so far. A waiter reads it before it reads the
    // time for its deadline check and stores it in its node's `checked`.
    uint64_t Advances() const { return advances_.load(); }

private:
    std::atomic<uint64_t> now_{0};
    std::atomic<uint64_t> advances_{0};
    const int64_t calendarStart_;
    std::mutex registry_;
    std::condition_variable registryChanged_;
    WaitNode* head_ = nullptr;
    int waiting_ = 0;
    std::mutex sleepMutex_;
    std::condition_variable sleepCv_;
};

// The current clock (the real clock unless a test installed another).
Clock& CurrentClock();
// Installs a clock (null = the real clock) and returns the previous one.
Clock* SetClock(Clock* clock);

} // namespace platform::sys
