/*
 * Exercises the core locks, the semaphore and the atomic helpers through their return codes, with
 * a second thread started by Async wherever contention matters. Timed waits run against a manual
 * clock: a test first waits until the other thread is registered as a waiter, moves time to just
 * short of the deadline, then adds the last millisecond. Waits without a deadline are instead
 * checked by watching the thread block and finish.
 */
#include "core/Atomic.h"
#include "core/Mutex.h"
#include "core/Semaphore.h"

#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>
#include <latch>

namespace {

using platform::sys::testing::Async;
using platform::sys::testing::BlocksInAWait;
using platform::sys::testing::Finishes;
using platform::sys::testing::ManualClockScope;
using platform::sys::testing::StillRunning;
using platform::sys::testing::StillRunningAfterAMoment;

TEST(MutexTest, BuiltInCallerMemoryAndRecursive) {
    alignas(16) unsigned char memory[48];
    const MutexParameters intraProcess; // {intra-process, no name}
    EXPECT_TRUE(intraProcess.mIntraProcess);
    EXPECT_EQ(intraProcess.mName, nullptr);
    Mutex* m = Mutex::Construct(memory, &intraProcess);
    ASSERT_EQ(static_cast<void*>(m), memory);
    EXPECT_EQ(m->GetLockCount(), 0);
    EXPECT_EQ(m->Lock(), 1);
    EXPECT_EQ(m->Lock(0xFFFFFFFFu), 2);
    // make_pair's arguments may be evaluated in either order. The result is the same both ways,
    // because this thread never owns the mutex: Lock(0) times out with -2 and Unlock refuses with
    // -1.
    auto other = Async([&] { return std::make_pair(m->Lock(0), m->Unlock()); });
    ASSERT_TRUE(Finishes(other));
    EXPECT_EQ(other.get(), std::make_pair(-2, -1));
    EXPECT_EQ(m->Unlock(), 1);
    EXPECT_EQ(m->Unlock(), 0);
    EXPECT_EQ(m->Unlock(), -1);
    // Construct placed the object in the caller's array, so it is ended by an explicit destructor
    // call and not by delete.
    m->~Mutex();
    EXPECT_EQ(Mutex::Construct(nullptr, nullptr), nullptr);
    EXPECT_EQ(Mutex::Construct(memory + 1, nullptr), nullptr);
}

TEST(MutexTest, ConstructorFormsAndTimedLock) {
    ManualClockScope scope;
    Mutex byName("music library lock", true);
    Mutex byDefault;
    EXPECT_TRUE(byDefault.Init(nullptr));
    ASSERT_EQ(byName.Lock(), 1);
    // Lock takes an absolute tick value, not a duration. After 39 ms the waiter must still be
    // blocked, and one more reaches 40.
    const uint32_t deadline = platform::sys::TickCountMs() + 40;
    auto waiter = Async([&] { return byName.Lock(deadline); });
    ASSERT_TRUE(scope.AwaitWaiters(1));
    EXPECT_EQ(scope.AdvanceAndSettle(39), 1) << "gave up before its deadline";
    EXPECT_TRUE(StillRunning(waiter));
    scope.clock().AdvanceMs(1);
    ASSERT_TRUE(Finishes(waiter));
    EXPECT_EQ(waiter.get(), -2);
    EXPECT_EQ(byName.Unlock(), 0);
}

TEST(CriticalSectionTest, ReEntrantAndExclusive) {
    CriticalSection cs;
    int shared = 0;
    cs.Enter();
    cs.Enter();
    // Sampled before the thread starts, so that its wait shows up against this baseline.
    const int before = platform::sys::BlockedWithoutDeadline();
    auto other = Async([&] {
        cs.Enter(); // waits until the owner has left twice
        const int seen = shared;
        cs.Leave();
        return seen;
    });
    ASSERT_TRUE(BlocksInAWait(other, before)) << "entered a held critical section";
    // Written while the lock is held and after the other thread is known to be blocked, so reading
    // 42 proves it entered after this point.
    shared = 42;
    cs.Leave();
    EXPECT_TRUE(StillRunningAfterAMoment(other)) << "entered after one of two leaves";
    cs.Leave();
    ASSERT_TRUE(Finishes(other));
    EXPECT_EQ(other.get(), 42);
}

TEST(SemaphoreTest, WaitWithoutTimeOutAfterPost) {
    ManualClockScope scope;
    Semaphore sem;
    auto waiter = Async([&] { return sem.Wait(static_cast<uint32_t>(-1)); });
    // The post may come before or after the waiter reaches Wait; both orders must end with 0.
    EXPECT_EQ(sem.Post(1), 0);
    ASSERT_TRUE(Finishes(waiter));
    EXPECT_EQ(waiter.get(), 0);
    auto timed = Async([&] { return sem.Wait(platform::sys::TickCountMs() + 3); });
    // The deadline is computed on the waiter's own thread, so the clock must not move before that
    // thread waits. Otherwise the 3 ms would count from a later time and 2 + 1 would not reach it.
    ASSERT_TRUE(scope.AwaitWaiters(1));
    EXPECT_EQ(scope.AdvanceAndSettle(2), 1) << "gave up before its deadline";
    EXPECT_TRUE(StillRunning(timed));
    scope.clock().AdvanceMs(1);
    ASSERT_TRUE(Finishes(timed));
    EXPECT_EQ(timed.get(), -2);
    EXPECT_EQ(sem.Post(0), -1);
}

TEST(AtomicTest, InterlockedAddFromManyThreads) {
    volatile int32_t total = 0;
    std::latch start(3); // all add at the same time
    auto adder = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < 1000000; ++i)
            InterlockedAdd(&total, 5);
    };
    auto a = Async(adder);
    auto b = Async(adder);
    auto c = Async(adder);
    ASSERT_TRUE(Finishes(a));
    ASSERT_TRUE(Finishes(b));
    ASSERT_TRUE(Finishes(c));
    // 3 threads x 1,000,000 rounds x 5; one lost update would leave the total lower.
    EXPECT_EQ(total, 15000000);
    // AtomicExchange returns the old value, while InterlockedAdd returns the new one: 1 - 2 = -1.
    EXPECT_EQ(AtomicExchange(&total, 1), 15000000);
    EXPECT_EQ(InterlockedAdd(&total, -2), -1);
}

} // namespace
