#include "audio/engine/plugins/Pan3D.h"
#include "audio/engine/tests/dsp_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace dsp_test;

namespace {

class Spatialiser : public DspRig {
protected:
    Pan3D* MakePan(float maxDelay = 0.02f) {
        Pan3D::CreationParams c{maxDelay};
        return Make<Pan3D>(Pan3D::GetDescriptor(), 1, 6, &c);
    }
    void Apply(Pan3D* p, const DSPSettings* s) {
        Pan3D::ApplyDSPSettingsParams a{s};
        system->Lock();
        p->HandleEvent(Pan3D::EVENT_APPLYDSPSETTINGS, &a);
        system->Unlock();
    }
    // A direct path straight ahead, 100 samples late, unfiltered.
    static DSPSettings Ahead() {
        DSPSettings s{};
        s.delay = 100.0f / 48000.0f;
        s.focus = 1.0f;
        s.gain = 1.0f;
        s.cutoff = 22000.0f;
        s.doppler = 1.0f;
        return s;
    }
};

TEST_F(Spatialiser, TheLineIsAPowerOfTwoThatHoldsTheLongestDelay) {
    EXPECT_EQ(MakePan(0.02f)->mLineLength, 2048u);                                      // 960 + 256
    EXPECT_EQ(Make<Pan3D>(Pan3D::GetDescriptor(), 1, 6, nullptr)->mLineLength, 65536u); // 1 s
    EXPECT_EQ(MakePan(0.0f)->mLineLength, 512u);
    EXPECT_EQ(MakePan(10.0f)->mLineLength, 524288u);
    allocator.refuse = "xj::audio::core::Pan3D::mpDelayLine";
    EXPECT_EQ(MakePan(), nullptr);
    allocator.refuse = nullptr;
}

TEST_F(Spatialiser, TheFiveSpeakerPannerSharesBySectorFocusAndCentre) {
    struct Case {
        float azimuth, focus, centre;
        float expected[5]; // FL, C, FR, RL, RR
    };
    const float h = 0.70710677f;
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, {0.0f, 0.99985f, 0.0f, 0.0f, 0.0f}},
        {0.0f, 1.0f, 0.0f, {h, 0.0f, h, 0.0f, 0.0f}},
        {0.0f, 0.0f, 0.0f, {0.35355f, 0.0f, 0.35355f, 0.35355f, 0.35355f}},
        {90.0f, 1.0f, 1.0f, {0.0f, 0.0f, h, 0.0f, h}},
        {180.0f, 1.0f, 0.0f, {0.0f, 0.0f, 0.0f, h, h}},
        {270.0f, 2.0f, 0.0f, {h, 0.0f, 0.0f, h, 0.0f}},
        {45.0f, 1.0f, 0.0f, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f}},
        {315.0f, 1.0f, 0.0f, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        float g[5];
        Pan3D::PanFive(c.azimuth, c.focus, 1.0f, c.centre, g);
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(g[k], c.expected[k], 2e-5f) << c.azimuth << " focus " << c.focus << " speaker " << k;
    }
    // Reflections: corner speakers only; a gain of 1 or more names the
    // right speakers (carried apart from the gains).
    int32_t speakers[2];
    float gains[2];
    Pan3D::PanTwo(90.0f, 1.5f, speakers, gains);
    EXPECT_EQ(speakers[0], 2); // front right
    EXPECT_EQ(speakers[1], 4); // rear right
    EXPECT_NEAR(gains[0], 1.5f * h, 1e-5f);
    EXPECT_NEAR(gains[1], 1.5f * h, 1e-5f);
}

TEST_F(Spatialiser, TheFirstFrameJumpsTheDelayAndRampsTheDirectGainsInOver2048Samples) {
    Pan3D* p = MakePan();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Run(p, Constant(1, 1.0f))[0][100], 0.0f); // silent until an apply
    // A fresh voice: its first frame resets and takes the settings at once.
    FirstFlag(p) = true;
    const DSPSettings s = Ahead();
    Apply(p, &s);
    std::vector<float> left, lfe;
    for (int f = 0; f < 12; ++f) {
        const Frame out = Run(p, Constant(1, 1.0f));
        left.insert(left.end(), out[0].begin(), out[0].end());
        lfe.insert(lfe.end(), out[5].begin(), out[5].end());
    }
    // The tap's fixed-point constant lets a held delay creep down a little
    // each frame.
    EXPECT_NEAR(p->Parameters()[Pan3D::kDirectDelay], 100.0f, 0.1f);
    // Nothing before the path's delay behind the line's 256 samples.
    EXPECT_NEAR(left[200], 0.0f, 1e-12f);
    const float target = 0.70710677f;
    EXPECT_NEAR(p->Parameters()[Pan3D::kDirectGain], target, 1e-5f);
    EXPECT_EQ(p->Parameters()[Pan3D::kDirectGainStep], 0.0f);
    // Past the filter's settling, the output follows the linear ramp.
    for (uint32_t n : {1000u, 1500u, 2000u})
        EXPECT_NEAR(left[n], target * float(n) / 2048.0f, 2e-3f) << n;
    EXPECT_NEAR(left[2800], target, 1e-3f);
    for (float v : lfe)
        ASSERT_EQ(v, 0.0f);
}

TEST_F(Spatialiser, AReflectionNoLaterThanTheDirectSoundIsSilenced) {
    Pan3D* p = MakePan();
    DSPSettings s = Ahead();
    s.gain = 0.0f; // only the reflection is heard
    s.reflectionCount = 1;
    s.reflections[0] = {s.delay, 90.0f, 0.5f, 0.0f};
    FirstFlag(p) = true;
    Apply(p, &s);
    Frame out;
    for (int f = 0; f < 4; ++f)
        out = Run(p, Constant(1, 1.0f));
    EXPECT_NEAR(out[2][100], 0.5f * 0.70710677f, 1e-4f); // the first frame takes its gains as given
    Apply(p, &s);
    Run(p, Constant(1, 1.0f)); // the gains ramp to 0 over one frame
    out = Run(p, Constant(1, 1.0f));
    for (const auto& c : out)
        for (float v : c)
            ASSERT_EQ(v, 0.0f);
    // A later reflection is heard, with the sign alternating.
    s.reflectionCount = 2;
    s.reflections[0] = {s.delay * 2.0f, 90.0f, 0.5f, 0.0f};
    s.reflections[1] = {s.delay * 3.0f, 90.0f, 0.5f, 0.0f};
    Apply(p, &s);
    EXPECT_GT(p->mReflectionCount, 0u);
    Run(p, Constant(1, 1.0f));
    EXPECT_GT(p->Parameters()[Pan3D::kGainATarget + 0], 0.0f);
    EXPECT_LT(p->Parameters()[Pan3D::kGainBTarget + 0], 0.0f);
    EXPECT_LT(p->Parameters()[Pan3D::kGainATarget + 1], 0.0f);
    EXPECT_GT(p->Parameters()[Pan3D::kGainBTarget + 1], 0.0f);
}

TEST_F(Spatialiser, WithoutDopplerTheDelayGlidesTowardThePreviousTargetBetweenApplies) {
    Pan3D* p = MakePan();
    DSPSettings s = Ahead();
    s.delay = 300.0f / 48000.0f;
    FirstFlag(p) = true;
    Apply(p, &s);
    Run(p, Constant(1, 0.0f));
    for (int f = 0; f < 9; ++f)
        Run(p, Constant(1, 0.0f));
    s.delay = 400.0f / 48000.0f; // frame 10: the source moved
    Apply(p, &s);
    for (int f = 0; f < 10; ++f)
        Run(p, Constant(1, 0.0f));
    s.delay = 500.0f / 48000.0f; // frame 20
    Apply(p, &s);
    Run(p, Constant(1, 0.0f));
    // Toward 400 over the ten frames between the two applies, at 0.6 of
    // the full rate after the smoothing.
    const float rate = p->Parameters()[Pan3D::kDirectDelayRate];
    const float current = p->Parameters()[Pan3D::kDirectDelay];
    EXPECT_GT(rate, 0.0f);
    EXPECT_NEAR(rate, 0.6f * (400.0f - 300.0f) / 2560.0f, 2e-3f);
    EXPECT_GT(current, 300.0f);
    EXPECT_LT(current, 400.0f);
}

TEST_F(Spatialiser, APathBeyondTheLineWithDopplerIsPitchShiftedWithinTheWindow) {
    Pan3D* p = MakePan();
    DSPSettings s = Ahead();
    FirstFlag(p) = true;
    Apply(p, &s);
    Run(p, Constant(1, 1.0f));
    s.delay = 1.0f; // beyond the 0.02 s line
    s.doppler = 0.9f;
    for (int f = 0; f < 400; ++f) {
        if (f % 20 == 0) Apply(p, &s);
        const Frame out = Run(p, Sine(1, 440.0, 48000.0, uint32_t(f)));
        ASSERT_EQ(p->mPitchShift, 1u);
        const float d = p->Parameters()[Pan3D::kDirectDelay];
        ASSERT_GE(d, 12.0f) << f;
        ASSERT_LT(d, 256.0f) << f;
        for (const auto& c : out)
            for (float v : c)
                ASSERT_TRUE(std::isfinite(v));
    }
    // Doppler 1 again: no shift, and the smoothed rate dies away.
    s.doppler = 1.0f;
    for (int i = 0; i < 60; ++i) {
        Apply(p, &s);
        Run(p, Constant(1, 1.0f));
        EXPECT_EQ(p->mPitchShift, 0u);
    }
    EXPECT_LT(std::fabs(p->Parameters()[Pan3D::kDirectDelayRate]), 1e-6f);
}

TEST_F(Spatialiser, DamagedSettingsReadAsZeroAndThirtyTwoReflections) {
    Pan3D* p = MakePan();
    DSPSettings s = Ahead();
    s.reflectionCount = 40;
    s.azimuth = std::nanf("");
    s.gain = INFINITY;
    for (auto& r : s.reflections)
        r = {0.001f, 45.0f, 0.25f, 5000.0f};
    s.reflections[3].cutoff = -INFINITY;
    FirstFlag(p) = true;
    Apply(p, &s);
    for (int f = 0; f < 4; ++f) {
        const Frame out = Run(p, Noise(1, uint32_t(f)));
        for (const auto& c : out)
            for (float v : c)
                ASSERT_TRUE(std::isfinite(v));
    }
    EXPECT_EQ(p->mReflectionCount, 32u);
    EXPECT_EQ(p->mSettings->gain, 0.0f);
    EXPECT_EQ(p->mSettings->azimuth, 0.0f);
    EXPECT_EQ(p->mLowPass[4].b0, 0.0f); // a cutoff of 0: left unfiltered
    // A null record or the stop event silences the voice.
    Apply(p, nullptr);
    for (const auto& c : Run(p, Noise(1, 9)))
        for (float v : c)
            ASSERT_EQ(v, 0.0f);
}

TEST_F(Spatialiser, TheDesignsMatchTheirClosedForms) {
    const Iir2Coefficients low = Pan3DLowPass(0.25f); // K = 1
    const float c = 1.0f + 1.414f + 1.0f;
    EXPECT_NEAR(low.b0, 1.0f / c, 1e-6f);
    EXPECT_NEAR(low.b1, 2.0f / c, 1e-6f);
    EXPECT_NEAR(low.a1, 0.0f, 1e-6f);
    EXPECT_NEAR(low.a2, (2.0f - 1.414f) / c, 1e-6f);
    const Iir2Coefficients none = Pan3DLowPass(0.0009f);
    EXPECT_EQ(none.b0 + none.b1 + none.b2 + none.a1 + none.a2, 0.0f);
    const Iir2Coefficients flat = Pan3DShelf(1000.0f / 48000.0f, 0.0005f);
    EXPECT_EQ(flat.b0, 1.0f);
    EXPECT_EQ(flat.b1 + flat.b2 + flat.a1 + flat.a2, 0.0f);
    // The shelf's DC gain is its boost + 1.
    const Iir2Coefficients shelf = Pan3DShelf(1000.0f / 48000.0f, 1.0f);
    EXPECT_NEAR((shelf.b0 + shelf.b1 + shelf.b2) / (1.0f + shelf.a1 + shelf.a2), 2.0f, 1e-3f);
}

} // namespace
