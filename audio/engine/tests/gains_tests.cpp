/*
 * Checks three plug-ins that change level over time: a gain with a short ramp, a fader driven by
 * timed events, and a pause that also holds back its source. Constant input of 1 turns the output
 * of the gain and the fader into their envelope, which is compared sample by sample with a
 * formula. Fade requests are sent under the system lock and take effect when the next frame is
 * run, so the tests run a frame between requests that must not replace each other. For the pause,
 * a scripted source records how many samples were asked of it.
 */
#include "audio/engine/plugins/Gain.h"
#include "audio/engine/plugins/GainFader.h"
#include "audio/engine/plugins/Pause.h"
#include "audio/engine/tests/dsp_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace dsp_test;

namespace {

using Gains = DspRig;

TEST_F(Gains, GainReachesItsTargetExactlyAtSixtyFourSamplesWithNoRampOnTheFirstFrame) {
    auto* g = Make<Gain>(Gain::GetDescriptor(), 2, 2);
    ASSERT_NE(g, nullptr);
    Set(g, Gain::ATTRIBUTE_SETGAIN, 0.5f);
    Frame out = Run(g, Constant(2, 1.0f));
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < kFrameSamples; ++i)
            ASSERT_EQ(out[c][i], 0.5f) << i;

    Set(g, Gain::ATTRIBUTE_SETGAIN, 1.0f);
    // One whole frame at 1 lets the ramp up from 0.5 finish, so the next ramp starts from exactly
    // 1.
    Run(g, Constant(2, 1.0f));
    Set(g, Gain::ATTRIBUTE_SETGAIN, 0.0f);
    out = Run(g, Constant(2, 1.0f));
    // Sample 0 still has the old gain, sample 32 has 0.5, and sample 64 is the first at the
    // target. Steps of 1/64 are exact in a float, so equality can be asked for.
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < kFrameSamples; ++i)
            ASSERT_EQ(out[c][i], i < 64 ? 1.0f - float(i) / 64.0f : 0.0f) << i;
    // NaN takes the default of 1.
    Set(g, Gain::ATTRIBUTE_SETGAIN, std::nanf(""));
    // The gain was 0, so this frame holds the ramp up and the next one is steady.
    Run(g, Constant(2, 1.0f));
    out = Run(g, Constant(2, 1.0f));
    EXPECT_EQ(out[0][200], 1.0f);
}

// Output of a fader over frames of ones: its envelope.
class Faders : public DspRig {
protected:
    void SetUp() override {
        DspRig::SetUp();
        fader = Make<GainFader>(GainFader::GetDescriptor(), 1, 1);
        ASSERT_NE(fader, nullptr);
    }
    // The start is in seconds of engine time, and 0.0 begins at the next frame. A duration of 0
    // sets the gain at once. The lock is held around the event, as the tests do for each start
    // request.
    void Fade(double start, float seconds, float end, float type) {
        GainFader::StartFadeParams p{start, seconds, end, type};
        system->Lock();
        fader->HandleEvent(GainFader::EVENT_STARTFADE, &p);
        system->Unlock();
    }
    // Joins the frames into one envelope, so an index counts samples from the first frame run by
    // this call.
    std::vector<float> Frames(uint32_t count) {
        std::vector<float> all;
        for (uint32_t f = 0; f < count; ++f) {
            const Frame out = Run(fader, Constant(1, 1.0f));
            all.insert(all.end(), out[0].begin(), out[0].end());
        }
        return all;
    }
    float Current() {
        float v = 0.0f;
        EXPECT_TRUE(fader->GetParameterFloat(GainFader::ATTRIBUTE_GETCURRENTGAIN, &v));
        return v;
    }
    GainFader* fader = nullptr;
};

TEST_F(Faders, AnImmediateSetTakesEffectAtTheNextFrameWithoutARamp) {
    EXPECT_EQ(Frames(1)[100], 1.0f); // untouched at gain 1
    Fade(0.0, 0.0f, 0.5f, 0.0f);
    for (float v : Frames(1))
        ASSERT_EQ(v, 0.5f);
    EXPECT_EQ(Current(), 0.5f);
}

TEST_F(Faders, AFadeStartedInThePastRunsWholeOrIsCancelled) {
    Frames(400); // engine time past 2 s
    const double now = system->GetTime();
    // The fade should be half over by now, but its end is still ahead. It is then played in full
    // from now on, not joined in the middle.
    Fade(now - 0.5, 1.0f, 0.0f, 0.0f);
    std::vector<float> out = Frames(1);
    EXPECT_FLOAT_EQ(out[0], 1.0f - 1.0f / 48000.0f); // from its beginning
    out = Frames(186);                               // 187 frames take 47872 samples
    EXPECT_GT(out.back(), 0.0f);
    out = Frames(1);
    EXPECT_EQ(out[127], 0.0f); // fade sample 48000 is the 128th of this frame
    EXPECT_GT(out[126], 0.0f);

    Fade(0.0, 0.0f, 0.8f, 0.0f);
    Frames(1);
    // This one ended 0.25 s ago, so it is dropped and its end gain is not applied either.
    Fade(system->GetTime() - 0.5, 0.25f, 0.0f, 0.0f);
    for (float v : Frames(2))
        ASSERT_EQ(v, 0.8f); // cancelled: the gain stays
}

TEST_F(Faders, AFadeStartingInsideAFrameHoldsTheStartGainUntilThen) {
    for (float type : {0.0f, 1.0f, 2.0f}) {
        Fade(0.0, 0.0f, 0.5f, 0.0f);
        // Runs the immediate set before the next request, which would otherwise replace it.
        Frames(1);
        // 100 samples into the next frame; the fade lasts 1000 samples.
        Fade(system->GetTime() + 100.5 / 48000.0, 1000.0f / 48000.0f, 1.0f, type);
        const std::vector<float> out = Frames(6);
        for (uint32_t j = 0; j < 100; ++j)
            ASSERT_EQ(out[j], 0.5f) << type << " " << j;
        const double k = 500.0, shape = type == 0.0f   ? k / 1000.0
                                        : type == 1.0f ? std::sqrt(k / 1000.0)
                                                       : std::sin(M_PI * k / 2000.0);
        // Halfway, the linear profile gives 0.5 + 0.5 * 0.5 = 0.75. The root and the sine both
        // give a shape of 0.7071 and so 0.8536.
        EXPECT_NEAR(out[99 + 500], 0.5 + 0.5 * shape, 2e-6) << type;
        EXPECT_EQ(out[99 + 1000], 1.0f) << type;
        EXPECT_EQ(out.back(), 1.0f) << type;
    }
}

TEST_F(Faders, AFadeEndingInsideAFrameHoldsTheEndGainAndPublishesIt) {
    Fade(0.0, 100.0f / 48000.0f, 0.25f, 0.0f);
    const std::vector<float> out = Frames(1);
    // The 100th fade sample already has the exact end gain.
    EXPECT_EQ(out[99], 0.25f);
    for (uint32_t i = 100; i < kFrameSamples; ++i)
        ASSERT_EQ(out[i], 0.25f) << i;
    EXPECT_EQ(Current(), 0.25f);
}

TEST_F(Faders, ALaterRequestReplacesAPendingOneAndAnImmediateSetStopsAFade) {
    Fade(0.0, 1.0f, 0.0f, 0.0f);
    Fade(0.0, 512.0f / 48000.0f, 2.0f, 0.0f); // replaces the first before the frame
    std::vector<float> out = Frames(2);
    // The replaced fade would still be near 0.99 here.
    EXPECT_EQ(out[511], 2.0f);
    Fade(0.0, 1.0f, 0.0f, 0.0f);
    Frames(1);
    Fade(0.0, 0.0f, 0.3f, 0.0f);
    // Two frames, so that a fade resumed after the set would be noticed.
    out = Frames(2);
    EXPECT_EQ(out.front(), 0.3f);
    EXPECT_EQ(out.back(), 0.3f);
}

TEST_F(Faders, EachProfileFollowsItsFormulaRisingAndFalling) {
    const int32_t L = 512;
    struct Case {
        float type;
        float g0, g1;
    };
    // A falling fade is a rising one read backwards from its end. From 1.5 to 0.5 with the root
    // profile, the middle is 0.5 + sqrt(0.5) = 1.207, so the gain drops slowly first and fastest
    // at the end.
    auto formula = [&](int32_t type, float g0, float g1, int32_t k) -> double {
        if (k >= L) return g1;
        const double d = double(g1) - g0;
        const bool rising = g1 >= g0;
        switch (type) {
        case 0:
            return rising ? g0 + d * k / L : g1 - d * (L - k) / L;
        case 1:
            return rising ? g0 + d * std::sqrt(double(k) / L) : g1 - d * std::sqrt(double(L - k) / L);
        default:
            return rising ? g0 + d * std::sin(M_PI * k / (2.0 * L))
                          : g1 - d * std::sin(M_PI * (L - k) / (2.0 * L));
        }
    };
    // Type 7 is outside the enumeration: taken as the sine profile.
    for (const Case& c : {Case{0, 0.2f, 1.6f}, Case{0, 1.0f, 0.0f}, Case{1, 0.1f, 0.9f}, Case{1, 1.5f, 0.5f},
                          Case{2, 0.0f, 1.0f}, Case{2, 2.0f, 0.25f}, Case{7, 0.0f, 1.0f}}) {
        Fade(0.0, 0.0f, c.g0, 0.0f);
        Frames(1);
        Fade(0.0, float(L) / 48000.0f, c.g1, c.type);
        const std::vector<float> out = Frames(3);
        const int32_t type = c.type > 2.0f ? 2 : int32_t(c.type);
        // The root and the sine profile agree in the middle, so k = 1 is what tells them apart:
        // for a rise from 0 to 1, sqrt(1 / 512) is 0.044 and the sine is 0.003. The last value
        // looks 100 samples past the end, where the gain must stay.
        for (int32_t k : {1, L / 2, L, L + 100}) // envelope entry j is fade sample j + 1
            EXPECT_NEAR(out[k - 1], formula(type, c.g0, c.g1, k), 2e-6)
                << "type " << c.type << " from " << c.g0 << " to " << c.g1 << " at " << k;
        EXPECT_EQ(out[L - 1], c.g1);
    }
}

TEST_F(Faders, EventValuesAreTakenWithinTheirLimits) {
    // A start time beyond any reach never starts; NaN and huge values are
    // limited; other event indices and missing records do nothing.
    Fade(1e300, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(Frames(2).back(), 1.0f);
    fader->HandleEvent(3, nullptr);
    system->Lock();
    fader->HandleEvent(GainFader::EVENT_STARTFADE, nullptr);
    system->Unlock();
    Fade(0.0, 0.0f, std::nanf(""), std::nanf(""));
    // A NaN end gain is taken as 0.
    EXPECT_EQ(Frames(1)[0], 0.0f);
    Fade(0.0, 0.0f, 1e30f, 0.0f);
    EXPECT_EQ(Frames(1)[0], 100000.0f);
    Fade(0.0, std::nanf(""), 0.0f, 1e9f); // NaN duration is 1 s
    const std::vector<float> out = Frames(1);
    // 256 of 48000 samples into a sine fall from 100000 the gain has barely moved. A duration
    // taken as 0 would already give 0.
    EXPECT_GT(out[255], 90000.0f);
    EXPECT_LT(out[255], 100000.0f);
}

// A voice: scripted ramp source, Pause, recorder.
class Pausing : public DspRig {
protected:
    // Runs from 0.5 to just under 0.75 and repeats after 1000 samples. It is never zero, so
    // silence is plain to see, and a source that moved on by a few samples gives other values.
    static float Signal(uint32_t n, uint32_t) { return 0.5f + float(n % 1000) / 4000.0f; }
    void SetUp() override {
        DspRig::SetUp();
        source = {Signal, &requests};
        PlugIn** instances = nullptr;
        ASSERT_NE(MakeVoice(1, {{nullptr, Pause::GetDescriptor(), 1}}, &source, &recorded, &instances),
                  nullptr);
        // Instance 0 of the voice is the source, so the pause comes second.
        pause = static_cast<Pause*>(instances[1]);
    }
    std::vector<float> NextFrame() {
        // Both records are emptied first, so they describe this frame alone.
        recorded.clear();
        requests.clear();
        EXPECT_EQ(MixFrame(), 1);
        return recorded.at(0);
    }
    ScriptedSourceParams source{};
    std::vector<uint32_t> requests;
    Frame recorded;
    Pause* pause = nullptr;
};

TEST_F(Pausing, FadesOutThenPlaysSilenceWhileTheSourceStandsStillThenFadesIn) {
    std::vector<float> out = NextFrame();
    EXPECT_EQ(out[10], Signal(10, 0));
    Set(pause, Pause::ATTRIBUTE_SETPAUSECONTROL, 1.0f);
    out = NextFrame();
    // The first frame used source samples 0 to 255. The fade-out takes 256 to 319, and the source
    // then stands at 320.
    EXPECT_EQ(requests, (std::vector<uint32_t>{64, 0})); // a 64-sample pull, then nothing
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ(out[i], Signal(256 + i, 0) * (1.0f - float(i) / 64.0f)) << i;
    for (uint32_t i = 64; i < kFrameSamples; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    for (uint32_t f = 0; f < 3; ++f) {
        out = NextFrame();
        EXPECT_EQ(requests, (std::vector<uint32_t>{0}));
        for (float v : out)
            ASSERT_EQ(v, 0.0f);
    }
    Set(pause, Pause::ATTRIBUTE_SETPAUSECONTROL, 0.0f);
    out = NextFrame();
    EXPECT_EQ(requests, (std::vector<uint32_t>{256}));
    // The source continues where it stood: sample 320.
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ(out[i], Signal(320 + i, 0) * float(i) / 64.0f) << i;
    for (uint32_t i = 64; i < kFrameSamples; ++i)
        ASSERT_EQ(out[i], Signal(320 + i, 0)) << i;
    // The resumed frame took samples 320 to 575, so the next one starts at 576 with no gap.
    out = NextFrame();
    EXPECT_EQ(out[0], Signal(576, 0));
}

TEST_F(Pausing, AVoiceCreatedPausedStartsSilentWithoutARamp) {
    Set(pause, Pause::ATTRIBUTE_SETPAUSECONTROL, 1.0f);
    const std::vector<float> out = NextFrame();
    // The pause was set before the first frame, so there is no sound to fade out and no 64-sample
    // pull.
    EXPECT_EQ(requests, (std::vector<uint32_t>{0}));
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

} // namespace
