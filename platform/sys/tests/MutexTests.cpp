/*
 * Checks the recursive Mutex and the CriticalSection, whose ownership belongs to a thread. Foreign
 * access is therefore tried from a second thread started with Async, and Finishes bounds the wait
 * for it, so a lock that wrongly blocks fails the test instead of hanging it at that point. Timed
 * locks take an absolute tick count as deadline and run on the manual clock, which is advanced
 * only once the waiter is known to be waiting.
 */
#include "platform/sys/CriticalSection.h"
#include "platform/sys/Mutex.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>
#include <latch>

namespace platform::sys {
namespace {

using testing::Async;
using testing::Finishes;
using testing::ManualClockScope;
using testing::StillRunning;

TEST(MutexTest, CountsRecursionAndRefusesForeignUnlock) {
    Mutex m;
    EXPECT_EQ(m.LockCount(), 0);
    // Lock, TryLock and Unlock return the recursion depth after the call. Unlock gives -1 when the
    // caller does not hold the mutex, and a lock not obtained gives -2.
    EXPECT_EQ(m.Unlock(), -1); // not held
    EXPECT_EQ(m.Lock(), 1);
    EXPECT_EQ(m.Lock(), 2);
    EXPECT_EQ(m.TryLock(), 3);
    EXPECT_EQ(m.LockCount(), 3);
    auto other = Async([&] { return std::make_pair(m.Unlock(), m.TryLock()); });
    ASSERT_TRUE(Finishes(other));
    EXPECT_EQ(other.get(), std::make_pair(-1, -2));
    // The refused calls of the other thread left the depth at 3, so three unlocks are needed to
    // reach 0.
    EXPECT_EQ(m.Unlock(), 2);
    EXPECT_EQ(m.Unlock(), 1);
    EXPECT_EQ(m.Unlock(), 0);
    EXPECT_EQ(m.Unlock(), -1);
}

// A lock held by another thread times out exactly when the manual clock
// passes the deadline, also when the deadline lies beyond the wrap of the
// tick count (its number is then smaller than the current reading).
TEST(MutexTest, TimedLockExpiresOnTheManualClock) {
    struct Case {
        uint32_t start;
        uint32_t timeout;
    };
    // In the second case 0xFFFFFF00 + 0x200 wraps to a deadline of 0x100. A plain comparison would
    // take that for long past and give up at once.
    for (const Case c : {Case{1000, 100}, Case{0xFFFFFF00u, 0x200}}) {
        SCOPED_TRACE(c.start);
        ManualClockScope scope(c.start);
        Mutex m;
        ASSERT_EQ(m.Lock(), 1);
        const uint32_t deadline = c.start + c.timeout;
        auto waiter = Async([&] { return m.Lock(deadline); });
        ASSERT_TRUE(scope.AwaitWaiters(1));
        EXPECT_EQ(scope.AdvanceAndSettle(c.timeout - 1), 1) << "woke before its time";
        EXPECT_TRUE(StillRunning(waiter));
        scope.clock().AdvanceMs(1);
        ASSERT_TRUE(Finishes(waiter));
        EXPECT_EQ(waiter.get(), -2);
        // The waiter that gave up must not have changed the owner's depth.
        EXPECT_EQ(m.LockCount(), 1);
        EXPECT_EQ(m.Unlock(), 0);
    }
}

TEST(MutexTest, WaiterTakesTheLockWhenReleasedBeforeItsDeadline) {
    ManualClockScope scope;
    Mutex m;
    ASSERT_EQ(m.Lock(), 1);
    auto waiter = Async([&] {
        const int r = m.Lock(TickCountMs() + 100);
        const int count = m.LockCount();
        // Unlocked on the waiter's own thread, since another thread's unlock would be refused.
        m.Unlock();
        return std::make_pair(r, count);
    });
    ASSERT_TRUE(scope.AwaitWaiters(1));
    EXPECT_EQ(m.Unlock(), 0);
    ASSERT_TRUE(Finishes(waiter));
    // The result 1 and the count 1 show a fresh acquisition by the waiter, though the clock never
    // moved.
    EXPECT_EQ(waiter.get(), std::make_pair(1, 1));
}

TEST(MutexTest, PastDeadlineStillTakesAFreeOrOwnedMutex) {
    ManualClockScope scope;
    scope.clock().AdvanceMs(500);
    Mutex m;
    // The clock reads 1500 here, so the deadline 1400 has passed; it matters only when the lock
    // would have to wait.
    EXPECT_EQ(m.Lock(TickCountMs() - 100), 1);
    EXPECT_EQ(m.Lock(0), 2);
    // Held by the test thread at depth 2, so the other thread gets -2 without any advance of the
    // clock.
    auto other = Async([&] { return m.Lock(TickCountMs() - 1); });
    ASSERT_TRUE(Finishes(other));
    EXPECT_EQ(other.get(), -2);
}

TEST(CriticalSectionTest, TryEnterFromAnotherThreadReturnsAtOnce) {
    CriticalSection cs;
    cs.Enter();
    cs.Enter(); // re-entrant
    auto other = Async([&] { return cs.TryEnter(); });
    // The holder keeps the section throughout, so a TryEnter that waited
    // would never finish.
    ASSERT_TRUE(Finishes(other));
    EXPECT_FALSE(other.get());
    EXPECT_TRUE(cs.Leave());
    EXPECT_TRUE(cs.Leave());
    // Two Enters are matched by two Leaves; a third finds the section no longer held and reports
    // false.
    EXPECT_FALSE(cs.Leave());
    auto after = Async([&] {
        const bool entered = cs.TryEnter();
        if (entered) cs.Leave();
        return entered;
    });
    ASSERT_TRUE(Finishes(after));
    EXPECT_TRUE(after.get());
}

TEST(CriticalSectionTest, ExcludesOtherThreads) {
    CriticalSection cs;
    int counter = 0;
    std::latch start(2); // both contend from the same moment
    auto worker = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < 20000; ++i) {
            cs.Enter();
            // A plain read and write on purpose: if both threads were ever inside together,
            // increments could be lost and the sum could fall short of 2 * 20000.
            counter = counter + 1;
            cs.Leave();
        }
    };
    auto a = Async(worker);
    auto b = Async(worker);
    ASSERT_TRUE(Finishes(a));
    ASSERT_TRUE(Finishes(b));
    EXPECT_EQ(counter, 40000);
}

} // namespace
} // namespace platform::sys
