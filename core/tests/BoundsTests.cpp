/*
 * Checks growing boxes, containment, overlap, polygon and distance helpers, mostly through tables
 * of cases. Many helpers work in the x-y plane only, so cases often carry a far-off z that must
 * not change the answer. Edges count as inside for containment but not for overlap.
 */
#include "core/Bounds.h"

#include <gtest/gtest.h>

TEST(Bounds, BoxesOnlyGrow) {
    Bounds box;
    // A reset box is inside out, with min above max, so the first point added replaces both
    // corners without a special case.
    BoundsReset(box);
    EXPECT_EQ(box.min.x, FLT_MAX);
    EXPECT_EQ(box.max.z, -FLT_MAX);

    BoundsAddPoint(box, Vector3{1, 2, 3});
    EXPECT_EQ(box.min.x, 1.0f);
    EXPECT_EQ(box.max.x, 1.0f) << "the first point becomes the box";

    // The sphere spans -0.5 to 0.5 on each axis, so it lowers min but leaves max at (1, 2, 3).
    BoundsAddSphere(box, Vector3{0, 0, 0}, 0.5f);
    EXPECT_EQ(box.min.x, -0.5f);
    EXPECT_EQ(box.max.z, 3.0f);

    // Each axis grows separately: x reaches down to -1 and y up to 6, while z from 0 to 1 already
    // lies within -0.5 to 3.
    BoundsAddBox(box, Vector3{-1, 5, 0}, Vector3{0, 6, 1}); // inside on x and z, beyond on y
    EXPECT_EQ(box.min.x, -1.0f);
    EXPECT_EQ(box.max.y, 6.0f);
    EXPECT_EQ(box.min.z, -0.5f);

    // The pair-of-corners forms give the same results.
    Vector3 lo, hi;
    // Starting from a point stands in for the reset and first add used above.
    BoundsInitFromPoint(lo, hi, Vector3{1, 2, 3});
    BoundsAddSphere(lo, hi, Vector3{0, 0, 0}, 0.5f);
    BoundsAddBox(lo, hi, Vector3{-1, 5, 0}, Vector3{0, 6, 1});
    EXPECT_EQ(lo.x, box.min.x);
    EXPECT_EQ(hi.y, box.max.y);
    EXPECT_EQ(lo.z, box.min.z);

    // Renderer boxes keep their vectors' fourth float.
    bBounds rb;
    // The point added below has w = 0, so a stray write to the fourth float would show.
    rb.min.w = rb.max.w = 9;
    BoundsReset(rb);
    BoundsAddPoint(rb, bVector3{1, 1, 1, 0});
    EXPECT_EQ(rb.min.w, 9.0f);
}

TEST(Bounds, ContainmentTests) {
    const Vector3 lo{0, 0, 0}, hi{10, 10, 10};
    struct Case {
        Vector3 p;
        float margin;
        bool in2D, in3D;
    };
    // A margin widens the box on both sides: with 1 it spans -1 to 11, which takes in 10.5 but not
    // -2.
    const Case cases[] = {
        {{5, 5, 5}, 0, true, true},       {{10, 0, 10}, 0, true, true}, // edges are inside
        {{10.5f, 5, 5}, 0, false, false}, {{10.5f, 5, 5}, 1, true, true},
        {{5, 5, 20}, 0, true, false}, // the 2-D test ignores z
        {{-2, 5, 5}, 1, false, false},
    };
    for (const Case& c : cases) {
        // The argument orders differ: the 2-D test takes the point first, the 3-D test takes the
        // corners first.
        EXPECT_EQ(PointInBox2D(c.p, lo, hi, c.margin), c.in2D) << c.p.x << "," << c.p.y << "," << c.p.z;
        EXPECT_EQ(PointInBoxWithMargin(lo, hi, c.p, c.margin), c.in3D)
            << c.p.x << "," << c.p.y << "," << c.p.z;
    }
}

TEST(Bounds, Boxes2DOverlapIsStrict) {
    const Vector3 a0{0, 0, 0}, a1{2, 2, 0};
    struct Case {
        Vector3 b0, b1;
        bool overlap;
    };
    const Case cases[] = {
        {{1, 1, 50}, {3, 3, 60}, true}, // z plays no part
        {{2, 0, 0}, {4, 2, 0}, false},  // touching edges
        {{0, 3, 0}, {2, 4, 0}, false},
        {{-1, -1, 0}, {3, 3, 0}, true}, // containing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Boxes2DOverlap(a0, a1, c.b0, c.b1), c.overlap);
        // Swapping the boxes must not change the answer, which also covers a box lying wholly
        // inside the other.
        EXPECT_EQ(Boxes2DOverlap(c.b0, c.b1, a0, a1), c.overlap);
    }
}

TEST(Bounds, PointInPolygon) {
    // An L shape: the notch at the top right is outside.
    const Vector2 l[] = {{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}};
    // The same outline with 99 in z and w, which must not affect the result.
    Vector4 l4[6];
    for (int i = 0; i < 6; ++i)
        l4[i] = Vector4{l[i].x, l[i].y, 99, 99};
    struct Case {
        Vector3 p;
        bool inside;
    };
    const Case cases[] = {
        {{1, 1, 0}, true},  {{3, 1, 0}, true},  {{1, 3, 0}, true},
        {{3, 3, 0}, false}, {{5, 1, 0}, false}, {{-1, 1, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PointInPolygon2D(c.p, l, 6), c.inside) << c.p.x << "," << c.p.y;
        EXPECT_EQ(PointInPolygon2DVec4(c.p, l4, 6), c.inside) << c.p.x << "," << c.p.y;
    }
    // Two points enclose no area, and a null outline answers false even with a count of 6.
    EXPECT_FALSE(PointInPolygon2D(Vector3{1, 1, 0}, l, 2));
    EXPECT_FALSE(PointInPolygon2D(Vector3{1, 1, 0}, nullptr, 6));
}

TEST(Bounds, SegmentDistanceAndTolerances) {
    const Vector3 s{0, 0, 0}, e{10, 0, 0};
    struct Case {
        Vector3 p;
        float d;
    };
    // Beyond either end the distance is to the nearer endpoint: {13, -4} is (3, -4) from the end,
    // giving 5.
    const Case cases[] = {
        {{5, 3, 100}, 3}, // z ignored
        {{-3, 4, 0}, 5},  // before the start
        {{13, -4, 0}, 5}, // beyond the end
        {{7, 0, 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(DistancePointToSegment2D(s, e, c.p), c.d);
    // With no length to project onto, the distance is to the single point: (3, 4) gives 5.
    EXPECT_FLOAT_EQ(DistancePointToSegment2D(s, s, Vector3{3, 4, 0}), 5) << "zero-length segment";

    const Vector3 a{1, 1, 1};
    // A difference equal to the tolerance still passes; 0.5 is exact in binary, so rounding cannot
    // upset this.
    EXPECT_TRUE(WithinToleranceXY(a, Vector3{1.5f, 0.5f, 9}, 0.5f));
    EXPECT_FALSE(WithinToleranceXYZ(a, Vector3{1.5f, 0.5f, 9}, 0.5f));
    EXPECT_TRUE(WithinToleranceXYZ(a, Vector3{1.5f, 0.5f, 1.5f}, 0.5f));
    EXPECT_FALSE(WithinToleranceXY(a, Vector3{1.6f, 1, 1}, 0.5f));
}
