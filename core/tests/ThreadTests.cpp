/*
 * Checks how threads are started, named, placed on processors and waited for, both through a
 * thread object and through handles. Several tests run Observe, which records what the new thread
 * sees of itself, then waits on an event and returns 5. That record is read only after a
 * successful WaitForEnd, since nothing earlier tells the test that the fields are written. Waits
 * carry a generous limit, so a broken thread fails the test and does not hang it.
 */
#include "core/Thread.h"

#include "platform/sys/Cpu.h"
#include "platform/sys/Event.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <new>

namespace {

using platform::sys::testing::Async;
using platform::sys::testing::Finishes;
using platform::sys::testing::kGenerousMs;
using platform::sys::testing::ManualClockScope;
using platform::sys::testing::StillRunning;

// What the thread saw of itself when it started.
struct Seen {
    char name[80] = {};
    // -1 is a valid reading, meaning no processor was chosen, so -2 marks a field the thread has
    // not written.
    int processor = -2;
    int priority = 0;
    ThreadHandle handle = nullptr;
    int wrapped = 0;
    // Left unset, it keeps the thread alive while the test looks at it; set before Begin, it lets
    // the thread run straight through.
    platform::sys::Event release{true, false};
};

// The argument must point to a Seen that outlives the thread, which still uses it after filling in
// the fields.
uint32_t Observe(void* arg) {
    auto* s = static_cast<Seen*>(arg);
    ThreadHandle self = GetThreadHandle();
    s->handle = self;
    self->GetName(s->name, sizeof s->name);
    s->processor = self->GetIdealProcessor();
    s->priority = self->GetPriority();
    s->release.Wait(kGenerousMs);
    return 5;
}

// Atomic because the new thread adds to it while the test's thread reads it.
std::atomic<int> gWrapperCalls{0};
// Runs on the new thread around its function. Adding 100 makes the exit code 5 + 100 = 105, which
// shows that the wrapper's result is the one kept.
uint32_t CountingWrapper(ThreadFunction function, void* argument) {
    gWrapperCalls.fetch_add(1);
    return function(argument) + 100;
}

TEST(ThreadObjectTest, BeginConfiguresTheThreadBeforeItRuns) {
    // Fixes the count at 4, so that processor 6 becomes 6 % 4 = 2 on any machine.
    platform::sys::SetProcessorCountOverride(4);
    Seen seen;
    ThreadParameters params;
    params.mName = "VideoDecodeThread"; // longer than the 15 characters the system keeps
    params.mPriority = -2;
    params.mProcessor = 6; // taken modulo 4
    ThreadObject thread;
    EXPECT_EQ(thread.GetState(), 0);
    // The counter is shared by all tests in the process, so only its increase is checked.
    const int wrapperCalls = gWrapperCalls.load();
    ThreadHandle handle = thread.Begin(Observe, &seen, &params, CountingWrapper);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(thread.GetHandle(), handle);
    // The state goes from 0 (not begun) to 1 (running) to 2 (ended). Reading 1 here is no race,
    // because the thread is held until release is set.
    EXPECT_EQ(thread.GetState(), 1);
    seen.release.Set();
    // Takes a deadline on the tick clock, not a duration, hence the added current time.
    ASSERT_EQ(thread.WaitForEnd(platform::sys::TickCountMs() + kGenerousMs), 0);
    EXPECT_EQ(thread.GetState(), 2);
    EXPECT_STREQ(seen.name, "VideoDecodeThread");
    EXPECT_EQ(seen.processor, 2);
    EXPECT_EQ(seen.priority, -2);
    EXPECT_EQ(seen.handle, handle);
    EXPECT_EQ(gWrapperCalls.load(), wrapperCalls + 1);
    EXPECT_EQ(handle->GetExitCode(), 105u);
    platform::sys::SetProcessorCountOverride(0);
}

TEST(ThreadObjectTest, DefaultsAndTheInstalledWrapper) {
    const ThreadParameters defaults;
    EXPECT_EQ(defaults.mStackSize, 0u);
    EXPECT_EQ(defaults.mPriority, 0);
    EXPECT_EQ(defaults.mProcessor, -1);
    EXPECT_STREQ(defaults.mName, "");

    ASSERT_NE(GetThreadRunWrapper(), nullptr);
    Seen seen;
    seen.release.Set();
    ThreadObject thread;
    ASSERT_NE(thread.Begin(Observe, &seen, nullptr, GetThreadRunWrapper()), nullptr);
    ASSERT_EQ(thread.WaitForEnd(platform::sys::TickCountMs() + kGenerousMs), 0);
    EXPECT_EQ(thread.GetHandle()->GetExitCode(), 5u); // the default wrapper passes the result on
    EXPECT_STREQ(seen.name, "");
    EXPECT_EQ(seen.processor, -1);

    SetThreadRunWrapper(CountingWrapper);
    EXPECT_EQ(GetThreadRunWrapper(), &CountingWrapper);
    SetThreadRunWrapper(nullptr);
    EXPECT_NE(GetThreadRunWrapper(), &CountingWrapper);
}

TEST(ThreadObjectTest, DestructionLeavesTheThreadRunning) {
    auto* seen = new Seen;
    ThreadHandle handle;
    {
        ThreadObject thread;
        handle = thread.Begin(Observe, seen, nullptr, nullptr);
        ASSERT_NE(handle, nullptr);
        // Without this extra reference the handle could go away with the object; the Release below
        // balances it and must follow the last use.
        handle->AddRef(); // keep watching it after the object is gone
    }
    EXPECT_EQ(handle->GetState(), platform::sys::Thread::kRunning);
    seen->release.Set();
    EXPECT_EQ(handle->WaitForEnd(platform::sys::TickCountMs() + kGenerousMs), 0);
    handle->Release();
    // Deleted only after the wait, because the thread uses it until it returns.
    delete seen;
}

TEST(ThreadObjectTest, EmptyObjectAndFailedBegin) {
    ThreadObject thread;
    // Without a function no thread starts, and the object stays empty: waiting and placing give
    // -1, naming and priority do nothing.
    EXPECT_EQ(thread.Begin(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(thread.GetState(), 0);
    EXPECT_EQ(thread.WaitForEnd(0), -1);
    EXPECT_EQ(thread.SetProcessor(1), -1);
    thread.SetName("ignored");
    thread.SetPriority(2);
    // Built in a caller's 16-byte aligned memory, it starts empty.
    alignas(16) unsigned char memory[sizeof(ThreadObject)];
    // Filled with junk so that a handle the constructor failed to set would not happen to read as
    // null.
    std::memset(memory, 0xAB, sizeof memory);
    auto* placed = new (memory) ThreadObject;
    EXPECT_EQ(placed->GetHandle(), nullptr);
    placed->~ThreadObject();
}

TEST(ThreadObjectTest, SetProcessorTakesTheCountModulo) {
    platform::sys::SetProcessorCountOverride(2);
    Seen seen;
    seen.release.Set();
    ThreadObject thread;
    ASSERT_NE(thread.Begin(Observe, &seen, nullptr, nullptr), nullptr);
    EXPECT_EQ(thread.SetProcessor(2), 0);
    EXPECT_EQ(thread.SetProcessor(3), 1);
    // A negative number is not reduced, although -4 % 2 would be 0; the result is -1.
    EXPECT_EQ(thread.SetProcessor(-4), -1);
    EXPECT_EQ(thread.WaitForEnd(platform::sys::TickCountMs() + kGenerousMs), 0);
    platform::sys::SetProcessorCountOverride(0);
}

TEST(ThreadTest, HandleIsStablePerThread) {
    ThreadHandle mine = GetThreadHandle();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetThreadHandle(), mine);
    auto other = Async([] { return GetThreadHandle(); });
    ASSERT_TRUE(Finishes(other));
    EXPECT_NE(other.get(), mine);
    EXPECT_GE(GetProcessorCount(), 1);
}

TEST(ThreadTest, SleepFollowsTheClock) {
    ManualClockScope scope;
    auto sleeper = Async([] {
        ThreadSleep(0); // a yield: returns without the clock moving
        SleepMs(8);
        return platform::sys::TickCountMs();
    });
    // The clock may move only once the sleeper is waiting on it; time that passed earlier would
    // not count towards its sleep.
    ASSERT_TRUE(scope.AwaitWaiters(1));
    EXPECT_EQ(scope.AdvanceAndSettle(7), 1) << "woke before its time";
    EXPECT_TRUE(StillRunning(sleeper));
    scope.clock().AdvanceMs(1);
    ASSERT_TRUE(Finishes(sleeper));
    // The manual clock starts at 1000 ms, and 7 + 1 ms have passed.
    EXPECT_EQ(sleeper.get(), 1008u);
}

} // namespace
