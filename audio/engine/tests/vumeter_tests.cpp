#include "audio/engine/plugins/VuMeter.h"
#include "audio/engine/tests/dsp_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace dsp_test;

namespace {

class Meters : public DspRig {
protected:
    float Read(PlugIn* p, uint32_t slot) {
        float v = -1.0f;
        EXPECT_TRUE(p->GetParameterFloat(slot, &v));
        return v;
    }
    std::vector<float> All(PlugIn* p) {
        std::vector<float> v;
        for (uint32_t i = 0; i < VuMeter::kAttributes; ++i)
            v.push_back(Read(p, i));
        return v;
    }
};

TEST_F(Meters, ASineReadsItsRmsOnceTheFirstWindowHasCompleted) {
    auto* m = Make<VuMeter>(VuMeter::GetDescriptor(), 1, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mWindowLength, 480u);
    // 1 kHz of amplitude 1: ten periods per window.
    const Frame first = Run(m, Sine(1, 1000.0, 48000.0, 0, 1.0));
    EXPECT_EQ(Read(m, 1), 0.0f); // the window is not complete yet
    EXPECT_GT(Read(m, 13), 0.99f);
    for (uint32_t i = 0; i < kFrameSamples; ++i) // passes through untouched
        ASSERT_EQ(first[0][i], Sine(1, 1000.0, 48000.0, 0, 1.0)[0][i]);
    Run(m, Sine(1, 1000.0, 48000.0, 1, 1.0));
    EXPECT_NEAR(Read(m, 1), 0.70711f, 2e-5f);
    EXPECT_NEAR(Read(m, 7), 1.0f, 1e-6f);
}

TEST_F(Meters, ChannelCountsFillTheirSlotsOnly) {
    struct Case {
        uint8_t channels;
        std::vector<uint32_t> slots;
    };
    const Case cases[] = {
        {1, {1, 7, 13}},
        {2, {0, 2, 6, 8, 12, 14}},
        {4, {0, 2, 3, 4, 6, 8, 9, 10, 12, 14, 15, 16}},
        {6, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    };
    for (const Case& c : cases) {
        auto* m = Make<VuMeter>(VuMeter::GetDescriptor(), c.channels, c.channels);
        ASSERT_NE(m, nullptr);
        // A square wave of +-1: RMS, peak and largest peak are all 1.
        Frame square = Constant(c.channels, 1.0f);
        for (auto& ch : square)
            for (uint32_t i = 0; i < kFrameSamples; i += 2)
                ch[i] = -1.0f;
        Run(m, square);
        Run(m, square);
        const std::vector<float> v = All(m);
        for (uint32_t s = 0; s < VuMeter::kAttributes; ++s) {
            const bool filled = std::find(c.slots.begin(), c.slots.end(), s) != c.slots.end();
            EXPECT_EQ(v[s], filled ? 1.0f : 0.0f) << int(c.channels) << " channels, slot " << s;
        }
    }
}

TEST_F(Meters, ReadingsFallOneFrameAfterProcessingStopsAndResetClearsTheRest) {
    auto* m = Make<VuMeter>(VuMeter::GetDescriptor(), 2, 2);
    ASSERT_NE(m, nullptr);
    for (uint32_t f = 0; f < 3; ++f)
        Run(m, Constant(2, 0.5f));
    EXPECT_EQ(Read(m, 0), 0.5f);
    system->Process(); // the frame after the last processed one clears the flag
    system->AdvanceTime();
    EXPECT_EQ(Read(m, 0), 0.5f);
    system->Process(); // not processed since: window readings fall to zero
    system->AdvanceTime();
    for (uint32_t s = 0; s < 12; ++s)
        EXPECT_EQ(Read(m, s), 0.0f) << s;
    EXPECT_EQ(Read(m, 12), 0.5f);
    EXPECT_EQ(Read(m, 14), 0.5f);

    system->Lock();
    m->HandleEvent(VuMeter::EVENT_RESET, nullptr);
    system->Unlock();
    system->Process();
    for (float v : All(m))
        EXPECT_EQ(v, 0.0f);
}

TEST_F(Meters, ShortRunsAtTheWindowEdgeAreMeasuredSampleBySample) {
    // At 44100 Hz the window is 441 samples: frame edges and window edges
    // leave runs of every length, and a peak in a run of 1 must count.
    Stop();
    Start(44100.0f);
    auto* m = Make<VuMeter>(VuMeter::GetDescriptor(), 1, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mWindowLength, 441u);
    Frame a = Constant(1, 0.25f);
    Frame b = Constant(1, 0.25f);
    b[0][441 - 256 - 1] = 0.75f; // the window's last sample
    Run(m, a);
    Run(m, b);
    EXPECT_EQ(Read(m, 7), 0.75f);
    const float rms = std::sqrt((440.0f * 0.0625f + 0.5625f) / 441.0f);
    EXPECT_NEAR(Read(m, 1), rms, 1e-6f);
}

TEST_F(Meters, CreationFailsWithoutItsTimer) {
    allocator.refuse = "xj::audio::core::Collection: NodeBlock"; // the timer node pool
    EXPECT_EQ(Make<VuMeter>(VuMeter::GetDescriptor(), 1, 1), nullptr);
    allocator.refuse = nullptr;
    EXPECT_NE(Make<VuMeter>(VuMeter::GetDescriptor(), 1, 1), nullptr);
}

} // namespace
