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

// Along an integer z only the gradients of that lattice row count, and in a
// cell's fraction t the noise is a·t + fade(t)·(b·(t − 1) − a·t), where a and
// b are the x parts of the two gradients (read off next to the cell's ends):
// the fade curve itself is recovered and checked against 6t⁵ − 15t⁴ + 10t³.
TEST(Noise, FadesWithTheQuinticCurve) {
    const double d = 0.70710678;
    auto snap = [d](double g) {
        double best = 0;
        for (double c : {0.0, 1.0, -1.0, d, -d})
            if (std::fabs(g - c) < std::fabs(g - best)) best = c;
        return best;
    };
    auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    int checked = 0;
    for (int cell = 0; cell < 64; ++cell) {
        const float x0 = float(cell), e = 1.0f / 1024;
        const double a = snap(GradientNoise2D(x0 + e, 3.0f) / e);
        const double b = snap(GradientNoise2D(x0 + 1 - e, 3.0f) / -e);
        bool usable = true;
        for (double t : {0.125, 0.25, 0.5, 0.75, 0.875})
            usable = usable && std::fabs(b * (t - 1) - a * t) > 0.3;
        if (!usable) continue;
        for (double t : {0.125, 0.25, 0.5, 0.75, 0.875}) {
            const double n = GradientNoise2D(x0 + float(t), 3.0f);
            EXPECT_NEAR((n - a * t) / (b * (t - 1) - a * t), fade(t), 1e-5) << cell << " at " << t;
        }
        ++checked;
    }
    EXPECT_GE(checked, 4) << "too few cells with gradients that show the curve";
}

TEST(Noise, FixedValues) {
    // These are the implementation's own outputs, pinned (not an outside
    // reference): the table and gradients are part of how surfaces feel, so
    // they must not change by accident.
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
