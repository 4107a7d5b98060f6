#include "game/flow/GameFlowManager.h"
#include "game/main/GameMain.h"
#include "game/main/StartupOptions.h"
#include "platform/fs/Root.h"
#include "platform/sys/Process.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> gSteps;

template <int I> bool RecordInit(GameStartup&) {
    gSteps.push_back(InitStepName(InitStep(I)));
    return true;
}
template <int... I> void InstallInitRecorders(std::integer_sequence<int, I...>) {
    (SetInitHook(InitStep(I), &RecordInit<I>), ...);
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::path(::testing::TempDir()) /
                  ("startup-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        gSteps.clear();
        ResetStartupOptions();
        TheGameFlowManager().Reset();
        InstallInitRecorders(std::make_integer_sequence<int, int(InitStep::Count)>{});
    }
    void TearDown() override {
        ClearInitHooks();
        std::filesystem::remove_all(folder_);
    }
    void MakeFile(const char* relative) {
        const std::filesystem::path p = folder_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    std::filesystem::path folder_;
};

TEST_F(StartupTest, EmptyDataFolderStopsAtTheGlobalBundleByName) {
    platform::fs::Root data(folder_.string());
    CommandLineOptions options;
    options.clearStartupFlag = true;
    GameStartup startup;
    startup.options = &options;
    startup.data = &data;
    EXPECT_FALSE(InitGame(startup));
    EXPECT_EQ(startup.error, "missing data file: GLOBAL\\GLOBAL.BUN");
    // Every step before the bundles ran, in order; none after it.
    const std::vector<std::string> expected = {
        "timers and memory pools",
        "platform settings",
        "data-access layer",
        "build region",
        "disc-emulation device",
        "online layers",
        "input/timing recorder",
        "window",
        "event slot pools",
        "renderer",
        "audio",
    };
    EXPECT_EQ(gSteps, expected);
    EXPECT_FALSE(StartupFlag); // "/n"
}

TEST_F(StartupTest, CompleteDataEntersTheFrontEndOrBootsIntoARace) {
    // The global bundle in its compressed form is accepted in its place.
    for (const char* f : {"global/GLOBAL.LZC", "global/gameplay.bin", "global/UNIQUEBOOTTEXTURES.BIN"})
        MakeFile(f);
    platform::fs::Root data(folder_.string());
    GameStartup startup;
    startup.data = &data;
    ASSERT_TRUE(InitGame(startup)) << startup.error;
    EXPECT_EQ(gSteps.size(), size_t(InitStep::Count));
    EXPECT_EQ(gSteps.back(), "game flow");
    EXPECT_EQ(TheGameFlowManager().GetPendingState(), kGameFlowState_LoadingFrontEnd);

    TheGameFlowManager().Reset();
    TheBootToRace.active = true;
    std::snprintf(TheBootToRace.trackName, sizeof TheBootToRace.trackName, "%s", "L4RB");
    ASSERT_TRUE(InitGame(startup));
    EXPECT_EQ(TheGameFlowManager().GetPendingState(), kGameFlowState_LoadingRegion);
    EXPECT_EQ(TheGameFlowManager().TrackBundleName(), "TRACKS\\STREAML4RB.BUN");
}

TEST_F(StartupTest, AFailingStepStopsStartUpWithItsName) {
    MakeFile("GLOBAL/GLOBAL.BUN");
    SetInitHook(InitStep::Renderer, [](GameStartup&) { return false; });
    platform::fs::Root data(folder_.string());
    GameStartup startup;
    startup.data = &data;
    EXPECT_FALSE(InitGame(startup));
    EXPECT_EQ(startup.error, "start-up step failed: renderer");
    EXPECT_EQ(gSteps.back(), "event slot pools");
}

} // namespace

namespace {

std::atomic<int> gCounts{0};
std::atomic<int> gRunningUntil{0}; // the other copy is gone from this count on

int FakeCount(const char*) {
    return ++gCounts >= gRunningUntil ? 1 : 2;
}

TEST(LoopSingleInstance, CountsUpToFourTimesOneSecondApart) {
    struct Case {
        int goneAt; // the snapshot at which only this copy runs
        bool expected;
        int snapshots;
    };
    const Case cases[] = {{1, true, 1}, {3, true, 3}, {4, true, 4}, {99, false, 4}};
    platform::sys::SetProcessCountOverride(FakeCount);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goneAt);
        platform::sys::testing::ManualClockScope scope;
        gCounts = 0;
        gRunningUntil = c.goneAt;
        auto result = platform::sys::testing::Async([] { return CheckSingleInstance(kExecutableName); });
        for (int i = 1; i < c.snapshots; ++i) {
            ASSERT_TRUE(scope.AwaitWaiters(1));
            scope.clock().AdvanceMs(999);
            EXPECT_TRUE(platform::sys::testing::StillRunning(result)); // not before a full second
            scope.clock().AdvanceMs(1);
            // The next snapshot follows the wake-up (bounded real-time wait).
            const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
            while (gCounts == i && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        ASSERT_TRUE(platform::sys::testing::Finishes(result));
        EXPECT_EQ(result.get(), c.expected);
        EXPECT_EQ(gCounts, c.snapshots);
    }
    platform::sys::SetProcessCountOverride(nullptr);
}

} // namespace
