/*
 * Checks how the car start-up work chains onto hooks already installed in the init steps, using a
 * recording hook that logs its calls and returns a result chosen by the test. The hook table, the
 * call log and the loader pools are global, so the fixture clears them around each test. The
 * recording hook has to be installed before InstallCarStartup runs, since it stands for the
 * earlier part.
 */
#include "car/loader/CarLoader.h"
#include "car/loader/CarStartup.h"
#include "game/main/GameMain.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> gCalls;
bool gPreviousResult = true;

bool RecordingPrevious(GameStartup&) {
    gCalls.push_back(1);
    return gPreviousResult;
}

// The hook installed on a step (read by swapping it out and back).
InitHook CurrentHook(InitStep step) {
    // SetInitHook returns the hook it replaces, so the step is empty until the next line puts the
    // hook back.
    const InitHook hook = SetInitHook(step, nullptr);
    SetInitHook(step, hook);
    return hook;
}

struct CarStartupTest : ::testing::Test {
    void SetUp() override {
        ClearInitHooks();
        gCalls.clear();
        gPreviousResult = true;
        ShutdownCarLoaderPools();
    }
    void TearDown() override {
        ClearInitHooks();
        ShutdownCarLoaderPools();
    }
};

TEST_F(CarStartupTest, PoolsStepRunsAfterTheStepInstalledBeforeIt) {
    SetInitHook(InitStep::CarAndRenderPools, &RecordingPrevious);
    InstallCarStartup();
    const InitHook step = CurrentHook(InitStep::CarAndRenderPools);
    ASSERT_NE(step, nullptr);
    ASSERT_NE(step, &RecordingPrevious);

    GameStartup startup;
    EXPECT_TRUE(step(startup));
    EXPECT_EQ(gCalls, std::vector<int>{1});
    for (int i = 0; i < kNumCarLoaderPools; ++i)
        EXPECT_NE(GetCarLoaderPool(i), nullptr) << i;
}

TEST_F(CarStartupTest, AFailedEarlierPartStopsTheStepBeforeTheCarWork) {
    gPreviousResult = false;
    SetInitHook(InitStep::CarAndRenderPools, &RecordingPrevious);
    SetInitHook(InitStep::GlobalBundles, &RecordingPrevious);
    InstallCarStartup();

    GameStartup startup;
    EXPECT_FALSE(CurrentHook(InitStep::CarAndRenderPools)(startup));
    EXPECT_FALSE(CurrentHook(InitStep::GlobalBundles)(startup));
    // One entry per step: the earlier hook ran once in both, and its false became the step's
    // result.
    EXPECT_EQ(gCalls, (std::vector<int>{1, 1}));
    EXPECT_EQ(GetCarLoaderPool(0), nullptr);
}

} // namespace
