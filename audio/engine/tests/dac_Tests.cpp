/*
 * Checks the audio output stage by running it against a sink that captures what it is given, then
 * comparing engine state and 16-bit samples with expected values. A test fills a MemorySinkConfig,
 * lets BuildWithSource set up the engine and its master source, sends events and advances with
 * Step; attributes, positions and the capture are read afterwards. DacOutput serves the tests of
 * modes, rates and channel layout. DacStart adds a counting source, so that a lost or repeated
 * frame shows up as a wrong sample. One Step stands for 10 ms, which is 480 frames at 48000 Hz.
 */
#include "audio/engine/tests/dac_TestFixture.h"

#include "core/Mutex.h"
#include "core/Thread.h"
#include "platform/sys/Thread.h"
#include "platform/sys/Time.h"

#include <cmath>

using namespace xj::audio::core;
using namespace audio_test;
using platform::audio::MemorySinkConfig;

namespace {

// Clamping comes before scaling, so the results stay within -32767 to 32767 and -32768 does not
// occur. lrintf rounds to nearest, with ties to even in the default rounding mode: 0.5 gives
// 16383.5 and becomes 16384.
int16_t ToPcm(float x) {
    if (x > 1.0f) x = 1.0f;
    if (x < -1.0f) x = -1.0f;
    return int16_t(std::lrintf(x * 32767.0f));
}

class DacOutput : public DacFixture {
protected:
    // The last frame the sink played, one value per output channel.
    std::vector<int16_t> LastFrame() {
        // The capture must already hold at least one frame, or the subtraction below would step
        // before its beginning. It is interleaved, so the last `channels` values form one frame.
        const std::vector<int16_t> all = sink->Captured();
        const uint32_t channels = sink->CurrentFormat().channels;
        return std::vector<int16_t>(all.end() - channels, all.end());
    }
};

TEST_F(DacOutput, ThreadIsNamedAndHoldsTheThreadMutex) {
    const float zero[6] = {};
    BuildWithSource(MemorySinkConfig(), zero);
    ThreadHandle handle = system->GetThreadSlot()->GetHandle();
    ASSERT_NE(handle, nullptr);
    char name[64];
    handle->GetName(name, sizeof(name));
    EXPECT_STREQ(name, "XJAudioCore Dac");
    EXPECT_EQ(handle->GetIdealProcessor(), int(system->GetThreadProcessor()) % GetProcessorCount());
    // The test's own thread tries to take the mutex here; -2 is the result expected while the
    // output thread holds it.
    EXPECT_EQ(system->GetThreadMutex()->Lock(platform::sys::TickCountMs()), -2);
}

TEST_F(DacOutput, ProbesModesAndRatesOfTheDevice) {
    MemorySinkConfig config;
    config.minSampleRate = 20000;
    config.maxSampleRate = 44100;
    const float zero[6] = {};
    BuildWithSource(config, zero);
    uint8_t modes[6];
    uint32_t rates[7];
    ASSERT_EQ(Dac::GetSupportedModes(modes), 6u); // 0, 1, 2, 3 and mode 0 twice more
    EXPECT_EQ(modes[3], 3u);
    ASSERT_EQ(Dac::GetSupportedRates(rates), 4u);
    EXPECT_EQ(rates[0], 22050u);
    EXPECT_EQ(rates[3], 44100u);
    EXPECT_FALSE(sink->IsOpen());

    // The first value is the mode index as a float. The -1 is neither of the two answers, so a
    // handler that leaves the field alone fails the check.
    EnumerateModeParams e{3.0f, -1.0f, nullptr};
    Event(EVENT_ENUMERATEMODE, &e);
    EXPECT_EQ(e.isSupported, 1.0f);
    EXPECT_STREQ(e.pModeName, "5.1");
    e = {4.0f, -1.0f, nullptr};
    Event(EVENT_ENUMERATEMODE, &e);
    EXPECT_EQ(e.isSupported, 0.0f);
    // A known mode that the device lacks still gets its name; index 9 below has no mode, and its
    // name stays null.
    EXPECT_STREQ(e.pModeName, "7.1");
    e = {9.0f, -1.0f, nullptr};
    Event(EVENT_ENUMERATEMODE, &e);
    EXPECT_EQ(e.pModeName, nullptr);
}

TEST_F(DacOutput, SetModeWalksDownToTheBestSupportedMode) {
    struct Case {
        // Bit n set means that the device takes n channels. Modes 0, 1, 2 and 3 need 1, 2, 4 and 6
        // channels, so a device with bits 1 and 2 can play modes 0 and 1.
        uint32_t channelCounts;
        float requested;
        float mode;
        uint8_t channels;
    };
    const Case cases[] = {
        {(1u << 1) | (1u << 2), 3.0f, 1.0f, 2}, // 3 -> 2 -> 1
        {(1u << 1) | (1u << 2), 4.0f, 1.0f, 2}, // 7.1 is not in the walk: it starts at 3
        {(1u << 1), 3.0f, 0.0f, 1},
        {(1u << 1) | (1u << 2) | (1u << 4) | (1u << 6), 4.0f, 3.0f, 6},
        {(1u << 2), 0.0f, 1.0f, 2}, // nothing at or below mono: unchanged
    };
    bool first = true;
    for (const Case& c : cases) {
        if (!first) {
            // A fresh fixture for each further case keeps the mode chosen by the previous one from
            // becoming the starting point. The last case depends on this, as it expects the mode
            // to stay at its initial 1.
            TearDown();
            SetUp();
        }
        first = false;
        MemorySinkConfig config;
        config.channelCounts = c.channelCounts;
        const float zero[6] = {};
        BuildWithSource(config, zero);
        SetMode(c.requested);
        Step();
        EXPECT_EQ(dac->mAttributes[ATTRIBUTE_GETMODE].mFloat, c.mode) << c.requested;
        EXPECT_EQ(Dac::GetOutputChannels(), c.channels) << c.requested;
    }
}

TEST_F(DacOutput, SetModeWithoutAnyModeSelectsStereo) {
    MemorySinkConfig config;
    config.noDevice = true;
    const float zero[6] = {};
    BuildWithSource(config, zero);
    SetMode(3.0f);
    Step();
    EXPECT_EQ(dac->mAttributes[ATTRIBUTE_GETMODE].mFloat, 1.0f);
}

TEST_F(DacOutput, SetSampleRateTakesTheNextSupportedRate) {
    MemorySinkConfig config;
    config.maxSampleRate = 48000;
    const float zero[6] = {};
    BuildWithSource(config, zero);
    struct Case {
        float requested;
        float rate;
    };
    // Above the device's maximum the rate falls to that maximum (96000 to 48000), between two
    // rates it goes up (30000 to 32000), and an exact match stays. The frame duration must follow:
    // 256 samples at 32000 Hz last 8 ms.
    for (const Case c : {Case{96000.0f, 48000.0f}, Case{30000.0f, 32000.0f}, Case{22050.0f, 22050.0f}}) {
        SetRate(c.requested);
        Step();
        EXPECT_EQ(dac->mAttributes[ATTRIBUTE_GETSAMPLERATE].mFloat, c.rate) << c.requested;
        EXPECT_EQ(system->GetSampleRate(), c.rate);
        EXPECT_FLOAT_EQ(system->mFrameDuration, 256.0f / c.rate);
    }
}

class DacStart : public DacOutput {
protected:
    // A six-channel source whose left channel counts samples.
    void BuildCounter(const MemorySinkConfig& config = MemorySinkConfig(), bool withDevice = true) {
        const float zero[6] = {};
        script.ramp = true;
        BuildWithSource(config, zero, withDevice);
    }
    TestSource* Source() { return static_cast<TestSource*>(master->GetInstance(0)); }
    // Starts the output; returns once the five silent wake-ups are over, with
    // the write position of the first mixed frame.
    uint32_t StartAndPassTheSilence() {
        Event(EVENT_START);
        Step(); // the start command runs
        EXPECT_TRUE(Dac::IsStarted());
        // The reference time is taken after the start command has run, so the loop compares the
        // silent wake-ups alone. Their silence reaches the sink while the engine clock stands
        // still.
        const double time = system->mTime;
        for (int i = 0; i < 5; ++i) {
            Step();
            EXPECT_EQ(system->mTime, time) << "engine time moved in silent wake-up " << i;
        }
        return dac->mWritePosition;
    }
    // The left channel of the capture from frame `first` on: a fade over 128
    // frames, then the counter without a gap or a repeat.
    void ExpectFadeThenCounter(const std::vector<int16_t>& all, size_t first, size_t end,
                               uint32_t counter = 0) {
        ASSERT_LE(end, all.size() / 2);
        // At least 1000 frames must follow `first`; otherwise the loop could end within the fade,
        // or compare nothing, and still pass.
        ASSERT_LT(first + 1000, end);
        for (size_t f = first; f < end; ++f) {
            const uint32_t n = uint32_t(f - first);
            // `counter` is the source's count at the first mixed frame, 0 for a new source. The
            // gain starts at 0, is 64/128 = 0.5 at frame 64 and 127/128 at frame 127; from frame
            // 128 on the samples are unscaled.
            float x = RampValue(counter + n);
            if (n < 128) x *= float(n) / 128.0f;
            ASSERT_EQ(all[f * 2], ToPcm(x)) << "frame " << n;
        }
    }
};

TEST_F(DacStart, SilentWakeUpsThenAFadeInThenFortyEightThousandFramesASecond) {
    BuildCounter();
    const uint32_t first = StartAndPassTheSilence();
    const std::vector<int16_t> silent = sink->Captured();
    for (int16_t v : silent)
        ASSERT_EQ(v, 0);
    Step();
    EXPECT_GT(system->mTime, 0.0);
    const uint64_t played = sink->FramesPlayed();
    const double time = system->mTime;
    // A hundred wake-ups of 10 ms make one second, 48000 frames. Mixing goes in blocks of 256 and
    // 480 is no multiple of that, so the engine clock may differ from one second by up to a block.
    Step(100);
    EXPECT_EQ(sink->FramesPlayed() - played, 48000u);
    EXPECT_NEAR(system->mTime - time, 1.0, 256.0 / 48000.0);
    const std::vector<int16_t> all = sink->Captured();
    ExpectFadeThenCounter(all, first, all.size() / 2);
}

TEST_F(DacStart, WithoutADeviceFramesAreMixedAtTheSameRate) {
    BuildCounter(MemorySinkConfig(), false);
    Event(EVENT_START);
    Step();
    ASSERT_EQ(dac->mDeviceless, 1u);
    // 200 wake-ups are 96000 frames, exactly 375 blocks. The silent part is whole blocks too: 50
    // ms would be 2400 samples, and the nine blocks that fit make 2304.
    Step(200);
    EXPECT_EQ(dac->mSamplesRendered, 96000.0);
    // Frames of the five silent wake-ups (up to 50 ms: 2304 samples) are
    // not mixed; every other frame is.
    EXPECT_EQ(Source()->mCounter, 96000u - 2304u);
    Step(200);
    EXPECT_EQ(dac->mSamplesRendered, 192000.0);
    EXPECT_EQ(Source()->mCounter, 192000u - 2304u);
}

TEST_F(DacStart, StopAndStartRepeatTheSilenceAndTheFade) {
    BuildCounter();
    StartAndPassTheSilence();
    Step(20);
    Event(EVENT_STOP);
    Step();
    EXPECT_FALSE(Dac::IsStarted());
    EXPECT_FALSE(sink->IsPlaying());
    EXPECT_FALSE(sink->IsOpen());
    // The capture goes on across both runs, while the write position starts again with the second.
    // `before` therefore is the offset that turns a position of the second run into an index in
    // the capture.
    const size_t before = sink->Captured().size() / 2;
    const uint32_t counter = Source()->mCounter;
    Step(3); // stopped: nothing is mixed
    EXPECT_EQ(Source()->mCounter, counter);

    const uint32_t first = StartAndPassTheSilence();
    Step(40);
    EXPECT_EQ(sink->PlayCount(), 2u);
    const std::vector<int16_t> all = sink->Captured();
    for (size_t f = before; f < before + first; ++f)
        ASSERT_EQ(all[f * 2], 0);
    // The source lives on through the stop, so the second fade starts at the saved count and not
    // at 0.
    ExpectFadeThenCounter(all, before + first, all.size() / 2, counter);
}

TEST_F(DacStart, AStallingDeviceGrowsTheLatencyTargetToAtMost200Ms) {
    BuildCounter();
    StartAndPassTheSilence();
    Step(120); // past the first second's grace
    EXPECT_EQ(dac->mLatencyTarget, 30.0f);
    float previous = dac->mLatencyTarget;
    bool grew = false;
    for (int cycle = 0; cycle < 45; ++cycle) {
        // 230 ms without cursor movement, then the device catches up past
        // everything written.
        sink->SetStalled(true);
        Step(23);
        sink->SetStalled(false);
        Step(3);
        EXPECT_LE(dac->mLatencyTarget, 200.0f);
        // Growth is looked for from cycle to cycle, since the final value alone would not show
        // that the target rose in steps below the limit.
        grew = grew || dac->mLatencyTarget > previous;
        previous = dac->mLatencyTarget;
    }
    EXPECT_TRUE(grew);
    EXPECT_EQ(dac->mLatencyTarget, 200.0f);
}

TEST_F(DacStart, NothingIsDueWhenMoreThanHalfABufferBehind) {
    BuildCounter();
    StartAndPassTheSilence();
    Step(10);
    const uint32_t position = dac->mWritePosition;
    const double time = system->mTime;
    // 12032 is 47 blocks of 256 frames. The jump of 13000 is larger, so the wake-up must mix
    // nothing and leave both the position and the engine time alone.
    EXPECT_EQ(dac->mLargestStep, 12032u);
    sink->JumpCursor(13000);
    Step();
    EXPECT_EQ(dac->mWritePosition, position);
    EXPECT_EQ(system->mTime, time);
}

TEST(DacLatency, PeriodicAdjustmentOfTheTarget) {
    struct Case {
        float target, smallestLead, expected;
    };
    // A smallest lead of 40 lowers the target, from 50 to 35 but from 30 just to 20. A lead of 6
    // raises 30 to 34, and 12 leaves it alone. The extreme lead of 600 must not change the target
    // either.
    for (const Case c : {Case{50.0f, 40.0f, 35.0f}, Case{30.0f, 40.0f, 20.0f}, Case{30.0f, 6.0f, 34.0f},
                         Case{30.0f, 12.0f, 30.0f}, Case{30.0f, 600.0f, 30.0f}})
        EXPECT_EQ(Dac::AdjustLatencyTarget(c.target, c.smallestLead), c.expected)
            << c.target << " " << c.smallestLead;
}

// The master output for one frame of constant channel values, per mode, in
// the device's channel order.
TEST_F(DacOutput, ChannelOrderFoldDownAndSampleConversion) {
    struct Case {
        float mode;
        float values[6]; // L, C, R, Ls, Rs, LFE
        std::vector<int16_t> expected;
    };
    // Stereo adds the centre at 0.707 and the surround of the same side at full level: left is
    // 0.1414 + 0.1 + 0.4 = 0.6414. The parentheses fix the order of the float additions, because
    // the samples are compared exactly.
    const float foldL = (0.707f * 0.2f + 0.1f) + 0.4f;
    const float foldR = (0.707f * 0.2f + 0.3f) + 0.5f;
    // In mode 3 the device order is L, R, C, LFE, Ls, Rs, so the second and third source channels
    // change places and the LFE moves from last to fourth. The distinct values of the first case
    // reveal a swapped pair.
    const Case cases[] = {
        {3.0f,
         {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f},
         {ToPcm(0.1f), ToPcm(0.3f), ToPcm(0.2f), ToPcm(0.6f), ToPcm(0.4f), ToPcm(0.5f)}},
        {1.0f, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, {ToPcm(foldL), ToPcm(foldR)}},
        {1.0f, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.9f}, {0, 0}}, // the LFE is dropped
        {3.0f, {0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}, {0, 0, 16384, 0, 0, 0}},
        {3.0f, {1.5f, -1.5f, 0.0f, 0.0f, 0.0f, 0.0f}, {32767, 0, -32767, 0, 0, 0}},
    };
    bool first = true;
    for (const Case& c : cases) {
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        BuildWithSource(MemorySinkConfig(), c.values);
        SetMode(c.mode);
        Event(EVENT_START);
        // Twenty wake-ups take the output past the start command, the five silent wake-ups and the
        // 128-frame fade, so the last frame carries full gain.
        Step(20);
        EXPECT_EQ(LastFrame(), c.expected) << "mode " << c.mode << " L " << c.values[0];
    }
}

} // namespace
