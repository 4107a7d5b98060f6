/*
 * Checks the quaternion code against the matrix code, so that both agree on direction of rotation
 * and order of multiplication. Rotations are built from an axis and a fraction of a turn,
 * converted to matrices and compared within a small tolerance. Normalising and interpolation are
 * checked on plain numbers.
 */
#include "core/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A quaternion holds the sine and cosine of half the angle, and half of turns * 2 pi is turns *
// pi. The axis may have any length except zero, since it is divided by that length.
Quaternion AxisAngle(float x, float y, float z, float turns) {
    const float len = std::sqrt(x * x + y * y + z * z);
    const float h = turns * kPi;
    const float s = std::sin(h) / len;
    return Quaternion{x * s, y * s, z * s, std::cos(h)};
}

void ExpectMatrixNear(const Matrix4& a, const Matrix4& b, const char* what) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], 2e-6f) << what << " [" << i << "][" << j << "]";
}

} // namespace

// The trace of a rotation is 1 + 2 cos(angle): about 2.62 for 0.1 turn and -1 for a half turn.
// Near -1, w is close to zero, so the conversion has to start from the largest diagonal element
// instead.
TEST(Quaternion, MatrixRoundTripOnEveryBranch) {
    const Quaternion cases[] = {
        AxisAngle(1, 2, 3, 0.1f), // large trace
        AxisAngle(1, 0, 0, 0.5f), // half turns: trace -1, each diagonal branch
        AxisAngle(0, 1, 0, 0.5f),   AxisAngle(0, 0, 1, 0.5f), AxisAngle(1, 1, 0, 0.45f),
        AxisAngle(-1, 2, 5, 0.49f), Quaternion{0, 0, 0, 1},
    };
    for (const Quaternion& q : cases) {
        Matrix4 m;
        QuaternionToMatrix(q, m);
        EXPECT_EQ(m.m[3][0], 0.0f);
        EXPECT_EQ(m.m[3][3], 1.0f);
        EXPECT_EQ(m.m[0][3], 0.0f);
        Quaternion back;
        MatrixToQuaternion(m, back);
        // q and -q describe the same rotation, so the result may come back negated. A negative dot
        // product reveals that, and the sign is evened out before comparing.
        const float sign = (back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(back.x * sign, q.x, 1e-5f);
        EXPECT_NEAR(back.y * sign, q.y, 1e-5f);
        EXPECT_NEAR(back.z * sign, q.z, 1e-5f);
        EXPECT_NEAR(back.w * sign, q.w, 1e-5f);
    }
}

TEST(Quaternion, MatrixSenseMatchesTheMatrixRotations) {
    Matrix4 fromQ, fromM;
    QuaternionToMatrix(AxisAngle(1, 0, 0, 0.25f), fromQ);
    // The angle here is an integer with 0x10000 to the full turn, so 0x4000 matches the 0.25
    // above.
    eMatrixRotateX(fromM, Matrix4Identity(), 0x4000);
    ExpectMatrixNear(fromQ, fromM, "about X");
    QuaternionToMatrix(AxisAngle(0, 0, 1, 0.1f), fromQ);
    Matrix4RotateZ(Matrix4Identity(), fromM, 0.1f);
    ExpectMatrixNear(fromQ, fromM, "about Z");
}

TEST(Quaternion, MultiplyAppliesTheFirstRotationFirst) {
    const Quaternion a = AxisAngle(1, 0, 0, 0.25f);
    const Quaternion b = AxisAngle(0, 0, 1, 0.125f);
    Quaternion ab;
    QuaternionMultiply(a, b, ab);
    Matrix4 ma, mb, mab, product;
    QuaternionToMatrix(a, ma);
    QuaternionToMatrix(b, mb);
    QuaternionToMatrix(ab, mab);
    Matrix4MultiplyTo(ma, mb, product);
    ExpectMatrixNear(mab, product, "a then b");

    // The output is also the first input, so all components must be computed before one is stored.
    Quaternion inPlace = a;
    QuaternionMultiply(inPlace, b, inPlace);
    EXPECT_EQ(inPlace.x, ab.x);
    EXPECT_EQ(inPlace.w, ab.w);
}

TEST(Quaternion, NormaliseAndLerp) {
    Quaternion q{0, 0, 0, 0};
    UMath::NormalizeQuaternion(q);
    EXPECT_EQ(q.w, 0.0f) << "zero stays zero";
    // The length is 5, giving 3/5 and 4/5.
    q = {0, 3, 0, 4};
    UMath::NormalizeQuaternion(q);
    EXPECT_FLOAT_EQ(q.y, 0.6f);
    EXPECT_FLOAT_EQ(q.w, 0.8f);

    Quaternion mid;
    Vector4Lerp(Quaternion{1, 0, 0, 0}, Quaternion{0, 1, 0, 0}, 0.5f, mid);
    EXPECT_FLOAT_EQ(mid.x, 0.5f);
    EXPECT_FLOAT_EQ(mid.y, 0.5f) << "no renormalisation";
}
