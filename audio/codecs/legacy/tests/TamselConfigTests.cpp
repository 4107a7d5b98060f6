#include "audio/codecs/legacy/TamselConfig.h"
#include "audio/codecs/legacy/TamselStream.h"

#include <gtest/gtest.h>

#include <vector>

#include "files/Stream.h"

namespace {

class TamselConfigTest : public ::testing::Test {
protected:
    void SetUp() override { TamselResetConfigForTesting(); }
    void TearDown() override {
        TamselShutdown();
        TamselResetConfigForTesting();
    }
};

TEST_F(TamselConfigTest, TheRecordStartsWithItsDefaults) {
    TamselConfig c;
    EXPECT_EQ(TamselGetConfig(&c), 0);
    EXPECT_EQ(c.voiceLimit, 255);
    EXPECT_EQ(c.randomSeed, 0u);
    EXPECT_EQ(c.bankCount, 16);
    EXPECT_EQ(c.voiceCount, 32);
    EXPECT_EQ(c.stealEqual, 1);
    EXPECT_EQ(c.sseEnable, 1);
    EXPECT_EQ(c.resampleQuality, 25);
    EXPECT_EQ(c.streamCount, 16);
    EXPECT_EQ(c.speakerCount, 5);
    EXPECT_EQ(c.extraChannels, 1);
    EXPECT_EQ(c.spareByte, 0);
    EXPECT_EQ(TamselAppliedVoiceCount(), 0);
}

TEST_F(TamselConfigTest, EachSetterChangesOneFieldAndTheRecordIsClamped) {
    EXPECT_EQ(TamselSetBankCount(32), 0);
    EXPECT_EQ(TamselSetVoiceCount(128), 0);
    EXPECT_EQ(TamselSetStreamCount(36), 0);
    TamselConfig c;
    TamselGetConfig(&c);
    EXPECT_EQ(c.bankCount, 32);
    EXPECT_EQ(c.voiceCount, 128);
    EXPECT_EQ(c.streamCount, 32); // 36 clamped
    EXPECT_EQ(c.sseEnable, 1);
    EXPECT_EQ(c.resampleQuality, 25);
    EXPECT_EQ(TamselAppliedVoiceCount(), 128);

    // The voice limit is not taken from the record, and bounds the voices.
    c.voiceLimit = 10;
    c.voiceCount = 200;
    TamselSetConfig(&c);
    TamselConfig after;
    TamselGetConfig(&after);
    EXPECT_EQ(after.voiceLimit, 255);
    EXPECT_EQ(after.voiceCount, 200);
}

TEST_F(TamselConfigTest, TheServiceStartsTheLibraryOnceAndPlayersResetOnlyWhileItRuns) {
    EXPECT_EQ(TamselStreamPlayerReset(0), kTamselNotRunning);
    EXPECT_FALSE(TamselHostCallbacksInstalled());
    TamselInstallHostCallbacks();
    EXPECT_TRUE(TamselHostCallbacksInstalled());
    EXPECT_EQ(TamselStartService(nullptr), 0);
    EXPECT_TRUE(TamselIsRunning());
    EXPECT_EQ(TamselAppliedVoiceCount(), 32); // started on the defaults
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
}

} // namespace
