#include "game/events/EventSys.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/Pause.h"
#include "game/main/Frame.h"
#include "game/main/GameClock.h"
#include "game/main/GameMain.h"
#include "game/main/MainLoop.h"
#include "game/main/RunSummary.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace {

// A loop clock in microsecond ticks that moves only when the test says so
// (or, with autoStepUs, by that much at every reading).
int64_t gNowUs = 0;
int64_t gAutoStepUs = 0;
int gSleeps = 0;
int64_t ReadFake() {
    gNowUs += gAutoStepUs;
    return gNowUs;
}
void SleepFake(uint32_t ms) {
    ++gSleeps;
    gNowUs += int64_t(ms) * 1000;
}
const LoopClock kFakeClock{ReadFake, 1e6, SleepFake};

int gSteps = 0;
int gFrames = 0;
int gQuitAfter = 0;
std::vector<std::string> gOrder;

class LoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearFrameHooks();
        TheGameClock().Reset();
        TheGameFlowManager().Reset();
        ClearQuitFlag();
        GameClock::FrameStepLimit = GameClock::kDefaultFrameStepLimit;
        gNowUs = 1000000;
        gAutoStepUs = 0;
        gSleeps = 0;
        gSteps = 0;
        gFrames = 0;
        gOrder.clear();
        SetFrameHook(FrameStep::Simulation, [](const FrameContext& f) {
            gSteps += f.steps;
            ++gFrames;
        });
        MainLoop::Start(&kFakeClock);
    }
    void TearDown() override {
        ClearFrameHooks();
        ClearQuitFlag();
    }
};

int64_t Us(double ms) {
    return int64_t(ms * 1000.0 + (ms < 0 ? -0.5 : 0.5));
}

TEST_F(LoopTest, FramePacingTable) {
    struct Case {
        const char* name;
        std::vector<double> clockMs; // each entry moves the clock, then one pass
        int frames;
        int steps;
        uint32_t lastFrameMs; // the last frame's time, whole ms
    };
    const Case cases[] = {
        {"16.7 ms", {16.7}, 1, 1, 16},
        {"100 ms", {100}, 1, 6, 100},
        {"1 s offline drops past 8 steps", {1000}, 1, 8, 1000},
        {"0.2 ms is too soon", {0.2}, 0, 0, 0},
        {"0.25 ms is too soon", {0.25}, 0, 0, 0},
        {"too soon, then due together", {0.2, 0.2}, 1, 0, 0},
        {"backwards resynchronises", {16.7, -5, 16.7}, 2, 2, 16},
        {"40 s clamps to 32,000 ms", {40000}, 1, 8, 32000},
        {"two half steps make one", {8.4, 8.4}, 2, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::vector<MainLoop::Pass> passes;
        for (double ms : c.clockMs) {
            gNowUs += Us(ms);
            passes.push_back(MainLoop::RunOnePass());
        }
        EXPECT_EQ(gFrames, c.frames);
        EXPECT_EQ(gSteps, c.steps);
        if (c.frames > 0) {
            EXPECT_EQ(MainLoop::LastFrameTimeMs16() >> 16, c.lastFrameMs);
        }
    }
    // The backwards reading itself runs nothing.
    SetUp();
    gNowUs -= 3000;
    EXPECT_EQ(MainLoop::RunOnePass(), MainLoop::Pass::Resynchronised);
    gNowUs += 100;
    EXPECT_EQ(MainLoop::RunOnePass(), MainLoop::Pass::TooSoon);
    EXPECT_EQ(gFrames, 0);
}

TEST_F(LoopTest, OfflineDropKeepsOnlyTheCarry) {
    TheGameClock().Update(uint32_t(50) << 16); // 180 quanta: 3 steps, nothing left
    TheGameClock().Update(uint32_t(10) << 16); // 36 quanta pending
    EXPECT_EQ(TheGameClock().PendingQuanta(), 36u);
    EXPECT_EQ(TheGameClock().Update(uint32_t(1000) << 16), 8); // 36 + 480
    EXPECT_EQ(TheGameClock().PendingQuanta(), 36u);
    GameClock::FrameStepLimit = 15; // the cinematic's limit
    EXPECT_EQ(TheGameClock().Update(uint32_t(1000) << 16), 15);
}

TEST_F(LoopTest, QuantisationCarriesItsRemainder) {
    // 1,000 frames of one length: the quanta add up to the whole run's time
    // in 1/3600 s, rounded down once, not once per frame.
    struct Case {
        const char* name;
        uint32_t frameMs16;
        uint64_t quanta;
    };
    const Case cases[] = {
        {"16.6667 ms", uint32_t(16.6667 * 65536.0 + 0.5), 60000},
        {"1/60 s cut to 16.16", 1092266, 59999}, // truncating each frame would give 59,000
        {"0.3 ms", uint32_t(0.3 * 65536.0 + 0.5), 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TheGameClock().Reset();
        int steps = 0;
        for (int i = 0; i < 1000; ++i)
            steps += TheGameClock().Update(c.frameMs16);
        EXPECT_EQ(TheGameClock().TotalQuanta(), uint64_t(c.frameMs16) * 1000 * 3600 / (1000ull * 65536));
        EXPECT_EQ(TheGameClock().TotalQuanta(), c.quanta);
        EXPECT_EQ(uint64_t(steps) * GameClock::kQuantaPerStep + TheGameClock().PendingQuanta(), c.quanta);
    }
}

float gOnlineDelta = 0.0f;
int gOnlineUpdates = 0;
const GameClock::OnlineClock kOnline{[] { return true; }, [] { ++gOnlineUpdates; },
                                     [] { return gOnlineDelta; }};

TEST_F(LoopTest, OnlineClockFeedsTheStepsAndDropsNothing) {
    GameClock::SetOnlineClock(&kOnline);
    gOnlineUpdates = 0;
    gOnlineDelta = 0.5f; // 30 steps due; at most 8 per frame, the rest kept
    EXPECT_EQ(TheGameClock().Update(uint32_t(1) << 16), 8);
    gOnlineDelta = 0.0f;
    EXPECT_EQ(TheGameClock().Update(uint32_t(1000) << 16), 8); // the frame time is not used
    EXPECT_EQ(TheGameClock().Update(0), 8);
    EXPECT_EQ(TheGameClock().Update(0), 6);
    gOnlineDelta = -1.0f;
    EXPECT_EQ(TheGameClock().Update(0), 0);
    EXPECT_EQ(gOnlineUpdates, 5);
    GameClock::SetOnlineClock(nullptr);
}

template <int I> void RecordStep(const FrameContext&) {
    gOrder.push_back(FrameStepName(FrameStep(I)));
}
template <int... I> void InstallRecorders(std::integer_sequence<int, I...>) {
    (SetFrameHook(FrameStep(I), &RecordStep<I>), ...);
}

TEST_F(LoopTest, OneFrameRunsItsStepsInOrder) {
    InstallRecorders(std::make_integer_sequence<int, int(FrameStep::Count)>{});
    RunFrame(uint32_t(16) << 16);
    const std::vector<std::string> expected = {
        "GameClock",          "CoreTimers",    "Input",
        "Simulation",         "AttribService", "GameFlow",
        "TimedHandlers",      "Online",        "WorldRenderService",
        "WorldAndCinematics", "WorldEvents",   "FrontEnd",
        "GeneralEvents",      "Audio",         "ResourceLoading",
        "TrackStreamer",      "RenderHandOff", "ApplyPendingPauses",
        "RecorderSync",       "DeviceCheck",   "ReleaseTextures",
    };
    EXPECT_EQ(gOrder, expected);

    gOrder.clear();
    RunLoadingFrame();
    const std::vector<std::string> loading = {"GameClock",     "ResourceLoading", "Input",        "FrontEnd",
                                              "TrackStreamer", "Audio",           "RenderHandOff"};
    EXPECT_EQ(gOrder, loading);

    // Fast simulation skips the hand-off unless frames are kept drawn.
    gOrder.clear();
    GameClock::FastSimulation = true;
    RunFrame(uint32_t(16) << 16);
    EXPECT_EQ(std::count(gOrder.begin(), gOrder.end(), "RenderHandOff"), 0);
    GameClock::KeepDrawing = true;
    RunFrame(uint32_t(16) << 16);
    EXPECT_EQ(std::count(gOrder.begin(), gOrder.end(), "RenderHandOff"), 1);
    // A fast frame advances 1/6 s of simulated time in normal steps.
    EXPECT_EQ(CurrentFrame().steps, int(GameClock::kFastStepsPerFrame));
    EXPECT_FLOAT_EQ(CurrentFrame().stepSeconds * float(CurrentFrame().steps), 1.0f / 6.0f);
    GameClock::FastSimulation = false;
    GameClock::KeepDrawing = false;
}

struct LoggedEvent : EventSys::Event {
    void Process() override { gOrder.push_back("general event"); }
};

TEST_F(LoopTest, TheFrameRunsTheSimulationAndPumpsTheGeneralQueueInPlace) {
    Sim::Shutdown();
    ResetTimeCounters();
    EventSys::InitQueues();
    ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}));
    Sim::SetHook(Sim::HOOK_WORLD_UPDATE, [](float) { gOrder.push_back("simulation frame end"); });
    SetFrameHook(FrameStep::Input, [](const FrameContext&) { gOrder.push_back("Input"); });
    SetFrameHook(FrameStep::AttribService, [](const FrameContext&) { gOrder.push_back("AttribService"); });
    SetFrameHook(FrameStep::FrontEnd, [](const FrameContext&) {
        gOrder.push_back("FrontEnd");
        EventSys::Post<LoggedEvent>(EventSys::kGeneralQueue);
    });
    SetFrameHook(FrameStep::Audio, [](const FrameContext&) { gOrder.push_back("Audio"); });
    RunFrame(uint32_t(100) << 16);
    EXPECT_EQ(gOrder, (std::vector<std::string>{"Input", "simulation frame end", "AttribService", "FrontEnd",
                                                "general event", "Audio"}));
    EXPECT_EQ(SimFrameCounter, 6u); // six 1/60 s steps
    EXPECT_NEAR(Sim::GetTime(), 0.1f, 1e-5f);
    EXPECT_EQ(RealTimeTicks, 400u); // 100 ms of real time in 1/4000 s
    Sim::SetHook(Sim::HOOK_WORLD_UPDATE, nullptr);
    Sim::Shutdown();
    ResetTimeCounters();
    EventSys::InitQueues();
}

TEST_F(LoopTest, APauseHoldsTheSimulationFromTheNextFrameUntilItsRelease) {
    Sim::Shutdown();
    ResetTimeCounters();
    ResetPauseRequests();
    EventSys::InitQueues();
    ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}));
    ASSERT_TRUE(Sim::Start());
    RunFrame(uint32_t(100) << 16);
    EXPECT_EQ(SimFrameCounter, 6u);
    // The request waits for the frame's end; the frames after it stand still.
    ASSERT_TRUE(RequestPause(true));
    RunFrame(uint32_t(100) << 16);
    EXPECT_EQ(SimFrameCounter, 12u);
    EXPECT_TRUE(Sim::IsGamePaused());
    RunFrame(uint32_t(100) << 16);
    RunFrame(uint32_t(100) << 16);
    EXPECT_EQ(SimFrameCounter, 12u);
    // A second request and one release keep it held; the last release lets go.
    ASSERT_TRUE(RequestPause(true));
    ReleasePause();
    RunFrame(uint32_t(100) << 16);
    EXPECT_EQ(SimFrameCounter, 12u);
    ReleasePause();
    EXPECT_FALSE(Sim::IsGamePaused());
    RunFrame(uint32_t(100) << 16);
    EXPECT_EQ(SimFrameCounter, 18u);
    // A simulation held by someone else is not let go by the pause.
    ASSERT_TRUE(Sim::Hold(true));
    ASSERT_TRUE(RequestPause(true));
    ApplyPendingPauses();
    ReleasePause();
    EXPECT_TRUE(Sim::IsGamePaused());
    Sim::Shutdown();
    ResetTimeCounters();
    ResetPauseRequests();
    EventSys::InitQueues();
}

TEST_F(LoopTest, LoadingFramesAreEightMsApartSleepingOneMsAtATime) {
    RunLoadingFrame(); // the first one does not wait
    EXPECT_EQ(gSleeps, 0);
    RunLoadingFrame();
    EXPECT_EQ(gSleeps, 8);
    gSleeps = 0;
    gNowUs += 3000;
    RunLoadingFrame();
    EXPECT_EQ(gSleeps, 5);
    gSleeps = 0;
    gNowUs += 20000;
    RunLoadingFrame();
    EXPECT_EQ(gSleeps, 0);
    // Loading frames count time but run no simulation steps, and the next
    // full frame measures from the last loading frame.
    EXPECT_EQ(gSteps, 0);
    EXPECT_EQ(TheGameClock().PendingQuanta(), 0u);
    gNowUs += 16700;
    EXPECT_EQ(MainLoop::RunOnePass(), MainLoop::Pass::RanFrame);
    EXPECT_EQ(MainLoop::LastFrameTimeMs16() >> 16, 16u);
}

TEST_F(LoopTest, TheFixedStepClockRunsOneStepPerFrameUpToTheFrameLimit) {
    // A run without a person: 600 frames simulate exactly 10 s, one step
    // each, and the limit ends the loop.
    MainLoop::Start(&MainLoop::FixedStepClock());
    const RunSummary before = CollectRunSummary();
    EXPECT_EQ(MainLoop::RunFrames(600), 600u);
    const RunSummary after = CollectRunSummary();
    EXPECT_EQ(after.frames - before.frames, 600u);
    EXPECT_EQ(after.simulationSteps - before.simulationSteps, 600u);
    EXPECT_NEAR(after.simulatedSeconds - before.simulatedSeconds, 10.0, 1e-4);
    EXPECT_EQ(gFrames, 600);
    EXPECT_EQ(gSteps, 600);
    EXPECT_EQ(TheGameClock().PendingQuanta(), 0u);
    EXPECT_FALSE(IsQuitRequested());

    // The quit flag still ends the run early: the frame that sets it completes.
    gQuitAfter = 5;
    SetFrameHook(FrameStep::FrontEnd, [](const FrameContext&) {
        if (--gQuitAfter == 0) RequestQuit();
    });
    EXPECT_EQ(MainLoop::RunFrames(600), 5u);
}

std::atomic<bool> gRenderSawStop{false};
std::atomic<bool> gRenderStarted{false};

TEST_F(LoopTest, QuitEndsTheLoopAndShutdownWaitsForTheRenderThread) {
    gRenderSawStop = false;
    gRenderStarted = false;
    SetRenderThreadBody([](RenderThreadLink& link) {
        gRenderStarted = true;
        link.stopRequest.Wait(platform::sys::kInfinite);
        gRenderSawStop = true;
    });
    ASSERT_TRUE(StartRenderThread());
    RenderThreadLink* link = GetRenderThreadLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->started.Wait(60000), 0);
    EXPECT_FALSE(link->exited.IsSet());

    gQuitAfter = 3;
    SetFrameHook(FrameStep::FrontEnd, [](const FrameContext&) {
        if (--gQuitAfter == 0) RequestQuit(); // the front end's quit
    });
    gAutoStepUs = 16700;
    MainLoop::Run();
    EXPECT_EQ(gFrames, 3); // the frame that set the flag completed, no more ran
    EXPECT_FALSE(gRenderSawStop);

    ShutdownGame();
    EXPECT_TRUE(gRenderStarted);
    EXPECT_TRUE(gRenderSawStop);
    EXPECT_EQ(GetRenderThreadLink(), nullptr);
    SetRenderThreadBody(nullptr);
}

// Frames of given lengths (ms) at 60 Hz: what each waits after it ends, so
// that frames start no closer than a refresh apart and no time is lost to
// a slow frame.
TEST(LoopPace, FramesKeepToTheRefreshAndNeverMakeUpForAStall) {
    struct Case {
        const char* what;
        std::vector<double> lengths; // each frame's own time, ms
        std::vector<double> waits;   // the wait after each, ms
    };
    const double p = 1000.0 / 60.0;
    const Case cases[] = {
        {"quick frames wait out the refresh", {5, 5, 5, 5}, {0, p - 5, p - 5, p - 5}},
        {"a slow frame is followed at once", {5, 20, 5}, {0, 0, p - 5 - (20 - p)}},
        {"a stall starts the pace afresh", {5, 100, 5, 5}, {0, 0, p - 5, p - 5}},
        {"frames slower than the refresh never wait", {20, 20, 20, 20, 20, 20, 20}, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainLoop::FramePace pace;
        double now = 0.0; // ms
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            now += c.lengths[i];
            const double wait = pace.Wait(now / 1000.0, p / 1000.0) * 1000.0;
            EXPECT_NEAR(wait, c.waits[i], 1e-6) << "after frame " << i;
            now += wait;
        }
    }
}

TEST(LoopStartup, SafeModeSwitchIgnoresCaseAndTheProgramName) {
    struct Case {
        std::vector<const char*> argv;
        bool expected;
    };
    const Case cases[] = {
        {{"tarmac"}, false},    {{"tarmac", "-safemode"}, true}, {{"tarmac", "/n", "-SAFEMODE"}, true},
        {{"-safemode"}, false}, {{"tarmac", "safemode"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasSafeModeSwitch(int(c.argv.size()), c.argv.data()), c.expected) << c.argv.back();
}

} // namespace
