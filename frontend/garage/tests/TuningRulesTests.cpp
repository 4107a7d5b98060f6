// The tuning sliders' steps, the gearbox rule, the balance mapping and the
// statistics widgets' numbers.
#include "frontend/garage/TuningRules.h"

#include <gtest/gtest.h>

namespace {

using namespace Garage;

TEST(TuningRules, SliderSteps) {
    struct Case {
        float value;
        int direction;
        float lower, upper, expected;
    } cases[] = {
        {-0.05f, 1, -1.0f, 1.0f, 0.0f}, // snaps to 0, not 0.05
        {0.05f, -1, -1.0f, 1.0f, 0.0f},   {0.0f, 1, -1.0f, 1.0f, 0.1f},
        {0.0f, -1, -1.0f, 1.0f, -0.1f},   {0.5f, 1, -1.0f, 0.5f, 0.5f}, // at the upper limit: no change
        {0.45f, 1, -1.0f, 0.5f, 0.5f},                                  // never past it
        {-0.95f, -1, -1.0f, 1.0f, -1.0f}, {0.0f, 1, 0.0f, 0.0f, 0.0f},  // fully locked
        {0.1f, -1, -1.0f, 1.0f, 0.0f},    {0.2f, -1, -1.0f, 1.0f, 0.1f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(StepTuningValue(c.value, c.direction, c.lower, c.upper), c.expected, 1e-6)
            << c.value << " " << c.direction;
}

TEST(TuningRules, GearboxBalanceAndStatistics) {
    // A four-speed box (gear-ratio list of 6) shows sliders 0-3 and 6.
    const int gears = ForwardGearCount(6, true);
    EXPECT_EQ(gears, 4);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(IsTuningSliderShown(kDrivetrainCategory, i, gears), i <= 3 || i == 6) << i;
    EXPECT_TRUE(IsTuningSliderShown(0, 9, gears));
    EXPECT_EQ(ForwardGearCount(0, false), 6);
    EXPECT_EQ(ForwardGearCount(1, true), 0);

    EXPECT_FLOAT_EQ(BalanceToSlider(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(BalanceToSlider(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(SliderToBalance(-1.0f), 0.0f);

    EXPECT_FLOAT_EQ(StatsBarFraction(0.125f, 0.0f, 0.25f), 0.5f);
    EXPECT_FLOAT_EQ(StatsBarFraction(1.0f, 0.0f, 0.25f), 1.0f);
    EXPECT_FLOAT_EQ(StatsBarFraction(1.0f, 0.25f, 0.25f), 0.0f);

    struct Delta {
        float delta;
        const char* text;
    } deltas[] = {{0.0126f, "+6"}, {-0.0126f, "-6"}, {0.0f, "+0"}, {0.01f, "+4"}, {0.0101f, "+5"}};
    for (const Delta& d : deltas) {
        char text[16];
        FormatStatsDelta(d.delta, text, sizeof(text));
        EXPECT_STREQ(text, d.text) << d.delta;
    }
}

} // namespace
