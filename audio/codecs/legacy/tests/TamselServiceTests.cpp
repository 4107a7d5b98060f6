/*
 * Drives the mixer frame by frame and checks where ticks fall between mix slices. The fixture
 * starts the library, puts a counting source on voice 0 and links a tick node. Both callbacks
 * write to one global trace, so a tick's entry is the number of samples mixed before it. The tests
 * then compare that trace, the tick schedule and the output buffers with worked-out values; the
 * last test runs without the fixture and checks constants.
 */
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselNodes.h"
#include "audio/codecs/legacy/TamselService.h"
#include "audio/codecs/legacy/TamselSystem.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Notes every mix slice through a playing voice's source, and every tick
// through a service-list node, as sample positions of the running count.
struct Trace {
    int32_t mixed = 0;
    std::vector<int32_t> slices;
    std::vector<int32_t> ticks;
    std::vector<int> frameCalls;
};
Trace gTrace;

struct CountingNode {
    TamselMixerNode head;
};

int32_t CountingProcess(TamselMixerNode*, int32_t count, float*, float* out, uint8_t) {
    gTrace.slices.push_back(count);
    gTrace.mixed += count;
    for (int32_t i = 0; i < count; ++i)
        out[i] = 1000.0f;
    return count;
}

void OnTick(void*) {
    // Records the count before the slice that follows the tick is added, so a tick ahead of the
    // first slice gives 0.
    gTrace.ticks.push_back(gTrace.mixed);
}
void FirstFrameCallback() {
    gTrace.frameCalls.push_back(1);
}
void SecondFrameCallback() {
    gTrace.frameCalls.push_back(2);
}

class TamselServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The library's state is global, so a run left over from elsewhere is ended before this
        // one starts.
        if (TamselIsRunning()) TamselStop();
        gTrace = Trace{};
        ASSERT_EQ(TamselStart(), 0);
        auto* node =
            reinterpret_cast<CountingNode*>(TamselAllocNode(sizeof(CountingNode), "test", kTamselSourceKey));
        node->head.process = CountingProcess;
        TamselMixerVoice* v = TamselMixerVoiceAt(0);
        TamselInsertNode(&v->chain, &node->head);
        v->targetGain[4] = 1.0f;
        v->state = 1;
        TamselStartVoiceState(0);
        tick = {nullptr, nullptr, OnTick, nullptr};
        TamselLinkServiceNode(&tick);
        for (int c = 0; c < 6; ++c) {
            // Filled with -1 so that a 0 read back later shows the mixer wrote silence there.
            buffers[c].assign(256, -1.0f);
            channels[c] = buffers[c].data();
        }
    }
    void TearDown() override {
        // The node is a member of the fixture, so it has to leave the service list before the
        // fixture is destroyed.
        TamselUnlinkServiceNode(&tick);
        TamselClearFrameCallbacks();
        TamselStop();
    }
    void Frames(int32_t rate, int frames) {
        for (int f = 0; f < frames; ++f)
            TamselServiceMixFrame(&schedule, rate, channels);
    }
    TamselServiceNode tick{};
    TamselTickSchedule schedule{};
    std::vector<float> buffers[6];
    float* channels[6] = {};
};

TEST_F(TamselServiceTest, At48kHzTicksFallEvery480SamplesAndSlicesAreMultiplesOf16) {
    const int32_t counter = TamselTickCounter();
    Frames(48000, 4);
    // Four frames are 1024 samples. The tick at 480 splits the second frame into 224 + 32, as 256
    // + 224 = 480; the tick at 960 splits the fourth into 192 + 64, as 768 + 192 = 960.
    EXPECT_EQ(gTrace.ticks, (std::vector<int32_t>{0, 480, 960}));
    EXPECT_EQ(gTrace.slices, (std::vector<int32_t>{256, 224, 32, 256, 192, 64}));
    EXPECT_EQ(TamselTickCounter(), counter + 3) << "each tick runs the library's tick";
    EXPECT_EQ(schedule.tickCount, 3);
    // Legacy channel 4 is mixed into the pointer given for it; the rest stay silent.
    EXPECT_FLOAT_EQ(buffers[4][0], 1000.0f * 3.05e-5f);
    EXPECT_EQ(buffers[0][0], 0.0f);
}

TEST_F(TamselServiceTest, At44100HzTickBoundariesRoundDownTo16) {
    Frames(44100, 8);
    // A tick is 441 samples here. The running total is rounded, not the step, so the error does
    // not build up: 441 gives 432, 882 gives 880, 1323 gives 1312 and 1764 gives 1760.
    EXPECT_EQ(gTrace.ticks, (std::vector<int32_t>{0, 432, 880, 1312, 1760}));
    for (int32_t slice : gTrace.slices)
        EXPECT_EQ(slice % 16, 0) << slice;
}

TEST_F(TamselServiceTest, TheScheduleRestartsAfter30000TicksAndFrameCallbacksRunFirst) {
    schedule = {30000, 30000 * 480, 0};
    Frames(48000, 1);
    EXPECT_EQ(schedule.tickCount, 0);
    EXPECT_EQ(schedule.tickSamplesTotal, 0);
    Frames(48000, 1);
    // The next tick falls 480 samples after the restart and counts from 0.
    EXPECT_EQ(schedule.tickCount, 1);
    EXPECT_EQ(schedule.tickSamplesTotal, 480);

    EXPECT_TRUE(TamselAddFrameCallback(FirstFrameCallback));
    EXPECT_TRUE(TamselAddFrameCallback(SecondFrameCallback));
    for (int i = 2; i < 6; ++i)
        EXPECT_TRUE(TamselAddFrameCallback(FirstFrameCallback));
    EXPECT_FALSE(TamselAddFrameCallback(SecondFrameCallback)) << "six at most";
    // Removes the five copies of this callback at once, which leaves just the second one
    // registered.
    TamselRemoveFrameCallback(FirstFrameCallback);
    EXPECT_EQ(TamselFrameCallbackCount(), 1);
    Frames(48000, 1);
    EXPECT_EQ(gTrace.frameCalls, (std::vector<int>{2}));
}

TEST(TamselServiceMap, LegacyChannelsLandOnTheirOutputChannels) {
    const uint8_t expected[6] = {1, 2, 4, 3, 0, 5};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(kTamselChannelMap[k], expected[k]) << k;
    EXPECT_EQ(kTamselServiceId, xj::audio::core::MakeFourCC('T', 'm', 'S', '0'));
    const xj::audio::core::PlugInDescriptor* d = TamselServiceDescriptor();
    EXPECT_STREQ(d->mName, "TamselService");
    EXPECT_EQ(d->mFlags, 0x00000004u);
    EXPECT_EQ(d->mRequestSamples, nullptr);
}

} // namespace
