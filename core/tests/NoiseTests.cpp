#include "core/Noise.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Noise, ZeroOnTheLatticeAndBounded) {
    for (int i = -3; i <= 3; ++i)
        for (int j = -3; j <= 3; ++j)
            EXPECT_EQ(GradientNoise2D(float(i), float(j)), 0.0f) << i << "," << j;

    float lo = 0, hi = 0;
    for (int i = 0; i < 200; ++i)
        for (int j = 0; j < 200; ++j) {
            const float n = GradientNoise2D(i * 0.137f - 13, j * 0.091f + 5);
            lo = std::fmin(lo, n);
            hi = std::fmax(hi, n);
        }
    EXPECT_GE(lo, -1.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_LT(lo, -0.3f) << "the noise has real amplitude";
    EXPECT_GT(hi, 0.3f);
}

TEST(Noise, ContinuousAndPeriodic) {
    for (float x : {0.999f, 1.0f, 1.001f, 17.5f, -4.25f}) {
        const float d = std::fabs(GradientNoise2D(x, 2.3f) - GradientNoise2D(x + 1e-3f, 2.3f));
        EXPECT_LT(d, 5e-3f) << x;
    }
    // The lattice repeats every 256 cells, negative coordinates included.
    EXPECT_EQ(GradientNoise2D(0.5f, 0.25f), GradientNoise2D(256.5f, 0.25f));
    EXPECT_EQ(GradientNoise2D(0.5f, 0.25f), GradientNoise2D(-255.5f, -256.0f + 0.25f));
    EXPECT_EQ(GradientNoise2D(NAN, 1.0f), 0.0f);
}

TEST(Noise, FixedValues) {
    // The table and gradients are part of how surfaces feel: these values must
    // not change.
    struct Case {
        float x, z, want;
    };
    const Case cases[] = {
        {0.5f, 0.5f, -0.42677671f},
        {3.25f, -7.75f, -0.098429412f},
        {123.4f, 56.7f, 0.078332603f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(GradientNoise2D(c.x, c.z), c.want) << c.x << "," << c.z;
}
