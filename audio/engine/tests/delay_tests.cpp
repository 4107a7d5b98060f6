/*
 * Tests the Delay plug-in by driving it alone, one 256-sample frame at a time, and comparing its
 * output with echoes worked out by hand. MakeDelay creates an instance with a maximum delay in
 * seconds, Set changes its parameters, and Collect or Run passes frames through it, the changes
 * taking effect with the next frame. Besides the samples, the tests check the declared latency and
 * tail, the growth of the buffer and the running or waiting state. Impulses and exactly
 * representable signals allow comparison without a tolerance.
 */
#include "audio/engine/plugins/Delay.h"
#include "audio/engine/tests/dsp_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace dsp_test;

namespace {

class Delays : public DspRig {
protected:
    // The create function gets the address of this by-value argument, which is valid just until
    // MakeDelay returns.
    Delay* MakeDelay(float maximumSeconds, uint8_t channels = 1) {
        return Make<Delay>(Delay::GetDescriptor(), channels, channels, &maximumSeconds);
    }
    // Runs frames of input (an impulse first, zeros after) and returns
    // channel 0 of the outputs.
    std::vector<float> Collect(Delay* d, uint32_t frames, bool impulse = true) {
        std::vector<float> all;
        for (uint32_t f = 0; f < frames; ++f) {
            const Frame out =
                Run(d, f == 0 && impulse ? Impulse(d->mOutputChannels) : Constant(d->mOutputChannels, 0.0f));
            all.insert(all.end(), out[0].begin(), out[0].end());
        }
        return all;
    }
};

TEST_F(Delays, NoDelayPassesBitExactAndTenMillisecondsIsFourHundredAndEightySamples) {
    Delay* d = MakeDelay(0.45f, 2);
    ASSERT_NE(d, nullptr);
    const Frame in = Noise(2, 1);
    // This noise also serves the second half of the test. With 480 samples of delay it would
    // reappear from output sample 224 on, so the zeros expected below show that input from the
    // time without delay is not heard later.
    EXPECT_EQ(Run(d, in), in);
    EXPECT_EQ(d->mLatency, 0.0f);

    Set(d, Delay::ATTRIBUTE_SETDELAYTIME, 0.01f);
    const std::vector<float> out = Collect(d, 3);
    for (uint32_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i == 480 ? 1.0f : 0.0f) << i;
    EXPECT_EQ(d->mLatency, 480.0f);
    EXPECT_EQ(d->mTailLength, 480.0f);
}

TEST_F(Delays, FeedbackHalvesEachEchoAndDeclaresTheTimeToFallByOneHundredDecibels) {
    Delay* d = MakeDelay(0.45f);
    Set(d, Delay::ATTRIBUTE_SETDELAYTIME, 100.0f / 48000.0f);
    Set(d, Delay::ATTRIBUTE_SETFEEDBACK, 0.5f);
    const std::vector<float> out = Collect(d, 4);
    for (uint32_t i = 0; i < out.size(); ++i) {
        // The echoes at 100, 200 and 300 are 1, 0.5 and 0.25: the first is the delayed input
        // itself, and the feedback applies from the second on. Powers of two keep the comparison
        // exact.
        const float expected = i > 0 && i % 100 == 0 ? std::ldexp(1.0f, -int(i / 100 - 1)) : 0.0f;
        ASSERT_EQ(out[i], expected) << i;
    }
    EXPECT_EQ(d->mLatency, 100.0f);
    // A gain of 0.5 loses 6.02 dB per pass, so falling by 100 dB takes 16.61 passes of 100
    // samples. With the first delay of 100 that makes about 1761 samples.
    EXPECT_NEAR(d->mTailLength, 100.0 + 500.0 / std::log10(2.0), 0.01);
    EXPECT_NEAR(d->mTailLength, 1761.0f, 0.5f);
}

TEST_F(Delays, FeedbackBeyondPointNineNineIsHeldThere) {
    for (float fb : {1.5f, -2.0f, std::nanf("")}) {
        Delay* d = MakeDelay(0.1f);
        Set(d, Delay::ATTRIBUTE_SETDELAYTIME, 300.0f / 48000.0f);
        Set(d, Delay::ATTRIBUTE_SETFEEDBACK, fb);
        const std::vector<float> out = Collect(d, 4);
        // A NaN feedback counts as 0, so its first echo is still heard and the later ones are
        // silent. The sign of an excessive value is kept.
        const float held = std::isnan(fb) ? 0.0f : (fb > 0.0f ? 0.99f : -0.99f);
        EXPECT_EQ(out[300], 1.0f);
        EXPECT_EQ(out[600], held) << fb;
        EXPECT_FLOAT_EQ(out[900], held * held) << fb;
    }
}

TEST_F(Delays, ALongerDelayGrowsTheBufferAndSwitchesOnlyWithEnoughHistory) {
    Delay* d = MakeDelay(0.45f);
    Set(d, Delay::ATTRIBUTE_SETDELAYTIME, 0.1f);
    Collect(d, 4, false);
    EXPECT_EQ(d->mState, Delay::STATE_RUNNING);
    const uint32_t oldRing = d->mLine.GetRingLength();

    Set(d, Delay::ATTRIBUTE_SETDELAYTIME, 0.5f);
    Run(d, Constant(1, 0.0f)); // the timer grows the buffer before the frame
    EXPECT_EQ(d->mMaxDelaySeconds, 0.5f);
    EXPECT_GE(d->mLine.GetRingLength(), 24001u);
    EXPECT_EQ(d->mState, Delay::STATE_WAITING);
    EXPECT_EQ(d->mLine.GetDelay(), 4800u); // still the old delay
    EXPECT_EQ(d->mTailLength, 0.0f);

    // The count starts at 1 for the frame that grew the buffer. With an old ring of 21632 samples,
    // for example, 2368 are missing, which takes ten blocks, so the switch comes with frame 11.
    // The limit of 100 ends the loop should the state never change.
    uint32_t frames = 1;
    while (d->mState == Delay::STATE_WAITING && frames < 100) {
        Run(d, Constant(1, 0.0f));
        ++frames;
    }
    EXPECT_EQ(d->mState, Delay::STATE_RUNNING);
    EXPECT_EQ(d->mLine.GetDelay(), 24000u);
    // The history had to grow from the old ring's length to 24000 samples.
    EXPECT_EQ(frames, (24000u - oldRing + kFrameSamples - 1) / kFrameSamples + 1);
    EXPECT_EQ(d->mLatency, 24000.0f);
}

TEST_F(Delays, ADelayChangeCrossFadesOverOneHundredAndTwentyEightSamples) {
    // Multiples of 1/4096 stay exact in float even after weighting by 128ths, so the fade can be
    // compared with equality. The 2816 samples used here stay below the wrap at 4096.
    auto signal = [](uint32_t n) { return float(n % 4096) / 4096.0f; };
    auto frame = [&](uint32_t f) {
        Frame in(1, std::vector<float>(kFrameSamples));
        for (uint32_t i = 0; i < kFrameSamples; ++i)
            in[0][i] = signal(f * kFrameSamples + i);
        return in;
    };
    Delay* d = MakeDelay(0.1f);
    Set(d, Delay::ATTRIBUTE_SETDELAYTIME, 1000.0f / 48000.0f);
    for (uint32_t f = 0; f < 10; ++f)
        Run(d, frame(f));
    Set(d, Delay::ATTRIBUTE_SETDELAYTIME, 2000.0f / 48000.0f);
    const Frame out = Run(d, frame(10));
    const uint32_t start = 10 * kFrameSamples;
    for (uint32_t k = 0; k < kFrameSamples; ++k) {
        const float now = signal(start + k - 2000), before = signal(start + k - 1000);
        // The old tap's weight falls from 127/128 at k = 0 to 0 at k = 127. At k = 0 the output
        // mixes samples 560 and 1560 of the signal, giving (560 + 127 * 1560) / 128 / 4096.
        const float w = k < 128 ? float(127 - k) / 128.0f : 0.0f;
        ASSERT_EQ(out[0][k], k < 128 ? (1.0f - w) * now + w * before : now) << k;
    }
}

TEST_F(Delays, CreationFailsCleanlyWithoutMemoryAndTakesItsMaximumWithinLimits) {
    allocator.refuse = "xj::audio::core::DelayLine::DelayBuffer";
    EXPECT_EQ(MakeDelay(0.45f), nullptr);
    allocator.refuse = nullptr;
    Delay* huge = MakeDelay(1e30f);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->mMaxDelaySeconds, 20.0f);
    // Without parameters the maximum is 0 seconds, yet the line below still gets its minimum of
    // 256 samples, one block.
    Delay* none = Make<Delay>(Delay::GetDescriptor(), 1, 1, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->mMaxDelaySeconds, 0.0f);
    EXPECT_EQ(none->mLine.GetMaxDelay(), 256u);
}

} // namespace
