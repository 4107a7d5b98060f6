/*
 * Checks RGB to HSV and back against a table of known colours, with hue running from 0 up to 1.
 */
#include "core/Color.h"

#include <gtest/gtest.h>

TEST(Color, HueRunsInSixths) {
    struct Case {
        float r, g, b, h, s, v;
    };
    // The last row worked out: the maximum is 0.8 and the spread 0.6, so s = 0.6 / 0.8 = 0.75 and
    // h = (0.4 - 0.2) / 0.6 / 6 = 1/18.
    const Case cases[] = {
        {1, 0, 0, 0, 1, 1},
        {1, 1, 0, 1.0f / 6, 1, 1},
        {0, 1, 0, 2.0f / 6, 1, 1},
        {0, 1, 1, 3.0f / 6, 1, 1},
        {0, 0, 1, 4.0f / 6, 1, 1},
        {1, 0, 1, 5.0f / 6, 1, 1},
        {0.5f, 0.5f, 0.5f, 0, 0, 0.5f}, // grey: hue 0
        {0, 0, 0, 0, 0, 0},
        {0.8f, 0.4f, 0.2f, 1.0f / 18, 0.75f, 0.8f},
    };
    for (const Case& c : cases) {
        float h, s, v;
        RGBToHSV(c.r, c.g, c.b, h, s, v);
        EXPECT_NEAR(h, c.h, 1e-6f) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(s, c.s, 1e-6f);
        EXPECT_NEAR(v, c.v, 1e-6f);
        float r, g, b;
        // Starts from the table's values, not the ones just computed, so errors in the two
        // directions cannot cancel out.
        HSVToRGB(c.h, c.s, c.v, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-6f) << c.h;
        EXPECT_NEAR(g, c.g, 1e-6f) << c.h;
        EXPECT_NEAR(b, c.b, 1e-6f) << c.h;
    }
    // Hue 1 and beyond wrap round to red.
    float r, g, b;
    HSVToRGB(1.0f, 1, 1, r, g, b);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 0.0f);
    HSVToRGB(-5.0f / 6, 1, 1, r, g, b); // the same as 1/6: yellow
    EXPECT_NEAR(r, 1.0f, 1e-6f);
    EXPECT_NEAR(g, 1.0f, 1e-6f);
    EXPECT_NEAR(b, 0.0f, 1e-6f);
}
