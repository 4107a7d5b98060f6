/*
 * Checks the Thread handle: creation in a suspended state, resuming, waiting for the end, names,
 * priority, processor hints and reference counting. Most tests pass a Probe to ProbeEntry, which
 * records what the new thread sees of itself, and read the record after the thread has ended or
 * signalled. The usual order is Create, settings, resumeCalled, Resume, a wait and then Release.
 * The Probe lives on the test's stack, so the test has to wait for the thread's work before it
 * returns.
 */
#include "platform/sys/Cpu.h"
#include "platform/sys/Event.h"
#include "platform/sys/Thread.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace platform::sys {
namespace {

using testing::kGenerousMs;
using testing::ManualClockScope;

// Shared between a test and the thread it starts. The flags and the counter are atomic; the plain
// fields are written by the thread and read by the test only after WaitForEnd has reported the
// end.
struct Probe {
    std::atomic<bool> resumeCalled{false};
    std::atomic<bool> ranEarly{false};
    std::atomic<int> runs{0};
    Thread* self = nullptr;
    char osName[32] = {};
    int nice = 0;
    Event done{true, false};
};

uint32_t ProbeEntry(void* arg) {
    auto* p = static_cast<Probe*>(arg);
    // The tests set resumeCalled just before Resume, so finding it false means the thread ran
    // without being resumed.
    if (!p->resumeCalled.load()) p->ranEarly.store(true);
    p->runs.fetch_add(1);
    p->self = Thread::Current();
    pthread_getname_np(pthread_self(), p->osName, sizeof p->osName);
    // On Linux the nice value belongs to the single thread, hence the thread id and not the
    // process id.
    p->nice = getpriority(PRIO_PROCESS, id_t(gettid()));
    // Set after the records above, so that whoever waits on it finds them complete.
    p->done.Set();
    return 77;
}

TEST(ThreadTest, CreatedSuspendedRunsOnlyAfterResume) {
    Probe probe;
    Thread* t = Thread::Create(ProbeEntry, &probe);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetState(), Thread::kNotStarted);
    // Held long enough for a thread that started at once to have run.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(t->GetState(), Thread::kNotStarted);
    probe.resumeCalled.store(true);
    EXPECT_TRUE(t->Resume());
    // Only the first Resume starts the thread; a repeated one reports false and, as the run count
    // below shows, does not run the entry again.
    EXPECT_FALSE(t->Resume());
    // WaitForEnd takes an absolute tick count, not a duration.
    ASSERT_EQ(t->WaitForEnd(TickCountMs() + kGenerousMs), 0);
    EXPECT_FALSE(probe.ranEarly.load());
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_EQ(t->GetState(), Thread::kEnded);
    EXPECT_EQ(t->GetExitCode(), 77u);
    EXPECT_EQ(probe.self, t); // the thread sees its own handle
    t->Release();
}

TEST(ThreadTest, WaitForEndTimesOutOnTheManualClock) {
    ManualClockScope scope;
    Probe probe;
    Thread* t = Thread::Create(ProbeEntry, &probe);
    ASSERT_NE(t, nullptr);
    auto waiter = testing::Async([&] { return t->WaitForEnd(TickCountMs() + 30); });
    ASSERT_TRUE(scope.AwaitWaiters(1));
    scope.clock().AdvanceMs(30);
    ASSERT_TRUE(testing::Finishes(waiter));
    EXPECT_EQ(waiter.get(), -2); // never resumed, so never ended
    probe.resumeCalled.store(true);
    t->Resume();
    // Waiting for the real end keeps the probe alive for as long as the thread uses it.
    EXPECT_EQ(t->WaitForEnd(kInfinite), 0); // the manual clock plays no part in an unlimited wait
    t->Release();
}

TEST(ThreadTest, NameKeptInFullAndShortenedForTheSystem) {
    Probe probe;
    Thread* t = Thread::Create(ProbeEntry, &probe);
    ASSERT_NE(t, nullptr);
    // With the 24 characters put in front this makes 94, of which the handle is to keep exactly
    // kMaxNameLength.
    const std::string longName(70, 'x');
    t->SetName(("Job Manager - Job Thread" + longName).c_str());
    char kept[128];
    t->GetName(kept, sizeof kept);
    EXPECT_EQ(std::strlen(kept), size_t(Thread::kMaxNameLength));
    EXPECT_EQ(std::string(kept).substr(0, 24), "Job Manager - Job Thread");
    char small[5];
    t->GetName(small, sizeof small);
    // Five bytes hold four characters and the terminating zero.
    EXPECT_STREQ(small, "Job ");
    probe.resumeCalled.store(true);
    t->Resume();
    ASSERT_EQ(t->WaitForEnd(TickCountMs() + kGenerousMs), 0);
    // Linux allows a thread name 15 characters plus the terminator, so the system sees only this
    // much.
    EXPECT_STREQ(probe.osName, "Job Manager - J");
    t->Release();
}

TEST(ThreadTest, IdealProcessorIsAHintTakenModuloTheCount) {
    SetProcessorCountOverride(4);
    Thread* self = Thread::Current();
    ASSERT_NE(self, nullptr);
    // Pairs of the processor asked for and the one kept with a count of 4: negative numbers all
    // become -1, meaning no preference kept, and others wrap, as 6 % 4 = 2 and 13 % 4 = 1.
    const std::pair<int, int> cases[] = {{-1, -1}, {-7, -1}, {0, 0}, {2, 2}, {3, 3}, {4, 0}, {6, 2}, {13, 1}};
    for (auto [asked, kept] : cases) {
        EXPECT_EQ(self->SetIdealProcessor(asked), kept) << asked;
        EXPECT_EQ(self->GetIdealProcessor(), kept);
    }
    SetProcessorCountOverride(0);
}

TEST(ThreadTest, PrioritySetWhileSuspendedAppliesAtStart) {
    Probe probe;
    Thread* t = Thread::Create(ProbeEntry, &probe);
    ASSERT_NE(t, nullptr);
    // Lowering is always allowed; -15 is the idle level.
    t->SetPriority(-15);
    EXPECT_EQ(t->GetPriority(), -15);
    probe.resumeCalled.store(true);
    t->Resume();
    ASSERT_EQ(t->WaitForEnd(TickCountMs() + kGenerousMs), 0);
    // The thread read this value inside its own entry, so the priority was in force before the
    // entry ran; level -15 becomes nice 19, the lowest.
    EXPECT_EQ(probe.nice, 19);
    t->Release();
}

TEST(ThreadTest, ReleasingTheCreatorsReferenceLeavesTheThreadRunning) {
    Probe probe;
    Thread* t = Thread::Create(ProbeEntry, &probe, 4096); // raised to the system minimum
    ASSERT_NE(t, nullptr);
    probe.resumeCalled.store(true);
    t->Resume();
    t->Release();
    // The handle must not be used after Release, so the test waits on the probe's own event
    // instead of WaitForEnd.
    EXPECT_EQ(probe.done.Wait(kGenerousMs), 0);
    EXPECT_EQ(probe.runs.load(), 1);
}

TEST(ThreadTest, CurrentIsStablePerThreadAndDistinctBetweenThreads) {
    Thread* mine = Thread::Current();
    EXPECT_EQ(Thread::Current(), mine);
    // The test's thread was not made by Create, yet it gets a handle, and that handle counts as
    // running.
    EXPECT_EQ(mine->GetState(), Thread::kRunning);
    auto other = testing::Async([] {
        Thread* a = Thread::Current();
        return std::make_pair(a, Thread::Current());
    });
    ASSERT_TRUE(testing::Finishes(other));
    auto [first, second] = other.get();
    EXPECT_EQ(first, second);
    // Only the pointer values are compared; the other thread's handle is not used here.
    EXPECT_NE(first, mine);
}

TEST(ThreadTest, RefusesAMissingEntry) {
    EXPECT_EQ(Thread::Create(nullptr, nullptr), nullptr);
}

} // namespace
} // namespace platform::sys
