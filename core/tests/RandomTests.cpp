#include "core/Random.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The step in its second written form, s' = (t << 27) ^ t ^ b, which must
// equal the engine's (t << 27) ^ (b >> 5).
uint32_t OtherFormOfStep(uint32_t s) {
    const uint32_t b = s ^ 0x1d872b41u;
    const uint32_t t = b ^ (b >> 5);
    return (t << 27) ^ t ^ b;
}

TEST(Random, CallerHeldStateFollowsHandComputedSequences) {
    struct Case {
        uint32_t start;
        uint32_t states[4]; // the start and the next three states, worked out by hand
    };
    const Case cases[] = {
        {0xDEADBEEF, {0xDEADBEEF, 0x1E1954AD, 0x981CF3FF, 0xDC2CDEC5}},
        {0x12345678, {0x12345678, 0x807D9BE9, 0x6CEFD585, 0x938B47F6}},
        {0x00000000, {0x00000000, 0xD8EC395A, 0x5E2B5890, 0x7A1D639E}},
        {0xFFFFFFFF, {0xFFFFFFFF, 0xDF13C6A5, 0x5E14A76F, 0x7A1C9C61}},
    };
    for (const Case& c : cases) {
        uint32_t state = c.start;
        for (uint32_t expected : c.states) {
            // n = 0xFFFFFFFF shows the old state itself (all these are below it
            // except 0xFFFFFFFF, which gives 0).
            const uint32_t shown = expected == 0xFFFFFFFFu ? 0u : expected;
            EXPECT_EQ(RandomIntWithState(0xFFFFFFFFu, state), shown);
            EXPECT_EQ(state, OtherFormOfStep(expected));
        }
    }
}

TEST(Random, DrawsTakeTheOldStateThenStep) {
    uint32_t state = 0xDEADBEEF;
    EXPECT_EQ(RandomIntWithState(5, state), 0xDEADBEEFu % 5);
    EXPECT_EQ(RandomIntWithState(0, state), 0u); // 0 for n = 0, and the state still advances
    EXPECT_EQ(state, 0x981CF3FFu);

    // range * 2^-31 * (old state mod 0x7FFFFFFF), rounded to single precision.
    state = 0xDEADBEEF;
    EXPECT_EQ(RandomFloatWithState(1.0f, state), 0.7396773099899292f);
    EXPECT_EQ(RandomFloatWithState(10.0f, state), 2.35148024559021f);
    EXPECT_EQ(RandomFloatWithState(360.0f, state), 67.81808471679688f);
    EXPECT_EQ(state, 0xDC2CDEC5u);
}

TEST(Random, FloatStaysBelowTheRange) {
    // 0x7FFFFFFE / 2^31 rounds to 1.0 in single precision; the result must
    // still lie in [0, range).
    for (uint32_t start : {0x7FFFFFFEu, 0xFFFFFFFDu}) {
        for (float range : {1.0f, 3.0f, 1000.0f}) {
            uint32_t state = start;
            const float v = RandomFloatWithState(range, state);
            EXPECT_LT(v, range);
            EXPECT_EQ(v, std::nextafter(range, 0.0f));
        }
    }
    uint32_t state = 0x7FFFFFFF; // mod 0x7FFFFFFF is 0
    EXPECT_EQ(RandomFloatWithState(5.0f, state), 0.0f);
}

TEST(Random, GlobalGeneratorUsesTheSameStep) {
    // Learn the global state from a full-range draw, then predict the next ones.
    uint32_t s = RandomInt(0xFFFFFFFFu);
    if (s == 0) s = RandomInt(0xFFFFFFFFu); // 0 could stand for 0 or 0xFFFFFFFF
    uint32_t expected = OtherFormOfStep(s);
    EXPECT_EQ(RandomInt(1000), expected % 1000);
    expected = OtherFormOfStep(expected);
    EXPECT_EQ(RandomInt(0), 0u);
    expected = OtherFormOfStep(expected);
    uint32_t copy = expected;
    EXPECT_EQ(RandomFloat(20.0f), RandomFloatWithState(20.0f, copy));
    EXPECT_EQ(RandomInt(0xFFFFFFFFu), copy == 0xFFFFFFFFu ? 0u : copy);
}

TEST(Random, ResetPutsTheGlobalStateBackToItsStart) {
    RandomInt(7);
    ResetRandom();
    EXPECT_EQ(RandomInt(0xFFFFFFFFu), 0x12345678u);
    EXPECT_EQ(RandomInt(0xFFFFFFFFu), 0x807D9BE9u);
    ResetRandom();
    EXPECT_EQ(RandomInt(0xFFFFFFFFu), 0x12345678u);
}

TEST(Random, PresentationDrawsLeaveTheGlobalSequenceAlone) {
    // The same generator over its own state: draws between the global draws
    // do not move them, and a reset of the global state leaves it alone.
    ResetRandom();
    const uint32_t before = PresentationRandomInt(0xFFFFFFFFu);
    uint32_t expected = OtherFormOfStep(before == 0 ? 0xFFFFFFFFu : before);
    for (int i = 0; i < 5; ++i)
        PresentationRandomFloat(1.0f);
    EXPECT_EQ(RandomInt(0xFFFFFFFFu), 0x12345678u);
    PresentationRandomInt(3);
    EXPECT_EQ(RandomInt(0xFFFFFFFFu), 0x807D9BE9u);
    ResetRandom();
    for (int i = 0; i < 6; ++i)
        expected = OtherFormOfStep(expected);
    uint32_t copy = expected;
    EXPECT_EQ(PresentationRandomFloat(20.0f), RandomFloatWithState(20.0f, copy));
}

} // namespace
