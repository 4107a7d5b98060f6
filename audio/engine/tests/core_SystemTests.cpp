/*
 * Exercises the audio System from creation to teardown. The plain tests build their own instance
 * to control failing allocations or the size of the command buffer, while the others take a fresh
 * one from the fixture, which also checks for leaks. Timers, listeners and commands append marker
 * numbers to a shared vector, so a comparison with the expected vector proves both which callbacks
 * ran and in what order. Registered timers and listeners are locals of the test, so they are
 * removed before the test body ends.
 */
#include "audio/engine/tests/core_TestPlugIns.h"

#include "core/Thread.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace xj::audio::core;
using namespace audio_test;

namespace {

// Creation must be all or nothing. When request 2 fails, for instance, request 1 has already
// succeeded, and a live count of zero proves that its block was given back.
TEST(AudioSystemCreate, EachFailedAllocationLeavesNothing) {
    // 1: the System block, 2: the voice list, 3: the command buffer.
    for (uint32_t failing : {1u, 2u, 3u}) {
        // A new allocator for each round restarts its call counter, which failCall is compared
        // with.
        CountingAllocator allocator;
        allocator.failCall = failing;
        EXPECT_EQ(System::CreateInstance(&allocator, 0x20000), nullptr) << failing;
        EXPECT_EQ(GetAudioSystem(), nullptr) << failing;
        EXPECT_EQ(allocator.Live(), 0u) << failing;
    }
}

TEST(AudioSystemCreate, StartsWithTheStatedValues) {
    CountingAllocator allocator;
    System* s = System::CreateInstance(&allocator, 0x20000);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(GetAudioSystem(), s);
    EXPECT_EQ(System::GetInstance(), s);
    EXPECT_EQ(s->mFrameCounter, 1u);
    EXPECT_EQ(s->mCpuBudget, 90.0f);
    EXPECT_EQ(s->mCpuRate, 1.0f);
    EXPECT_EQ(s->mThreadPriority, 15);
    // Processor indices start at 0, so on a machine with 8 processors the expected value is 7.
    EXPECT_EQ(s->mThreadProcessor, uint8_t(GetProcessorCount() - 1));
    EXPECT_EQ(s->mTimerFrameDuration, -1.0f);
    EXPECT_EQ(s->mVoiceCapacity, 0u);
    s->SetSampleRate(48000.0f);
    // At 48000 Hz a duration of 0.00533 s corresponds to 256 samples. The timer duration, -1 until
    // a rate is set, takes the same value.
    EXPECT_NEAR(s->mFrameDuration, 0.00533f, 0.00001f);
    EXPECT_EQ(s->mTimerFrameDuration, s->mFrameDuration);
    s->AdvanceTime();
    EXPECT_EQ(s->mTime, double(s->mFrameDuration));
    System::DestroyInstance();
    EXPECT_EQ(GetAudioSystem(), nullptr);
    EXPECT_EQ(System::GetInstance(), nullptr);
    EXPECT_EQ(allocator.Live(), 0u);
}

class AudioSystem : public SystemFixture {};

// Passed to LoggingTimer as its user pointer, so it must outlive the registration. A null toRemove
// makes the timer log only.
struct TimerLog {
    System* system;
    std::vector<int>* calls;
    int id;
    Timer* toRemove;
};

// Logs before removing, so a timer that removes itself still shows the call in which it did so.
void LoggingTimer(void* user, float) {
    auto* t = static_cast<TimerLog*>(user);
    t->calls->push_back(t->id);
    if (t->toRemove) t->system->RemoveTimer(t->toRemove);
}

// The self-removing timer is added last and therefore runs first. Frame one logs 1 and 2, frame
// two only 2, which shows that removal during the walk neither skips the next timer nor leaves the
// removed one linked.
TEST_F(AudioSystem, TimerRemovingItselfIsUnlinkedAfterItsCall) {
    std::vector<int> calls;
    Timer self, other;
    TimerLog selfLog{system, &calls, 1, &self};
    TimerLog otherLog{system, &calls, 2, nullptr};
    ASSERT_EQ(system->AddTimer(&other, LoggingTimer, &otherLog, "other", 0, 0), 0);
    ASSERT_EQ(system->AddTimer(&self, LoggingTimer, &selfLog, "self", 0, 0), 0);
    system->Process();
    system->Process();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(self.mStage, kTimerNotRegistered);
    EXPECT_EQ(self.mNode, nullptr);
    EXPECT_EQ(system->mTimers[0].mActiveCount, 1u);
    system->RemoveTimer(&other);
}

TEST_F(AudioSystem, TimerRemovedByAnotherBeforeItRanIsNotCalled) {
    std::vector<int> calls;
    Timer first, second;
    TimerLog secondLog{system, &calls, 2, nullptr};
    TimerLog firstLog{system, &calls, 1, &second};
    // The newest timer runs first.
    ASSERT_EQ(system->AddTimer(&second, LoggingTimer, &secondLog, "second", 1, 0), 0);
    ASSERT_EQ(system->AddTimer(&first, LoggingTimer, &firstLog, "first", 1, 0), 0);
    system->Process();
    EXPECT_EQ(calls, (std::vector<int>{1}));
    EXPECT_EQ(second.mStage, kTimerNotRegistered);
    system->RemoveTimer(&first);
    EXPECT_EQ(system->mTimers[1].mActiveCount, 0u);
}

// The two entry points report the same shortage differently: AddTimer returns 1, RegisterTimer -1.
// A failed attempt leaves the Timer unregistered, so the same object can be registered once memory
// is available.
TEST_F(AudioSystem, AddTimerOutOfMemoryReturnsOneAndKeepsTheTimer) {
    allocator.failAll = true;
    Timer t;
    EXPECT_EQ(system->AddTimer(&t, LoggingTimer, nullptr, "t", 0, 1), 1);
    EXPECT_EQ(t.mStage, kTimerNotRegistered);
    EXPECT_EQ(t.mNode, nullptr);
    EXPECT_STREQ(t.mName, "Unknown");
    EXPECT_EQ(System::RegisterTimer(system, &t, LoggingTimer, nullptr, "t", 1, 1), -1);
    EXPECT_EQ(System::RegisterTimer(system, &t, LoggingTimer, nullptr, "t", 2, 1), -1);
    allocator.failAll = false;
    EXPECT_EQ(System::RegisterTimer(system, &t, LoggingTimer, nullptr, "t", 1, 1), 0)
        << "0 once a node is had";
    system->RemoveTimer(&t);
}

TEST_F(AudioSystem, TimerNodesGrowGeometricallyAndTheOldestBlockIsGivenBack) {
    std::vector<int> calls;
    // Both vectors get their full size up front, because the System is handed the addresses of
    // their elements and growth would move them.
    std::vector<Timer> timers(75);
    std::vector<TimerLog> logs(75);
    for (int i = 0; i < 75; ++i) {
        logs[i] = {system, &calls, i, nullptr};
        ASSERT_EQ(system->AddTimer(&timers[i], LoggingTimer, &logs[i], "t", 0, 0), 0);
    }
    Collection& c = system->mTimers[0];
    // The first block has 74 nodes, so the 75th timer forces a second one of 2 * 74 + 1 = 149
    // nodes.
    EXPECT_EQ(c.mBlockCount, 2u);
    EXPECT_EQ(c.mTotalCount, 74u + 149u);

    // The first block still holds timers 70-73; the second block's free nodes
    // can take all 74 of its nodes, so it goes at the next frame.
    for (int i = 0; i < 70; ++i)
        system->RemoveTimer(&timers[i]);
    system->Process();
    EXPECT_EQ(c.mBlockCount, 1u);
    EXPECT_EQ(c.mTotalCount, 149u);
    EXPECT_EQ(c.mActiveCount, 5u);
    // The frame that gave the block back may have logged calls too. Only the next frame shows that
    // timers 70-73 still work from their new nodes, and sorting keeps the check independent of the
    // order after the move.
    calls.clear();
    system->Process();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<int>{70, 71, 72, 73, 74}));
    for (int i = 70; i < 75; ++i)
        system->RemoveTimer(&timers[i]);
}

struct OrderListener : FrameListener {
    std::vector<int>* log;
    int id;
    float seen = 0.0f;
    void FrameBegin(float frameDuration) override {
        log->push_back(id);
        seen = frameDuration;
    }
};

void StageTimer(void* user, float) {
    static_cast<std::vector<int>*>(user)->push_back(100);
}

// The record starts with the handler, followed by the arguments. This local struct must keep the
// same layout as the R in each test that fills a record, and the returned size matches what was
// reserved.
uint32_t LogCommand(void* record) {
    struct R {
        CommandHandler h;
        std::vector<int>* log;
        int value;
    };
    auto* r = static_cast<R*>(record);
    r->log->push_back(r->value);
    return sizeof(R);
}

// One frame runs the listeners newest first (2, 1), then the stage 0 timer (100), the commands in
// the order they were queued (10, 11), and last the stage 1 timer (200).
TEST_F(AudioSystem, ProcessRunsListenersTimersAndCommandsInOrder) {
    system->SetSampleRate(48000.0f);
    std::vector<int> log;
    OrderListener older, newer;
    older.log = newer.log = &log;
    older.id = 1;
    newer.id = 2;
    system->AddFrameListener(&older);
    system->AddFrameListener(&newer);
    Timer t0, t1;
    ASSERT_EQ(system->AddTimer(&t0, StageTimer, &log, "stage0", 0, 0), 0);
    ASSERT_EQ(system->AddTimer(
                  &t1, [](void* u, float) { static_cast<std::vector<int>*>(u)->push_back(200); }, &log,
                  "stage1", 1, 0),
              0);
    struct R {
        CommandHandler h;
        std::vector<int>* log;
        int value;
    };
    // The lock is held until both records are filled in, since Reserve hands out space whose
    // contents the caller still has to write.
    system->Lock();
    for (int v : {10, 11}) {
        auto* r = static_cast<R*>(CommandBuffer::Reserve(system, sizeof(R)));
        ASSERT_NE(r, nullptr);
        *r = {LogCommand, &log, v};
    }
    system->Unlock();
    const uint32_t frame = system->mFrameCounter;
    EXPECT_FALSE(system->IsFrameAfter(frame));
    system->Process();
    EXPECT_EQ(log, (std::vector<int>{2, 1, 100, 10, 11, 200}));
    EXPECT_EQ(newer.seen, system->mFrameDuration);
    EXPECT_TRUE(system->IsFrameAfter(frame));
    EXPECT_EQ(system->mCommandPeak, 2 * sizeof(R));

    // A frame without commands still counts and leaves the peak alone.
    system->Process();
    EXPECT_EQ(system->mFrameCounter, frame + 2);
    EXPECT_EQ(system->mCommandPeak, 2 * sizeof(R));
    system->RemoveFrameListener(&newer);
    system->RemoveFrameListener(&older);
    system->RemoveTimer(&t0);
    system->RemoveTimer(&t1);
}

// A refused request must leave the buffer as it was: the write offset stays at one record, and the
// frame then runs just the accepted command.
TEST(AudioSystemCommands, AnAppendThatDoesNotFitIsRefused) {
    CountingAllocator allocator;
    System* s = System::CreateInstance(&allocator, 16);
    ASSERT_NE(s, nullptr);
    std::vector<int> log;
    struct R {
        CommandHandler h;
        std::vector<int>* log;
        int value;
    };
    auto* r = static_cast<R*>(CommandBuffer::Reserve(s, sizeof(R)));
    ASSERT_NE(r, nullptr);
    *r = {LogCommand, &log, 1};
    EXPECT_EQ(CommandBuffer::Reserve(s, sizeof(R)), nullptr);
    EXPECT_FALSE(CommandBuffer::AppendCall(s, LogCommand, &log));
    EXPECT_EQ(s->mCommandWriteOffset, sizeof(R));
    s->Process();
    EXPECT_EQ(log, (std::vector<int>{1}));
    System::DestroyInstance();
    EXPECT_EQ(allocator.Live(), 0u);
}

// Each pass is 2.5 ms busy and 7.5 ms asleep, a load of 25 percent. The last pass has no sleep, so
// the exact share is 250 / 992.5 = 25.2 percent, within the tolerance of 0.5.
TEST_F(AudioSystem, CpuMeterMeasuresBusyShareAcrossACounterWrap) {
    platform::sys::testing::ManualClockScope scope;
    // Start half a second before the 32-bit cycle counter wraps.
    scope.clock().AdvanceNs((uint64_t(1) << 32) - 500000000u);
    CpuMeter* meter = system->GetCpuMeter();
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(system->GetCpuMeter(), meter);
    meter->Begin();
    meter->End(); // primes the first window
    EXPECT_EQ(meter->GetLoad(), 0.0f);
    uint32_t wrapsSeen = 0;
    for (int pass = 0; pass < 100; ++pass) {
        meter->Begin();
        scope.clock().AdvanceNs(2500000); // busy 2.5 ms
        // The engine time is set by hand and reaches 1.0 only in the last pass, after which the
        // load is read. The counter wraps about halfway through, after some 50 passes of 10 ms.
        system->mTime = pass == 99 ? 1.0 : pass * 0.01;
        meter->End();
        if (pass < 99) {
            wrapsSeen += meter->mWrapCount;
            scope.clock().AdvanceNs(7500000); // asleep 7.5 ms
        }
    }
    EXPECT_GT(wrapsSeen, 0u);
    EXPECT_NEAR(meter->GetLoad(), 25.0f, 0.5f);
}

} // namespace
