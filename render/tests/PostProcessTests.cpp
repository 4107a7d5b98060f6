// The post-processing sample tables and motion-blur amounts.
#include "render/post/PostProcess.h"

#include "render/device/RenderServices.h"
#include "render/frame/FrameBuild.h"
#include "render/resources/Views.h"
#include "world/streaming/WorldMarkers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace render {
namespace {

TEST(PostProcess, TheBloomTableIsADiamondOfNormalisedWeights) {
    // The diamond holds the taps with |j| + |k| up to 2, in rows of 1, 3, 5, 3 and 1, which makes
    // 13. The centre is therefore entry 1 + 3 + 2 = 6.
    SampleEntry table[kSampleTableEntries];
    ASSERT_EQ(BloomSampleTable(320, 240, table, 1.0f), 13);
    double sum = 0;
    int centre = -1;
    for (int i = 0; i < 13; ++i) {
        sum += table[i].weight;
        if (table[i].u == 0.0f && table[i].v == 0.0f) centre = i;
        EXPECT_EQ(table[i].zero, 0.0f);
    }
    ASSERT_EQ(centre, 6);
    // A Gaussian of deviation 1 sums to 1 + 4e^-0.5 + 4e^-1 + 4e^-2 = 5.439 over the diamond, and
    // 1 / 5.439 is this centre weight.
    EXPECT_NEAR(table[centre].weight, 0.183858f, 1e-6f);
    EXPECT_NEAR(sum, 1.0, 1e-6);
    // The first tap is (-2, 0): j outer, k inner.
    EXPECT_FLOAT_EQ(table[0].u, -2.0f / 320.0f);
    EXPECT_FLOAT_EQ(table[0].v, 0.0f);
    EXPECT_FLOAT_EQ(table[1].u, -1.0f / 320.0f);
    EXPECT_FLOAT_EQ(table[1].v, -1.0f / 240.0f);
    EXPECT_EQ(table[13].weight, 0.0f);
}

TEST(PostProcess, TheBlurTableRunsFromMinusSevenToEight) {
    SampleEntry table[kSampleTableEntries];
    // Entry i lies i - 7 texels from the centre, which puts the peak at entry 7 with 1/sqrt(2 pi)
    // = 0.398942. The last argument picks the axis: true spreads along u, false along v.
    BlurSampleTable(160, table, 1.0f, 1.0f, true);
    EXPECT_NEAR(table[7].weight, 0.398942f, 1e-6f);
    EXPECT_FLOAT_EQ(table[0].u, -7.0f / 160.0f);
    EXPECT_FLOAT_EQ(table[15].u, 8.0f / 160.0f);
    EXPECT_EQ(table[15].v, 0.0f);
    BlurSampleTable(120, table, 1.0f, 2.0f, false);
    // The fourth argument scales the weights, so 2 doubles the peak. Unlike the bloom table, these
    // weights are not brought to a sum of 1.
    EXPECT_NEAR(table[7].weight, 2.0f * 0.398942f, 2e-6f);
    EXPECT_FLOAT_EQ(table[8].v, 1.0f / 120.0f);
    EXPECT_EQ(table[8].u, 0.0f);
    SampleEntry four[4];
    DownScale2x2Offsets(640, 480, four);
    EXPECT_FLOAT_EQ(four[0].u, -0.5f / 640.0f);
    EXPECT_FLOAT_EQ(four[3].v, 0.5f / 480.0f);
}

TEST(PostProcess, MotionBlurAmountsBySpeed) {
    struct Case {
        float speed, amount, composite;
    } cases[] = {
        {5, 0, 0},      {10, 0, 0},  {15, 5.0f / 120.0f, 20.0f / 120.0f}, {40, 0.25f, 1}, {70, 0.5f, 1},
        {200, 0.5f, 1}, {NAN, 0, 0},
    };
    // The amount is (speed - 10) / 120 held between 0 and 0.5, and the composite is four times
    // that, capped at 1. Speed 15 gives 5/120 and 20/120; speed 40 gives 0.25 and already reaches
    // the cap. A NaN speed must end as 0 in both.
    for (const Case& c : cases) {
        const float amount = MotionBlurAmount(c.speed);
        EXPECT_NEAR(amount, c.amount, 1e-6f) << c.speed;
        EXPECT_NEAR(MotionBlurCompositeAmount(amount), c.composite, 1e-6f) << c.speed;
    }
}

struct MovingCamera final : ViewCameras {
    void EyeAndForward(const void*, float eye[3], float forward[3]) override {
        for (int i = 0; i < 3; ++i)
            eye[i] = forward[i] = 0.0f;
    }
    void Velocity(const void*, float out[3]) override {
        for (int i = 0; i < 3; ++i)
            out[i] = velocity[i];
    }
    const void* MoverCamera(const CameraMoverNode*) override { return nullptr; }
    void DeleteMover(CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
    float velocity[3] = {30, 0, 0};
};

// The blur shifts follow the velocity seen in the view; the record is
// wanted only above 10 in views 1 and 2, and a camera cut clears the shifts.
TEST(PostProcess, TheMotionBlurOfAViewFollowsItsCameraSpeed) {
    MovingCamera cameras;
    ViewCamerasService::Scoped installed(cameras);
    static const int kCamera = 0;
    // The views are global, so their cameras are saved here and put back at the end. View 2 is not
    // assigned: the check on it below relies on its camera being null.
    const void* saved[3] = {GetView(1).camera, GetView(2).camera, GetView(3).camera};
    // Any non-null address will do, as MovingCamera ignores the pointer it is given.
    GetView(1).camera = GetView(3).camera = &kCamera;
    ViewRenderState state; // identity view matrix
    MotionBlurVector blur;
    ASSERT_TRUE(ComputeMotionBlur(1, state, blur));
    // Speed 30 gives the amount 20/120, so k is 0.002. The shifts run against the velocity, hence
    // the minus sign.
    const float k = (20.0f / 120.0f) * 0.01f * 1.2f;
    EXPECT_NEAR(blur.shift[0], -k, 1e-7f);
    EXPECT_NEAR(blur.shift[1], 0.0f, 1e-7f);
    EXPECT_NEAR(blur.shift[2], -k, 1e-7f);
    EXPECT_NEAR(blur.shift[3], 0.0f, 1e-7f);
    EXPECT_NEAR(blur.composite, 80.0f / 120.0f, 1e-6f);
    EXPECT_FLOAT_EQ(blur.speed, 30.0f);
    EXPECT_FALSE(ComputeMotionBlur(3, state, blur)) << "only the player views";
    EXPECT_FALSE(ComputeMotionBlur(2, state, blur)) << "no camera";
    EXPECT_EQ(blur.speed, 0.0f);
    cameras.velocity[0] = 5;
    EXPECT_FALSE(ComputeMotionBlur(1, state, blur));
    cameras.velocity[0] = 30;
    // The speed is back at 30, which passed above, so the cut flag alone causes this refusal.
    SetCameraCutFlag();
    EXPECT_FALSE(ComputeMotionBlur(1, state, blur));
    EXPECT_EQ(blur.shift[0], 0.0f);
    // The flag is global state too and would otherwise reach later tests.
    ClearCameraCutFlag();
    GetView(1).camera = saved[0];
    GetView(2).camera = saved[1];
    GetView(3).camera = saved[2];
}

} // namespace
} // namespace render
