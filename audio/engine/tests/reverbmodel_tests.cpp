// The ReverbModel1 algorithmic reverberator: its configuration from the
// attributes and its comb and allpass stages.
#include "audio/engine/plugins/ReverbModel1.h"
#include "audio/engine/tests/dsp_rig.h"

namespace {

using namespace dsp_test;

// The rig feeds the reverb whole frames through Run and hands back one vector of samples per
// output channel. The tests also read the plug-in's own fields to check derived values, mostly
// after a Run, because changed attributes are worked into the coefficients there.
class ReverbModel1Test : public DspRig {
protected:
    // Builds a reverb with one input channel and the given outputs. The default size of 15 gives
    // the path lengths and delays the tests quote, so changing it breaks their numbers.
    ReverbModel1* MakeReverb(uint8_t outputs, float time, float size = 15.0f) {
        auto* r = Make<ReverbModel1>(ReverbModel1::GetDescriptor(), 1, outputs);
        EXPECT_NE(r, nullptr);
        Set(r, ReverbModel1::ATTRIBUTE_SETSPACESIZE, size);
        Set(r, ReverbModel1::ATTRIBUTE_SETREVERBTIME, time);
        return r;
    }
    // Compares with exact zero, so a decaying tail however faint counts as sound, and so does a
    // NaN.
    static bool Silent(const Frame& f) {
        for (const auto& c : f)
            for (float v : c)
                if (v != 0.0f) return false;
        return true;
    }
};

TEST_F(ReverbModel1Test, FifteenMetresAtFortyEightKilohertzGiveThePrimeDelays) {
    ReverbModel1* r = MakeReverb(2, 1.5f);
    Run(r, Impulse(1));
    const float paths[6] = {12.0f, 13.2f, 14.4f, 15.6f, 16.8f, 18.0f};
    // Each delay is the first prime at or above path / 344.8 * 48000. For example 12 m gives
    // 1670.53 samples and so 1693, and 16.8 m gives 2338.75 and so 2339.
    const uint32_t delays[6] = {1693, 1847, 2011, 2179, 2339, 2521};
    for (uint32_t j = 0; j < 6; ++j) {
        EXPECT_NEAR(r->mPathLength[j], paths[j], 1e-4f) << j;
        EXPECT_NEAR(r->mPathLength[j] / 344.8f * 48000.0f, 1670.53f + 167.06f * float(j), 0.05f) << j;
        EXPECT_EQ(r->mCombDelay[j], delays[j]) << j;
        // The line is set one sample longer than the comb delay it serves.
        EXPECT_EQ(r->mCombLines[j].GetDelay(), delays[j] + 1);
    }
    // Stereo: left through the 0.63 allpass, right through the 0.7777778 one,
    // both at gain 1.
    EXPECT_EQ(r->mAllpassCount, 2);
    EXPECT_FLOAT_EQ(r->mAllpassGain[0], 0.63f);
    EXPECT_FLOAT_EQ(r->mAllpassGain[1], 0.7777778f);
    EXPECT_EQ(r->mAllpassDelay[0], 320u);
    EXPECT_EQ(r->mAllpassDelay[1], 259u);
    EXPECT_EQ(r->mOutputGain, 1.0f);
    EXPECT_GT(r->mTailLength, 2521.0f);
    EXPECT_TRUE(std::isfinite(r->mTailLength));
    EXPECT_EQ(r->mLatency, 0.0f);

    // The impulse first comes back after the shortest comb delay.
    std::vector<float> left, right;
    // Fourteen frames of 256 samples reach past the longest comb delay of 2521, so every comb has
    // answered by the end.
    for (uint32_t f = 0; f < 14; ++f) {
        const Frame out = Run(r, Constant(1, 0.0f));
        left.insert(left.end(), out[0].begin(), out[0].end());
        right.insert(right.end(), out[1].begin(), out[1].end());
    }
    // The output of the impulse's own frame was not kept, so index 0 here is sample 256 of the run
    // and the first echo cannot come before index 1693 - 256 = 1437.
    for (uint32_t n = 0; n < 1693 - 256; ++n)
        ASSERT_EQ(left[n], 0.0f) << n;
    EXPECT_NE(left, right);
    double energy = 0;
    for (float v : left)
        energy += double(v) * v;
    EXPECT_GT(energy, 1e-4);
}

TEST_F(ReverbModel1Test, ShortTimesAreRaisedAndGiveOnePassOnly) {
    ReverbModel1* r = MakeReverb(1, 0.2f);
    Run(r, Impulse(1));
    // The raised time is written back into the attribute slot, and at exactly this time the
    // feedback of all six combs is zero.
    EXPECT_EQ(r->mSlots[ReverbModel1::ATTRIBUTE_SETREVERBTIME].mFloat, 0.366f);
    for (uint32_t j = 0; j < 6; ++j)
        EXPECT_EQ(r->mFeedback[j], 0.0f);
    // Each comb passes the impulse once: nothing after the longest comb and
    // the allpass's own decay.
    double late = 0;
    for (uint32_t f = 0; f < 80; ++f) {
        const Frame out = Run(r, Constant(1, 0.0f));
        // Frame 71 starts 72 * 256 = 18432 samples into the run, far beyond the longest comb delay
        // of 2521. What is left is the allpass decay, which shrinks without reaching zero at once,
        // hence a small bound and not an exact zero.
        if (f > 70)
            for (float v : out[0])
                late += std::fabs(v);
    }
    EXPECT_LT(late, 1e-6);
}

TEST_F(ReverbModel1Test, SixChannelsKeepTheLfeSilentAndShareTheAllpasses) {
    ReverbModel1* six = MakeReverb(6, 2.0f);
    ReverbModel1* mono = MakeReverb(1, 2.0f);
    // The gain depends on the output count and is already set before the first Run: 2 for mono, 1
    // for stereo, 0.4 for six channels.
    EXPECT_FLOAT_EQ(six->mOutputGain, 0.4f);
    EXPECT_EQ(mono->mOutputGain, 2.0f);
    for (uint32_t f = 0; f < 16; ++f) {
        const Frame in = f == 0 ? Impulse(1) : Constant(1, 0.0f);
        const Frame s = Run(six, in);
        const Frame m = Run(mono, in);
        for (uint32_t n = 0; n < kFrameSamples; ++n) {
            ASSERT_EQ(s[5][n], 0.0f);
            // Channels 0 and 3 share one allpass and channels 2 and 4 another, so the pairs must
            // match bit for bit. Channel 5 is the LFE.
            ASSERT_EQ(s[0][n], s[3][n]);
            ASSERT_EQ(s[2][n], s[4][n]);
            // Channel 1 runs the 0.7 allpass the mono output runs, at 0.4 / 2.
            ASSERT_NEAR(s[1][n], 0.2f * m[0][n], 1e-6f);
        }
    }
}

TEST_F(ReverbModel1Test, OffIsSilentAtOnceAndBrightnessDividesOnlyWhenItChanges) {
    // A time of 0 turns the reverb off; it is not raised to the 0.366 minimum as other short times
    // are.
    ReverbModel1* r = MakeReverb(2, 0.0f);
    EXPECT_TRUE(Silent(Run(r, Noise(1, 1))));
    Set(r, ReverbModel1::ATTRIBUTE_SETREVERBTIME, 3.0f);
    Run(r, Noise(1, 2));
    const float q0 = r->mLowPass[0];
    EXPECT_GT(q0, 0.0f);
    for (uint32_t f = 0; f < 10; ++f)
        Run(r, Noise(1, 3 + f));
    Set(r, ReverbModel1::ATTRIBUTE_SETREVERBTIME, 0.0f);
    // The combs still hold ten frames of noise here, yet the very frame that sees the zero time
    // must already be silent.
    EXPECT_TRUE(Silent(Run(r, Noise(1, 20))));

    Set(r, ReverbModel1::ATTRIBUTE_SETREVERBTIME, 3.0f);
    Set(r, ReverbModel1::ATTRIBUTE_SETBRIGHTNESS, 2.0f);
    Run(r, Noise(1, 21));
    EXPECT_FLOAT_EQ(r->mLowPass[0], q0 / 2.0f);
    // A size change alone recomputes the coefficients undivided.
    Set(r, ReverbModel1::ATTRIBUTE_SETSPACESIZE, 15.5f);
    Run(r, Noise(1, 22));
    Set(r, ReverbModel1::ATTRIBUTE_SETSPACESIZE, 15.0f);
    Run(r, Noise(1, 23));
    EXPECT_FLOAT_EQ(r->mLowPass[0], q0);
    // Brightness is raised to just above the longest path's coefficient.
    Set(r, ReverbModel1::ATTRIBUTE_SETBRIGHTNESS, 0.0f);
    Run(r, Noise(1, 24));
    const float b = r->mSlots[ReverbModel1::ATTRIBUTE_SETBRIGHTNESS].mFloat;
    // The stored coefficient has already been divided by b, so multiplying by b recovers the
    // undivided one. Index 5 is the longest path, and the floor lies 0.001 above its coefficient.
    EXPECT_NEAR(b, r->mLowPass[5] * b + 0.001f, 1e-6f);
    EXPECT_GT(b, 0.001f);
}

TEST_F(ReverbModel1Test, ALineThatCannotGrowLeavesTheConfigurationToTheNextTimer) {
    allocator.refuse = "xj::audio::core::DelayLine::DelayBuffer";
    ReverbModel1* r = MakeReverb(2, 2.0f);
    EXPECT_TRUE(Silent(Run(r, Impulse(1))));
    // The configured time is recorded only once the setup succeeds. While it differs from the
    // attribute, the next Run tries again, which is how the reverb recovers below without any
    // attribute being set anew.
    EXPECT_EQ(r->mConfiguredTime, 0.0f);
    EXPECT_EQ(r->mAllpassesConfigured, 0);
    allocator.refuse = nullptr;
    Run(r, Impulse(1));
    EXPECT_EQ(r->mConfiguredTime, 2.0f);
    EXPECT_EQ(r->mCombDelay[5], 2521u);
    bool sound = false;
    // Twelve frames cover 3072 samples, enough for the longest comb delay of 2521 to return the
    // impulse.
    for (uint32_t f = 0; f < 12; ++f) {
        const Frame out = Run(r, Constant(1, 0.0f));
        for (float v : out[0])
            sound = sound || v != 0.0f;
    }
    EXPECT_TRUE(sound);
}

TEST_F(ReverbModel1Test, OutlandishAttributesAndRatesStayFinite) {
    const float rates[] = {8000.0f, 22050.0f, 96000.0f};
    for (float rate : rates) {
        // The rig is restarted for each sample rate, so the reverb has to be made again inside the
        // loop.
        Stop();
        Start(rate);
        ReverbModel1* r = MakeReverb(4, 1e30f, 1e30f);
        Set(r, ReverbModel1::ATTRIBUTE_SETBRIGHTNESS, NAN);
        for (uint32_t f = 0; f < 40; ++f) {
            const Frame out = Run(r, Noise(1, f));
            for (const auto& c : out)
                for (float v : c)
                    ASSERT_TRUE(std::isfinite(v)) << rate;
        }
        EXPECT_EQ(r->mSlots[ReverbModel1::ATTRIBUTE_SETSPACESIZE].mFloat, 83.3f);
        // A reverb time that is not a number counts as off, so the frame is silent and no NaN
        // reaches the output.
        Set(r, ReverbModel1::ATTRIBUTE_SETREVERBTIME, NAN);
        EXPECT_TRUE(Silent(Run(r, Noise(1, 99))));
    }
}

} // namespace
