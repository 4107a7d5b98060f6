/*
 * Renders two source plug-ins, a sine player and a player that pulls samples from a callback, and
 * checks their output sample by sample. Events and attributes are set between frames, and each
 * Pull then carries out one complete frame: pending commands, the sample request, the processing
 * and the step forward in time. The sine tests depend on exact start times and phase, the callback
 * tests on a log of the calls made.
 */
#include "audio/engine/plugins/RawPuller2.h"
#include "audio/engine/plugins/SinePlayer.h"
#include "audio/engine/tests/dsp_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace dsp_test;

namespace {

// Drives a source plug-in one frame at a time as its voice would.
class Sources : public DspRig {
protected:
    // What one frame produced. The result is 1 when the source delivered a frame, which may still
    // hold zero samples, and 0 when it had no output.
    struct Pass {
        uint32_t result;
        uint32_t samples;
        uint32_t channels;
        float rate;
        Frame out;
    };
    // Process comes first so that events and attributes set since the last frame take effect in
    // this one. Time advances last, so GetTime read before a Pull is the start of the frame that
    // Pull will render.
    Pass Pull(PlugIn* p, uint32_t wanted = kFrameSamples) {
        system->Process();
        context->ResetBufferSets();
        context->mVoiceTime = system->GetTime();
        context->SetRateFactor(1.0f);
        EXPECT_EQ(p->mDescriptor->mRequestSamples(p, context, false, wanted), 0u);
        Pass r{};
        r.result = p->mDescriptor->mProcess(p, context, false);
        r.samples = context->GetSampleCount();
        r.channels = context->GetChannelCount();
        r.rate = context->GetDataRate();
        r.out = Output(r.channels);
        for (auto& c : r.out)
            c.resize(r.samples);
        system->AdvanceTime();
        return r;
    }
    // The handler is called with the system lock held.
    void Event(PlugIn* p, int32_t index, void* params) {
        system->Lock();
        p->HandleEvent(index, params);
        system->Unlock();
    }
};

TEST_F(Sources, ASineStartsAtItsSampleInsideAFrameWithThePhaseRunningThroughTheSilence) {
    auto* s = Make<SinePlayer>(SinePlayer::GetDescriptor(), 0, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Pull(s).result, 0u); // not playing: no output
    Set(s, SinePlayer::ATTRIBUTE_SETFREQUENCY, 1000.0f);
    // Starts 100.5 samples into the next frame: sample 101 is the first.
    const double frameStart = system->GetTime();
    SinePlayer::PlayParams play{frameStart + 100.5 / 48000.0};
    Event(s, SinePlayer::EVENT_PLAY, &play);
    const Pass p = Pull(s);
    EXPECT_EQ(p.result, 1u);
    EXPECT_EQ(p.samples, kFrameSamples);
    EXPECT_EQ(p.channels, 2u);
    EXPECT_EQ(p.rate, 48000.0f);
    for (uint32_t i = 0; i <= 100; ++i)
        ASSERT_EQ(p.out[0][i], 0.0f) << i;
    // The samples are compared exactly, so step and phase repeat the player's arithmetic in float,
    // in the same order. Rearranging this expression could change the last bits and fail the test.
    const float step = 6.2831855f / 48000.0f * 1000.0f;
    float phase = 0.0f;
    for (uint32_t i = 0; i < kFrameSamples; ++i) {
        if (i > 100) {
            ASSERT_EQ(p.out[0][i], std::sin(phase)) << i;
            ASSERT_EQ(p.out[1][i], p.out[0][i]);
        }
        // The phase also advances over the silent samples, so sample 101 sounds at phase 101 *
        // step and not at 0.
        phase += step;
        if (phase >= 6.2831855f) phase -= 6.2831855f;
    }
    // An independent check in double precision. At 1000 Hz a cycle takes 48 samples, so sample 101
    // lies 5 samples into its third cycle, where the sine is about 0.609.
    EXPECT_NEAR(p.out[0][101], std::sin(101.0 * 2.0 * M_PI / 48.0), 1e-4);

    // A start time already in the past gives no silent lead-in, so the whole frame can be compared
    // with its first sample.
    SinePlayer::PlayParams now{0.0};
    Event(s, SinePlayer::EVENT_STOP, nullptr);
    EXPECT_EQ(Pull(s).result, 0u);
    Set(s, SinePlayer::ATTRIBUTE_SETFREQUENCY, 0.0f);
    Event(s, SinePlayer::EVENT_PLAY, &now);
    const Pass zero = Pull(s);
    EXPECT_EQ(zero.result, 1u);
    for (float v : zero.out[0]) // frequency 0 holds the phase where it was
        ASSERT_EQ(v, zero.out[0][0]);
}

// Handed to the callback as its context: it records each call, and answer is what the callback
// returns. It must outlive the pulls that use it.
struct PullLog {
    std::vector<uint32_t> frames;
    std::vector<float> pitches;
    bool answer = true;
};

// Writes channels one after another, channel c starting at c * frames, with values c + i / 1000.
// Sample 5 of channel 1 is therefore 1.005, which shows up any mix-up of channels or offsets. Only
// two channels are written, whatever count was asked for.
bool Ramp(uint32_t frames, float* destination, float pitch, void* context) {
    auto* log = static_cast<PullLog*>(context);
    log->frames.push_back(frames);
    log->pitches.push_back(pitch);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            destination[c * frames + i] = float(c) + float(i) / 1000.0f;
    return log->answer;
}

TEST_F(Sources, APullerSpendsOneEmptyFrameOnANewFormatThenCopiesTheCallbacksBlocks) {
    auto* r = Make<RawPuller2>(RawPuller2::GetDescriptor(), 0, 2);
    ASSERT_NE(r, nullptr);
    PullLog log;
    EXPECT_EQ(Pull(r).result, 0u); // no callback
    // The fields are channel count, sample rate, callback context and callback.
    RawPuller2::PlayParams play{2.0f, 32000.0f, &log, Ramp};
    Event(r, RawPuller2::EVENT_PLAY, &play);
    // The frame that announces the new format succeeds with the new rate and channel count but no
    // samples, and the callback is not called yet.
    Pass p = Pull(r, 200);
    EXPECT_EQ(p.result, 1u);
    EXPECT_EQ(p.samples, 0u);
    EXPECT_EQ(p.channels, 2u);
    EXPECT_EQ(p.rate, 32000.0f);
    EXPECT_TRUE(log.frames.empty());

    p = Pull(r, 200);
    EXPECT_EQ(p.result, 1u);
    EXPECT_EQ(log.frames, std::vector<uint32_t>{200});
    EXPECT_EQ(log.pitches, std::vector<float>{1.0f});
    ASSERT_EQ(p.samples, 200u);
    EXPECT_EQ(p.out[0][199], 0.199f);
    EXPECT_EQ(p.out[1][5], 1.005f);

    // The same format again costs no empty frame; a new rate does.
    Event(r, RawPuller2::EVENT_PLAY, &play);
    EXPECT_EQ(Pull(r).samples, kFrameSamples);
    play.sampleRate = 48000.0f;
    Event(r, RawPuller2::EVENT_PLAY, &play);
    EXPECT_EQ(Pull(r).samples, 0u);

    // A callback that returns false makes the frame yield no output, even though it has filled the
    // buffer.
    log.answer = false;
    EXPECT_EQ(Pull(r).result, 0u);
    log.answer = true;
    Event(r, RawPuller2::EVENT_STOP, nullptr);
    // Counted after the stop, so the next check proves that a stopped puller no longer calls back.
    const size_t calls = log.frames.size();
    EXPECT_EQ(Pull(r).result, 0u);
    EXPECT_EQ(log.frames.size(), calls);
}

TEST_F(Sources, APullThatWouldOverrunTheSharedBufferProducesNothing) {
    auto* r = Make<RawPuller2>(RawPuller2::GetDescriptor(), 0, 2);
    ASSERT_NE(r, nullptr);
    PullLog log;
    // 13 channels of 256 frames need 3,328 floats; the buffer holds 3,072.
    RawPuller2::PlayParams play{13.0f, 48000.0f, &log, Ramp};
    Event(r, RawPuller2::EVENT_PLAY, &play);
    // The announcing frame carries no samples, so the size limit only bites on the next pull.
    EXPECT_EQ(Pull(r).result, 1u); // the format change
    EXPECT_EQ(Pull(r).result, 0u);
    EXPECT_TRUE(log.frames.empty());
    // 12 of 256 fit exactly.
    play.numChannels = 12.0f;
    Event(r, RawPuller2::EVENT_PLAY, &play);
    // The changed channel count costs an empty frame first; the callback runs in the pull after
    // it.
    Pull(r);
    EXPECT_EQ(Pull(r).result, 1u);
    EXPECT_EQ(log.frames.size(), 1u);
    // More channels than a frame holds.
    play.numChannels = 65.0f;
    Event(r, RawPuller2::EVENT_PLAY, &play);
    // Four frames of 65 channels need only 260 floats, so here the channel count is what stops it
    // and not the buffer size. Even the announcing frame is refused.
    EXPECT_EQ(Pull(r, 4).result, 0u);
    EXPECT_EQ(Pull(r, 4).result, 0u);
}

} // namespace
