// The shadow map's numbers: sizes and parameters by the shadow option, the
// light-space perspective projection and its bias matrix.
#include "render/frame/ShadowMaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace render;

TEST(ShadowMapMath, SizesAndParametersByTheShadowOption) {
    struct Row {
        int option, size;
    } rows[] = {{1, 1024}, {2, 1600}, {3, 2048}, {4, 1024}};
    for (const Row& r : rows) {
        EXPECT_EQ(ShadowMapSize(r.option), r.size) << r.option;
        float p[6];
        ShadowParameters(ShadowMapSize(r.option), p);
        EXPECT_FLOAT_EQ(p[0], 0.2f);
        EXPECT_FLOAT_EQ(p[1], -0.0003f);
        EXPECT_FLOAT_EQ(p[2], -0.0005f);
        EXPECT_FLOAT_EQ(p[3], 1.0f / float(r.size));
        EXPECT_EQ(p[4], 0.0f);
        EXPECT_EQ(p[5], 2.0f);
    }
}

// A camera 2 above the road looking along +x (rows: right, up, forward in
// the view's own axes), turned a little.
Matrix4 CameraView(float yawTurns) {
    Matrix4 world = Matrix4Identity();
    // Camera axes in world space: x right, y up, z forward.
    const float c = std::cos(yawTurns * 6.2831853f), s = std::sin(yawTurns * 6.2831853f);
    const float right[3] = {s, -c, 0}, up[3] = {0, 0, 1}, forward[3] = {c, s, 0};
    for (int i = 0; i < 3; ++i) {
        world.m[0][i] = right[i];
        world.m[1][i] = up[i];
        world.m[2][i] = forward[i];
    }
    world.m[3][0] = 10.0f, world.m[3][1] = -4.0f, world.m[3][2] = 2.0f;
    Matrix4 view;
    eMatrixInvertRigid(view, world);
    return view;
}

TEST(ShadowMapMath, TheProjectionAndBiasMatchADoublePrecisionComputation) {
    const float suns[][3] = {
        {0.3f, 0.2f, 0.9f}, {-0.5f, 0.6f, 0.02f}, {0.0f, 0.0f, 1.0f}, {0.7f, -0.7f, 0.3f}};
    for (float yaw : {0.0f, 0.1f, 0.37f})
        for (const auto& sun : suns)
            for (bool transposed : {false, true}) {
                SCOPED_TRACE(testing::Message() << yaw << " " << sun[0] << " " << transposed);
                const Matrix4 view = CameraView(yaw);
                LiSPSMMatrices f;
                LiSPSMMatricesDouble d;
                ASSERT_TRUE(ComputeLiSPSM(view, 0x2AAA, 1280.0f, 720.0f, sun, 2048, transposed, &f));
                ASSERT_TRUE(ComputeLiSPSMDouble(view, 0x2AAA, 1280.0f, 720.0f, sun, 2048, transposed, &d));
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) {
                        const double scale = std::max(1.0, std::fabs(d.projection[i][j]));
                        EXPECT_NEAR(f.projection.m[i][j], d.projection[i][j], 1e-4 * scale) << i << j;
                        EXPECT_NEAR(f.bias.m[i][j], d.bias[i][j], 1e-4) << i << j;
                    }
                // The bias only has the rows the shift puts there: the fourth, or
                // the first two when the shift went into the fourth column.
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        if (transposed ? i > 1 : i != 3) {
                            EXPECT_NEAR(d.bias[i][j], 0.0, 1e-9) << i << j;
                        }
            }
}

TEST(ShadowMapMath, ThePlayersViewLandsInsideTheMap) {
    const float sun[3] = {0.3f, 0.2f, 0.9f};
    LiSPSMMatricesDouble d;
    const Matrix4 view = CameraView(0.0f);
    ASSERT_TRUE(ComputeLiSPSMDouble(view, 0x2AAA, 1280.0f, 720.0f, sun, 1024, false, &d));
    // Points on the road ahead of the camera (x 10 .. 19, the camera at 10).
    for (float ahead : {1.0f, 4.0f, 9.0f})
        for (float side : {-0.2f, 0.0f, 0.2f}) {
            const double p[4] = {10.0 + ahead, -4.0 + side * ahead, 0.0, 1.0};
            double c[4] = {};
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k)
                    c[j] += p[k] * d.projection[k][j];
            ASSERT_GT(c[3], 0.0) << ahead << " " << side;
            EXPECT_LE(std::fabs(c[0] / c[3]), 1.0) << ahead << " " << side;
            EXPECT_LE(std::fabs(c[1] / c[3]), 1.0) << ahead << " " << side;
        }
}

// The map looks along the sun: a point and the point above it along the sun
// land on the same place of the map, the upper one nearer (smaller depth),
// for suns high and low and cameras turned.
TEST(ShadowMapMath, APointAndThePointSunwardsOfItShareTheirPlaceInTheMap) {
    const float suns[][3] = {{0.3f, 0.2f, 0.9f}, {0.0f, 0.0f, 1.0f}, {0.7f, -0.7f, 0.3f}};
    for (float yaw : {0.0f, 0.1f, 0.37f})
        for (const auto& sun : suns) {
            SCOPED_TRACE(testing::Message() << yaw << " " << sun[0]);
            LiSPSMMatricesDouble d;
            ASSERT_TRUE(ComputeLiSPSMDouble(CameraView(yaw), 0x2AAA, 1280.0f, 720.0f, sun, 1024, false, &d));
            const double len =
                std::sqrt(double(sun[0]) * sun[0] + double(sun[1]) * sun[1] + double(sun[2]) * sun[2]);
            const double c = std::cos(yaw * 6.2831853), s = std::sin(yaw * 6.2831853);
            const double ground[4] = {10.0 + 4.0 * c, -4.0 + 4.0 * s, 0.0, 1.0};
            double map[2][3];
            for (int k = 0; k < 2; ++k) {
                double p[4];
                for (int i = 0; i < 3; ++i)
                    p[i] = ground[i] + k * 1.5 * sun[i] / len;
                p[3] = 1.0;
                double h[4] = {};
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i)
                        h[j] += p[i] * d.projection[i][j];
                ASSERT_GT(h[3], 0.0);
                for (int j = 0; j < 3; ++j)
                    map[k][j] = h[j] / h[3];
            }
            EXPECT_NEAR(map[1][0], map[0][0], 1e-6);
            EXPECT_NEAR(map[1][1], map[0][1], 1e-6);
            EXPECT_LT(map[1][2], map[0][2]);
        }
}

TEST(ShadowMapMath, DegenerateInputsGiveNoProjection) {
    const float sun[3] = {0.3f, 0.2f, 0.9f}, bad[3] = {NAN, 0.0f, 1.0f};
    LiSPSMMatrices f;
    const Matrix4 view = CameraView(0.0f);
    EXPECT_FALSE(ComputeLiSPSM(view, 0x2AAA, 0.0f, 720.0f, sun, 1024, false, &f));
    EXPECT_FALSE(ComputeLiSPSM(view, 0x2AAA, 1280.0f, 720.0f, bad, 1024, false, &f));
    EXPECT_FALSE(ComputeLiSPSM(view, 0, 1280.0f, 720.0f, sun, 1024, false, &f));
    EXPECT_FALSE(ComputeLiSPSM(view, 0x2AAA, 1280.0f, 720.0f, sun, 0, false, &f));
}

} // namespace
