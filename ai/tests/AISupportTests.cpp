// The planar vector routines and the plane-crossing time the AI shares.
#include "ai/AISupport.h"

#include <gtest/gtest.h>

namespace {

TEST(AISupport, NormaliseLeavesTinyVectorsAsTheyAre) {
    struct Case {
        Vector2 in, out;
    };
    const Case cases[] = {
        {{3.0f, 4.0f}, {0.6f, 0.8f}},
        {{0.0f, -2.0f}, {0.0f, -1.0f}},
        {{1e-8f, 0.0f}, {1e-8f, 0.0f}}, // too short: unchanged
        {{0.0f, 0.0f}, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        Vector2 out{9.0f, 9.0f};
        AI::Normalise2D(out, c.in);
        EXPECT_FLOAT_EQ(out.x, c.out.x);
        EXPECT_FLOAT_EQ(out.y, c.out.y);
    }
    EXPECT_FLOAT_EQ(AI::Length2D(Vector2{3.0f, 4.0f}), 5.0f);
}

TEST(AISupport, PlaneCrossTime) {
    float t = -1.0f;
    // Moving 2 m per unit along +x from 1 m: x = 5 is reached at t = 2.
    ASSERT_TRUE(AI::PlaneCrossTime({1, 0, 0}, {2, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 5.0f, t));
    EXPECT_FLOAT_EQ(t, 2.0f);
    // Moving along the plane: no time, t untouched.
    EXPECT_FALSE(AI::PlaneCrossTime({1, 0, 0}, {0, 0, 3}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 5.0f, t));
    EXPECT_FLOAT_EQ(t, 2.0f);
}

} // namespace
