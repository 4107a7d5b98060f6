// The main state's game controllers: the pause categories and the game
// flow as mixer input words.
#include "audio/game/PauseReasons.h"
#include "audio/game/mixer/DMixIO.h"
#include "audio/game/world/GameControllers.h"

#include <gtest/gtest.h>

namespace {

struct Connected {
    explicit Connected(SndBase& node) {
        io.SetInputBlock(inputs);
        node.mMixIO = &io;
    }
    int32_t inputs[Zandrel::kMixInputs] = {};
    Zandrel::DMixIO io;
};

TEST(GameControllers, PauseCategoriesBecomeFullWords) {
    SFXCTL_GameState state;
    Connected c(state);
    for (int32_t& w : c.inputs)
        w = 5;
    const AudioPauseWords saved = TheAudioPause;
    TheAudioPause.categories = (1u << 0) | (1u << 3);
    state.PostUpdate();
    TheAudioPause = saved;
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(c.inputs[i], i == 0 || i == 3 ? 32767 : 0) << i;
    state.mMixIO = nullptr;
}

TEST(GameControllers, TheFlowWordsWithoutARaceAndWithStaging) {
    SFXCTL_GameFlow flow;
    Connected c(flow);
    for (int32_t& w : c.inputs)
        w = 32767;
    flow.PostUpdate();
    // No race: the mode words cleared; no sound system: low detail.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.inputs[i], 0) << i;
    EXPECT_EQ(c.inputs[4], 32767) << "left as it was";
    EXPECT_EQ(c.inputs[5], 0);
    EXPECT_EQ(c.inputs[6], 32767);
    c.inputs[4] = 0;
    SetAudioStagingReader([] { return true; });
    flow.PostUpdate();
    EXPECT_EQ(c.inputs[4], 32767);
    SetAudioStagingReader(nullptr);
    EXPECT_FALSE(AudioStagingExited());
    flow.mMixIO = nullptr;
}

} // namespace
