/*
 * Tests the resampler both inside a mixed voice and by calling its request and process functions
 * directly. A pass has two halves that must come in this order: the request works out the step and
 * how many input samples are needed, and processing then turns the supplied samples into output
 * and keeps the unread ones as history for the next pass. The input is a ramp whose values give
 * away their position and channel, so a lost, repeated or swapped sample shows up as a wrong
 * number. The step is 16.16 fixed point, with 0x10000 for one input sample per output sample.
 */
#include "audio/engine/core/Kernels.h"
#include "audio/engine/plugins/Resample.h"
#include "audio/engine/tests/dsp_rig.h"

#include <gtest/gtest.h>

#include <vector>

using namespace dsp_test;

namespace {

// Channel c stays within c to c + 1, so channels cannot be confused: sample 10 of channel 2 is
// 2.002. The ramp starts over every 5000 samples, which is longer than the runs here.
float Ramp(uint32_t n, uint32_t channel) {
    return float(n % 5000) / 5000.0f + float(channel);
}

class Resampling : public DspRig {
protected:
    // Request and process one pass directly: `given` input samples of the
    // ramp from `position`.
    uint32_t Request(Resample* r, uint32_t wanted) {
        // The request multiplies its pitch into this factor, so it is set back to 1 to keep
        // earlier requests from piling up.
        context->SetRateFactor(1.0f);
        return r->mDescriptor->mRequestSamples(r, context, false, wanted);
    }
    // Returns the number of output samples. They are read through GetInput() too, because the
    // context presents the result there once the plug-in is done.
    uint32_t Process(Resample* r, uint32_t position, uint32_t given, float rate = 48000.0f) {
        context->ResetBufferSets();
        for (uint32_t c = 0; c < r->mOutputChannels; ++c)
            for (uint32_t i = 0; i < given; ++i)
                context->GetInput()->GetChannel(c)[i] = Ramp(position + i, c);
        context->SetSampleCount(given);
        context->SetDataRate(rate);
        EXPECT_EQ(r->mDescriptor->mProcess(r, context, false), 1u);
        return context->GetSampleCount();
    }
};

// At pitch 1 every output falls exactly on an input sample, so the comparison can be exact. The
// requests add up to 256 + 2 + 256 + 256 = 770 samples for 768 outputs, and the 2 left over are
// the history.
TEST_F(Resampling, PitchOneReproducesTheInputWithTwoSamplesOfHistory) {
    std::vector<uint32_t> requests;
    ScriptedSourceParams source{Ramp, &requests};
    Frame recorded;
    PlugIn** instances = nullptr;
    ASSERT_NE(MakeVoice(2, {{nullptr, Resample::GetDescriptor(), 2}}, &source, &recorded, &instances),
              nullptr);
    auto* r = static_cast<Resample*>(instances[1]);
    for (uint32_t f = 0; f < 3; ++f)
        ASSERT_EQ(MixFrame(), 1);
    // The first request asks for two more than the output (cut to 256 by the
    // voice), the rest for as many as the output.
    EXPECT_EQ(requests, (std::vector<uint32_t>{256, 2, 256, 256}));
    EXPECT_EQ(r->mStep, 0x10000u);
    EXPECT_EQ(r->mHistoryCount, 2u);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t n = 0; n < 3 * kFrameSamples; ++n)
            ASSERT_EQ(recorded[c][n], Ramp(n, c)) << c << " " << n;
}

// Pitches above 4 are cut to 4, NaN counts as 1, and 0 gives a step of 0. The rate factor gets the
// limited pitch, not the one that was asked for.
TEST_F(Resampling, TheStepIsLimitedToFourAndMultipliesTheRateFactor) {
    auto* r = Make<Resample>(Resample::GetDescriptor(), 1, 1);
    struct Case {
        float pitch;
        uint32_t step;
        float factor;
    };
    for (const Case& c :
         {Case{5.0f, 0x40000, 4.0f}, Case{4.0f, 0x40000, 4.0f}, Case{0.5f, 0x8000, 0.5f},
          Case{1e30f, 0x40000, 4.0f}, Case{std::nanf(""), 0x10000, 1.0f}, Case{0.0f, 0, 0.0f}}) {
        Set(r, Resample::ATTRIBUTE_SETPITCH, c.pitch);
        // Carries out the queued parameter change, so that the request below already sees the new
        // pitch.
        system->Process();
        Request(r, 256);
        EXPECT_EQ(r->mStep, c.step) << c.pitch;
        EXPECT_EQ(context->GetRateFactor(), c.factor) << c.pitch;
    }
}

TEST_F(Resampling, HalfPitchInterpolatesBetweenNeighbours) {
    auto* r = Make<Resample>(Resample::GetDescriptor(), 1, 1);
    Set(r, Resample::ATTRIBUTE_SETPITCH, 0.5f);
    system->Process();
    const uint32_t needed = Request(r, 256);
    // 256 outputs at half a sample each cover 128 inputs, plus the 2 extra samples.
    EXPECT_EQ(needed, 130u);
    EXPECT_EQ(Process(r, 0, needed), 256u);
    const float* out = context->GetInput()->GetChannel(0);
    for (uint32_t k = 0; k < 128; ++k) {
        const float a = Ramp(k, 0), b = Ramp(k + 1, 0);
        // Even outputs fall on an input sample, odd ones halfway to the next: 32768 is half of
        // 65536. The formula follows the resampler's own arithmetic so that the floats can match
        // exactly.
        ASSERT_EQ(out[2 * k], a) << k;
        ASSERT_EQ(out[2 * k + 1], a + (b - a) * (32768.0f * Resample::kFractionScale)) << k;
    }
}

// The request runs before the input's rate is known, so the change is first noticed while
// processing. That pass goes through unchanged but labelled 48000, and the next request uses the
// step 24000 / 48000 = 0.5, or 0x8000.
TEST_F(Resampling, ANewInputRatePassesOneCallUnchangedAndLabelsIt) {
    auto* r = Make<Resample>(Resample::GetDescriptor(), 1, 1);
    Request(r, 256);
    EXPECT_EQ(Process(r, 0, 256, 24000.0f), 256u);
    EXPECT_EQ(context->GetInput()->GetChannel(0)[7], Ramp(7, 0)); // untouched
    EXPECT_EQ(context->GetDataRate(), 48000.0f);
    Request(r, 256);
    EXPECT_EQ(r->mStep, 0x8000u);
}

TEST_F(Resampling, AtMostSixSamplesOfHistoryAreKept) {
    auto* r = Make<Resample>(Resample::GetDescriptor(), 3, 3);
    const uint32_t needed = Request(r, 10);
    EXPECT_EQ(needed, 12u);
    // Ten outputs use up samples 0 to 9. Of the 246 left, only 6 are kept, samples 10 to 15, and
    // the rest are dropped.
    EXPECT_EQ(Process(r, 0, 256), 10u); // a source that gave far more than asked
    EXPECT_EQ(r->mHistoryCount, Resample::kHistory);
    EXPECT_EQ(r->History(2)[0], Ramp(10, 2)); // the next samples to read
    Request(r, 256);
    // The 252 new samples and the 6 kept ones make up the 258 that 256 outputs need at pitch 1.
    // The output continues at sample 10, where the first pass stopped.
    EXPECT_EQ(Process(r, 256, 252), 256u);
    EXPECT_EQ(context->GetInput()->GetChannel(0)[0], Ramp(10, 0));
}

// Eight outputs at a time give the one-by-one walk's samples and leave its
// position and history, over passes of every length and at steps below, at
// and above one sample.
TEST_F(Resampling, EightAtATimeGiveTheOneByOneWalksSamples) {
    for (const float pitch : {0.91875f, 0.37f, 1.0f, 0.999f, 1.7f}) {
        std::vector<float> outputs[2];
        uint32_t fractions[2], histories[2];
        for (uint32_t wide = 0; wide < 2; ++wide) {
            // The setting is global and outlives the instance, so the old value is kept and put
            // back at the end of the pass.
            const bool previous = xj::audio::core::SetWideVectorUnit(wide == 1);
            auto* r = Make<Resample>(Resample::GetDescriptor(), 2, 2);
            Set(r, Resample::ATTRIBUTE_SETPITCH, pitch);
            system->Process();
            uint32_t position = 0;
            // Lengths such as 13 and 7 do not divide by eight and so also exercise the leftover
            // outputs.
            for (const uint32_t wanted : {256u, 13u, 200u, 7u, 256u, 64u}) {
                const uint32_t needed = Request(r, wanted);
                // At pitch 1.7 a full frame needs more input than a buffer holds, so the pass gets
                // 256 samples and may give fewer outputs than wanted.
                const uint32_t given = needed < 256 ? needed : 256;
                const uint32_t n = Process(r, position, given);
                position += given;
                for (uint32_t c = 0; c < 2; ++c)
                    outputs[wide].insert(outputs[wide].end(), context->GetInput()->GetChannel(c),
                                         context->GetInput()->GetChannel(c) + n);
            }
            fractions[wide] = r->mFraction;
            histories[wide] = r->mHistoryCount;
            xj::audio::core::SetWideVectorUnit(previous);
        }
        // Compared first because the loop below indexes both lists by the length of one.
        ASSERT_EQ(outputs[0].size(), outputs[1].size()) << pitch;
        for (size_t i = 0; i < outputs[0].size(); ++i)
            ASSERT_EQ(outputs[1][i], outputs[0][i]) << pitch << " " << i;
        // Equal samples alone would not show a walk that ended at a slightly different position
        // and drifted apart later.
        EXPECT_EQ(fractions[1], fractions[0]) << pitch;
        EXPECT_EQ(histories[1], histories[0]) << pitch;
    }
}

} // namespace
