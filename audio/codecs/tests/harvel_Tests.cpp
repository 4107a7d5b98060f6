/*
 * Plays small synthetic engine recordings through a voice and checks the data checks, the table
 * lookups, the sample reads and the choice of grains. A spec from Fixture is written to bytes,
 * Start builds a voice on them and runs its start event, and tests then either question mData
 * directly or ask for output with Call. On the way to sound an RPM becomes a position in the
 * recording, the position a fractional grain, and that grain the target the player loops around.
 * Attributes are set through mSlots and take effect in the next call. Whoever moves mPlayPosition
 * by hand also has to think of the cache and the last sample, which carry over from call to call.
 */
#include "audio/codecs/HarvelPlayer.h"
#include "audio/codecs/tools/HarvelDataWriter.h"
#include "audio/codecs/tools/PlayerRig.h"
#include "core/Console.h"
#include "core/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace audio_tool;

// 16 grains of 200, 210, ... 350 samples, 8 RPM intervals from 1000 to 8000.
HarvelSpec Fixture(int32_t growth = 10, int32_t rate = 48000, int32_t firstGrain = 200) {
    HarvelSpec spec = MakeHarvelFixture(16, firstGrain, growth, 8);
    spec.sampleRate = rate;
    return spec;
}

// The constant level expected in each grain of the fixture: 0.05 for grain 0, 0.10 for grain 1, up
// to 0.80 for grain 15. Neighbours are 0.05 apart, so a tolerance of 0.02 still tells which grain
// is heard.
float Level(int32_t grain) {
    return 0.05f + 0.8f * float(grain) / 16.0f;
}

class Harvel : public ::testing::Test {
protected:
    void TearDown() override {
        rig.Shutdown();
        EXPECT_EQ(rig.allocator.Live(), 0u);
    }
    // A player on the data, started.
    HarvelPlayer* Start(const std::vector<uint8_t>& bytes) {
        // The parameters hold a bare pointer, so the bytes are kept in the fixture; the argument
        // is often a temporary that is gone when Start returns.
        data = bytes;
        params.pSynthData = data.data();
        if (!rig.Build({&params, HarvelPlayer::GetDescriptor(), 1})) return nullptr;
        rig.Event(HarvelPlayer::EVENT_START, nullptr);
        rig.GetSystem()->Process(); // runs the start command
        return static_cast<HarvelPlayer*>(rig.Source());
    }
    // One process call at a voice time for `wanted` samples.
    uint32_t Call(HarvelPlayer* p, double voiceTime, uint32_t wanted) {
        FrameContext* ctx = rig.Context();
        // Each call starts from fresh buffer sets, so Out shows this call's samples and not an
        // earlier output.
        ctx->ResetBufferSets();
        ctx->mVoiceTime = voiceTime;
        // The request has to come first, as the process function is given no sample count of its
        // own.
        p->mDescriptor->mRequestSamples(p, ctx, false, wanted);
        const uint32_t r = p->mDescriptor->mProcess(p, ctx, false);
        return r;
    }
    // Points into the context's buffer, which the next Call writes again. A test that compares two
    // calls must copy the first.
    const float* Out() { return rig.Context()->GetInput()->GetChannel(0); }
    float RpmFor(const HarvelSynthData& d, float cycleSamples) {
        return float(d.mSampleRate) * 120.0f / cycleSamples;
    }

    Rig rig;
    std::vector<uint8_t> data;
    HarvelPlayer::CreationParams params{};
};

TEST_F(Harvel, CheckRefusesDamagedData) {
    const std::vector<uint8_t> good = WriteHarvelData(Fixture());
    EXPECT_TRUE(HarvelSynthData::Check(good.data(), uint32_t(good.size())));
    // Overwrites one 32-bit field of the good data. Minimum and maximum RPM are at 8 and 12, the
    // interval count N at 16, the grain count G at 20, the sample count at 24 and the rate at 28.
    auto with = [&good](size_t offset, int32_t value) {
        std::vector<uint8_t> d = good;
        std::memcpy(&d[offset], &value, 4);
        return d;
    };
    auto withFloat = [&good](size_t offset, float value) {
        std::vector<uint8_t> d = good;
        std::memcpy(&d[offset], &value, 4);
        return d;
    };
    // The RPM table follows the 32-byte header with N + 1 = 9 entries, and the grain table comes
    // next with G + 1 = 17. So grainTable + 64 is entry 16, the end of the last grain.
    const size_t rpmTable = 32, grainTable = 32 + 4 * 9;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"magic",
         [&] {
             auto d = good;
             d[4] = '3';
             return d;
         }()},
        {"N 0", with(16, 0)},
        {"N 65536", with(16, 65536)},
        {"G 0", with(20, 0)},
        {"G negative", with(20, -1)},
        {"sample count 0", with(24, 0)},
        {"rate 0", with(28, 0)},
        {"minimum not below maximum", withFloat(8, 8000.0f)},
        {"NaN maximum", withFloat(12, std::numeric_limits<float>::quiet_NaN())},
        {"RPM entry past the recording", with(rpmTable + 8, 1 << 30)},
        {"RPM entry negative", with(rpmTable, -1)},
        {"grain table not ascending", with(grainTable + 8, 10)},
        {"grain table repeating", with(grainTable + 4, 0)},
        {"grain table past the recording", with(grainTable + 64, 1 << 20)},
        {"recording cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 31)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(HarvelSynthData::Check(c.bytes.data(), uint32_t(c.bytes.size()))) << c.what;
    // Creation runs the checks that need no size: such data builds no voice.
    data = with(grainTable + 8, 10);
    // The parameters carry a pointer without a byte count, so a cut recording cannot be noticed
    // here, while a table out of order can.
    params.pSynthData = data.data();
    EXPECT_FALSE(rig.Build({&params, HarvelPlayer::GetDescriptor(), 1}));
    // Longer than the 32-byte header, so reading the header fields stays inside the text.
    const char notData[] = "not synthesis data at all, no magic";
    params.pSynthData = notData;
    EXPECT_FALSE(rig.Build({&params, HarvelPlayer::GetDescriptor(), 1}));
}

TEST_F(Harvel, LookupsAtAndBeyondTheTableEnds) {
    const HarvelSpec spec = Fixture();
    HarvelPlayer* p = Start(WriteHarvelData(spec));
    ASSERT_NE(p, nullptr);
    const HarvelSynthData& d = p->mData;
    const std::vector<int32_t>& g = spec.grainTable;
    const std::vector<int32_t>& r = spec.rpmTable;
    EXPECT_EQ(d.mGrains, 16);
    EXPECT_EQ(d.mIntervals, 8);
    EXPECT_EQ(d.mShortestGrain, 200.0f);
    // The eight intervals divide 7000 RPM into steps of 875, so 2.25 steps above the minimum is a
    // quarter of the way from entry 2 to entry 3. Adding 0.5 before the cut to an integer rounds
    // to the nearest sample.
    struct Case {
        const char* what;
        int32_t got, want;
    } cases[] = {
        {"rpm below the minimum", d.RpmToPosition(500.0f), r[0]},
        {"rpm at the minimum", d.RpmToPosition(1000.0f), r[0]},
        {"rpm at the maximum", d.RpmToPosition(8000.0f), r[8]},
        {"rpm above the maximum", d.RpmToPosition(19000.0f), r[8]},
        {"rpm between entries 2 and 3", d.RpmToPosition(1000.0f + 2.25f * 875.0f),
         int32_t(float(r[2]) + 0.25f * float(r[3] - r[2]) + 0.5f)},
        {"grain below 0", d.GrainToPosition(-3.0f), g[0]},
        {"grain G", d.GrainToPosition(16.0f), g[16]},
        {"grain past G", d.GrainToPosition(40.0f), g[16]},
        {"grain 2.5", d.GrainToPosition(2.5f), int32_t(float(g[2]) + 0.5f * float(g[3] - g[2]) + 0.5f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(d.PositionToGrain(-5), 0.0f);
    EXPECT_EQ(d.PositionToGrain(g[16]), 16.0f);
    EXPECT_EQ(d.PositionToGrain(g[16] + 100), 16.0f);
    // Every position against a plain search.
    for (int32_t s = g[0]; s < g[16]; ++s) {
        int32_t b = 0;
        while (s >= g[size_t(b) + 1])
            ++b;
        // The whole part is the grain and the fraction is how far into it the position lies. Grain
        // 2 has 220 samples, so 110 samples into it is 2.5.
        const float want = float(b) + float(s - g[size_t(b)]) / float(g[size_t(b) + 1] - g[size_t(b)]);
        ASSERT_EQ(d.PositionToGrain(s), want) << s;
    }
    // Local grain lengths: the ends take their own grain, the rest the
    // mean of their neighbours; between grains they interpolate.
    EXPECT_EQ(d.GrainLength(-1.0f), 200.0f);
    EXPECT_EQ(d.GrainLength(0.0f), 200.0f);
    // The distance over two grains, halved: grains 2 and 3 have 220 and 230 samples, which gives
    // 225 at grain 3. At grain 4 it is 235, so 3.5 gives 230.
    EXPECT_EQ(d.GrainLength(3.0f), float(g[4] - g[2]) / 2.0f);
    EXPECT_EQ(d.GrainLength(3.5f), (float(g[4] - g[2]) / 2.0f + float(g[5] - g[3]) / 2.0f) / 2.0f);
    EXPECT_EQ(d.GrainLength(16.0f), 350.0f);
    EXPECT_EQ(d.GrainLength(99.0f), 350.0f);
}

TEST_F(Harvel, GetSamplesReadsResamplesAndRefusesReadsOutsideTheRecording) {
    HarvelSpec spec = Fixture();
    for (size_t i = 0; i < spec.recording.size(); ++i)
        spec.recording[i] = float(i % 64) / 128.0f;
    HarvelPlayer* p = Start(WriteHarvelData(spec));
    ASSERT_NE(p, nullptr);
    HarvelSynthData& d = p->mData;
    float out[16], scratch[16];
    ASSERT_TRUE(d.GetSamples(10, 4, 4, out, scratch, false));
    float whole[4];
    std::memcpy(whole, out, sizeof whole);
    // Four in, eight out: steps of half a sample from the sample before.
    const float before = d.mLastSample;
    ASSERT_TRUE(d.GetSamples(14, 4, 8, out, scratch, false));
    EXPECT_EQ(scratch[0], before);
    // Positions are 16.16 fixed point, and half a sample is 32768. Output 0 lies half way between
    // the sample before and the first new one, and output 1 is the first new one. Output 7 falls
    // exactly on scratch[4], where the formula would need a scratch[5] that was not read, so it is
    // checked by itself.
    for (int j = 0; j < 7; ++j) {
        const int32_t position = (j + 1) * 32768;
        const int at = position >> 16;
        EXPECT_EQ(out[j],
                  scratch[at] + (float(position & 65535) / 65536.0f) * (scratch[at + 1] - scratch[at]))
            << j;
    }
    EXPECT_EQ(out[7], scratch[4]);
    // The scratch buffer holds the sample before and then the input, so it needs one entry more
    // than the input samples asked for.
    EXPECT_EQ(d.mLastSample, scratch[4]);
    EXPECT_NEAR(whole[0], 10.0f / 128.0f, 1e-3f);

    SetConsolePrintEnabled(true);
    testing::internal::CaptureStdout();
    // A value the recording cannot produce, so zeros found afterwards must have been written by
    // the failed read.
    std::fill(out, out + 16, 5.0f);
    // Starts two samples before the end and asks for four, so it would run two samples over.
    EXPECT_FALSE(d.GetSamples(d.mSampleCount - 2, 4, 8, out, scratch, false));
    EXPECT_FALSE(d.GetSamples(-1, 4, 4, out, scratch, false));
    const std::string printed = testing::internal::GetCapturedStdout();
    // Console output is switched off again so that the tests that follow stay quiet.
    SetConsolePrintEnabled(false);
    EXPECT_NE(
        printed.find("HarvelSynthData::GetSamples FAILED! Startsample=" + std::to_string(d.mSampleCount - 2) +
                     " numInputSamples=4 mSampleCount=" + std::to_string(d.mSampleCount)),
        std::string::npos)
        << printed;
    EXPECT_EQ(out[0], 0.0f) << "a failed read leaves zeros, not stale samples";
}

TEST_F(Harvel, TheRecordingDecodesAsZavSubBlocksInSixteenBitUnits) {
    HarvelSpec spec = Fixture();
    std::vector<uint8_t> bytes = WriteHarvelData(spec);
    const size_t recording = 32 + 4 * (spec.rpmTable.size() + spec.grainTable.size());
    // The recording fills the rest of the data in sub-blocks of 19 bytes, each holding 32 samples.
    const size_t blocks = (bytes.size() - recording) / 19;
    // Random sub-blocks; every fifth has a predictor index of 4 to 15 or a
    // shift of 13 to 15.
    uint32_t seed = 99;
    // The sample bytes are taken from the top of the word, since the low bits of such a generator
    // repeat after short periods.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (size_t k = 0; k < blocks; ++k) {
        uint8_t* b = &bytes[recording + 19 * k];
        for (int i = 0; i < 19; ++i)
            b[i] = uint8_t(next() >> 24);
        // The low four bits of this byte select the predictor and the high four belong to the
        // first sample, so only the low ones are replaced. Byte 2 is split the same way between
        // the shift and the second sample.
        b[0] = uint8_t((b[0] & 0xF0) | (k % 5 == 0 ? 4 + next() % 12 : next() % 4));
        b[2] = uint8_t((b[2] & 0xF0) | (k % 5 == 1 ? 13 + next() % 3 : next() % 13));
    }
    HarvelPlayer* p = Start(bytes);
    ASSERT_NE(p, nullptr);
    const float c1[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
    const float c2[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};
    std::vector<float> expected;
    for (size_t k = 0; k < blocks; ++k) {
        const uint8_t* b = &bytes[recording + 19 * k];
        const uint32_t index = b[0] & 15u, shift = b[2] & 15u;
        // An index of 4 or more uses no prediction, so each sample is just its residual.
        const float a = index < 4 ? c1[index] : 0.0f, c = index < 4 ? c2[index] : 0.0f;
        float y[32];
        // The first two samples are stored directly in the upper 12 bits of the header words; the
        // mask removes the index and the shift.
        y[0] = float(int16_t((b[0] | b[1] << 8) & 0xFFF0));
        y[1] = float(int16_t((b[2] | b[3] << 8) & 0xFFF0));
        for (int n = 2; n < 32; ++n) {
            // Thirty residuals come from 15 bytes with the high half first: samples 2 and 3 from
            // byte 4, samples 30 and 31 from byte 18. Values 8 to 15 stand for -8 to -1.
            int nibble = n % 2 == 0 ? b[4 + (n - 2) / 2] >> 4 : b[4 + (n - 2) / 2] & 15;
            if (nibble >= 8) nibble -= 16;
            // A smaller shift means a louder residual: 7 with shift 0 is 7 * 4096 = 28672, with
            // shift 12 it is 7. Shifts above 12 give silence.
            const float residual = shift <= 12 ? float(nibble) * float(1 << (12 - shift)) : 0.0f;
            y[n] = residual + a * y[n - 1] + c * y[n - 2];
        }
        // Scaled only after the whole sub-block is predicted, because the prediction works in
        // 16-bit units.
        for (float v : y)
            expected.push_back(v / 32768.0f);
    }
    std::vector<float> out(64), scratch(65);
    // Steps of 61 start the reads at every offset within a 32-sample sub-block in turn. As many
    // samples go out as come in, so nothing is interpolated and the match must be exact. Every
    // second read asks for the cache, which is still empty, and must give the same samples.
    for (int32_t start = 0; start + 64 <= p->mData.mSampleCount; start += 61) {
        ASSERT_TRUE(p->mData.GetSamples(start, 64, 64, out.data(), scratch.data(), (start / 61) % 2 == 0));
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(out[size_t(i)], expected[size_t(start + i)]) << start + i;
    }
}

TEST_F(Harvel, ReadsFromTheCacheTakeBlocksItDoesNotHoldFromTheRecording) {
    HarvelSpec spec = Fixture();
    for (size_t i = 0; i < spec.recording.size(); ++i)
        spec.recording[i] = 0.5f * std::sin(float(i) * 0.1f);
    HarvelPlayer* p = Start(WriteHarvelData(spec));
    ASSERT_NE(p, nullptr);
    HarvelSynthData& d = p->mData;
    std::vector<float> recording(64), cached(64), scratch(65);
    // The cache holds blocks 4 to 11; its copy is silenced here so that a
    // read shows where it came from.
    d.FillCache(4);
    std::memset(d.mCache, 0, sizeof d.mCache);
    struct Case {
        const char* what;
        int32_t start;
        bool fromCache;
    } cases[] = {
        {"inside the cache", 5 * 32, true}, {"past its eight blocks", 12 * 32, true}, {"before it", 0, true}};
    for (const Case& c : cases) {
        // Forgets the sub-block decoded last. Otherwise a read could be served from that one and
        // would not show whether cache or recording was used.
        d.mDecodedIndex = -1;
        ASSERT_TRUE(d.GetSamples(c.start, 64, 64, recording.data(), scratch.data(), false));
        d.mDecodedIndex = -1;
        ASSERT_TRUE(d.GetSamples(c.start, 64, 64, cached.data(), scratch.data(), c.fromCache));
        const bool fromTheCopy = c.start >= 4 * 32 && c.start < 12 * 32;
        for (size_t i = 0; i < 64; ++i)
            ASSERT_EQ(cached[i], fromTheCopy ? 0.0f : recording[i]) << c.what << " " << i;
    }
    // An empty cache: everything from the recording.
    d.mCacheFirst = -1;
    d.mDecodedIndex = -1;
    ASSERT_TRUE(d.GetSamples(5 * 32, 64, 64, cached.data(), scratch.data(), true));
    d.mDecodedIndex = -1;
    ASSERT_TRUE(d.GetSamples(5 * 32, 64, 64, recording.data(), scratch.data(), false));
    EXPECT_EQ(cached, recording);
}

TEST_F(Harvel, AFirstCallAtAnotherRateOnlyAnnouncesIt) {
    HarvelPlayer* p = Start(WriteHarvelData(Fixture(10, 44100)));
    ASSERT_NE(p, nullptr);
    // The three read-only attributes show what the data's header says, so a game can read the
    // usable RPM range from the player.
    EXPECT_EQ(p->mSlots[HarvelPlayer::ATTRIBUTE_GETSAMPLERATE].mFloat, 44100.0f);
    EXPECT_EQ(p->mSlots[HarvelPlayer::ATTRIBUTE_GETMINRPM].mFloat, 1000.0f);
    EXPECT_EQ(p->mSlots[HarvelPlayer::ATTRIBUTE_GETMAXRPM].mFloat, 8000.0f);
    // In the voice's first frame the first pass says nothing but the new
    // rate; the next pass fills the frame at that rate.
    rig.Frame();
    const std::vector<Pass>& passes = rig.Passes();
    ASSERT_GE(passes.size(), 2u);
    EXPECT_EQ(passes[0].count, 0u);
    EXPECT_EQ(passes[0].rate, 44100.0f);
    EXPECT_EQ(passes[1].count, 256u);
    EXPECT_EQ(passes[1].rate, 44100.0f);
    rig.Passes().clear();
    rig.Frame();
    ASSERT_EQ(rig.Passes().size(), 1u) << "later frames are one pass each";
    EXPECT_EQ(rig.Passes()[0].count, 256u);
    EXPECT_NE(p->mPlayPosition, 0);
}

TEST_F(Harvel, StoppedItProducesNothing) {
    HarvelPlayer* p = Start(WriteHarvelData(Fixture()));
    ASSERT_NE(p, nullptr);
    // Events are queued and take effect in Process, so the state changes only after the line
    // below.
    rig.Event(HarvelPlayer::EVENT_STOP, nullptr);
    rig.GetSystem()->Process();
    EXPECT_EQ(Call(p, 0.0, 256), 0u);
    rig.Event(HarvelPlayer::EVENT_START, nullptr);
    rig.GetSystem()->Process();
    EXPECT_EQ(Call(p, 0.0, 256), 1u);
}

TEST_F(Harvel, TheFirstDecisionJumpsWithoutACrossfadeLaterOnesFade) {
    HarvelPlayer* p = Start(WriteHarvelData(Fixture()));
    ASSERT_NE(p, nullptr);
    const HarvelSynthData& d = p->mData;
    p->mSlots[HarvelPlayer::ATTRIBUTE_SETRPM].mFloat = 5000.0f;
    // The way the player finds its target: RPM to position through one table, position to
    // fractional grain through the other.
    const float target = d.PositionToGrain(d.RpmToPosition(5000.0f));
    ASSERT_GT(target, 6.0f);
    ASSERT_EQ(d.mCacheFirst, -1);
    ASSERT_EQ(Call(p, 0.0, 64), 1u);
    // Jumped forward by whole grains from 0 with no fade from grain 0: once
    // the resampler has left the sample before (about four outputs at this
    // cycle) the output is the new grain's level, where a fade would still
    // be two thirds grain 0.
    EXPECT_NEAR(Out()[8], Level(int32_t(target)), 0.02f);
    // The next decision is due 10 ms of voice time after this one.
    EXPECT_NEAR(p->mNextDecision, 0.01, 1e-9);
    EXPECT_GE(d.mCacheFirst, 0) << "the cache is filled at the end of every call";

    // Later: the play position is three grains and a bit past the target;
    // the next decision loops back by three grains with a 0.5 ms (24
    // sample) crossfade from the old grain to the new.
    const float j = target + 3.3f;
    const int32_t from = int32_t(j);
    const int32_t to = int32_t(j - 3.0f);
    // Moving the player by hand leaves its cache and last sample at the old place. Both are
    // brought along, the cache by the block index (position / 32), or the first outputs would be
    // interpolated from another grain's level.
    p->mPlayPosition = d.GrainToPosition(j);
    p->mData.FillCache(p->mPlayPosition >> 5);
    p->mData.mLastSample = Level(from);
    ASSERT_EQ(Call(p, 0.01, 64), 1u);
    EXPECT_NEAR(Out()[0], Level(from), 0.02f) << "the fade starts on the old grain";
    // Output 12 is the middle of the 24-sample fade, where both grains have half weight; output 40
    // is well behind its end.
    EXPECT_NEAR(Out()[12], Level(to) * 0.5f + Level(from) * 0.5f, 0.03f);
    EXPECT_NEAR(Out()[40], Level(to), 0.02f);
    // At 5000 RPM a cycle is 48000 * 120 / 5000 = 1152 samples, much longer than a grain. The 64
    // outputs therefore use only about 15 to 20 input samples, far less than the half grain
    // allowed here.
    const float landed = d.PositionToGrain(p->mPlayPosition);
    EXPECT_GT(landed, j - 3.0f) << "the fraction within the grain is kept";
    EXPECT_LT(landed, j - 3.0f + 0.5f);
}

TEST_F(Harvel, SpreadZeroLoopsBackByWholeGrainsEvery10Ms) {
    HarvelPlayer* p = Start(WriteHarvelData(Fixture()));
    ASSERT_NE(p, nullptr);
    const HarvelSynthData& d = p->mData;
    // Grain 4 as the target; playback runs on past it between decisions.
    p->mSlots[HarvelPlayer::ATTRIBUTE_SETRPM].mFloat = 1000.0f + 7000.0f * 4.0f / 15.0f;
    const int32_t x = d.GrainToPosition(d.PositionToGrain(d.RpmToPosition(p->mSlots[0].mFloat)));
    std::vector<double> decisions;
    double previousDecision = p->mNextDecision;
    for (int frame = 0; frame < 40; ++frame) {
        // Each call covers 5.33 ms, so a decision due after 10 ms is made in every second call, at
        // 0, 10.67, 21.33 ms and so on. That makes 20 in 40 calls, of which the check at the end
        // asks for 19.
        const double t = frame * 256.0 / 48000.0;
        const int32_t before = p->mPlayPosition;
        ASSERT_EQ(Call(p, t, 256), 1u);
        // The player does not report its decisions; a change of the time of the next one shows
        // that one was made.
        if (p->mNextDecision != previousDecision) {
            decisions.push_back(t);
            previousDecision = p->mNextDecision;
            // Playback only runs forward, so a smaller position means that this decision looped
            // back.
            if (p->mPlayPosition < before) {
                // Back to within a grain after the target.
                EXPECT_LT(p->mPlayPosition, x + int32_t(d.GrainLength(d.PositionToGrain(x))) + 300);
            }
        }
        // Never far from the target: looped back before running away.
        EXPECT_LT(d.PositionToGrain(p->mPlayPosition), d.PositionToGrain(x) + 3.0f);
    }
    for (size_t i = 1; i < decisions.size(); ++i)
        EXPECT_GE(decisions[i] - decisions[i - 1], 0.0099) << "decisions are 10 ms apart";
    EXPECT_GE(decisions.size(), 19u);
}

TEST_F(Harvel, LessThanAGrainBeforeTheTargetDoesNotJumpAndFewSamplesPostpone) {
    HarvelPlayer* p = Start(WriteHarvelData(Fixture()));
    ASSERT_NE(p, nullptr);
    HarvelSynthData& d = p->mData;
    p->mSlots[HarvelPlayer::ATTRIBUTE_SETRPM].mFloat = 1000.0f + 7000.0f * 9.0f / 15.0f;
    const float target = d.PositionToGrain(d.RpmToPosition(p->mSlots[0].mFloat));
    // Half a grain before the target.
    p->mPlayPosition = d.GrainToPosition(target - 0.5f);
    d.FillCache(p->mPlayPosition >> 5);
    const int32_t start = p->mPlayPosition;
    // 24 samples are the length of the crossfade, 0.5 ms at 48000, and the fewest with which a
    // decision can be made.
    ASSERT_EQ(Call(p, 0.0, 24), 1u);
    EXPECT_NEAR(p->mNextDecision, 0.01, 1e-9) << "a decision was made";
    EXPECT_GT(p->mPlayPosition, start);
    // A jump by one grain would move the position by 200 samples or more, so 40 tells the two
    // apart.
    EXPECT_LT(p->mPlayPosition - start, 40) << "it played on without a jump";

    // Fewer samples than the crossfade: the decision waits.
    p->mNextDecision = 0.0;
    p->mPlayPosition = d.GrainToPosition(target + 4.0f);
    ASSERT_EQ(Call(p, 0.02, 23), 1u);
    EXPECT_EQ(p->mNextDecision, 0.0);
    EXPECT_GT(d.PositionToGrain(p->mPlayPosition), target + 4.0f);
    ASSERT_EQ(Call(p, 0.02, 24), 1u);
    EXPECT_NEAR(p->mNextDecision, 0.03, 1e-7);
    EXPECT_LT(d.PositionToGrain(p->mPlayPosition), target + 1.0f);
}

TEST_F(Harvel, ACycleOfTwiceTheGrainStretchesItToTwiceItsLength) {
    HarvelSpec spec = Fixture(0, 48000, 400); // every grain 400 samples
    for (size_t i = 0; i < spec.recording.size(); ++i)
        spec.recording[i] = 0.5f * std::sin(float(i) * 0.05f);
    HarvelPlayer* p = Start(WriteHarvelData(spec));
    ASSERT_NE(p, nullptr);
    // A loop back would add its jump to the position, and the distance checked below is the input
    // used alone.
    p->mNextDecision = 1e9; // no decisions
    p->mPlayPosition = 1000;
    // The cycle is rate * 120 / RPM, so 800 samples is 7200 RPM. The 400 used further down is
    // 14400, above the recording's 8000; the pitch still follows it.
    p->mSlots[HarvelPlayer::ATTRIBUTE_SETRPM].mFloat = 48000.0f * 120.0f / 800.0f; // cycle 800 = 2 x 400
    ASSERT_EQ(Call(p, 0.0, 256), 1u);
    EXPECT_EQ(p->mPlayPosition, 1128) << "128 input samples for 256 output samples";
    // Copied, since the second call writes to the same buffer.
    std::vector<float> pitched(Out(), Out() + 256);
    p->mPlayPosition = 1000;
    p->mSlots[HarvelPlayer::ATTRIBUTE_SETRPM].mFloat = 48000.0f * 120.0f / 400.0f; // cycle = the grain
    ASSERT_EQ(Call(p, 0.0, 256), 1u);
    EXPECT_EQ(p->mPlayPosition, 1256);
    const std::vector<float> plain(Out(), Out() + 256);
    // An octave lower: output sample 2k + 1 is input sample k, the even
    // ones lie half way between.
    for (int k = 0; k < 127; ++k) {
        EXPECT_EQ(pitched[size_t(2 * k + 1)], plain[size_t(k)]) << k;
        EXPECT_NEAR(pitched[size_t(2 * k + 2)], 0.5f * (plain[size_t(k)] + plain[size_t(k + 1)]), 1e-6f) << k;
    }
}

TEST_F(Harvel, AttributesAreHeldInRangeAndTheGeneratorIsItsOwn) {
    HarvelPlayer* p = Start(WriteHarvelData(Fixture()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mSlots[HarvelPlayer::ATTRIBUTE_SETRPM].mFloat, 1000.0f);
    EXPECT_EQ(p->mRandomState, 0x12345678u);
    p->mSlots[HarvelPlayer::ATTRIBUTE_SETRPM].mFloat = std::numeric_limits<float>::quiet_NaN();
    p->mSlots[HarvelPlayer::ATTRIBUTE_SETGRAINSPREAD].mFloat = 3.0f;
    ASSERT_EQ(Call(p, 0.0, 256), 1u);
    EXPECT_EQ(p->mSlots[HarvelPlayer::ATTRIBUTE_SETRPM].mFloat, 1000.0f) << "NaN keeps the creation value";
    uint32_t state = 0x12345678u;
    // Repeats the single draw the first decision should make. A second draw, or one from a shared
    // generator, would leave another state behind.
    RandomFloatWithState(3.0f, state);
    EXPECT_EQ(p->mRandomState, state) << "one draw per decision, on the player's own state";
    p->mSlots[HarvelPlayer::ATTRIBUTE_SETRPM].mFloat = 1e9f;
    p->mSlots[HarvelPlayer::ATTRIBUTE_SETGRAINSPREAD].mFloat = -4.0f;
    // Still at time 0, before the next decision is due, so the range is enforced in every call and
    // not just when a grain is chosen.
    ASSERT_EQ(Call(p, 0.0, 256), 1u);
    EXPECT_EQ(p->mSlots[HarvelPlayer::ATTRIBUTE_SETRPM].mFloat, 20000.0f);
    EXPECT_EQ(p->mSlots[HarvelPlayer::ATTRIBUTE_SETGRAINSPREAD].mFloat, 0.0f);
    // No cycle length can be computed from 0 RPM, since it is the divisor. The call must still
    // report a filled buffer.
    p->mSlots[HarvelPlayer::ATTRIBUTE_SETRPM].mFloat = 0.0f;
    ASSERT_EQ(Call(p, 0.02, 256), 1u) << "a standing engine plays its last sample on";
}

} // namespace
