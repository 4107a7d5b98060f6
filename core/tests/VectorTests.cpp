/*
 * Checks vector normalising, cross products and two physics helpers. Several functions compute
 * nearly the same thing but differ in argument order, in their answer for a zero vector or in
 * their use of the fourth component, so the tests record which does what and one cannot be swapped
 * for another unchecked. Outputs are often filled beforehand, so a component that was not written
 * shows.
 */
#include "core/Vector.h"

#include <gtest/gtest.h>

namespace {

// The label is needed because a failure is reported at these lines and not at the caller's.
void ExpectVec(const Vector3& v, float x, float y, float z, const char* what) {
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, z) << what;
}

} // namespace

TEST(Vector, EachNormaliserHasItsOwnZeroVectorResult) {
    const Vector3 zero{0, 0, 0};
    Vector3 out{9, 9, 9};

    Vector3NormalizeTo(out, zero);
    ExpectVec(out, 1, 0, 0, "NormalizeTo");

    out = {9, 9, 9};
    Vector3& ret = Vector3NormalizeCopy(zero, out);
    EXPECT_EQ(&ret, &out);
    ExpectVec(out, 0, 0, 0, "NormalizeCopy");

    out = {9, 9, 9};
    EXPECT_EQ(Vector3NormalizeLength(zero, out), 0.0f);
    ExpectVec(out, 0, 0, 0, "NormalizeLength");

    Vector3 v = zero;
    EXPECT_EQ(Vector3Normalize(v), 0.0f);
    ExpectVec(v, 0, 0, 0, "Normalize");
    Vector3NormalizeInPlace(v);
    ExpectVec(v, 0, 0, 0, "NormalizeInPlace");

    // A zero vector is taken as the unit x vector, so the requested length is still met: (1, 0, 0)
    // * 2.5.
    Vector3ScaleToLength(out, zero, 2.5f);
    ExpectVec(out, 2.5f, 0, 0, "ScaleToLength");

    Vector2 v2{7, 7};
    Vector2NormalizeTo(v2, Vector2{0, 0});
    EXPECT_EQ(v2.x, 1.0f);
    EXPECT_EQ(v2.y, 0.0f);

    Vector4 v4{7, 7, 7, 7};
    Vector4NormalizeTo(v4, Vector4{0, 0, 0, 0});
    EXPECT_EQ(v4.x, 1.0f);
    EXPECT_EQ(v4.y, 0.0f);
    EXPECT_EQ(v4.z, 0.0f);
    EXPECT_EQ(v4.w, 7.0f) << "the fourth component is never written";
}

TEST(Vector, NormalisersOnNonZeroVectors) {
    Vector3 v{3, 4, 0};
    // Returns the length from before the change: the root of 9 + 16 is 5.
    EXPECT_FLOAT_EQ(Vector3Normalize(v), 5.0f);
    ExpectVec(v, 0.6f, 0.8f, 0, "Normalize");

    Vector3 out;
    Vector3ScaleToLength(out, Vector3{0, 0, -2}, 3.0f);
    ExpectVec(out, 0, 0, -3, "ScaleToLength");

    // The renderer's 16-byte vector keeps its fourth float.
    bVector3 b{0, 3, 4, 42};
    // Input and output are the same object. The length is 5 from y and z alone; w takes no part.
    Vector3NormalizeTo(b, b);
    EXPECT_FLOAT_EQ(b.y, 0.6f);
    EXPECT_FLOAT_EQ(b.z, 0.8f);
    EXPECT_EQ(b.w, 42.0f);

    // Vector4NormalizeTo divides the first three by the length of all four.
    Vector4 v4{1, 2, 2, 4};
    Vector4 d{0, 0, 0, -1};
    // The length is the root of 1 + 4 + 4 + 16, which is 5, so x becomes 1 / 5.
    Vector4NormalizeTo(d, v4);
    EXPECT_FLOAT_EQ(d.x, 0.2f);
    EXPECT_FLOAT_EQ(d.y, 0.4f);
    EXPECT_FLOAT_EQ(d.z, 0.4f);
    EXPECT_EQ(d.w, -1.0f);
}

TEST(Vector, CrossProductsInBothArgumentOrders) {
    const Vector3 x{1, 0, 0}, y{0, 1, 0};
    Vector3 out;

    Vector3Cross(x, y, out); // (a, b, out)
    ExpectVec(out, 0, 0, 1, "Vector3Cross x,y");
    Vector3Cross(y, x, out);
    ExpectVec(out, 0, 0, -1, "Vector3Cross y,x");
    Vector3CrossTo(x, y, out);
    ExpectVec(out, 0, 0, 1, "Vector3CrossTo");

    Vector3 out2;
    Vector3& ret = Vec3Cross(out2, x, y); // (out, a, b)
    EXPECT_EQ(&ret, &out2);
    ExpectVec(out2, 0, 0, 1, "Vec3Cross x,y");
    Vec3Cross(out2, y, x);
    ExpectVec(out2, 0, 0, -1, "Vec3Cross y,x");

    // The output may be one of the inputs.
    Vector3 a{1, 2, 3};
    const Vector3 b{4, 5, 6};
    // All inputs must be read before the first write. If x were stored as -3 at once, y would come
    // out as 3 * 4 - (-3) * 6 = 30, not 6.
    Vector3Cross(a, b, a);
    ExpectVec(a, -3, 6, -3, "aliased Vector3Cross");
    Vector3 c{1, 2, 3};
    Vec3Cross(c, b, c);
    ExpectVec(c, 3, -6, 3, "aliased Vec3Cross");
}

TEST(Vector, PhysicsHelpers) {
    // Air drag opposes the velocity on every axis, scaled by that axis's
    // coefficient and area.
    Vector3 drag;
    // The speed is the length of the whole velocity, 5, on each axis. x gives -3 * 0.5 * 2 * 3 =
    // -9 and z gives -3 * 2 * 0.25 * -4 = 6.
    ComputeAirDrag(drag, Vector3{3, 0, -4}, Vector3{0.5f, 1, 2}, Vector3{2, 1, 0.25f}, 1.2f);
    // -0.5 × 1.2 × |v| (5) = -3
    ExpectVec(drag, -3 * 0.5f * 2 * 3, 0, -3 * 2 * 0.25f * -4, "drag");

    Vector3 inertia;
    // For mass 12 and sides 1, 2, 3, each axis takes mass / 12 times the squares of the other two
    // sides: 4 + 9, 1 + 9 and 1 + 4.
    BoxInertia(inertia, 12, 1, 2, 3);
    ExpectVec(inertia, 13, 10, 5, "box inertia");
}
