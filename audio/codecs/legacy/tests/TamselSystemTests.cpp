/*
 * Drives the sound library through its calls and checks the return codes, the voice table and the
 * values that reach the mixer. The fixture leaves the library stopped before a test and puts the
 * saved configuration back after it; in between, Start fixes the voice count and the stealing
 * rule, and Take fills chosen slots with known priorities and ages. Tests then write voice fields
 * directly to form groups, channels and gains, call the update functions and read the outcome from
 * the mixer voice.
 */
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselNodes.h"
#include "audio/codecs/legacy/TamselSystem.h"

#include "platform/sys/Cpu.h"
#include "platform/sys/Process.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Starts the library with the given configuration and puts everything back
// afterwards.
class TamselSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (TamselIsRunning()) TamselStop();
        TamselGetConfig(&saved_);
    }
    // The stop has to come first: a started library takes nothing but the resample quality from
    // TamselSetConfig, so the rest of the saved configuration would be lost. Empty hooks replace a
    // test's own, which would otherwise stay set for later tests.
    void TearDown() override {
        if (TamselIsRunning()) TamselStop();
        TamselSetConfig(&saved_);
        TamselSetShutdownHooks({});
    }
    // Changes two fields of the current configuration and leaves the rest. The library must be
    // stopped, since a running one ignores both.
    void Start(uint8_t voices = 8, uint8_t stealEqual = 1) {
        TamselConfig c;
        TamselGetConfig(&c);
        c.voiceCount = voices;
        c.stealEqual = stealEqual;
        TamselSetConfig(&c);
        ASSERT_EQ(TamselStart(), 0);
    }
    // Takes one slot exactly and gives it a priority and tick stamp.
    int32_t Take(int slot, int priority, int32_t tick) {
        // The tick is set before the allocation because the slot is stamped during it. The range
        // from slot to slot + 1 leaves one candidate, so an occupied slot is taken only if the
        // priority rules allow it.
        TamselSetTickCounter(tick);
        int32_t handle = -1;
        EXPECT_EQ(TamselAllocVoices(1, priority, &handle, slot, slot + 1), slot);
        return handle;
    }
    TamselConfig saved_;
};

// Each result contains bit value 1; 2 stands for SSE and 4 for the extended flag. Without CPUID
// the other answers are ignored, so the first case gives 1. Windows 95 removes only the SSE bit: 7
// becomes 5 and 3 becomes 1.
TEST(TamselProbe, FeatureBitsFromTheProcessorAnswers) {
    struct Case {
        bool cpuid, sse, ext, windows95;
        uint32_t result;
    } const cases[] = {
        {false, true, true, false, 1}, {true, false, false, false, 1}, {true, true, false, false, 3},
        {true, true, true, false, 7},  {true, false, true, false, 5},  {true, true, false, true, 1},
        {true, true, true, true, 5},
    };
    for (const Case& c : cases) {
        platform::sys::CpuInfo info;
        info.hasCpuid = c.cpuid;
        info.sse = c.sse;
        info.extendedEdx31 = c.ext;
        platform::sys::OsVersion os;
        os.platform = c.windows95 ? 1 : 2;
        os.major = 4;
        os.minor = 0;
        platform::sys::SetCpuInfoOverride(&info);
        platform::sys::SetOsVersionOverride(&os);
        EXPECT_EQ(TamselProbeCpu(), c.result) << c.cpuid << c.sse << c.ext << c.windows95;
    }
    platform::sys::SetCpuInfoOverride(nullptr);
    platform::sys::SetOsVersionOverride(nullptr);
}

TEST_F(TamselSystemTest, ConfigurationDefaultsClampsAndStartedLimits) {
    TamselConfig c;
    EXPECT_EQ(TamselGetConfig(&c), 0);
    c.voiceLimit = 10; // not taken
    c.voiceCount = 128;
    c.streamCount = 36;
    c.bankCount = 32;
    c.resampleQuality = 60;
    EXPECT_EQ(TamselSetConfig(&c), 0);
    EXPECT_EQ(TamselModuleLoaderValue(), 10.0f);
    TamselConfig got;
    TamselGetConfig(&got);
    EXPECT_EQ(got.voiceLimit, 255);
    EXPECT_EQ(got.voiceCount, 128);
    EXPECT_EQ(got.streamCount, 32);
    EXPECT_EQ(got.bankCount, 32);
    EXPECT_EQ(TamselVoiceCount(), 128);
    EXPECT_EQ(TamselResampleQuality(), 60);

    // Without SSE the option is switched off.
    platform::sys::CpuInfo plain;
    plain.hasCpuid = true;
    platform::sys::SetCpuInfoOverride(&plain);
    got.sseEnable = 1;
    TamselSetConfig(&got);
    // The override is withdrawn before anything is read back, so the option and the feature bit
    // checked below were settled inside TamselSetConfig.
    platform::sys::SetCpuInfoOverride(nullptr);
    TamselGetConfig(&got);
    EXPECT_EQ(got.sseEnable, 0);
    EXPECT_EQ(TamselFeatureFlags() & 2u, 0u);

    // Started: only the resample quality changes.
    ASSERT_EQ(TamselStart(), 0);
    TamselConfig later = got;
    later.voiceCount = 4;
    later.bankCount = 1;
    later.resampleQuality = 10;
    TamselSetConfig(&later);
    TamselGetConfig(&got);
    EXPECT_EQ(got.voiceCount, 128);
    EXPECT_EQ(got.bankCount, 32);
    EXPECT_EQ(got.resampleQuality, 10);
    EXPECT_EQ(TamselResampleQuality(), 10);
    EXPECT_EQ(TamselVoiceCount(), 128);
}

TEST_F(TamselSystemTest, StartBuildsTablesAndStopTwiceAnswersMinus14) {
    // Static, because the hooks are lambdas without captures and could not reach an ordinary local
    // variable.
    static int calls[4];
    calls[0] = calls[1] = calls[2] = calls[3] = 0;
    Start();
    TamselSetShutdownHooks(
        {[] { ++calls[0]; }, [] { ++calls[1]; }, [] { ++calls[2]; }, [](int code) { calls[3] = code; }});
    EXPECT_EQ(TamselStart(), 0); // already started: nothing changes
    ASSERT_NE(TamselVoiceAt(7), nullptr);
    EXPECT_EQ(TamselVoiceAt(8), nullptr);
    EXPECT_EQ(TamselVoiceAt(7)->sendLevels[0], 1.0f);
    EXPECT_NE(TamselPlatformVoice(7), nullptr);
    EXPECT_EQ(TamselMixerOutputCount(), 6u);
    EXPECT_EQ(TamselMixerVoiceCount(), 8u);
    EXPECT_EQ(TamselSpeakerAzimuth(4), 315.0f);
    EXPECT_EQ(TamselStop(), 0);
    EXPECT_EQ(calls[0] + calls[1] + calls[2], 3);
    EXPECT_EQ(calls[3], -1);
    EXPECT_EQ(TamselStop(), kTamselStopNotStartedCode);
    EXPECT_EQ(TamselVoiceAt(0), nullptr);
    EXPECT_EQ(TamselMixerVoiceAt(0), nullptr);
}

// The started check precedes the handle check: 0x100 answers not started here, and the same value
// answers bad handle once the library runs.
TEST_F(TamselSystemTest, CallsBeforeStartAndBadHandles) {
    int32_t handle = 0;
    EXPECT_EQ(TamselAllocVoices(1, 50, &handle, 0, 1), kTamselNotStartedCode);
    EXPECT_EQ(TamselStopVoice(0x100), kTamselNotStartedCode);
    EXPECT_EQ(TamselSetVoicePitchScale(0x100, 4096), kTamselNotStartedCode);
    EXPECT_EQ(TamselSetVoiceLowpassHz(0x100, 1000), kTamselNotStartedCode);
    EXPECT_EQ(TamselSetVoiceSend(0x100, 0, 64), kTamselNotStartedCode);
    Start();
    // Counts outside 1-6 and ranges outside the table are refused.
    EXPECT_EQ(TamselAllocVoices(0, 50, &handle, 0, 8), kTamselBadHandleCode);
    EXPECT_EQ(TamselAllocVoices(7, 50, &handle, 0, 8), kTamselBadHandleCode);
    EXPECT_EQ(TamselAllocVoices(1, 50, &handle, 0, 9), kTamselBadHandleCode);
    EXPECT_EQ(TamselAllocVoices(1, 50, &handle, -1, 8), kTamselBadHandleCode);
    EXPECT_EQ(TamselAllocVoices(1, 50, &handle, 5, 5), kTamselBadHandleCode);
    for (int32_t bad : {-1, 0x100, 0x1FF, 0x108})
        EXPECT_EQ(TamselStopVoice(bad), kTamselBadHandleCode) << bad;
}

// A handle holds the slot in its low byte and, above it, a count that grows with each allocation
// of that slot: slot 3 gives 0x103, then 0x203. The whole value has to match, so a caller that
// lost its slot cannot stop the voice now in it.
TEST_F(TamselSystemTest, HandlesCarryTheGenerationAndGoStale) {
    Start();
    int32_t handle = -1;
    EXPECT_EQ(TamselAllocVoices(1, 50, &handle, 3, 8), 3);
    EXPECT_EQ(handle, 0x103);
    EXPECT_EQ(TamselVoiceAt(3)->handle, 0x103);
    EXPECT_EQ(TamselVoiceAt(3)->mainSlot, -1);
    // Slot 3 taken over by a higher priority: the old handle is stale.
    int32_t second = -1;
    ASSERT_EQ(TamselAllocVoices(1, 60, &second, 3, 4), 3);
    EXPECT_EQ(second, 0x203);
    EXPECT_EQ(TamselStopVoice(0x103), kTamselBadHandleCode);
    EXPECT_EQ(TamselStopVoice(0x203), 3);
    EXPECT_EQ(TamselVoiceAt(3)->inUse, 0);
    EXPECT_EQ(TamselStopVoice(0x203), kTamselBadHandleCode);
}

// Each case starts with slots 0 to 3 at priorities 50, 40, 40 and 120 and ticks 10, 20, 5 and 1, a
// smaller tick being older. Slot 3 is the oldest but out of reach at 120. A request at 40 only
// ties with the lowest, so it needs steal-equal to get slot 2; one at 30 is below them all and
// gets -9.
TEST_F(TamselSystemTest, AllocationTakesFreeThenLowestOldestPriority) {
    struct Case {
        uint8_t stealEqual;
        int priority;
        int expected; // slot, or -9
    } const cases[] = {
        {1, 50, 2},  // the oldest of the lowest (slots 1 and 2 have 40; 2 is older)
        {0, 50, 2},  // lower priority still taken without steal-equal
        {0, 40, -9}, // 40 would need to take an equal one
        {1, 40, 2},  // with steal-equal it may
        {1, 30, -9}, // nothing at or below 30
        {1, 255, 2}, // 101 and more are never taken, the rest by priority
    };
    for (const Case& c : cases) {
        Start(4, c.stealEqual);
        Take(0, 50, 10);
        Take(1, 40, 20);
        Take(2, 40, 5);
        Take(3, 120, 1);
        int32_t handle = -1;
        EXPECT_EQ(TamselAllocVoices(1, c.priority, &handle, 0, 4), c.expected)
            << int(c.stealEqual) << " " << c.priority;
        // Stopping inside the loop empties the table and lets the next Start change stealEqual;
        // TearDown runs only once, after the last case.
        TamselStop();
    }
    // Free slots come first, freed longest ago first.
    Start(4);
    const int32_t a = Take(1, 10, 3);
    const int32_t b = Take(2, 10, 4);
    TamselSetTickCounter(50);
    TamselStopVoice(b);
    TamselSetTickCounter(60);
    TamselStopVoice(a);
    int32_t handle = -1;
    // Slot 2 was freed at tick 50 and slot 1 at 60, so slot 2 wins although slot 1 had the older
    // start.
    EXPECT_EQ(TamselAllocVoices(1, 10, &handle, 1, 3), 2);
    // With all slots kept by priority 101 and more, nothing is taken.
    Take(0, 101, 1);
    Take(1, 200, 1);
    Take(3, 150, 1);
    // Two slots are requested but only slot 2, at priority 10, could be given, so the request
    // fails as a whole and that voice plays on.
    EXPECT_EQ(TamselAllocVoices(2, 255, &handle, 0, 4), -9);
    EXPECT_EQ(TamselVoiceAt(2)->priority, 10); // nothing changed
}

// Slots are chosen by age, 6 then 1 then 4, but assigned in rising order. The lowest becomes the
// main slot, which is returned and named in the handle; the other channels have no handle and
// point back through mainSlot.
TEST_F(TamselSystemTest, MultiChannelVoiceTakesSortedSlotsAndStopsWhole) {
    Start(8);
    // Free slots 6, 1 and 4 by age: 6 oldest.
    for (int s = 0; s < 8; ++s)
        Take(s, 10, 100);
    const int32_t h4 = TamselVoiceAt(4)->handle, h1 = TamselVoiceAt(1)->handle, h6 = TamselVoiceAt(6)->handle;
    TamselSetTickCounter(3);
    TamselStopVoice(h6);
    TamselSetTickCounter(4);
    TamselStopVoice(h1);
    TamselSetTickCounter(5);
    TamselStopVoice(h4);
    int32_t handle = -1;
    ASSERT_EQ(TamselAllocVoices(3, 20, &handle, 0, 8), 1);
    TamselVoice* main = TamselVoiceAt(1);
    main->channelCount = 3;
    EXPECT_EQ(handle & 0xFF, 1);
    EXPECT_EQ(main->channelSlots[0], 1);
    EXPECT_EQ(main->channelSlots[1], 4);
    EXPECT_EQ(main->channelSlots[2], 6);
    EXPECT_EQ(TamselVoiceAt(4)->handle, -1);
    EXPECT_EQ(TamselVoiceAt(6)->mainSlot, 1);
    EXPECT_EQ(TamselChannelIndex(1), 0);
    EXPECT_EQ(TamselChannelIndex(4), 1);
    EXPECT_EQ(TamselChannelIndex(6), 2);
    EXPECT_EQ(TamselChannelIndex(5), 0);
    TamselApplyChannelLayout(1);
    EXPECT_EQ(TamselVoiceAt(4)->azimuth, 256);
    // Taking over a channel slot stops the voice that owns it, all of it.
    TamselSetTickCounter(200);
    int32_t taker = -1;
    // Priority 30 beats the 20 of the three-channel voice. Slots 1 and 4 lie outside the requested
    // range, yet they are freed too, because a voice does not play on with a channel missing.
    ASSERT_EQ(TamselAllocVoices(1, 30, &taker, 6, 7), 6);
    EXPECT_EQ(TamselVoiceAt(1)->inUse, 0);
    EXPECT_EQ(TamselVoiceAt(4)->inUse, 0);
    EXPECT_EQ(TamselVoiceAt(6)->handle, taker);
    EXPECT_EQ(TamselStopVoice(handle), kTamselBadHandleCode);
}

// A leader that finishes before its group goes to inUse 2 instead of 0, which keeps its slot
// occupied until the last other member ends and frees both.
TEST_F(TamselSystemTest, GroupLeaderWaitsForItsGroup) {
    Start(8);
    const int32_t h[3] = {Take(0, 10, 1), Take(1, 10, 1), Take(2, 10, 1)};
    for (int s = 0; s < 3; ++s)
        TamselVoiceAt(s)->group = 5;
    TamselVoiceAt(2)->groupLeader = 1;
    // The leader finishes first: held in the finished state.
    TamselOnVoiceFinished(2);
    EXPECT_EQ(TamselVoiceAt(2)->inUse, 2);
    // A member finishes while two others remain: freed alone.
    TamselOnVoiceFinished(0);
    EXPECT_EQ(TamselVoiceAt(0)->inUse, 0);
    EXPECT_EQ(TamselVoiceAt(2)->inUse, 2);
    // The last member: both it and the held leader are freed.
    TamselOnVoiceFinished(1);
    EXPECT_EQ(TamselVoiceAt(1)->inUse, 0);
    EXPECT_EQ(TamselVoiceAt(2)->inUse, 0);
    EXPECT_EQ(TamselVoiceAt(2)->group, 0);
    // A call on one handle of a group reaches every playing member.
    const int32_t g[2] = {Take(3, 10, 1), Take(4, 10, 1)};
    TamselVoiceAt(3)->group = TamselVoiceAt(4)->group = 9;
    // The result is the slot of the handle passed in, not the number of voices reached: 4 here and
    // 3 for the stop below.
    EXPECT_EQ(TamselSetVoiceLowpassHz(g[1], 3000), 4);
    EXPECT_NE(TamselMixerVoiceAt(3)->lowpassNode, nullptr);
    EXPECT_NE(TamselMixerVoiceAt(4)->lowpassNode, nullptr);
    EXPECT_EQ(TamselStopVoice(g[0]), 3);
    EXPECT_EQ(TamselVoiceAt(4)->inUse, 0);
    (void)h;
}

// Whole octaves exactly; within an octave, steps of 1/256 octave from the
// table, rounded down.
TEST(TamselPitch, CentsToRatio) {
    // A ratio of 1 is 4096. Negative cents do not mirror positive ones: -1 falls in the last step
    // of the octave below and gives 4088, half of the 8176 for 1199, and -600 gives 2904, not half
    // of 5792. At -30000, 25 octaves down, nothing is left of 4096.
    const int32_t cases[][2] = {{0, 4096},     {1200, 8192}, {-1200, 2048}, {2400, 16384},
                                {-2400, 1024}, {600, 5792},  {-600, 2904},  {100, 4336},
                                {1199, 8176},  {-1, 4088},   {-30000, 0},   {INT32_MIN, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TamselCentsToRatio(c[0]), c[1]) << c[0];
    EXPECT_GT(TamselCentsToRatio(INT32_MAX), 0);
}

TEST_F(TamselSystemTest, PitchScaleSendAndGains) {
    Start(4);
    const int32_t handle = Take(1, 10, 1);
    TamselVoice* v = TamselVoiceAt(1);
    v->channelCount = 1;
    v->sampleRate = 24000;
    v->basePitch = 1200;
    v->pitchScale = 4096;
    // effectiveRatio is pitchRatio times pitchScale / 4096. The step counts input samples per
    // output sample in 1/65536: 24000 / 48000 x 8192 / 4096 is 1, so 65536. Halving the scale to
    // 2048 later halves both, to 4096 and 32768.
    TamselUpdatePitch(1);
    EXPECT_EQ(v->pitchRatio, 8192);
    EXPECT_EQ(v->effectiveRatio, 8192);
    // 24 kHz at 48 kHz out, an octave up: one input sample per output sample.
    auto step = [] {
        return reinterpret_cast<TamselResampleNode*>(TamselMixerVoiceAt(1)->resampleNode)->step;
    };
    ASSERT_NE(TamselMixerVoiceAt(1)->resampleNode, nullptr);
    EXPECT_EQ(step(), 65536u);
    EXPECT_EQ(TamselSetVoicePitchScale(handle, 2048), 1);
    EXPECT_EQ(v->effectiveRatio, 4096);
    EXPECT_EQ(step(), 32768u);
    // The same scale again returns 0 and recomputes nothing.
    reinterpret_cast<TamselResampleNode*>(TamselMixerVoiceAt(1)->resampleNode)->step = 7;
    // The marker 7 just written would turn into 32768 if this call recomputed the step.
    EXPECT_EQ(TamselSetVoicePitchScale(handle, 2048), 0);
    EXPECT_EQ(step(), 7u);

    // Gains: full volume, sub-volume and envelope give 1.0.
    v->volume = 1.0f;
    v->subVolume = 127;
    v->envelopeLevel = 127 << 16;
    v->volumeByte = 127;
    TamselUpdateCombinedGain(1);
    EXPECT_NEAR(v->combinedGain, 1.0f, 1e-6f);
    static const int8_t wobble[2] = {64, -127};
    v->volumeWobble = wobble;
    TamselUpdateCombinedGain(1);
    EXPECT_NEAR(v->combinedGain, 64.0f / 127.0f, 1e-6f);
    v->volumeWobble = nullptr;
    TamselUpdateCombinedGain(1);
    float* pan = TamselPlatformVoice(1);
    pan[1] = 0.5f;
    pan[5] = 1.0f;
    TamselUpdateVoiceGains(1);
    TamselMixerVoice* m = TamselMixerVoiceAt(1);
    // A target is the combined gain times that output's pan value; entry 0 was left unset and
    // gives 0.
    EXPECT_EQ(m->targetGain[0], 0.0f);
    EXPECT_NEAR(m->targetGain[1], 0.5f, 1e-6f);
    EXPECT_NEAR(m->targetGain[5], 1.0f, 1e-6f);
    EXPECT_NEAR(m->targetSend[0], 1.0f, 1e-6f);
    EXPECT_EQ(m->gainsChanged, 1);

    // Sends: bus 0 only; the level scales the combined gain.
    m->gainsChanged = 0;
    // The flag was cleared just before, so the 1 read below comes from this call. The factor
    // 0.007874016 is 1 / 127, which puts level 64 at about 0.504.
    EXPECT_EQ(TamselSetVoiceSend(handle, 0, 64), 1);
    EXPECT_NEAR(v->sendLevels[0], 64 * 0.007874016f, 1e-7f);
    EXPECT_NEAR(m->targetSend[0], 64 * 0.007874016f, 1e-6f);
    EXPECT_EQ(m->gainsChanged, 1);
    EXPECT_EQ(TamselSetVoiceSend(handle, 1, 64), kTamselBadHandleCode);
}

// Speakers are set up directly because no start does it here. For two channels, 0xE0 and 0x20 lie
// 32 either side of 0 in a byte that wraps at 256. Seven channels have no layout and answer 0.
TEST(TamselLayouts, DefaultAzimuthsAndOffsetBase) {
    TamselSetupSpeakers();
    EXPECT_EQ(TamselLayoutAzimuth(2, 0), 0xE0);
    EXPECT_EQ(TamselLayoutAzimuth(2, 1), 0x20);
    EXPECT_EQ(TamselLayoutAzimuth(3, 2), 1);
    EXPECT_EQ(TamselLayoutAzimuth(6, 1), 0);
    EXPECT_EQ(TamselLayoutAzimuth(6, 3), 0xA0);
    EXPECT_EQ(TamselOffsetBase(4, 3), 0x6000);
    EXPECT_EQ(TamselOffsetBase(3, 0), 0);
    EXPECT_EQ(TamselOffsetBase(5, 4), 0);
    EXPECT_EQ(TamselLayoutAzimuth(7, 0), 0);
}

TEST(TamselSeries, SinAndCosFollowTheFunctions) {
    // Truncated series: within their first omitted term of the functions.
    for (float x = 0.0f; x < 6.28f; x += 0.05f) {
        // The divisors below are 14! and 15!. The cosine's allowance is therefore about 1e-4 at
        // 3.14 but grows to about 1.7 near 6.28.
        const double x14 = std::pow(double(x), 14);
        EXPECT_NEAR(TamselCos(x), std::cos(x), x14 / 87178291200.0 + 1e-6) << x;
        EXPECT_NEAR(TamselSin(x), std::sin(x), x14 * x / 1307674368000.0 + 1e-6) << x;
    }
    // This needs a full turn taken off first: at 6.78 the unreduced series would be off by about
    // 2.
    EXPECT_NEAR(TamselSin(6.2831855f + 0.5f), TamselSin(0.5f), 1e-6);
    EXPECT_EQ(TamselCos(0.0f), 1.0f);
    EXPECT_EQ(TamselSin(0.0f), 0.0f);
}

} // namespace
