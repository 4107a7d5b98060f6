#include "core/Math.h"

#include <gtest/gtest.h>

#include <climits>

TEST(Math, ClampsApplyTheirBoundsInTheStatedOrder) {
    struct Case {
        const char* what;
        float got;
        float want;
    };
    const Case cases[] = {
        {"ClampFloat inside", ClampFloat(0.25f, 0.0f, 1.0f), 0.25f},
        {"ClampFloat above", ClampFloat(5.0f, 0.0f, 1.0f), 1.0f},
        {"ClampFloat below", ClampFloat(-5.0f, 0.0f, 1.0f), 0.0f},
        {"ClampFloat crossed bounds give lower", ClampFloat(0.5f, 2.0f, 1.0f), 2.0f},
        {"ClampToRange crossed bounds give lo", ClampToRange(7.0f, 2.0f, 1.0f), 2.0f},
        {"ClampSymmetric below", ClampSymmetric(-3.0f, 1.0f), -1.0f},
        {"ClampSymmetric above", ClampSymmetric(1.5f, 1.0f), 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;

    // ClampInt raises first and limits last: crossed bounds give the upper one.
    EXPECT_EQ(ClampInt(5, 3, 1), 1);
    EXPECT_EQ(ClampInt(-5, 3, 1), 1);
    EXPECT_EQ(ClampInt(-5, 0, 10), 0);
    EXPECT_EQ(ClampInt(50, 0, 10), 10);
}

TEST(Math, RampFloat) {
    struct Case {
        float x, lo, hi, want;
    };
    const Case cases[] = {
        {0.5f, 0.0f, 1.0f, 0.5f},  {15.0f, 10.0f, 30.0f, 0.25f}, {-1.0f, 0.0f, 1.0f, 0.0f},
        {2.0f, 0.0f, 1.0f, 1.0f},  {0.5f, 1.0f, 0.0f, 0.0f},   // reversed range
        {5.0f, 0.0f, 1e-6f, 0.0f},                             // a range of exactly 1e-6 is too small
        {5.0f, 3.0f, 3.0f, 0.0f},  {1e-6f, 0.0f, 2e-6f, 0.5f}, // just above the limit ramps
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(RampFloat(c.x, c.lo, c.hi), c.want) << c.x << " " << c.lo << ".." << c.hi;
}

TEST(Math, PositiveRemainders) {
    struct Case {
        float a, b, want;
    };
    const Case cases[] = {
        {5.5f, 2.0f, 1.5f}, {-0.5f, 2.0f, 1.5f}, {-0.5f, -2.0f, 1.5f},
        {4.0f, 2.0f, 0.0f}, {-4.0f, 2.0f, 0.0f}, {3.0f, 0.0f, 0.0f}, // zero divisor
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(FModPositive(c.a, c.b), c.want) << c.a << " mod " << c.b;
        EXPECT_FLOAT_EQ(FModPositiveTrunc(c.a, c.b), c.want) << c.a << " mod " << c.b;
    }
    // A remainder that would round up to the divisor stays inside [0, |b|).
    const float r = FModPositive(-1e-9f, 1.0f);
    EXPECT_GE(r, 0.0f);
    EXPECT_LT(r, 1.0f);
}

TEST(Math, IModPositiveWrapsOptionSteps) {
    struct Case {
        int a, b, want;
    };
    const Case cases[] = {
        {-1, 5, 4}, // one below the range gives the top
        {7, 5, 2},        {3, -5, 3},
        {-7, 5, 3},       {-5, 5, 0}, // a negative multiple stays inside the range
        {-1, 1, 0},                   // a one-option list never yields index 1
        {9, 0, 0},                    // zero divisor
        {INT_MIN, -1, 0}, {INT_MIN, INT_MIN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IModPositive(c.a, c.b), c.want) << c.a << " mod " << c.b;
}

TEST(Math, InverseSquareRootAndTurns) {
    EXPECT_EQ(InvSqrtFloat(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(InvSqrtFloat(4.0f), 0.5f);
    EXPECT_FLOAT_EQ(UMath::Atan2Turns(1.0f, 0.0f), 0.25f);
    EXPECT_FLOAT_EQ(UMath::Atan2Turns(0.0f, -1.0f), 0.5f);
    EXPECT_FLOAT_EQ(UMath::Atan2Turns(-1.0f, 0.0f), -0.25f);
    EXPECT_NEAR(SinTurns(0.25f), 1.0f, 1e-6f);
    EXPECT_NEAR(SinTurns(-0.25f), -1.0f, 1e-6f);
    EXPECT_EQ(SinFloat(0.0f), 0.0f);
    EXPECT_EQ(SinFloat(1.5707964f), 1.0f); // the float nearest pi/2
    EXPECT_EQ(SinFloat(-1.5707964f), -1.0f);
    EXPECT_FLOAT_EQ(SinFloat(0.5235988f), 0.5f);
}
