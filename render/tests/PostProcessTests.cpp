// The post-processing sample tables and motion-blur amounts.
#include "render/post/PostProcess.h"

#include <gtest/gtest.h>

#include <cmath>

namespace render {
namespace {

TEST(PostProcess, TheBloomTableIsADiamondOfNormalisedWeights) {
    SampleEntry table[kSampleTableEntries];
    ASSERT_EQ(BloomSampleTable(320, 240, table, 1.0f), 13);
    double sum = 0;
    int centre = -1;
    for (int i = 0; i < 13; ++i) {
        sum += table[i].weight;
        if (table[i].u == 0.0f && table[i].v == 0.0f) centre = i;
        EXPECT_EQ(table[i].zero, 0.0f);
    }
    ASSERT_EQ(centre, 6);
    EXPECT_NEAR(table[centre].weight, 0.183858f, 1e-6f);
    EXPECT_NEAR(sum, 1.0, 1e-6);
    // The first tap is (-2, 0): j outer, k inner.
    EXPECT_FLOAT_EQ(table[0].u, -2.0f / 320.0f);
    EXPECT_FLOAT_EQ(table[0].v, 0.0f);
    EXPECT_FLOAT_EQ(table[1].u, -1.0f / 320.0f);
    EXPECT_FLOAT_EQ(table[1].v, -1.0f / 240.0f);
    EXPECT_EQ(table[13].weight, 0.0f);
}

TEST(PostProcess, TheBlurTableRunsFromMinusSevenToEight) {
    SampleEntry table[kSampleTableEntries];
    BlurSampleTable(160, table, 1.0f, 1.0f, true);
    EXPECT_NEAR(table[7].weight, 0.398942f, 1e-6f);
    EXPECT_FLOAT_EQ(table[0].u, -7.0f / 160.0f);
    EXPECT_FLOAT_EQ(table[15].u, 8.0f / 160.0f);
    EXPECT_EQ(table[15].v, 0.0f);
    BlurSampleTable(120, table, 1.0f, 2.0f, false);
    EXPECT_NEAR(table[7].weight, 2.0f * 0.398942f, 2e-6f);
    EXPECT_FLOAT_EQ(table[8].v, 1.0f / 120.0f);
    EXPECT_EQ(table[8].u, 0.0f);
    SampleEntry four[4];
    DownScale2x2Offsets(640, 480, four);
    EXPECT_FLOAT_EQ(four[0].u, -0.5f / 640.0f);
    EXPECT_FLOAT_EQ(four[3].v, 0.5f / 480.0f);
}

TEST(PostProcess, MotionBlurAmountsBySpeed) {
    struct Case {
        float speed, amount, composite;
    } cases[] = {
        {5, 0, 0},      {10, 0, 0},  {15, 5.0f / 120.0f, 20.0f / 120.0f}, {40, 0.25f, 1}, {70, 0.5f, 1},
        {200, 0.5f, 1}, {NAN, 0, 0},
    };
    for (const Case& c : cases) {
        const float amount = MotionBlurAmount(c.speed);
        EXPECT_NEAR(amount, c.amount, 1e-6f) << c.speed;
        EXPECT_NEAR(MotionBlurCompositeAmount(amount), c.composite, 1e-6f) << c.speed;
    }
}

} // namespace
} // namespace render
