// Compressor1 and Limiter1 over their shared gain engine, on the scalar and
// the vector path.
#include "audio/engine/core/Kernels.h"
#include "audio/engine/plugins/Dynamics.h"
#include "audio/engine/tests/dsp_rig.h"

namespace {

using namespace dsp_test;

// The bool parameter is the vector unit setting, so each test body runs on both paths and must
// hold the same tolerances on either.
class DynamicsTest : public DspRig, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DspRig::SetUp();
        // The old setting is kept for TearDown, because the switch outlives the test.
        previous = SetVectorUnit(GetParam());
    }
    void TearDown() override {
        SetVectorUnit(previous);
        DspRig::TearDown();
    }
    // Channel mode 1 gives the channels one common gain, mode 0 gives each its own. The values go
    // in as they are, even out of range or NaN; the tests look at the limited values after a Run.
    Compressor1* MakeCompressor(uint8_t channels, float threshold, float ratio, float attack = 0.1f,
                                float release = 0.5f, float mode = 1.0f) {
        auto* c = Make<Compressor1>(Compressor1::GetDescriptor(), channels, channels);
        Set(c, Compressor1::ATTRIBUTE_SETTHRESHOLD, threshold);
        Set(c, Compressor1::ATTRIBUTE_SETRATIO, ratio);
        Set(c, Compressor1::ATTRIBUTE_SETATTACKTIME, attack);
        Set(c, Compressor1::ATTRIBUTE_SETRELEASETIME, release);
        Set(c, Compressor1::ATTRIBUTE_SETCHANNELMODE, mode);
        return c;
    }
    bool previous = false;
};

TEST_P(DynamicsTest, InactiveSettingsLeaveTheSignalBitExact) {
    // A ratio of 1 asks for no gain change, the thresholds of 20 and 35 dB turn the effect off,
    // and NaN in either setting does so too. The comparison is exact, so even a multiplication
    // that rounds would fail.
    const std::pair<float, float> cases[] = {
        {-30.0f, 1.0f}, {20.0f, 4.0f}, {35.0f, 10.0f}, {NAN, 4.0f}, {-30.0f, NAN}};
    for (auto [threshold, ratio] : cases) {
        Compressor1* c = MakeCompressor(2, threshold, ratio);
        for (uint32_t f = 0; f < 4; ++f) {
            const Frame in = Noise(2, f);
            EXPECT_EQ(Run(c, in), in) << threshold << " " << ratio;
        }
    }
    auto* l = Make<Limiter1>(Limiter1::GetDescriptor(), 1, 1);
    const Frame in = Noise(1, 3);
    EXPECT_EQ(Run(l, in), in); // threshold 120 at creation
}

TEST_P(DynamicsTest, ConstantInputSettlesAtTheCompressedGainAndReleasesAboveOne) {
    // Amplitude 1, threshold -6 dB, ratio 4: the exponent ramps to -0.75 over
    // the 4800-sample attack, the gain settles near (1/0.501)^-0.75.
    Compressor1* c = MakeCompressor(1, -6.0f, 4.0f, 0.1f, 0.05f);
    Frame out;
    // 40 frames of 256 are 10240 samples, more than twice the attack, so the ramp is over and the
    // magnitude has settled.
    for (uint32_t f = 0; f < 40; ++f)
        out = Run(c, Constant(1, 1.0f));
    EXPECT_NEAR(c->mEngine.mExponent[0], -0.75f, 2e-3f);
    EXPECT_EQ(c->mEngine.mAttack, 4800);
    EXPECT_NEAR(c->mEngine.mMagnitude[0], 1.0f, 1e-4f);
    EXPECT_NEAR(out[0][255], 0.596f, 2e-3f);

    // Between 0.95 T and T the exponent holds.
    const float held = c->mEngine.mExponent[0];
    const float between = 0.975f * c->mEngine.mOn;
    // The magnitude needs time to fall from 1 into the band between mOff and mOn. The two asserts
    // below confirm that it got there before the exponent is read again.
    for (uint32_t f = 0; f < 80; ++f)
        Run(c, Constant(1, between));
    ASSERT_GT(c->mEngine.mMagnitude[0], c->mEngine.mOff);
    ASSERT_LT(c->mEngine.mMagnitude[0], c->mEngine.mOn);
    const float heldNow = c->mEngine.mExponent[0];

    // Below 0.95 T it returns to 0 in steps of |dR|, with gains above 1 until
    // it arrives, then exactly 1.
    const float step = c->mEngine.mReleaseStep;
    bool above = false;
    uint32_t frames = 0;
    // An input of 0.3 lies below 0.95 T, about 0.476. While the exponent is still negative, a
    // level under T is raised: at -0.75 the gain is (0.3 / 0.501)^-0.75, about 1.47. The limit of
    // 60 frames ends the loop if the exponent does not arrive at 0.
    for (; frames < 60 && c->mEngine.mExponent[0] != 0.0f; ++frames) {
        const float before = c->mEngine.mExponent[0];
        out = Run(c, Constant(1, 0.3f));
        above = above || out[0][0] > 0.3f * 1.001f;
        // One frame may move the exponent by at most 256 steps, with 1 percent left for rounding.
        // Arrival at exactly 0 is accepted as it is.
        EXPECT_TRUE(c->mEngine.mExponent[0] == 0.0f ||
                    std::fabs(c->mEngine.mExponent[0] - before) <= 256 * std::fabs(step) * 1.01f);
    }
    EXPECT_TRUE(above);
    EXPECT_EQ(c->mEngine.mExponent[0], 0.0f);
    // 2400 samples are about 9.4 frames, so an exponent that jumped to 0 would be caught here.
    EXPECT_GE(frames, 8u); // 2400 release samples
    out = Run(c, Constant(1, 0.25f));
    for (float v : out[0])
        ASSERT_EQ(v, 0.25f);
    EXPECT_FLOAT_EQ(heldNow, held);
}

TEST_P(DynamicsTest, GroupedModeGivesEveryChannelTheSmallerGain) {
    Compressor1* grouped = MakeCompressor(2, -20.0f, 8.0f, 0.01f, 0.5f, 1.0f);
    Compressor1* independent = MakeCompressor(2, -20.0f, 8.0f, 0.01f, 0.5f, 0.0f);
    Frame in(2, std::vector<float>(kFrameSamples));
    for (uint32_t n = 0; n < kFrameSamples; ++n) {
        // Alternating signs keep the magnitude of each channel constant. Both levels are above the
        // threshold of 0.1 (-20 dB). With an exponent of 1/8 - 1 = -0.875 the gains settle near
        // 9^-0.875 = 0.146 and 2^-0.875 = 0.545, and the grouped compressor applies the first to
        // both channels.
        in[0][n] = n % 2 ? 0.9f : -0.9f;
        in[1][n] = n % 2 ? 0.2f : -0.2f;
    }
    Frame g, i;
    for (uint32_t f = 0; f < 20; ++f) {
        g = Run(grouped, in);
        i = Run(independent, in);
    }
    for (uint32_t n = 0; n < kFrameSamples; ++n) {
        const float gain0 = g[0][n] / in[0][n], gain1 = g[1][n] / in[1][n];
        ASSERT_NEAR(gain0, gain1, 1e-5f) << n;
        ASSERT_NEAR(gain0, i[0][n] / in[0][n], 1e-5f);     // the louder channel's gain
        ASSERT_LT(i[0][n] / in[0][n], i[1][n] / in[1][n]); // which is the smaller
    }
}

TEST_P(DynamicsTest, LimitsAreWrittenBackAndTheLimiterKeepsItsAttack) {
    Compressor1* c = MakeCompressor(1, -1e30f, 1e30f, 99.0f, NAN);
    const Frame out = Run(c, Noise(1, 4));
    // After the frame the slots hold the values as limited: the threshold and the attack are
    // pulled to their nearest limit, and the NaN release becomes 0.5 s.
    EXPECT_EQ(c->mSlots[Compressor1::ATTRIBUTE_SETTHRESHOLD].mFloat, -500.0f);
    EXPECT_EQ(c->mSlots[Compressor1::ATTRIBUTE_SETATTACKTIME].mFloat, 10.0f);
    EXPECT_EQ(c->mSlots[Compressor1::ATTRIBUTE_SETRELEASETIME].mFloat, 0.5f);
    for (float v : out[0])
        ASSERT_TRUE(std::isfinite(v));

    Compressor1* zero = MakeCompressor(1, -10.0f, 2.0f, 0.0f, 0.0f);
    Run(zero, Noise(1, 5));
    // A time of 0 s becomes one sample, so neither count is ever zero here.
    EXPECT_EQ(zero->mEngine.mAttack, 1);
    EXPECT_EQ(zero->mEngine.mRelease, 1);

    auto* l = Make<Limiter1>(Limiter1::GetDescriptor(), 2, 2);
    Set(l, Limiter1::ATTRIBUTE_SETTHRESHOLD, -3.0f);
    Set(l, Limiter1::ATTRIBUTE_SETRELEASETIME, 50.0f);
    Run(l, Noise(2, 6));
    // No attack was set: 2400 samples are the limiter's own 0.05 s at 48 kHz. The slope of -0.9 is
    // 1/10 - 1, that of a ratio of 10.
    EXPECT_EQ(l->mEngine.mAttack, 2400);
    EXPECT_FLOAT_EQ(l->mEngine.mSlope, -0.9f);
    EXPECT_EQ(l->mSlots[Limiter1::ATTRIBUTE_SETRELEASETIME].mFloat, 10.0f);
    // The limited 10 s at 48 kHz, not the 50 s asked for.
    EXPECT_EQ(l->mEngine.mRelease, 480000);
    // Turning off clears the engine: on again starts from silence.
    Set(l, Limiter1::ATTRIBUTE_SETTHRESHOLD, 25.0f);
    Run(l, Noise(2, 7));
    EXPECT_EQ(l->mEngine.mMagnitude[0], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Paths, DynamicsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Vector" : "Scalar"; });

} // namespace
