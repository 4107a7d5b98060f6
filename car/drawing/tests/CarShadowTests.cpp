// The drop shadow's fade, alpha and grid.
#include "car/drawing/CarShadow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(CarShadow, AlphaFadesWithTheHeightAboveGround) {
    struct Case {
        bool frontEnd;
        float height, zAxis;
        // Outside the front end the rows fit 180 x fade x |zAxis|: 180 x 0.5 x 1 = 90, and 180 x 1
        // x 0.5 = 90 for the -0.5 axis. The front-end rows stay at 190.
        int alpha;
    } cases[] = {
        {false, 0.35f, 1.0f, 90}, {false, 0.0f, 1.0f, 180}, {false, -1.0f, 1.0f, 180},
        {false, 0.7f, 1.0f, 0},   {false, 3.0f, 1.0f, 0},   {true, 0.35f, 1.0f, 190},
        {true, 5.0f, 0.0f, 190},  {false, 0.0f, -0.5f, 90}, {false, 0.0f, NAN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CarShadow::Alpha(c.frontEnd, CarShadow::Fade(c.height), c.zAxis), c.alpha)
            << c.frontEnd << " " << c.height << " " << c.zAxis;
    EXPECT_FLOAT_EQ(CarShadow::Fade(0.35f), 0.5f);
    // NaN must end as 0 here, since converting a NaN to an integer alpha is undefined.
    EXPECT_EQ(CarShadow::Fade(NAN), 0.0f);
}

TEST(CarShadow, TheGridSpansTheStretchedBoxAndFollowsTheCar) {
    Matrix4 car = Matrix4Identity();
    car.m[3][0] = 10.0f;
    car.m[3][1] = 20.0f;
    car.m[3][2] = 1.0f;
    float grid[16][3], uv[16][2];
    CarShadow::Grid(Vector3{-2, -1, 0}, Vector3{2, 1, 1.5f}, car, grid, uv);
    // The half-length 2 is stretched by 1.14 and the half-width 1 by 1.12, then moved by the car's
    // position.
    EXPECT_FLOAT_EQ(grid[0][0], 10.0f - 2.28f);
    EXPECT_FLOAT_EQ(grid[0][1], 20.0f - 1.12f);
    EXPECT_FLOAT_EQ(grid[0][2], 1.0f);
    EXPECT_FLOAT_EQ(grid[15][0], 10.0f + 2.28f);
    EXPECT_FLOAT_EQ(grid[15][1], 20.0f + 1.12f);
    // Point 5 is one step in from the corner on both axes of the 4 x 4 grid: -2.28 + 4.56 / 3 =
    // -0.76.
    EXPECT_NEAR(grid[5][0], 10.0f - 2.28f / 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(uv[5][0], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(uv[15][1], 1.0f);
}

} // namespace
