#include "audio/codecs/legacy/TamselConfig.h"
#include "audio/codecs/legacy/TamselStream.h"
#include "files/Stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class TamselConfigTest : public ::testing::Test {
protected:
    void SetUp() override { TamselResetConfigForTesting(); }
    void TearDown() override { TamselResetConfigForTesting(); }
};

TEST_F(TamselConfigTest, EachSetterChangesItsOwnFieldOnly) {
    TamselConfig before;
    TamselGetConfig(&before);
    EXPECT_EQ(TamselSetBankCount(32), 0);
    EXPECT_EQ(TamselSetVoiceCount(128), 0);
    EXPECT_EQ(TamselSetStreamCount(36), 0);
    TamselConfig c;
    TamselGetConfig(&c);
    EXPECT_EQ(c.bankCount, 32);
    EXPECT_EQ(c.voiceCount, 128);
    EXPECT_EQ(c.streamCount, 32); // 36 clamped by the library
    EXPECT_EQ(TamselVoiceCount(), 128);
    EXPECT_EQ(c.voiceLimit, before.voiceLimit);
    EXPECT_EQ(c.randomSeed, before.randomSeed);
    EXPECT_EQ(c.stealEqual, before.stealEqual);
    EXPECT_EQ(c.resampleQuality, before.resampleQuality);
    EXPECT_EQ(c.speakerCount, before.speakerCount);
    EXPECT_EQ(c.extraChannels, before.extraChannels);
}

TEST_F(TamselConfigTest, TheServiceStartsTheLibraryOnceAndPlayersResetOnlyWhileItRuns) {
    EXPECT_EQ(TamselStreamPlayerReset(0), kTamselNotRunning);
    EXPECT_FALSE(TamselHostCallbacksInstalled());
    TamselInstallHostCallbacks();
    EXPECT_TRUE(TamselHostCallbacksInstalled());
    EXPECT_EQ(TamselStartService(nullptr), 0);
    EXPECT_TRUE(TamselIsRunning());
    EXPECT_EQ(TamselStartService(nullptr), 0);

    EXPECT_EQ(TamselStreamPlayerReset(0), kTamselBadHandle);
    xj::core::filesys::StreamPort port;
    std::vector<uint8_t> memory(TamselStreamMemorySize(1, 4));
    TamselStreamParams params;
    TamselDefaultStreamParams(&params);
    const int player = TamselOpenStreamPlayer(&port, &params, 1, 4, memory.data(), uint32_t(memory.size()));
    ASSERT_GE(player, 0);
    EXPECT_EQ(TamselStreamPlayerReset(player), 0);
    EXPECT_EQ(TamselCloseStreamPlayer(player), 0);
    EXPECT_EQ(TamselStreamPlayerReset(player), kTamselBadHandle);
    EXPECT_EQ(TamselStreamPlayerReset(-1), kTamselBadHandle);

    // Resetting stops the library and forgets the callbacks.
    TamselResetConfigForTesting();
    EXPECT_FALSE(TamselIsRunning());
    EXPECT_FALSE(TamselHostCallbacksInstalled());
}

} // namespace
