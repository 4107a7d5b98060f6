#include "game/flow/GameFlowManager.h"
#include "game/main/GameMain.h"
#include "game/main/StartupOptions.h"
#include "platform/fs/Root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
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
