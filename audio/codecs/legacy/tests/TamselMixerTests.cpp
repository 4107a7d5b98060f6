/*
 * Checks the mixing path from the inside out: first the sample kernels on bare arrays, then voices
 * whose chains end in a scripted source, then the speaker gain tables. A voice gets a chain, a
 * target gain and a start; TamselMix pulls the chain, applies the gains and writes scaled floats
 * to six outputs. What the source answers (samples, 0 or -1) decides whether the voice plays,
 * waits or is released. The last test runs TamselMix on a second thread while the mixer is freed
 * and rebuilt.
 */
#include "audio/codecs/legacy/TamselKernels.h"
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselNodes.h"
#include "audio/codecs/legacy/TamselSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// A source node that plays a fixed list of values, then ends (-1); while
// `silentCalls` is above 0 it answers 0 (nothing yet) instead.
struct ListNode {
    // Has to stay the first member: ListProcess casts the node pointer it is handed back to a
    // ListNode.
    TamselMixerNode head;
    // Borrowed from the test's vector, which must outlive the mixing.
    const float* values;
    int32_t count;
    int32_t position;
    int32_t silentCalls;
};

// Ends only when a pull starts past the list; a pull that runs out midway is padded with zeros and
// still counts as full. With 300 values and pulls of 256, the second pull gives 44 values and 212
// zeros and leaves position at 512, and the third answers -1.
int32_t ListProcess(TamselMixerNode* node, int32_t count, float*, float* out, uint8_t) {
    auto* n = reinterpret_cast<ListNode*>(node);
    if (n->silentCalls > 0) {
        --n->silentCalls;
        return 0;
    }
    if (n->position >= n->count) return -1;
    for (int32_t i = 0; i < count; ++i)
        out[i] = n->position + i < n->count ? n->values[n->position + i] : 0.0f;
    n->position += count;
    return count;
}

// The finish callback receives nothing but a voice number, so the record has to be a global; SetUp
// empties it for each test.
std::vector<int> gFinished;
void OnFinished(int32_t voice) {
    gFinished.push_back(voice);
}

class TamselMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These tests set up the mixer by themselves, so a running system is stopped first.
        if (TamselIsRunning()) TamselStop();
        gFinished.clear();
        const TamselMixerSetup setup = {48000, OnFinished, 4, 6, 0};
        ASSERT_EQ(TamselMixerInit(&setup), 0);
        // The mixer is expected to write 0 for silence, so -1 marks samples it did not touch.
        for (auto& c : channels)
            c.assign(512, -1.0f);
    }
    // Some tests have already freed the mixer by now, so a second free has to be accepted.
    void TearDown() override { TamselFreeMixer(); }

    // Gives voice v a chain of one list node and the gain on output 0.
    ListNode* Play(int v, const std::vector<float>& values, float gain) {
        // Neither position nor silentCalls is set here: the node relies on TamselAllocNode handing
        // out zeroed memory.
        auto* node = reinterpret_cast<ListNode*>(TamselAllocNode(sizeof(ListNode), "test", kTamselSourceKey));
        node->head.process = ListProcess;
        node->values = values.data();
        node->count = int32_t(values.size());
        TamselMixerVoice* m = TamselMixerVoiceAt(v);
        TamselInsertNode(&m->chain, &node->head);
        m->targetGain[0] = gain;
        // Chain, gain and state are in place before the start call. Once mixed, a playing voice
        // reads state 2.
        m->state = 1;
        TamselStartVoiceState(v);
        return node;
    }
    void Mix(int n) {
        float* out[6];
        for (int c = 0; c < 6; ++c)
            out[c] = channels[c].data();
        TamselMix(out, n);
    }

    std::vector<float> channels[6];
};

TEST(TamselKernels, MixAddFormsAgreeAndRampAndTailUseTheSeventeenths) {
    // Both mix-add forms, over counts and offsets that exercise every
    // single-sample and grouped path, give identical sums.
    alignas(16) float source[80];
    for (int i = 0; i < 80; ++i)
        source[i] = float(i * 37 % 101) - 50.0f;
    for (int count : {0, 1, 3, 4, 15, 16, 17, 33, 64}) {
        // An offset of 1 float breaks the 16-byte alignment of the arrays and an offset of 4 keeps
        // it. The largest case, 4 + 64, stays within the 80 floats.
        for (int offset : {0, 1, 4}) {
            alignas(16) float plain[80] = {};
            alignas(16) float sse[80] = {};
            TamselMixAddPlain(count, 0.3f, source + offset, plain + offset);
            TamselMixAddSse(count, 0.3f, source + offset, sse + offset);
            // Exact equality over the whole array also catches a form that writes outside its
            // range, unless both do so alike.
            for (int i = 0; i < 80; ++i)
                ASSERT_EQ(plain[i], sse[i]) << count << " " << offset << " " << i;
            for (int i = offset; i < offset + count; ++i)
                ASSERT_EQ(plain[i], 0.3f * source[i]);
        }
    }

    // The ramp: sample k-1 mixed at g0 + k/17 of the way; the 16th short of
    // the target.
    float ones[16];
    float out[16] = {};
    for (float& v : ones)
        v = 1.0f;
    // From gain 0 to 1 over ones, the output is the gain itself: 1/17 = 0.0588 first and 16/17 =
    // 0.941 last. Sample 17 would be the first at the target, so a block mixed at the new gain
    // continues the ramp without a step.
    TamselMixAddRamp16(0.0f, 1.0f, ones, out);
    EXPECT_FLOAT_EQ(out[0], 0.05882353f);
    EXPECT_FLOAT_EQ(out[15], 16.0f * 0.05882353f);

    // The de-click tail fades 16/17 down to 1/17 and empties the accumulator.
    float acc = 100.0f;
    // For an accumulator of 100 the tail runs from 100 x 16/17 = 94.12 down to 100 / 17 = 5.88.
    float tail[16] = {};
    TamselAddDeclickTail(&acc, tail);
    EXPECT_EQ(acc, 0.0f);
    EXPECT_FLOAT_EQ(tail[0], 94.11765f);
    EXPECT_FLOAT_EQ(tail[15], 5.882353f);

    // 19 values leave three over after groups of 4, 8 or 16, and they run from -32,768 to 21,232,
    // so both signs are covered.
    int16_t pcm[19];
    float converted[19];
    for (int i = 0; i < 19; ++i)
        pcm[i] = int16_t(i * 3000 - 32768);
    TamselConvertInt16ToFloat(19, pcm, converted);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(converted[i], float(pcm[i]));

    uint8_t bytes[70];
    for (int start : {0, 1, 3}) {
        // A negative size must clear nothing. The guard bytes on both sides of the range show
        // writes that start early or run on.
        for (int size : {-5, 0, 1, 7, 41}) {
            std::fill(bytes, bytes + 70, 0xAB);
            TamselClearBuffer(bytes + start, size);
            for (int i = 0; i < 70; ++i)
                ASSERT_EQ(bytes[i], (i >= start && i < start + size) ? 0 : 0xAB)
                    << start << " " << size << " " << i;
        }
    }
}

TEST_F(TamselMixerTest, AVoiceIsMixedAtItsGainScaledWithoutClipping) {
    const std::vector<float> values(600, 32768.0f);
    Play(0, values, 2.0f);
    Mix(256);
    // 32,768 at gain 2 leaves as twice 0.99942: nothing is clipped.
    EXPECT_FLOAT_EQ(channels[0][0], 65536.0f * 3.05e-5f);
    EXPECT_FLOAT_EQ(channels[0][255], 65536.0f * 3.05e-5f);
    EXPECT_NEAR(32768.0f * 3.05e-5f, 0.99942f, 1e-5f);
    EXPECT_EQ(channels[1][0], 0.0f) << "every output is written";
    EXPECT_EQ(channels[0][256], -1.0f) << "only the samples asked for";
}

TEST_F(TamselMixerTest, AGainChangeRampsOverSixteenSamplesAndAStopFadesOutNextBlock) {
    const std::vector<float> values(2000, 1000.0f);
    Play(1, values, 1.0f);
    Mix(256);
    TamselMixerVoice* m = TamselMixerVoiceAt(1);
    m->targetGain[0] = 0.5f;
    // The new target is announced by this flag; the mix ramps, lands exactly on the target and
    // clears it again.
    m->gainsChanged = 1;
    Mix(256);
    const float scale = 3.05e-5f;
    // Going from 1 to 0.5, sample 0 has gain 1 - 0.5/17 = 0.9706 and sample 15 has 1 - 8/17 =
    // 0.5294. From sample 16 on it is the plain 0.5.
    EXPECT_FLOAT_EQ(channels[0][0], (1.0f - 0.5f * 0.05882353f) * 1000.0f * scale);
    EXPECT_FLOAT_EQ(channels[0][15], (1.0f + 16.0f * (-0.5f * 0.05882353f)) * 1000.0f * scale);
    EXPECT_FLOAT_EQ(channels[0][16], 500.0f * scale);
    EXPECT_EQ(m->gainsChanged, 0);
    EXPECT_EQ(m->currentGain[0], 0.5f);

    // Stopped: the block after carries the last value × gain × 16/17 ... 1/17.
    TamselReleaseVoiceState(1);
    EXPECT_EQ(m->state, 0);
    EXPECT_EQ(m->chain, nullptr);
    Mix(256);
    EXPECT_FLOAT_EQ(channels[0][0], 500.0f * 0.9411765f * scale);
    EXPECT_FLOAT_EQ(channels[0][15], 500.0f * 0.05882353f * scale);
    EXPECT_EQ(channels[0][16], 0.0f);
    Mix(256);
    EXPECT_EQ(channels[0][0], 0.0f) << "the tail plays once";
}

TEST_F(TamselMixerTest, ChainResultsEndSilenceOrPlayTheVoice) {
    const std::vector<float> values(300, 100.0f);
    ListNode* node = Play(2, values, 1.0f);
    // One answer of 0 costs a block of silence but no data: the list still starts at its first
    // value in the second mix.
    node->silentCalls = 1;
    Mix(256);
    EXPECT_EQ(channels[0][0], 0.0f) << "nothing yet: silent, still playing";
    EXPECT_EQ(TamselMixerVoiceAt(2)->state, 2);
    Mix(256);
    Mix(256);
    EXPECT_EQ(TamselMixerVoiceAt(2)->state, 2);
    // The source has ended: released in this block, finished right after.
    Mix(256);
    // The three pulls after the silent one give 256 values, then 44 with padding, then -1.
    EXPECT_EQ(TamselMixerVoiceAt(2)->state, 0);
    ASSERT_EQ(gFinished.size(), 1u);
    EXPECT_EQ(gFinished[0], 2);

    // A ramp pull that finds nothing jumps the gains and the main pull is
    // still made.
    const std::vector<float> more(600, 10.0f);
    ListNode* again = Play(3, more, 1.0f);
    // The single silent answer is used up by the short pull for the ramp. The main pull then gets
    // 10, and at the jumped gain of 2 sample 0 is 20 rather than a ramped value.
    again->silentCalls = 1;
    TamselMixerVoiceAt(3)->targetGain[0] = 2.0f;
    TamselMixerVoiceAt(3)->gainsChanged = 1;
    Mix(256);
    EXPECT_EQ(TamselMixerVoiceAt(3)->currentGain[0], 2.0f);
    EXPECT_FLOAT_EQ(channels[0][0], 20.0f * 3.05e-5f);
}

TEST_F(TamselMixerTest, MixerFreeEndsEveryBuiltChain) {
    const std::vector<float> values(10, 1.0f);
    Play(0, values, 1.0f);
    // The voice has not been mixed even once, yet its chain exists, so freeing still reports it as
    // finished.
    TamselFreeMixer();
    EXPECT_FALSE(TamselMixerReady());
    ASSERT_EQ(gFinished.size(), 1u);
    EXPECT_EQ(TamselMixerVoiceAt(0), nullptr);
}

class TamselSpeakerTableTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (TamselIsRunning()) TamselStop();
        TamselSetConfig(&saved_);
    }
    void Start(uint8_t speakers) {
        // The speaker count is set while the system is stopped, and the start that follows builds
        // the tables from it.
        if (TamselIsRunning()) TamselStop();
        TamselGetConfig(&saved_);
        TamselConfig c = saved_;
        c.speakerCount = speakers;
        ASSERT_EQ(TamselSetConfig(&c), 0);
        ASSERT_EQ(TamselStart(), 0);
    }
    TamselConfig saved_{};
};

TEST_F(TamselSpeakerTableTest, FiveSpeakersPanPairwiseAndOneSpeakerTakes127) {
    Start(5);
    struct Case {
        int entry;
        uint8_t gains[5];
    } cases[] = {
        {0, {255, 0, 0, 0, 0}},     {16, {180, 180, 0, 0, 0}},  {32, {0, 255, 0, 0, 0}},
        {192, {0, 0, 0, 180, 180}}, {240, {180, 0, 0, 0, 180}},
    };
    for (const Case& c : cases)
        for (int s = 0; s < 5; ++s)
            EXPECT_EQ(TamselSpeakerRow(s)[c.entry], c.gains[s]) << "entry " << c.entry << " speaker " << s;
    // Constant power across the table.
    for (int i = 0; i < 256; ++i) {
        float power = 0.0f;
        for (int s = 0; s < 5; ++s)
            power += float(TamselSpeakerRow(s)[i]) * float(TamselSpeakerRow(s)[i]);
        // The tolerance covers rounding to bytes: two gains of 180 give 254.6, not 255.
        EXPECT_NEAR(std::sqrt(power), 255.0f, 1.5f) << i;
    }
    float pan[6];
    // The angle has eight fraction bits, so 32 << 8 is table entry 32, straight at speaker 1.
    // 0.003921569 is 1/255, which turns the byte 255 into a gain of 1. Output 5 has no speaker
    // here and must still be set to 0.
    TamselAzimuthToGains(32 << 8, pan);
    EXPECT_EQ(pan[1], 255.0f * 0.003921569f);
    EXPECT_EQ(pan[0], 0.0f);
    EXPECT_EQ(pan[5], 0.0f);

    Start(1);
    // A lone speaker gets the same gain in whatever direction, and rows past the speaker count are
    // null.
    for (int i : {0, 100, 255})
        EXPECT_EQ(TamselSpeakerRow(0)[i], 127);
    EXPECT_EQ(TamselSpeakerRow(1), nullptr);
}

} // namespace

// The output thread mixes while another thread frees the mixer and sets it
// up again (a shut-down, a new output rate): no mix runs over freed buffers.
TEST_F(TamselMixerTest, AMixOnAnotherThreadNeverRunsOverAFreedMixer) {
    // No sample is compared: the test passes if mixing between a free and the next init, or in the
    // middle of either, does no harm. The thread has its own buffers, so the mixer is all that the
    // two threads share.
    std::atomic<bool> stop{false};
    std::thread output([&] {
        std::vector<float> local[6];
        float* out[6];
        for (int c = 0; c < 6; ++c) {
            local[c].assign(256, 0.0f);
            out[c] = local[c].data();
        }
        while (!stop.load())
            TamselMix(out, 256);
    });
    const TamselMixerSetup setup = {48000, OnFinished, 4, 6, 0};
    for (int i = 0; i < 200; ++i) {
        TamselFreeMixer();
        ASSERT_EQ(TamselMixerInit(&setup), 0);
    }
    // The flag has to be set before the join, or the output thread would loop for ever.
    stop.store(true);
    output.join();
}
