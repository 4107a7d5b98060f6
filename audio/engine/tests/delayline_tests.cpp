/*
 * Tests the DelayLine ring buffer without a plug-in around it. Feed numbers the input samples,
 * Process hands the callback windows of delayed samples, and RunProbe records those windows,
 * passes the main tap to the output and stores the input in the ring. An output value therefore
 * tells which input sample was read, and the recorded calls show how a block was divided and when
 * a cross-fade was active. The callback and the scratch memory are set in SetUp, and Init has to
 * follow before Feed can be used.
 */
#include "audio/engine/core/DelayLine.h"
#include "audio/engine/tests/dsp_rig.h"

#include <gtest/gtest.h>

#include <vector>

using namespace dsp_test;

namespace {

// Copies the main tap to the output and the input into the ring, keeping
// what it was handed.
struct Probe : DelayLine::Callback {
    // What one callback invocation saw for one channel. The windows hold count + taps - 1 samples
    // and the ramp holds count; crossfade and ramp stay empty when the line passed null for them.
    struct Call {
        uint32_t count;
        uint32_t channel;
        std::vector<float> main;
        std::vector<float> crossfade;
        std::vector<float> ramp;
    };
    std::vector<Call> calls;
    // Must equal the tap count given to Init, because RunProbe computes the length of its copies
    // from it.
    uint32_t taps = 1;
};

void RunProbe(DelayLine::Callback* object, uint32_t count, uint32_t, uint32_t channel, DelayLine::Taps* t) {
    auto* p = static_cast<Probe*>(object);
    Probe::Call call{count, channel, {}, {}, {}};
    // The samples are copied rather than their addresses kept, since the tests look at them after
    // Process has returned.
    call.main.assign(t->mMainTap, t->mMainTap + count + p->taps - 1);
    if (t->mCrossfadeTap) call.crossfade.assign(t->mCrossfadeTap, t->mCrossfadeTap + count + p->taps - 1);
    if (t->mRamp) call.ramp.assign(t->mRamp, t->mRamp + count);
    p->calls.push_back(call);
    for (uint32_t i = 0; i < count; ++i) {
        t->mRingInput[i] = t->mInput[i];
        t->mOutput[i] = t->mMainTap[i];
    }
}

class DelayLines : public DspRig {
protected:
    void SetUp() override {
        DspRig::SetUp();
        // The line is used as plain zeroed storage. TearDown calls Free even in a test that leaves
        // this line without Init, and a failed Init is expected to leave mRing null.
        std::memset(static_cast<void*>(&line), 0, sizeof(line));
        probe.mFunction = RunProbe;
        line.SetCallback(&probe);
        line.SetTapScratch(scratch, 704);
    }
    void TearDown() override {
        // Free has to come first: the line got its ring through the system, which the base
        // TearDown destroys.
        line.Free();
        DspRig::TearDown();
    }

    // Blocks of 256 samples numbered from `first` (sample value = its index
    // + 1) through the line; returns the outputs of channel 0.
    std::vector<float> Feed(uint32_t blocks, uint32_t first) {
        std::vector<float> out;
        for (uint32_t b = 0; b < blocks; ++b) {
            context->ResetBufferSets();
            // Init sets mChannels, so this needs an initialised line. Numbering from 1 leaves the
            // value 0 for silence, and the added 0.5 per channel exposes a mix-up of channels.
            for (uint32_t c = 0; c < line.mChannels; ++c)
                for (uint32_t i = 0; i < kFrameSamples; ++i)
                    context->GetInput()->GetChannel(c)[i] =
                        float(first + b * kFrameSamples + i + 1) + 0.5f * c;
            EXPECT_TRUE(line.Process(kFrameSamples, context->GetInput(), context->GetOutput(), 0));
            const float* o = context->GetOutput()->GetChannel(0);
            out.insert(out.end(), o, o + kFrameSamples);
        }
        return out;
    }

    DelayLine line;
    Probe probe;
    alignas(16) float scratch[704];
};

TEST_F(DelayLines, MaximumDelayAndRingLengthFollowTheTaps) {
    struct Case {
        uint32_t maximum, taps, expectedMaximum, expectedRing;
    };
    // Small maxima are raised to 256 + taps - 1. With one tap the ring is maximum + 1 rounded up
    // to 32: 256 gives 288, and 1023 fits 1024 exactly. The cases with several taps have 32
    // samples more: 1024 + 3 rounds to 1056, and the ring is 1088.
    for (const Case& c : {Case{100, 1, 256, 288}, Case{100, 2, 257, 320}, Case{1000, 1, 1000, 1024},
                          Case{1023, 1, 1023, 1024}, Case{1024, 3, 1024, 1056 + 32}}) {
        DelayLine l{};
        ASSERT_TRUE(l.Init(system, 2, c.maximum, c.taps));
        EXPECT_EQ(l.GetMaxDelay(), c.expectedMaximum) << c.maximum << "/" << c.taps;
        EXPECT_EQ(l.GetRingLength(), c.expectedRing) << c.maximum << "/" << c.taps;
        EXPECT_EQ(l.MaxReadable(), c.expectedMaximum);
        l.Free();
    }
}

TEST_F(DelayLines, AfterAResetATapReadsZerosUntilItsSamplesWereWritten) {
    ASSERT_TRUE(line.Init(system, 2, 1000, 1));
    Feed(3, 0); // history that the reset must hide
    line.Reset(300);
    // The new input starts at 10001, far from the earlier values 1 to 768, so an old sample that
    // leaks through is recognisable. Output 300 is the first new sample, 10001.
    const std::vector<float> out = Feed(3, 10000);
    for (uint32_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i < 300 ? 0.0f : float(10000 + i - 300 + 1)) << i;
}

TEST_F(DelayLines, ADelayShorterThanTheBlockReadsTheSamplesADelayEarlier) {
    ASSERT_TRUE(line.Init(system, 1, 100, 1));
    // With a delay of 10 and blocks of 256, most of a block's output comes from the same block:
    // output 10 must be input 0, written during the same Process call.
    line.Reset(10);
    const std::vector<float> out = Feed(2, 0);
    for (uint32_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i < 10 ? 0.0f : float(i - 10 + 1)) << i;
}

TEST_F(DelayLines, ADelayChangeHandsBothTapsAndTheRampForOneHundredAndTwentyEightSamples) {
    ASSERT_TRUE(line.Init(system, 2, 1000, 1));
    line.Reset(100);
    Feed(2, 0);
    probe.calls.clear();
    line.SetDelay(200);
    Feed(1, 512);
    for (uint32_t c = 0; c < 2; ++c) {
        // A block may reach the callback in several calls, so `at` adds up their counts for one
        // channel. The sum of 256 checked at the end also rules out a pass without any calls.
        uint32_t at = 0;
        for (const Probe::Call& call : probe.calls) {
            if (call.channel != c) continue;
            for (uint32_t k = 0; k < call.count; ++k) {
                // Sample 512 + at + k at the new delay, and in the first 128
                // samples at the old one with the ramp.
                ASSERT_EQ(call.main[k], float(512 + at + k - 200 + 1) + 0.5f * c) << at + k;
                // A call is either wholly inside the cross-fade or wholly outside it, so none may
                // span sample 128. At sample 0 the new tap shows 313, the old one 413, and the
                // ramp is 127/128.
                if (at + k < 128) {
                    ASSERT_EQ(call.ramp.size(), call.count);
                    ASSERT_EQ(call.ramp[k], float(127 - (at + k)) / 128.0f) << at + k;
                    ASSERT_EQ(call.crossfade[k], float(512 + at + k - 100 + 1) + 0.5f * c) << at + k;
                } else {
                    ASSERT_TRUE(call.ramp.empty());
                    ASSERT_TRUE(call.crossfade.empty());
                }
            }
            at += call.count;
        }
        EXPECT_EQ(at, 256u);
    }
    probe.calls.clear();
    Feed(1, 768);
    for (const Probe::Call& call : probe.calls)
        EXPECT_TRUE(call.crossfade.empty()); // the new tap alone
}

TEST_F(DelayLines, TwoTapWindowsHoldNeighbouringSamples) {
    probe.taps = 2;
    ASSERT_TRUE(line.Init(system, 1, 300, 2));
    line.Reset(50);
    Feed(1, 0);
    probe.calls.clear();
    Feed(1, 256);
    uint32_t at = 256;
    for (const Probe::Call& call : probe.calls) {
        ASSERT_EQ(call.main.size(), call.count + 1);
        // The window has one sample more than the call has outputs, the newer neighbour of the
        // last one. The first window starts at value 256 - 50 + 1 = 207.
        for (uint32_t j = 0; j < call.main.size(); ++j)
            ASSERT_EQ(call.main[j], float(at + j - 50 + 1)) << at + j;
        at += call.count;
    }
    EXPECT_EQ(at, 512u);
}

TEST_F(DelayLines, GrowingKeepsTheNewestSamplesAndTheCapacityCatchesUp) {
    ASSERT_TRUE(line.Init(system, 2, 300, 1));
    line.Reset(200);
    Feed(3, 0); // 768 samples through a 320-sample ring
    // The ring of 320 samples now holds the values 449 to 768. Growing must carry these over, and
    // older delays cannot count as readable yet.
    const uint32_t oldRing = line.GetRingLength();
    ASSERT_TRUE(line.SetMaxDelay(2000));
    EXPECT_EQ(line.GetRingLength(), AlignUp(2001, 32));
    EXPECT_EQ(line.MaxReadable(), oldRing); // only what was kept is history
    // The kept samples are still readable at their delay.
    line.SetDelay(300);
    const std::vector<float> out = Feed(1, 768);
    // The first 128 samples still belong to the change from 200 to 300 and are left out. From k =
    // 128 to 255 the expected values run from 597 to 724, which were written before the ring grew.
    for (uint32_t k = 128; k < kFrameSamples; ++k)
        ASSERT_EQ(out[k], float(768 + k - 300 + 1)) << k;
    // These blocks and the one before bring 2304 new samples on top of the 320 kept, enough for
    // the readable history to reach its limit of 2000.
    for (uint32_t b = 0; b < 8; ++b)
        Feed(1, 1024 + b * kFrameSamples);
    EXPECT_EQ(line.MaxReadable(), 2000u);
    EXPECT_FALSE(line.SetMaxDelay(1u << 30)); // refused, nothing changed
    EXPECT_EQ(line.GetMaxDelay(), 2000u);
}

TEST_F(DelayLines, ShortMemoryLeavesTheLineAsItWas) {
    allocator.refuse = "xj::audio::core::DelayLine::DelayBuffer";
    EXPECT_FALSE(line.Init(system, 1, 100, 1));
    EXPECT_EQ(line.mRing, nullptr);
    allocator.refuse = nullptr;
    ASSERT_TRUE(line.Init(system, 1, 100, 1));
    allocator.refuse = "xj::audio::core::DelayLine::DelayBuffer";
    EXPECT_FALSE(line.SetMaxDelay(5000));
    EXPECT_EQ(line.GetRingLength(), 288u);
    EXPECT_EQ(line.GetMaxDelay(), 256u);
    allocator.refuse = nullptr;
    // A block that needs more scratch than lent is refused.
    line.SetTapScratch(scratch, 100);
    EXPECT_FALSE(line.Process(kFrameSamples, context->GetInput(), context->GetOutput(), 0));
}

} // namespace
