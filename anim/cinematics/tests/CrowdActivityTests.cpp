/*
 * Checks that the crowd activity, run from the simulation's task list, advances a running crowd by
 * the tick's time, and stops while the crowd is frozen or once the activity is gone. A fake scene
 * installed as the crowd service records the steps that reach it. Crowd state outlives a single
 * test, so the fixture resets it before and after.
 */
#include "anim/cinematics/CrowdActivity.h"
#include "core/Hash.h"
#include "game/sim/GarbageNode.h"
#include "game/sim/Scheduler.h"
#include "render/world/Crowd.h"

#include <gtest/gtest.h>

namespace NIS {
namespace {

// A crowd scene of one character that counts its animation steps.
struct CountingScene final : render::Crowd::CrowdScene {
    // The addresses of these two serve as the non-null handles; their values are never read.
    int scene = 0;
    int character = 0;
    float advanced = 0;
    int steps = 0;
    void* StartScene(int) override { return &scene; }
    int CharacterCount(void*) override { return 1; }
    void* Character(void*, int) override { return &character; }
    void Advance(void*, float dt) override {
        advanced += dt;
        ++steps;
    }
};

struct CrowdActivityTest : ::testing::Test {
    void SetUp() override { render::Crowd::ResetCrowd(); }
    void TearDown() override {
        render::Crowd::ResetCrowd();
        UTL::CollectorBase::RunAll();
    }
    static void Tick(float dt) {
        Sim::BeginTaskTick();
        Sim::RunTaskList(kCrowdTaskList, dt);
    }
};

TEST_F(CrowdActivityTest, TheActivityAdvancesTheRunningCrowdUnlessFrozen) {
    CountingScene scene;
    render::Crowd::CrowdSceneService::Scoped installed(scene);
    Sim::IActivity* a = Sim::Activity::Create(UCrc32("CrowdAnimActivity"), Sim::Param());
    ASSERT_NE(a, nullptr) << "registered under its class name";
    Tick(0.5f);
    EXPECT_EQ(scene.steps, 0) << "no crowd yet";

    render::Crowd::RequestCrowd();
    render::Crowd::StartCrowd();
    ASSERT_EQ(render::Crowd::State(), 2);
    Tick(0.25f);
    EXPECT_EQ(scene.steps, 1);
    // The 0.5 s that passed before the crowd started is not made up, or this would be 0.75.
    EXPECT_FLOAT_EQ(scene.advanced, 0.25f);

    // The cinematic camera's freeze channel holds the crowd still.
    CrowdCinematicEffects effects;
    CinematicEffectsService::Scoped freeze(effects);
    CinematicEffectsService::Get().SetFreezeFrameFlag(true);
    EXPECT_TRUE(render::Crowd::Frozen());
    Tick(0.25f);
    EXPECT_EQ(scene.steps, 1);
    CinematicEffectsService::Get().SetFreezeFrameFlag(false);
    Tick(0.25f);
    EXPECT_EQ(scene.steps, 2);

    a->Release();
    UTL::CollectorBase::RunAll();
    // The crowd is still running and unfrozen, so an unchanged count shows that the task itself is
    // gone.
    Tick(0.25f);
    EXPECT_EQ(scene.steps, 2) << "its task goes with it";
    render::Crowd::ReleaseCrowd();
}

} // namespace
} // namespace NIS
