/*
 * Checks the 16-bit angle conversions and the table-driven sine and cosine. A full turn is 65536
 * steps, so 0x4000 is a quarter turn and negative angles wrap to the upper half. Conversions drop
 * the fraction of a step, and NaN gives 0 where it is tested.
 */
#include "core/Angle16.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Angle16, ASinClampsAtAndBeyondOne) {
    struct Case {
        float x;
        Angle16 want;
    };
    // Wrapping example: -5461 + 65536 = 60075, which is 0xEAAB.
    const Case cases[] = {
        {1.0f, 0x4000},  {1.0001f, 0x4000}, {5.0f, 0x4000}, {-1.0f, 0xC000},
        {-1.5f, 0xC000}, {0.0f, 0},         {0.5f, 5461}, // 0.5235988 × 10430.378 = 5461.3, truncated
        {-0.5f, 0xEAAB},                                  // -5461 wrapped
        {NAN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ASinAngle16(c.x), c.want) << c.x;
    // Just inside 1 stays below the quarter turn.
    EXPECT_LT(ASinAngle16(0.9999999f), 0x4000);
    EXPECT_GT(ASinAngle16(0.9999999f), 0x3F00);
}

TEST(Angle16, DegreesTruncateTowardZero) {
    struct Case {
        float degrees;
        Angle16 want;
    };
    const Case cases[] = {
        {90, 0x4000},   {180, 0x8000}, {-90, 0xC000},
        {360, 0},       {1, 182},      {0.9f, 163}, // 163.84: truncated, not rounded
        {-0.9f, 65373},                             // -163, toward zero
        {0.004f, 0},    {NAN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DegreesToAngle16(c.degrees), c.want) << c.degrees;
}

TEST(Angle16, ATan2TakesXFirst) {
    struct Case {
        float x, y;
        Angle16 want;
    };
    // With x first, {0, 1} points along +y and gives a quarter turn. The zero vector has no
    // direction and gives 0.
    const Case cases[] = {
        {1, 0, 0}, {0, 1, 0x4000}, {-1, 0, 0x8000}, {0, -1, 0xC000}, {2, 2, 0x2000}, {0, 0, 0}, {NAN, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ATan2Angle16(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(Angle16, SineTable) {
    // The quarter turns are compared exactly, since the table must hold true 0, 1 and -1 there.
    EXPECT_EQ(SinAngle16(0), 0.0f);
    EXPECT_EQ(SinAngle16(0x4000), 1.0f);
    EXPECT_EQ(SinAngle16(0x8000), 0.0f);
    EXPECT_EQ(SinAngle16(0xC000), -1.0f);
    EXPECT_EQ(CosAngle16(0), 1.0f);
    EXPECT_EQ(CosAngle16(0x4000), 0.0f);
    EXPECT_EQ(CosAngle16(0x8000), -1.0f);

    // 97 is odd, so the samples fall on both even and odd table steps instead of repeating one
    // alignment.
    for (int a = 0; a < 65536; a += 97) {
        const double rad = a * (M_PI / 32768.0);
        EXPECT_NEAR(SinAngle16(Angle16(a)), std::sin(rad), 1e-6) << a;
        EXPECT_NEAR(CosAngle16(Angle16(a)), std::cos(rad), 1e-6) << a;
    }

    // Sine to the first output, cosine to the second.
    float s = 0, c = 0;
    SinCosAngle16(0x1555, s, c); // 30 degrees
    // 30 degrees is 5461.33 steps and 0x1555 is 5461, so the result is slightly off 0.5 and needs
    // a wider tolerance than the loop above.
    EXPECT_NEAR(s, 0.5f, 1e-4f);
    EXPECT_NEAR(c, 0.8660254f, 1e-4f);
}

TEST(Angle16, SinRadiansGoesThroughTheTable) {
    EXPECT_NEAR(SinRadians(1.5707963f), 1.0f, 1e-6f);
    EXPECT_NEAR(SinRadians(-1.5707963f), -1.0f, 1e-6f);
    EXPECT_NEAR(SinRadians(1.5707963f + 2 * 3.1415927f), 1.0f, 1e-6f);
    // The angle is truncated to whole table steps.
    EXPECT_EQ(SinRadians(0.00009f), 0.0f);
    // Non-finite input gives 0 rather than an arbitrary table index.
    EXPECT_EQ(SinRadians(NAN), 0.0f);
    EXPECT_EQ(SinRadians(INFINITY), 0.0f);
}
