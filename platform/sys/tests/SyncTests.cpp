/*
 * Checks the primitives threads use to wait for one another: events, semaphores, the pause gate,
 * atomic operations and the wake signal. The usual pattern starts a waiter on another thread,
 * proves that it is blocked, then signals or advances the manual clock and looks at the result, 0
 * for success and -2 for a time-out. Waits with a deadline are found through the clock's waiter
 * count; waits without one do not appear there and are found through BlockedWithoutDeadline. The
 * atomic and wake signal tests instead let two threads contend at full speed.
 */
#include "platform/sys/Atomic.h"
#include "platform/sys/Event.h"
#include "platform/sys/PauseGate.h"
#include "platform/sys/Semaphore.h"
#include "platform/sys/WakeSignal.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <climits>
#include <gtest/gtest.h>
#include <latch>

namespace platform::sys {
namespace {

using testing::Async;
using testing::BlocksInAWait;
using testing::Finishes;
using testing::kGenerous;
using testing::ManualClockScope;
using testing::StillRunning;

TEST(EventTest, AutoResetWakesExactlyOneWaiter) {
    ManualClockScope scope;
    // The first argument selects manual reset, the second the initial state; this event clears
    // itself and starts clear.
    Event event(false, false);
    auto a = Async([&] { return event.Wait(1000); });
    auto b = Async([&] { return event.Wait(1000); });
    // Both must be waiting before Set, or a late one could find the event already cleared and the
    // test would not show a choice between two waiters.
    ASSERT_TRUE(scope.AwaitWaiters(2));
    event.Set();
    // One waiter takes the signal; the event is clear again at once.
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (StillRunning(a) && StillRunning(b) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // At least one waiter must have returned by now; which of them is left open.
    ASSERT_FALSE(StillRunning(a) && StillRunning(b));
    EXPECT_FALSE(event.IsSet());
    // The other one times out when its deadline passes: it never saw a signal.
    scope.clock().AdvanceMs(1000);
    ASSERT_TRUE(Finishes(a));
    ASSERT_TRUE(Finishes(b));
    const int ra = a.get();
    const int rb = b.get();
    EXPECT_EQ(ra + rb, -2);
    // A sum of -2 could also come from -1 and -1, so one result has to be 0.
    EXPECT_TRUE(ra == 0 || rb == 0);
}

TEST(EventTest, ManualResetReleasesEveryWaiterAndStaysSet) {
    ManualClockScope scope;
    Event event(true, false);
    // An unlimited wait does not count as a waiter of the clock, which is why only one is awaited
    // below. This thread may reach its wait after Set and still pass, because the event stays set.
    auto a = Async([&] { return event.Wait(kInfinite); });
    auto b = Async([&] { return event.Wait(1000); });
    ASSERT_TRUE(scope.AwaitWaiters(1)); // b; a waits without a deadline
    event.Set();
    ASSERT_TRUE(Finishes(a));
    ASSERT_TRUE(Finishes(b));
    EXPECT_EQ(a.get(), 0);
    EXPECT_EQ(b.get(), 0);
    // A poll leaves a manual-reset event set; only Reset clears it.
    EXPECT_EQ(event.Wait(0), 0);
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_EQ(event.Wait(0), -2);
}

TEST(EventTest, ZeroTimeoutPollsAndAutoResetConsumes) {
    Event autoEvent(false, true);
    EXPECT_EQ(autoEvent.Wait(0), 0);
    // The first poll consumed the initial signal, so the second finds nothing.
    EXPECT_EQ(autoEvent.Wait(0), -2);
}

TEST(EventTest, TimedWaitExpiresOnTheManualClock) {
    ManualClockScope scope;
    Event event(true, false);
    // Event waits take a duration, here 10 ms from now, whereas the semaphore and the gate take an
    // absolute tick count.
    auto waiter = Async([&] { return event.Wait(10); });
    ASSERT_TRUE(scope.AwaitWaiters(1));
    EXPECT_EQ(scope.AdvanceAndSettle(9), 1) << "woke before its time";
    EXPECT_TRUE(StillRunning(waiter));
    scope.clock().AdvanceMs(1);
    ASSERT_TRUE(Finishes(waiter));
    EXPECT_EQ(waiter.get(), -2);
}

TEST(SemaphoreTest, PostLetsThatManyWaitsThrough) {
    ManualClockScope scope;
    Semaphore sem;
    EXPECT_EQ(sem.Post(2), 0);
    // Post returns the count before it, so this one gives 2 and leaves 3 for the three waits
    // below.
    EXPECT_EQ(sem.Post(1), 2);
    EXPECT_EQ(sem.Wait(), 0);
    EXPECT_EQ(sem.Wait(), 0);
    EXPECT_EQ(sem.Wait(), 0);
    auto waiter = Async([&] { return sem.Wait(TickCountMs() + 20); });
    ASSERT_TRUE(scope.AwaitWaiters(1));
    scope.clock().AdvanceMs(20);
    ASSERT_TRUE(Finishes(waiter));
    EXPECT_EQ(waiter.get(), -2);
    // A wait that timed out must not take a count with it.
    EXPECT_EQ(sem.Count(), 0);
}

TEST(SemaphoreTest, PostWakesABlockedWaiter) {
    Semaphore sem;
    // Read before the waiter starts, so that a rise above this number can be put down to it.
    const int before = BlockedWithoutDeadline();
    auto waiter = Async([&] { return sem.Wait(kInfinite); });
    ASSERT_TRUE(BlocksInAWait(waiter, before)) << "returned without a post";
    EXPECT_EQ(sem.Post(1), 0);
    ASSERT_TRUE(Finishes(waiter));
    EXPECT_EQ(waiter.get(), 0);
    // The posted unit went to the waiter and did not stay behind in the count.
    EXPECT_EQ(sem.Count(), 0);
}

TEST(SemaphoreTest, RefusesBadPosts) {
    Semaphore sem(5);
    EXPECT_EQ(sem.Post(0), -1);
    EXPECT_EQ(sem.Post(-3), -1);
    EXPECT_EQ(sem.Post(INT32_MAX), -1); // would overflow
    // Refused posts change nothing, so the initial 5 is still there.
    EXPECT_EQ(sem.Count(), 5);
}

TEST(PauseGateTest, PausedThreadWaitsAtTheGateUntilResumed) {
    ManualClockScope scope;
    PauseGate gate;
    EXPECT_EQ(gate.Pass(), 0);
    gate.Pause();
    const int before = BlockedWithoutDeadline();
    auto worker = Async([&] { return gate.Pass(); });
    ASSERT_TRUE(BlocksInAWait(worker, before)) << "passed a paused gate";
    auto timed = Async([&] { return gate.Pass(TickCountMs() + 5); });
    ASSERT_TRUE(scope.AwaitWaiters(1));
    // The timed pass leaves at its deadline; the other stays at the gate.
    EXPECT_EQ(scope.AdvanceAndSettle(5), 0);
    EXPECT_EQ(BlockedWithoutDeadline(), before + 1);
    ASSERT_TRUE(Finishes(timed));
    EXPECT_EQ(timed.get(), -2);
    EXPECT_TRUE(StillRunning(worker));
    gate.Resume();
    ASSERT_TRUE(Finishes(worker));
    EXPECT_EQ(worker.get(), 0);
}

TEST(AtomicTest, AddAndExchangeAreAtomic) {
    volatile int32_t total = 0;
    std::latch start(2); // both add at the same time
    auto adder = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < 1000000; ++i)
            AtomicAdd(&total, 3);
    };
    auto a = Async(adder);
    auto b = Async(adder);
    ASSERT_TRUE(Finishes(a));
    ASSERT_TRUE(Finishes(b));
    // 2 threads * 1000000 rounds * 3; a lost addition would leave less.
    EXPECT_EQ(AtomicLoad(&total), 6000000);
    EXPECT_EQ(AtomicExchange(&total, 7), 6000000);
    // AtomicExchange returns the old value but AtomicAdd the new one: 7 - 8 is -1.
    EXPECT_EQ(AtomicAdd(&total, -8), -1);
    int x = 0, y = 0;
    void* volatile slot = &x;
    EXPECT_EQ(AtomicExchangePointer(&slot, &y), &x);
    EXPECT_EQ(slot, &y);
}

TEST(WakeSignalTest, AHandOffPingPongNeverLosesAWake) {
    // Two threads hand a word back and forth, each waiting without a
    // time-out: one wake lost between a look and the sleep stops both.
    WakeSignal signal;
    volatile int32_t turn = 0;
    constexpr int kRounds = 20000;
    auto player = [&](int32_t mine) {
        for (int i = 0; i < kRounds; ++i) {
            for (;;) {
                // The sequence must be read before the turn. If the other thread hands over after
                // the look, the sequence has moved past this value and Wait returns at once; read
                // the other way round, that wake could be slept through.
                const uint32_t seen = signal.Sequence();
                if (AtomicLoad(&turn) == mine) break;
                signal.Wait(seen, kInfinite);
            }
            // Stored before the signal, so that the woken thread finds the new turn when it looks
            // again.
            AtomicStore(&turn, 1 - mine);
            signal.Signal();
        }
        return 0;
    };
    auto a = Async([&] { return player(0); });
    auto b = Async([&] { return player(1); });
    ASSERT_TRUE(Finishes(a));
    ASSERT_TRUE(Finishes(b));
}

TEST(WakeSignalTest, ASignalBeforeTheWaitIsNotMissedAndATimeOutEndsTheWait) {
    WakeSignal signal;
    const uint32_t seen = signal.Sequence();
    signal.Signal();
    signal.Wait(seen, kInfinite); // returns at once: the signal came after the look
    EXPECT_NE(signal.Sequence(), seen);
    // Nothing signals: the wait ends at its time-out.
    auto waiter = Async([&] {
        // No manual clock is in place here, so the time-out passes in real time.
        signal.Wait(signal.Sequence(), 5);
        return 0;
    });
    ASSERT_TRUE(Finishes(waiter));
}

} // namespace
} // namespace platform::sys
