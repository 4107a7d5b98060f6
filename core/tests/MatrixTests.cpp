/*
 * Checks the matrix functions mostly by what their results do to points and directions, which
 * brings out the order of each product. Vectors are rows multiplied from the left, so in a product
 * a × b the transform a applies first. Angles come in two units: floats count whole turns, 0.25
 * being a quarter, and integers give 0x4000 for a quarter. The argument order differs from
 * function to function, so look at which argument is the output before changing a call.
 */
#include "core/Matrix.h"

#include <gtest/gtest.h>

namespace {

// The offset goes in row 3, which a row vector with w = 1 adds once: Translation(10, 0, 0) takes
// (1, 0, 0) to (11, 0, 0).
Matrix4 Translation(float x, float y, float z) {
    Matrix4 m = Matrix4Identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

Vector3 Apply(const Matrix4& m, const Vector3& p) {
    Vector3 out;
    Vector3TransformPoint(p, m, out);
    return out;
}

void ExpectNear(const Vector3& v, float x, float y, float z, const char* what, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol) << what;
    EXPECT_NEAR(v.y, y, tol) << what;
    EXPECT_NEAR(v.z, z, tol) << what;
}

// A tolerance of 0 asks for equal elements, though 0.0 and -0.0 still match.
void ExpectMatrixNear(const Matrix4& a, const Matrix4& b, const char* what, float tol = 1e-5f) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << what << " [" << i << "][" << j << "]";
}

// A general affine matrix: rotation, non-uniform scale, shear, translation.
Matrix4 Affine() {
    Matrix4 m = Matrix4Identity();
    eMatrixRotateY(m, 0x1234);
    eMatrixRotateX(m, 0x0F00);
    // Changing single elements leaves the rows neither unit length nor perpendicular, so a
    // transposed rotation part would not invert this matrix. The last column stays 0, 0, 0, 1,
    // which keeps it affine.
    m.m[0][0] *= 2.0f;
    m.m[1][0] += 0.3f;
    m.m[2][2] *= 0.5f;
    m.m[3][0] = 4;
    m.m[3][1] = -2;
    m.m[3][2] = 7;
    return m;
}

} // namespace

TEST(Matrix, ProductOrders) {
    const Matrix4 move = Translation(10, 0, 0);
    Matrix4 turn; // a quarter turn about Z: +X goes to +Y
    eMatrixRotateZ(turn, Matrix4Identity(), 0x4000);
    const Vector3 p{1, 0, 0};

    Matrix4 out;
    // The turn takes (1, 0, 0) to (0, 1, 0) and the move then adds 10 to x, giving (10, 1, 0).
    Matrix4Multiply(out, move, turn); // out = turn × move: turn first
    ExpectNear(Apply(out, p), 10, 1, 0, "Matrix4Multiply");

    // The move gives (11, 0, 0) first and the turn swings that whole length onto +Y, giving (0,
    // 11, 0).
    Matrix4MultiplyTo(move, turn, out); // out = move × turn: move first
    ExpectNear(Apply(out, p), 0, 11, 0, "Matrix4MultiplyTo");

    eMatrixMultiply(out, move, turn); // out = move × turn
    ExpectNear(Apply(out, p), 0, 11, 0, "eMatrixMultiply");

    // The output may be an input.
    Matrix4 a = move;
    // Here the output is also the left factor; in the Matrix4Multiply call below it is the right
    // one. Both need the inputs read before they are overwritten.
    Matrix4MultiplyTo(a, turn, a);
    ExpectNear(Apply(a, p), 0, 11, 0, "aliased MultiplyTo");
    a = move;
    Matrix4Multiply(a, a, turn);
    ExpectNear(Apply(a, p), 10, 1, 0, "aliased Multiply");
}

TEST(Matrix, InversesRoundTrip) {
    Matrix4 rigid = Matrix4Identity();
    eMatrixRotateZ(rigid, 0x2345);
    eMatrixRotateX(rigid, 0x8111);
    rigid.m[3][0] = -3;
    rigid.m[3][1] = 5;
    rigid.m[3][2] = 11;

    const Matrix4 inputs[] = {rigid, Affine(), Translation(1, 2, 3)};
    for (const Matrix4& in : inputs) {
        Matrix4 inv, product;
        ASSERT_TRUE(Matrix4InvertAffine(inv, in));
        Matrix4MultiplyTo(in, inv, product);
        ExpectMatrixNear(product, Matrix4Identity(), "affine inverse");
        // The last column is compared exactly, so it may carry no rounding from the calculation.
        EXPECT_EQ(inv.m[0][3], 0.0f);
        EXPECT_EQ(inv.m[1][3], 0.0f);
        EXPECT_EQ(inv.m[2][3], 0.0f);
        EXPECT_EQ(inv.m[3][3], 1.0f);
        // In place gives the same.
        Matrix4 same = in;
        ASSERT_TRUE(Matrix4InvertAffine(same, same));
        ExpectMatrixNear(same, inv, "in-place affine inverse", 0);
    }

    // The rigid inverses take a point there and back.
    const Vector3 p{1.5f, -2, 0.25f};
    // Uses the rigid matrix and not Affine(), because only for a pure rotation with translation is
    // the inverse rotation the transpose.
    Matrix4 back = rigid;
    Matrix4InvertOrthonormal(back);
    const Vector3 there = Apply(rigid, p);
    ExpectNear(Apply(back, there), p.x, p.y, p.z, "Matrix4InvertOrthonormal");
    Matrix4 back2;
    eMatrixInvertRigid(back2, rigid);
    ExpectMatrixNear(back2, back, "eMatrixInvertRigid", 0);
}

TEST(Matrix, SingularAffineInverseFailsAndKeepsOutput) {
    Matrix4 flat = Matrix4Identity();
    // Row 2 is now all zero, so the determinant is 0 and no inverse exists. The output is filled
    // beforehand so that a partial write would show.
    flat.m[2][2] = 0; // squashes z
    Matrix4 out = Translation(1, 2, 3);
    const Matrix4 before = out;
    EXPECT_FALSE(Matrix4InvertAffine(out, flat));
    ExpectMatrixNear(out, before, "untouched", 0);
}

TEST(Matrix, RotationsTurnTheNextAxisIntoTheOneAfter) {
    // A quarter turn takes +Y to +Z about X, +Z to +X about Y, +X to +Y about Z.
    struct Case {
        const char* what;
        Matrix4 m;
        Vector3 from, to;
    };
    const Matrix4 I = Matrix4Identity();
    // The in-place forms rotate what the matrix already holds, so exIn, eyIn and ezIn must start
    // as the identity; the others are pure outputs.
    Matrix4 rx, rz, ry, ex, ey, ez, exIn = I, eyIn = I, ezIn = I;
    Matrix4RotateX(I, rx, 0.25f);
    Matrix4RotateZ(I, rz, 0.25f);
    Matrix4RotateY(I, 0.25f, ry);
    eMatrixRotateX(ex, I, 0x4000);
    eMatrixRotateY(ey, I, 0x4000);
    eMatrixRotateZ(ez, I, 0x4000);
    eMatrixRotateX(exIn, 0x4000);
    eMatrixRotateY(eyIn, 0x4000);
    eMatrixRotateZ(ezIn, 0x4000);
    const Vector3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
    const Case cases[] = {
        {"Matrix4RotateX", rx, Y, Z},
        {"Matrix4RotateY", ry, Z, X},
        {"Matrix4RotateZ", rz, X, Y},
        {"Matrix4RotationY", Matrix4RotationY(0.25f), Z, X},
        {"eMatrixRotateX", ex, Y, Z},
        {"eMatrixRotateY", ey, Z, X},
        {"eMatrixRotateZ", ez, X, Y},
        {"eMatrixRotateX in place", exIn, Y, Z},
        {"eMatrixRotateY in place", eyIn, Z, X},
        {"eMatrixRotateZ in place", ezIn, X, Y},
    };
    for (const Case& c : cases) {
        Vector3 out;
        Vector3Rotate(c.from, c.m, out);
        ExpectNear(out, c.to.x, c.to.y, c.to.z, c.what);
    }

    // The rotate forms multiply on the right: the source's own transform
    // applies first, and its translation row is rotated too.
    Matrix4 moved;
    // The origin first moves to (0, 2, 0), and the quarter turn about X then takes +Y to +Z,
    // giving (0, 0, 2).
    Matrix4RotateX(Translation(0, 2, 0), moved, 0.25f);
    ExpectNear(Apply(moved, Vector3{0, 0, 0}), 0, 0, 2, "translated source");
}

TEST(Matrix, VectorTransforms) {
    Matrix4 m = Translation(10, 20, 30);
    // The turn also rotates the translation row, from (10, 20, 30) to (-20, 10, 30).
    eMatrixRotateZ(m, 0x4000); // translation first, then the quarter turn
    m.m[0][3] = 0.5f;          // a non-zero w column shows up in 4-vector products

    Vector3 out;
    Vector3Rotate(Vector3{1, 0, 0}, m, out);
    ExpectNear(out, 0, 1, 0, "Rotate has no translation");
    // (1, 0, 0) turns to (0, 1, 0), and the rotated translation (-20, 10, 30) brings it to (-20,
    // 11, 30).
    Vector3TransformPoint(Vector3{1, 0, 0}, m, out);
    ExpectNear(out, -20, 11, 30, "TransformPoint");
    Vector3Transform(out, m, Vector3{1, 0, 0});
    ExpectNear(out, -20, 11, 30, "Transform");
    // The 77 shows that the fourth field is left alone. The same vector is input and output here.
    bVector3 b{1, 0, 0, 77};
    eTransformPoint(b, m, b);
    EXPECT_NEAR(b.x, -20, 1e-4f);
    EXPECT_EQ(b.w, 77.0f);

    // With w = 2 the translation counts twice: x is 2 × -20 = -40, y is 1 + 2 × 10 = 21 and z is 2
    // × 30 = 60. The w column gives 1 × 0.5 + 2 × 1 = 2.5.
    const Vector4 v{1, 0, 0, 2};
    Vector4 r1, r2, r3, r4, r5;
    Vector4Transform(r1, m, v);
    Vector4TransformBy(v, m, r2);
    eVec4Transform(r3, v, m);
    eVec4Transform(r4, m, v);
    EXPECT_NEAR(r1.x, -40, 1e-4f);
    EXPECT_NEAR(r1.y, 21, 1e-4f);
    EXPECT_NEAR(r1.z, 60, 1e-4f);
    EXPECT_NEAR(r1.w, 2.5f, 1e-6f);
    for (const Vector4* r : {&r2, &r3, &r4}) {
        EXPECT_EQ(r->x, r1.x);
        EXPECT_EQ(r->w, r1.w);
    }
    // Only the rotation part is used: y is 1 without the translation, and w stays 2 where the full
    // product gave 2.5.
    Vector4RotateXYZ(v, m, r5);
    EXPECT_NEAR(r5.y, 1, 1e-6f);
    EXPECT_EQ(r5.w, 2.0f) << "w is kept";
}

TEST(Matrix, TransposeInPlace) {
    // This matrix is not symmetric, so an element that was not swapped shows up.
    Matrix4 m = Affine();
    const Matrix4 orig = m;
    Matrix4& ret = Matrix4Transpose(m, m);
    EXPECT_EQ(&ret, &m);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(m.m[i][j], orig.m[j][i]);
    Matrix4 back;
    Matrix4TransposeTo(m, back);
    ExpectMatrixNear(back, orig, "TransposeTo", 0);
}

TEST(Matrix, EulerTurnsRebuildTheMatrix) {
    // MatrixToEulerTurns inverts R = Rx(x) × Ry(y) × Rz(z).
    auto build = [](const Vector3& t) {
        Matrix4 m = Matrix4Identity();
        // Each call multiplies on the right, so the order x, y, z of these calls is what makes the
        // product in the comment above.
        Matrix4RotateX(m, m, t.x);
        Matrix4RotateY(m, t.y, m);
        Matrix4RotateZ(m, m, t.z);
        return m;
    };
    struct Case {
        Vector3 turns;
        // Whether the very same angles must come back. Different triples can build one matrix:
        // half a turn about x and then about z equals half a turn about y alone. With y at a
        // quarter turn, x and z act about the same line and only their combination is fixed.
        bool sameAngles;
    };
    const Case cases[] = {
        {{0.1f, 0.05f, -0.2f}, true},
        {{-0.2f, -0.15f, 0.4f}, true},
        {{-0.3f, -0.15f, 0.4f}, false}, // beyond a quarter turn about x
        {{0, 0, 0}, true},
        {{0.1f, 0.25f, 0}, true}, // straight up: the small-cosine branch
        {{0.5f, 0, 0.5f}, false}, // negated cosine: an equivalent set of angles
        {{0.2f, -0.25f, 0.1f}, false},
    };
    for (const Case& c : cases) {
        const Matrix4 m = build(c.turns);
        const Vector3 got = MatrixToEulerTurns(m);
        if (c.sameAngles) ExpectNear(got, c.turns.x, c.turns.y, c.turns.z, "angles", 1e-4f);
        // Holds for each case, since whatever angles come back must describe the same rotation.
        ExpectMatrixNear(build(got), m, "rebuilt", 1e-3f);
    }
}

TEST(Matrix, BuildMatrixFromForwardGivesRightUpForwardRows) {
    // Covers lengths other than 1, straight up and straight down, where forward is parallel to the
    // world up, and the zero vector.
    const Vector3 forwards[] = {{0, 0, 1}, {3, 0, 0}, {1, 2, -2}, {0, 5, 0}, {0, -1, 0}, {0, 0, 0}};
    for (const Vector3& f : forwards) {
        Matrix4 m;
        BuildMatrixFromForward(m, f);
        Vector3 right{m.m[0][0], m.m[0][1], m.m[0][2]};
        Vector3 up{m.m[1][0], m.m[1][1], m.m[1][2]};
        Vector3 fwd{m.m[2][0], m.m[2][1], m.m[2][2]};
        Vector3 unit;
        // The checks below also apply to the zero vector. Right and up are perpendicular unit
        // vectors there too, so their cross product has length 1, and the forward row, and with it
        // this normalised vector, must have length 1 as well.
        Vector3NormalizeTo(unit, f);
        ExpectNear(fwd, unit.x, unit.y, unit.z, "forward row");
        EXPECT_NEAR(Vector3Length(right), 1, 1e-5f);
        EXPECT_NEAR(Vector3Length(up), 1, 1e-5f);
        EXPECT_NEAR(Vector3Dot(right, up), 0, 1e-5f);
        EXPECT_NEAR(Vector3Dot(right, fwd), 0, 1e-5f);
        EXPECT_NEAR(Vector3Dot(up, fwd), 0, 1e-5f);
        Vector3 rxu;
        // Rules out a mirrored basis, which the length and dot product checks would let through.
        Vector3Cross(right, up, rxu);
        ExpectNear(rxu, fwd.x, fwd.y, fwd.z, "right × up = forward");
        EXPECT_EQ(m.m[3][0], 0.0f);
        EXPECT_EQ(m.m[3][3], 1.0f);
    }
    // Level forwards keep the world up.
    Matrix4 m;
    BuildMatrixFromForward(m, Vector3{3, 0, 0});
    ExpectNear(Vector3{m.m[1][0], m.m[1][1], m.m[1][2]}, 0, 1, 0, "up");
    // Right is up × forward: (0, 1, 0) × (1, 0, 0) = (0, 0, -1).
    ExpectNear(Vector3{m.m[0][0], m.m[0][1], m.m[0][2]}, 0, 0, -1, "right");
}
