/*
 * Checks the small helpers beside the mixer: sine lookup, random numbers, array growth, result
 * translation, the default start record and the feature word. Most cases are tables of input and
 * expected output. The random generator keeps state between calls, so its checks depend on their
 * order; the growth checks carry one array and its capacity from call to call.
 */
#include "audio/codecs/legacy/TamselServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(TamselServices, SineQuadrantsAndWrap) {
    struct Case {
        uint32_t phase;
        int32_t value;
    } const cases[] = {
        {0, 0},        {128, 46340},  {256, 65535},           {384, 46340}, {512, 0},
        {640, -46340}, {768, -65535}, {1023, -TamselSine(1)}, {1024, 0},    {0x10000 + 256, 65535},
    };
    // A turn is 1024 steps with a peak of 65535, so 128 is 45 degrees: 65535 * 0.7071 = 46340.
    // Higher phases wrap, and 0x10000 + 256 is 64 whole turns plus a quarter.
    for (const Case& c : cases)
        EXPECT_EQ(TamselSine(c.phase), c.value) << c.phase;
    EXPECT_EQ(TamselSineTable()[256], 65535);
}

TEST(TamselServices, RandomAfterSeedZero) {
    TamselSeedRandom(0);
    EXPECT_EQ(TamselRandom(), 0x559A51EDu);
    EXPECT_EQ(TamselRandom(), 0x274EA7F5u);
    EXPECT_EQ(TamselRandom(), 0xE827F7E0u);
    EXPECT_EQ(TamselRandomWord(5), 0x6FDF3B67u);
    // A seed is added to every constant.
    TamselSeedRandom(1);
    EXPECT_EQ(TamselRandomWord(0), 0xF22D0E57u);
    EXPECT_EQ(TamselRandomWord(5), 0x6FDF3B65u);
}

TEST(TamselServices, GrowArrayKeepsContentsAndRefusesOverflow) {
    struct Case {
        uint32_t capacity, required, grown;
    } const cases[] = {{0, 5, 5}, {4, 9, 16}, {4, 4, 4}, {8, 3, 8}, {1, 1000, 1024}};
    // An empty array takes exactly the required capacity; later growth doubles, so 4 becomes 8 and
    // then 16 to hold 9. A smaller request leaves the capacity alone.
    for (const Case& c : cases) {
        void* array = nullptr;
        uint32_t capacity = 0;
        if (c.capacity) {
            ASSERT_EQ(TamselGrowArray(&array, &capacity, c.capacity, 4), 0);
        }
        for (uint32_t i = 0; i < capacity; ++i)
            static_cast<uint32_t*>(array)[i] = i * 7 + 1;
        ASSERT_EQ(TamselGrowArray(&array, &capacity, c.required, 4), 0);
        EXPECT_EQ(capacity, c.grown) << c.capacity << " -> " << c.required;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % 16, 0u);
        for (uint32_t i = 0; i < c.capacity; ++i)
            EXPECT_EQ(static_cast<uint32_t*>(array)[i], i * 7 + 1);
        TamselFree(array);
    }
    // A size past 32 bits keeps the old array.
    void* array = nullptr;
    uint32_t capacity = 0;
    ASSERT_EQ(TamselGrowArray(&array, &capacity, 3, 16), 0);
    void* const old = array;
    EXPECT_EQ(TamselGrowArray(&array, &capacity, 0x40000000u, 16), -1);
    // This size fits in 32 bits, but doubling 3 reaches 0xC0000000 and the next doubling does not
    // fit.
    EXPECT_EQ(TamselGrowArray(&array, &capacity, 0xFFFFFFFFu, 1), -1);
    EXPECT_EQ(array, old);
    EXPECT_EQ(capacity, 3u);
    TamselFree(array);
}

TEST(TamselServices, TranslateResult) {
    const int cases[][2] = {{0, 0},   {-19, -1}, {-18, -7}, {-15, -8}, {-14, -4}, {-10, -9}, {-9, -2},
                            {-6, -2}, {-8, -10}, {-7, -11}, {-1, -6},  {-3, -6},  {5, -6},   {-100, -6}};
    // Inputs may share a result: -9 and -6 both give -2, while -1, -3, 5 and -100 all give -6.
    for (const auto& c : cases)
        EXPECT_EQ(TamselTranslateResult(c[0]), c[1]) << c[0];
}

TEST(TamselServices, DefaultStartRecord) {
    TamselStartRecord r;
    // A non-zero fill makes a byte that the call leaves unwritten fail the comparison.
    std::memset(&r, 0x5A, sizeof r);
    EXPECT_EQ(TamselDefaultStartRecord(&r), 0);
    const uint8_t expected[16] = {127, 60, 127, 127, 0, 0, 0, 0, 0x00, 0x10, 0x00, 0x10, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(std::memcmp(&r, expected, 16), 0);
}

TEST(TamselServices, StartupFeatureWordHasBitZero) {
    EXPECT_EQ(TamselStartupFeatures() & 1u, 1u);
    EXPECT_EQ(TamselStartupFeatures() & ~7u, 0u);
}

} // namespace
