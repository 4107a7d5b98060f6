/*
 * Exercises the library's process-wide configuration and codec table through its public calls. The
 * fixture resets that shared state around each test, so settings and registrations cannot leak
 * from one to the next. One test changes three settings and compares the others with a snapshot;
 * the other registers codecs, starts the service twice and resets.
 */
#include "audio/codecs/legacy/TamselConfig.h"
#include "audio/codecs/legacy/TamselDecode.h"
#include "audio/codecs/legacy/TamselLayer3.h"
#include "audio/codecs/legacy/TamselService.h"

#include <gtest/gtest.h>

namespace {

class TamselConfigTest : public ::testing::Test {
protected:
    void SetUp() override { TamselResetConfigForTesting(); }
    void TearDown() override { TamselResetConfigForTesting(); }
};

TEST_F(TamselConfigTest, EachSetterChangesItsOwnFieldOnly) {
    // Taken before the setters run, so untouched fields are compared with what the reset left, and
    // no default is spelled out here.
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

TEST_F(TamselConfigTest, TheServiceStartsTheLibraryOnceAndTheLayer3RowsSurviveIt) {
    // Empty at first, so a non-null cell later must come from the calls in between.
    EXPECT_EQ(TamselCodecCellAt(5, 2)->create, nullptr);
    TamselRegisterMpeg();
    TamselRegisterQzLayer3();
    // Without an audio core the library starts without its bridge voice.
    EXPECT_EQ(TamselServiceStart(nullptr), 0);
    EXPECT_TRUE(TamselIsRunning());
    // Starting again while running must also report 0.
    EXPECT_EQ(TamselServiceStart(nullptr), 0);
    EXPECT_EQ(TamselServiceVoice(), nullptr);
    for (int column = 0; column < 3; ++column)
        EXPECT_NE(TamselCodecCellAt(5, column)->create, nullptr) << column;
    EXPECT_NE(TamselCodecCellAt(4, 2)->create, nullptr);

    // Resetting stops the library and forgets the registrations.
    TamselResetConfigForTesting();
    EXPECT_FALSE(TamselIsRunning());
    EXPECT_EQ(TamselCodecCellAt(5, 2)->create, nullptr);
}

} // namespace
