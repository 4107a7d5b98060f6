// The cinematic camera's effects as the game gives them: the freeze record
// is the scene's own frame and fixed-frame flag, and the lens-flare channel
// sets and clears the time-of-day override.
#include "anim/cinematics/AnimScene.h"
#include "anim/cinematics/CinematicEffects.h"
#include "render/lighting/TimeOfDay.h"

#include <gtest/gtest.h>

namespace NIS {
namespace {

TEST(GameCinematicEffects, TheFreezeRecordIsTheScenesOwnFrameAndFlag) {
    CAnimScene scene;
    const CinematicFreezeRecord record = GetSceneFreezeRecord(&scene);
    ASSERT_TRUE(record.IsBound());
    record.Set(60, 1);
    EXPECT_EQ(scene.frameNumber, 60);
    EXPECT_EQ(scene.fixedFrame, 1);
    record.Set(0, 0);
    EXPECT_EQ(scene.fixedFrame, 0);
    EXPECT_FALSE(GetSceneFreezeRecord(nullptr).IsBound());
    // Without a running cinematic there is no scene to freeze.
    GameCinematicEffects effects;
    EXPECT_FALSE(effects.GetFreezeRecord().IsBound());
    effects.FireSequenceEvent(0x1234u); // nothing to fire into
    effects.StartSequence();
}

TEST(GameCinematicEffects, TheLensFlareSetsAndClearsTheTimeOfDayOverride) {
    render::ResetTimeOfDayLighting();
    GameCinematicEffects effects;
    effects.SetLensFlare(0.5f, 0.75f, 10.0f, 20.0f, 30.0f);
    const render::TimeOfDayLighting& lighting = *render::GetTimeOfDayLighting();
    EXPECT_EQ(lighting.overrideActive, 1);
    EXPECT_FLOAT_EQ(lighting.overrideHeading, 10.0f);
    EXPECT_FLOAT_EQ(lighting.overridePitch, 20.0f);
    EXPECT_FLOAT_EQ(lighting.overrideSkyValue, 30.0f);
    effects.ClearLensFlare();
    EXPECT_EQ(lighting.overrideActive, 0);
    render::ResetTimeOfDayLighting();
}

} // namespace
} // namespace NIS
