/*
 * Checks the small online helpers: telemetry codes and text, the locale code, session time and the
 * 20-digit identifier text. Where a helper reads a global service, the test installs its own
 * recorder, language or manual clock for the length of the test and then reads the result through
 * the helper.
 */
#include "online/play/OnlineHelpers.h"

#include "online/play/tests/support/OnlineTestSupport.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(OnlineHelpers, CodesAreTheirTextsFirstCharacterFirst) {
    // Each character fills eight bits from the top down, so "C", 0x43, is the highest byte. A
    // shorter text is padded with spaces: "HUB" ends in 0x20.
    EXPECT_EQ(0x43415245u, TelemetryCategoryCode(kTelemetryCareer));  // "CARE"
    EXPECT_EQ(0x4F50544Eu, TelemetryCategoryCode(kTelemetryOptions)); // "OPTN"
    EXPECT_EQ(0x48554220u, TelemetryEventCode(kTelemetryHub));        // "HUB "
    EXPECT_EQ(0x434F4C55u, TelemetryEventCode(kTelemetryCollisionUsed));
    // An index outside the table, one past the end or negative, gives 0.
    EXPECT_EQ(0u, TelemetryEventCode(kTelemetryEventCount));
    EXPECT_EQ(0u, TelemetryCategoryCode(-1));
}

TEST(OnlineHelpers, TelemetryTextIsFormattedAndCutAt15) {
    OnlineTest::TelemetryRecorder recorder;
    LogTelemetryEvent(kTelemetryCars, kTelemetryUse, "%s", "ABCDEFGHIJKLMNOPQRST");
    LogTelemetryEvent(kTelemetryPractice, kTelemetryShadow, "%X", 0xBEEFu);
    ASSERT_EQ(2u, recorder.events.size());
    EXPECT_EQ(TelemetryCategoryCode(kTelemetryCars), recorder.events[0].category);
    EXPECT_EQ(0x55534520u, recorder.events[0].event); // "USE "
    EXPECT_EQ("ABCDEFGHIJKLMNO", recorder.events[0].text);
    EXPECT_EQ("BEEF", recorder.events[1].text);
}

TEST(OnlineHelpers, LocaleByLanguageIndex) {
    struct Language : OnlineLanguage {
        int32_t index = 0;
        int32_t LanguageIndex() override { return index; }
    } language;
    OnlineLanguageService::Scoped scoped(language);
    // Indexes 4 and 10 share one locale, while 19 and -1 show that an index out of range gives
    // en_US.
    const std::pair<int32_t, const char*> cases[] = {{0, "en_US"},  {1, "fr_FR"},  {4, "es"},
                                                     {10, "es"},    {12, "zh_TW"}, {18, "fi"},
                                                     {19, "en_US"}, {-1, "en_US"}};
    for (const auto& [index, locale] : cases) {
        language.index = index;
        EXPECT_STREQ(locale, GetOnlineLocaleCode()) << index;
    }
}

TEST(OnlineHelpers, SessionSecondsSurviveTheTickWrap) {
    platform::sys::ManualClock clock;
    platform::sys::Clock* previous = platform::sys::SetClock(&clock);
    // This start is 4096 ms short of 2^32, so advancing by 10000 leaves the tick at 5904. Unsigned
    // subtraction of the start still gives 10000 ms.
    platform::sys::SetTickCountStart(0xFFFFF000u);
    SetOnlineStartTick();
    clock.AdvanceMs(10000); // the tick passes 2^32
    EXPECT_LT(platform::sys::TickCountMs(), GetOnlineStartTick());
    EXPECT_FLOAT_EQ(10.0f, GetSessionSeconds());
    platform::sys::SetClock(previous);
}

TEST(OnlineHelpers, GuidTextAndWords) {
    char text[21];
    MakeOnlineGuid(text);
    EXPECT_EQ(20u, std::strlen(text));
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(std::isxdigit(uint8_t(text[i])) && !std::islower(uint8_t(text[i]))) << text;

    uint16_t words[5];
    // Four hex digits make one word, so 20 digits fill five. Lower case is accepted, but the text
    // comes back in upper case.
    GuidTextToWords("00a0c9ffee01675abc12", words);
    EXPECT_EQ(0x00A0, words[0]);
    EXPECT_EQ(0xBC12, words[4]);
    GuidWordsToText(words, text);
    EXPECT_STREQ("00A0C9FFEE01675ABC12", text);

    GuidTextToWords("12", words); // short: the rest reads as zero
    // A short group is read as the number it spells, 0x12, and is not filled up to 0x1200.
    EXPECT_EQ(0x12, words[0]);
    EXPECT_EQ(0, words[1]);
}

} // namespace
