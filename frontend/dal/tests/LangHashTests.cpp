// The language-hash layer: label keys of game values and unit conversions.
#include "frontend/dal/DALLangHash.h"
#include "frontend/dal/tests/DALRaceDayData.h"
#include "frontend/dal/tests/DALWorld.h"

#include <gtest/gtest.h>

namespace {

using namespace DALTest;

// Works on ids 4000 to 4017, whose answers may depend on the unit setting; tests choose it with
// Units before asking.
class LangHash : public World {
protected:
    // The answer and the value written over a start value of -5.
    std::pair<bool, int> Get(int id, int a) {
        int v = -5;
        const bool answered = Dal().GetInt(id, &v, a, -1, -1);
        return {answered, v};
    }
    // A failed ASSERT leaves only this helper, not the calling test, which goes on to its next
    // line.
    void Units(int metric) { ASSERT_TRUE(Dal().SetInt(5052, metric, -1, -1, -1)); }
};

TEST_F(LangHash, KeysAndConversionsWithTheirRefusals) {
    // The key some ids write when they refuse. It does not fit a positive int, so it is cast just
    // as GetInt hands keys out.
    const int none = int(0x881F8EFA);
    // Refusals differ by id: 4005 writes the none key, 4013 writes 0, 4007 leaves -5 in place, and
    // 4006 answers true without writing. In the conversions metric 0 turns 100 into 328 (times
    // 3.28) and 10 into 22 (times 2.237), while metric 1 gives 100 and 36 (times 3.6).
    struct Case {
        int metric, id, a;
        bool answered;
        int value;
    } cases[] = {
        {0, 4011, 100, true, 328},
        {1, 4011, 100, true, 100},
        {1, 4012, 10, true, 36},
        {0, 4012, 10, true, 22},
        {0, 4000, -1, true, int(0x61279EDD)},
        {1, 4000, -1, true, int(0x6127965B)},
        {1, 4002, -1, true, int(0xA33BBF05)},
        {0, 4003, -1, true, int(0x81D9E4F1)},
        {1, 4005, 1, true, int(0x43430727)},
        {1, 4005, 12, true, int(0x26C88E52)},
        {1, 4005, 0, false, none},
        {1, 4005, 13, false, none},
        {1, 4006, -1, true, -5},
        {1, 4007, 6, true, int(0x3EB1C0F1)},
        {1, 4007, 7, false, -5},
        {1, 4013, 8, true, int(0x97F9B3F9)},
        {1, 4013, 9, false, 0},
        {1, 4014, 146, true, int(0x7E45ED77)},
        {1, 4014, 9, false, 0},
        {1, 4015, 6, true, int(0x67663FF4)},
        {1, 4015, 0, true, int(0x67663FF4)},
        {1, 4015, -1, true, int(0x28A074A1)},
        {1, 4015, 12, false, int(0x67663FF4)},
        {1, 4016, 4, true, int(0x29B3EE27)},
        {1, 4016, 5, false, int(0x7B6C67FA)},
        {1, 4099, -1, false, -5},
    };
    for (const Case& c : cases) {
        // Set anew for each row, because the rows switch between both unit systems.
        Units(c.metric);
        const auto [answered, value] = Get(c.id, c.a);
        EXPECT_EQ(answered, c.answered) << c.id << " a=" << c.a;
        EXPECT_EQ(value, c.value) << c.id << " a=" << c.a;
    }
    // Huge distances saturate rather than overflow.
    Units(0);
    // Times 3.28 this would be about 7 billion, beyond an int, so the largest int comes back.
    EXPECT_EQ(Get(4011, 2147483647).second, 2147483647);
}

TEST_F(LangHash, LocationLabelsOfACollection) {
    // The tracks and layouts asked for below come from this data, so nothing after it means
    // anything unless it loaded.
    RaceDayData data;
    ASSERT_TRUE(data.loaded);
    // Track A has location 6000, track B 6022 (which has only a 4008 label).
    EXPECT_EQ(Get(4008, int(kTrackA)), std::make_pair(true, int(0x420DC9B5)));
    EXPECT_EQ(Get(4010, int(kTrackA)), std::make_pair(true, int(0xF2797681)));
    EXPECT_EQ(Get(4008, int(kTrackB)), std::make_pair(true, int(0x420DCA1A)));
    EXPECT_EQ(Get(4009, int(kTrackB)), std::make_pair(true, -5)) << "no label: true, nothing written";
    EXPECT_EQ(Get(4009, int(kLayoutA1)), std::make_pair(true, -5)) << "code 0 is not in the table";
    EXPECT_EQ(Get(4009, 0x12345678), std::make_pair(false, -5)) << "no such collection";
}

TEST_F(LangHash, TextsOfTheSpeedUnitAndTheEmptyId) {
    KeyTexts texts;
    DALTextsService::Scoped installed(texts);
    // With metric 1 the text must come from the same key that GetInt gives for 4000, 0x6127965B.
    Units(1);
    char text[16] = "x";
    ASSERT_TRUE(Dal().GetString(4000, text, sizeof(text), -1, -1, -1));
    EXPECT_STREQ(text, "K6127965B");
    // Filled again so that the emptying by the refused id can be seen.
    std::strcpy(text, "x");
    EXPECT_FALSE(Dal().GetString(4017, text, sizeof(text), -1, -1, -1));
    EXPECT_STREQ(text, "") << "emptied yet not answered";
}

} // namespace
