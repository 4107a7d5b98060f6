// The library's threads: the service task and the timer pass, the lock
// across the tick count's wrap and sign change, the audio core's lock held
// by callers, and shutdown.
#include "audio/engine/core/AudioCoreLock.h"
#include "audio/speech/music/tests/MusicFixture.h"

#include <future>

namespace music_test {
namespace {

using platform::sys::testing::Async;
using platform::sys::testing::Finishes;
using platform::sys::testing::StillRunning;

class Threads : public MusicFixture {
protected:
    void Playing() {
        MapSpec spec;
        spec.nodes = {Playable(0)};
        spec.segments = {{4, 8000}};
        spec.streamDefs = {{0, 0, 0, {}}};
        ASSERT_EQ(Load(spec), 0);
        const std::vector<uint8_t> data = DataFor(spec);
        MakeStream(kStream0, &data);
        Locked lock;
        gWayreave.mCurrent = MapIn(0);
        WayreaveStream* s = StreamOf(0, 0);
        s->mNode = 0;
        ASSERT_GE(WayreaveStreamOps::PlayNode(s), 0);
    }
    uint32_t TaskPasses() { return gWayreave.mTaskPasses.load(); }
    uint32_t TimerPasses() { return gWayreave.mTimerPasses.load(); }
    // Lets a thread that was just woken reach the point where it blocks.
    static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
    // Makes `call` on a game thread that holds the audio core's lock around
    // it, as the music controller does at start-up. Once the lock is held
    // the clock moves to the next task pass, whose thread then wants that
    // lock, and only then is the call made. The call's result, -1000 when
    // the call never returned.
    template <class F> int32_t CallHoldingTheAudioCoreLock(F call) {
        std::promise<void> locked;
        std::promise<void> go;
        std::shared_future<void> goSignal = go.get_future().share();
        auto game = Async([&] {
            LockAudioCoreSystem();
            locked.set_value();
            goSignal.wait();
            const int32_t r = call();
            UnlockAudioCoreSystem();
            return r;
        });
        locked.get_future().wait();
        clock.clock().AdvanceMs(50);
        Settle();
        go.set_value();
        return Finishes(game) ? game.get() : -1000;
    }
};

TEST_F(Threads, NoPassWhileTheLockIsHeldOrThePauseIsOn) {
    uint32_t task = TaskPasses();
    Task();
    EXPECT_EQ(TaskPasses(), task + 1);
    uint32_t timer = TimerPasses();
    Frame(4);
    EXPECT_EQ(TimerPasses(), timer + 2);

    ASSERT_EQ(WAYR_lock("holder", kWayreaveWaitForever), 1);
    task = TaskPasses();
    timer = TimerPasses();
    Task(2);
    Frame(4);
    EXPECT_EQ(TaskPasses(), task) << "the task only tries the lock";
    EXPECT_EQ(TimerPasses(), timer);
    WAYR_unlock();
    Task();
    EXPECT_EQ(TaskPasses(), task + 1) << "and tries again 50 ms later";

    EXPECT_EQ(WAYR_pause(kWayreaveAllStreams, 1), WAYR_BADARG) << "no stream, but the pause is on";
    task = TaskPasses();
    timer = TimerPasses();
    Task(2);
    Frame(4);
    EXPECT_EQ(TaskPasses(), task);
    EXPECT_EQ(TimerPasses(), timer);
    MapSpec spec;
    spec.nodes = {Playable(0)};
    spec.segments = {{4, 1000}};
    EXPECT_EQ(Load(spec), 0) << "the API works while paused";
    EXPECT_EQ(WAYR_pause(kWayreaveAllStreams, 0), WAYR_BADARG);
    Task();
    EXPECT_EQ(TaskPasses(), task + 1);
}

TEST_F(Threads, TimerPassesFollowTheFramesMoreThanTenMillisecondsApart) {
    struct Case {
        float rate;
        int frames;
        uint32_t passes;
    };
    const Case cases[] = {{48000.0f, 20, 10}, {22050.0f, 10, 10}, {96000.0f, 30, 7}};
    for (const Case& c : cases) {
        system->SetSampleRate(c.rate);
        ASSERT_EQ(WAYR_vectortoxjaudiocore(), WAYR_OK); // a new listener, its totals at 0
        const uint32_t before = TimerPasses();
        Frame(c.frames);
        EXPECT_EQ(TimerPasses() - before, c.passes) << c.rate << " Hz";
    }
    system->SetSampleRate(48000.0f);
}

TEST_F(Threads, TimerPassesStepRamps) {
    Playing();
    ASSERT_EQ(WAYR_drylevelramp(kStream0, 0, 100, 1), WAYR_OK); // from 127, starting at 0
    clock.clock().AdvanceMs(25);
    Frame(2);
    Locked lock;
    EXPECT_EQ(StreamOf(0, 0)->mPlayer->GetDryLevel(), 95) << "a quarter of the way after 25 ms";
    EXPECT_EQ(gWayreave.mPassKind, 'B');
}

TEST_F(Threads, ARampStartedBeforeTheFirstPassOfANewClockMeasuresFromIt) {
    Playing();
    Advance(500); // the old vector's clock, and so "now", at 500 ms
    {
        // Held across the new vector's start, so that the new task's first
        // pass finds the lock taken and skips: the ramp starts before any
        // pass has read the new clock.
        Locked lock;
        ASSERT_EQ(WAYR_vectortoxjfilesystem(nullptr), WAYR_OK);
        ASSERT_EQ(WAYR_drylevelramp(kStream0, 0, 100, 1), WAYR_OK);
    }
    ASSERT_TRUE(clock.AwaitWaiters(1));
    EXPECT_EQ(gWayreave.mTaskLoops.load(), 1u) << "the new task counts its loops from its start";
    clock.clock().AdvanceMs(25);
    Frame(2);
    Locked lock;
    EXPECT_EQ(StreamOf(0, 0)->mPlayer->GetDryLevel(), 95) << "a quarter of the way after 25 ms";
}

TEST_F(Threads, ContendedEntryPointsWaitAcrossTheTickCount) {
    for (uint32_t start : {0xFFFF0000u, 0x80001000u}) {
        // The service thread's sleep deadline is read on the tick count, so
        // the library starts again on the new one.
        StopLibrary();
        platform::sys::SetTickCountStart(start);
        StartLibrary();
        std::promise<void> taken;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        auto holder = Async([&] {
            EXPECT_EQ(WAYR_lock("holder", kWayreaveWaitForever), 1);
            taken.set_value();
            released.wait();
            WAYR_unlock();
        });
        taken.get_future().wait();
        EXPECT_EQ(WAYR_lock("try", 0), 0) << "held by another thread";
        WAYR_unlock(); // not the holder's: nothing happens
        auto caller = Async([] { return WAYR_gain(kWayreaveAllStreams, 1.0f); });
        auto timed = Async([] { return WAYR_lock("timed", 100); });
        // The service task and the timed caller sleep on the clock.
        EXPECT_TRUE(clock.AwaitWaiters(2));
        Settle();
        EXPECT_TRUE(StillRunning(caller)) << std::hex << start;
        // Both the task and the timed caller sleep on the clock after the
        // first pass: the step waits for both, so that the task has read the
        // clock for its next deadline before the clock moves on. The timed
        // caller leaves at 100 ms.
        waiters = 2;
        Advance(50);
        waiters = 1;
        Advance(50);
        const bool timedOut = Finishes(timed);
        EXPECT_TRUE(timedOut);
        if (timedOut) {
            EXPECT_EQ(timed.get(), 0) << "100 ms passed";
        }
        EXPECT_TRUE(StillRunning(caller)) << "waits without limit";
        release.set_value();
        ASSERT_TRUE(Finishes(caller));
        EXPECT_EQ(caller.get(), WAYR_BADARG) << "taken, and no stream";
        ASSERT_TRUE(Finishes(holder));
    }
}

TEST_F(Threads, HoldingTheAudioCoreLockWhileCallingInNeverDeadlocks) {
    Playing();
    const uint32_t loops = gWayreave.mTaskLoops.load();
    EXPECT_EQ(CallHoldingTheAudioCoreLock([] { return WAYR_gain(kStream0, 0.5f); }), WAYR_OK);
    elapsed += 50;
    ASSERT_TRUE(Eventually([&] { return gWayreave.mTaskLoops.load() > loops; }));
    ASSERT_TRUE(clock.AwaitWaiters(1));
}

TEST_F(Threads, ReplacingTheFileSystemVectorUnderTheAudioCoreLockLeavesTheOldTaskBehind) {
    Playing();
    // The old task blocks on the audio core's lock meanwhile.
    EXPECT_EQ(CallHoldingTheAudioCoreLock([] { return WAYR_vectortoxjfilesystem(nullptr); }), WAYR_OK);
    // The new task starts its schedule (so it counts among the threads; its
    // loops count from its start), and the old one leaves without a pass. In
    // the other order the count could read 1 while the old task still ran
    // and the new one had not started.
    ASSERT_TRUE(Eventually([] { return gWayreave.mTaskLoops.load() == 1; }));
    ASSERT_TRUE(Eventually([] { return gWayreave.mTaskThreads.load() == 1; }));
    ASSERT_TRUE(clock.AwaitWaiters(1));
    elapsed = 0;
    loopsAtStart = 0;
    const uint32_t passes = TaskPasses();
    Task();
    EXPECT_EQ(TaskPasses(), passes + 1);
}

TEST_F(Threads, ShutdownWaitsForTheLastStream) {
    Playing();
    EXPECT_EQ(WAYR_shutdown(), 0) << "a stream is left";
    EXPECT_NE(gWayreave.mFileSystem, nullptr);
    EXPECT_EQ(gWayreave.mTaskThreads.load(), 1);
    const uint32_t passes = TaskPasses();
    Task();
    EXPECT_EQ(TaskPasses(), passes + 1) << "the service task still runs";
    EXPECT_EQ(WAYR_destroy(kStream0), 1);
    EXPECT_EQ(WAYR_shutdown(), 1);
    EXPECT_EQ(gWayreave.mTaskThreads.load(), 0) << "the service thread was joined";
    EXPECT_EQ(gWayreave.mFileSystem, nullptr);
    EXPECT_EQ(gWayreave.mAudioCore, nullptr);
    EXPECT_EQ(WAYR_destroy(kWayreaveAllStreams), 0) << "not initialised";
    EXPECT_EQ(WAYR_lock("after", 0), 1) << "and the lock is free";
    WAYR_unlock();
}

} // namespace
} // namespace music_test
