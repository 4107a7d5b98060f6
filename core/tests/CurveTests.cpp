/*
 * Checks spline curves and the simpler lookup tables. A spline keeps its points in the range 0 to
 * 1 together with second derivatives, and the input and output ranges scale them on evaluation.
 * The derivatives have to be computed from the points first, as the evaluation, blend and ramp
 * calls take them as input. Blends and ramps write into arrays the caller provides, and the tests
 * then evaluate or inspect the result.
 */
#include "core/Curve.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

float Eval(const SplineCurveData& c, float x) {
    return SplineEvaluate(x, c.xMin, c.xMax, c.yMin, c.yMax, c.X, c.Y, c.Y2, c.count);
}

} // namespace

TEST(Curve, SplineEvaluateEdges) {
    float X[] = {0, 0.5f, 1};
    float Y[] = {0.2f, 1, 0.6f};
    float Y2[3];
    // End slopes of 1000 ask for natural ends, where the second derivative is zero.
    SplineSecondDerivatives(X, Y, 3, 1000, 1000, Y2);
    struct Case {
        const char* what;
        float x, xMin, xMax, want;
    };
    // Output range 100..300.
    const Case cases[] = {
        {"empty input range gives the middle", 7, 5, 5, 200},
        {"above the range: last point", 99, 0, 10, 100 + 200 * 0.6f},
        {"below the range: first point", -1, 0, 10, 100 + 200 * 0.2f},
        {"at a point", 5, 0, 10, 300},
        {"at the last point", 10, 0, 10, 100 + 200 * 0.6f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SplineEvaluate(c.x, c.xMin, c.xMax, 100, 300, X, Y, Y2, 3), c.want) << c.what;

    // Without points the bottom of the output range is returned, not the middle.
    EXPECT_EQ(SplineEvaluate(1, 0, 2, 100, 300, X, Y, Y2, 0), 100.0f) << "no points";

    // A zero-width last segment gives 0, not a division by zero.
    float Xd[] = {0, 1, 1};
    float Z[] = {0, 0, 0};
    // The 0 is returned as it is, without scaling into the output range 100 to 300.
    EXPECT_EQ(SplineEvaluate(2, 0, 2, 100, 300, Xd, Y, Z, 3), 0.0f);
}

TEST(Curve, SecondDerivatives) {
    // Natural ends on straight data: all zero, and the curve is the line.
    float X[] = {0, 0.2f, 0.7f, 1};
    float line[] = {0.1f, 0.28f, 0.73f, 1.0f}; // 0.1 + 0.9 x
    float Y2[4];
    SplineSecondDerivatives(X, line, 4, 1000, 1000, Y2);
    for (float v : Y2)
        EXPECT_NEAR(v, 0, 1e-5f);
    // 0.45 lies between two points, so this checks the interpolation itself: 0.1 + 0.9 * 0.45 =
    // 0.505.
    EXPECT_NEAR(SplineEvaluate(0.45f, 0, 1, 0, 1, X, line, Y2, 4), 0.505f, 1e-6f);

    // With the true end slopes, a quadratic is reproduced exactly (y'' = 2).
    float quad[4];
    for (int i = 0; i < 4; ++i)
        quad[i] = X[i] * X[i];
    // The slopes of x * x at 0 and 1 are 0 and 2. Natural ends would force the second derivative
    // to 0 there and bend the curve away from the quadratic.
    SplineSecondDerivatives(X, quad, 4, 0.0f, 2.0f, Y2);
    for (float v : Y2)
        EXPECT_NEAR(v, 2, 1e-4f);
    EXPECT_NEAR(SplineEvaluate(0.45f, 0, 1, 0, 1, X, quad, Y2, 4), 0.2025f, 1e-5f);

    // A slope above 999 is a natural end on that side only.
    SplineSecondDerivatives(X, quad, 4, 1000.0f, 2.0f, Y2);
    EXPECT_EQ(Y2[0], 0.0f);
    EXPECT_NE(Y2[3], 0.0f);
}

TEST(Curve, BlendRunsFromTheFirstCurveToTheSecond) {
    float aX[] = {0, 0.25f, 0.5f, 1}, aY[] = {0, 0.5f, 0.8f, 1}, aY2[4];
    float bX[] = {0, 1}, bY[] = {1, 0}, bY2[2];
    SplineSecondDerivatives(aX, aY, 4, 1000, 1000, aY2);
    SplineSecondDerivatives(bX, bY, 2, 1000, 1000, bY2);
    const SplineCurveData a{aX, aY, aY2, 4, 0, 100, 10, 20};
    const SplineCurveData b{bX, bY, bY2, 2, 0, 200, 0, 50};

    float oX[4], oY[4], oY2[4];
    SplineCurveData out{oX, oY, oY2, 0, 0, 0, 0, 0};
    // The result takes the larger point count, 4 here, so the output arrays and the room passed in
    // have to cover it. At weight 0 it follows the first curve, also at 150, past that curve's end
    // at 100.
    ASSERT_TRUE(CurveBlend(a, b, 0.0f, out, 4));
    EXPECT_EQ(out.count, 4);
    for (float x : {0.0f, 25.0f, 50.0f, 100.0f, 150.0f})
        EXPECT_NEAR(Eval(out, x), Eval(a, x), 1e-4f) << x;

    // The second curve has two points, yet the blend still has to follow it with four, now over
    // its own ranges.
    ASSERT_TRUE(CurveBlend(a, b, 1.0f, out, 4));
    EXPECT_EQ(out.xMax, 200.0f);
    EXPECT_EQ(out.yMax, 50.0f);
    for (float x : {0.0f, 50.0f, 200.0f})
        EXPECT_NEAR(Eval(out, x), Eval(b, x), 1e-3f) << x;

    ASSERT_TRUE(CurveBlend(a, b, 0.5f, out, 4));
    // At 0 the curves give 10 and 50, so the blend gives 30.
    EXPECT_NEAR(Eval(out, 0), (Eval(a, 0) + Eval(b, 0)) / 2, 1e-4f);

    // Too little room, or no points: refused, nothing written.
    SplineCurveData small{oX, oY, oY2, -1, 0, 0, 0, 0};
    std::memset(oY, 0, sizeof oY);
    EXPECT_FALSE(CurveBlend(a, b, 0.5f, small, 3));
    const SplineCurveData empty{bX, bY, bY2, 0, 0, 1, 0, 1};
    EXPECT_FALSE(CurveBlend(a, empty, 0.5f, small, 4));
    EXPECT_EQ(small.count, -1);
    EXPECT_EQ(oY[0], 0.0f);
}

TEST(Curve, RampAddsALinearOffset) {
    float X[] = {0, 0.5f, 1}, Y[] = {0.2f, 0.4f, 0.9f}, Y2[] = {0, 0, 0};
    float oX[3], oY[3], oY2[3];
    SplineCurveData out{oX, oY, oY2, 0, 0, 0, 0, 0};
    // The offset is given in output units, from 4 at the start to 8 at the end, and is divided by
    // the range of 20 before it is added to the stored Y. Halfway along it is 6, so 0.3 is added.
    CurveRamp(X, Y, Y2, 1, 2, 10, 30, 3, 4.0f, 8.0f, out); // h = 20
    EXPECT_FLOAT_EQ(oY[0], 0.2f + 4.0f / 20);
    EXPECT_FLOAT_EQ(oY[1], 0.4f + 6.0f / 20);
    EXPECT_FLOAT_EQ(oY[2], 0.9f + 8.0f / 20);
    EXPECT_EQ(oX[1], 0.5f);
    EXPECT_EQ(out.count, 3);
    EXPECT_EQ(out.xMin, 1.0f);
    EXPECT_EQ(out.yMax, 30.0f);
    // Adding a straight line does not change the curvature, so the second derivatives stay zero.
    EXPECT_EQ(oY2[0], 0.0f);
    EXPECT_EQ(oY2[2], 0.0f);

    // An empty output range divides by yMax; a zero yMax too leaves Y alone.
    CurveRamp(X, Y, Y2, 0, 1, 5, 5, 3, 5.0f, 5.0f, out);
    EXPECT_FLOAT_EQ(oY[0], 0.2f + 1.0f);
    CurveRamp(X, Y, Y2, 0, 1, 0, 0, 3, 5.0f, 5.0f, out);
    EXPECT_FLOAT_EQ(oY[0], 0.2f);

    // In place.
    SplineCurveData self{X, Y, Y2, 3, 0, 1, 0, 10};
    // The input and output arrays are the same here, so an input value has to be read before it is
    // overwritten.
    CurveRamp(X, Y, Y2, 0, 1, 0, 10, 3, 1.0f, 1.0f, self);
    EXPECT_FLOAT_EQ(Y[2], 0.9f + 0.1f);
}

TEST(Curve, PointTables) {
    // The points are sorted by x. Between two of them the result is linear: -15 is halfway from
    // 100 to 10 and gives 55. Outside the table the nearest end's value is held.
    const TablePoint pts[] = {{-20, 100}, {-10, 10}, {0, 0}, {30, -100}};
    const PointTable table{pts, 4};
    struct Case {
        float x, want;
    };
    const Case cases[] = {
        {-50, 100}, {-20, 100}, {-15, 55}, {0, 0}, {15, -50}, {30, -100}, {99, -100},
    };
    const BreakpointTable bp(pts);
    for (const Case& c : cases) {
        // A marker outside the expected values, so a lookup that leaves the output alone would be
        // noticed.
        float out = 12345;
        LookupPointTable(table, out, c.x);
        EXPECT_FLOAT_EQ(out, c.want) << c.x;
        EXPECT_FLOAT_EQ(bp.GetValue(c.x), c.want) << c.x;
    }

    float out = 7;
    LookupPointTable(PointTable{pts, 1}, out, 50);
    EXPECT_EQ(out, 100.0f) << "one point gives its y";
    out = 7;
    LookupPointTable(PointTable{pts, 0}, out, 50);
    EXPECT_EQ(out, 7.0f) << "empty table leaves the output";
    // There is no output argument to leave alone here, so an empty table gives 0.
    EXPECT_EQ(BreakpointTable().GetValue(3), 0.0f);
}

TEST(Curve, UniformTable) {
    const float values[] = {0, 10, 20, 40};
    UniformTable t{4, 0, 30, 0, values};
    // Has to run before GetValue on a table with entries. It stores entry steps per unit of x: (4
    // - 1) / (30 - 0) = 0.1. Input 25 then falls at 2.5, midway between 20 and 40, and gives 30.
    t.InitStepFactor();
    EXPECT_FLOAT_EQ(t.stepFactor, 0.1f);
    struct Case {
        float x, want;
    };
    const Case cases[] = {{-5, 0}, {0, 0}, {5, 5}, {25, 30}, {30, 40}, {100, 40}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(t.GetValue(c.x), c.want) << c.x;

    // A single entry over an empty range gives its value on both sides.
    UniformTable one{1, 0, 0, 0, values + 2};
    one.InitStepFactor();
    EXPECT_EQ(one.GetValue(-3), 20.0f);
    EXPECT_EQ(one.GetValue(3), 20.0f);
    // With a count of zero the result is 0 and the null values pointer is not read.
    UniformTable none{0, 0, 1, 0, nullptr};
    EXPECT_EQ(none.GetValue(0.5f), 0.0f);
}
