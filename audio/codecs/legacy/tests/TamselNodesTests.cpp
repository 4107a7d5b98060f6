/*
 * Builds voice chains by hand and pulls their front node directly, with no mixing in between, so
 * what a node hands on can be compared sample by sample. A node asks the one behind it for input,
 * and the source at the far end makes the samples. A ramp source that logs its requests shows how
 * much the resampler reads ahead; memory sounds built through TamselCreateVoiceNodes show how PCM
 * and ADPCM end and loop. Chains live in voice 0 of a mixer that is set up for each test and
 * rebuilt where a fresh chain is needed.
 */
#include "audio/codecs/legacy/TamselDecode.h"
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselNodes.h"
#include "audio/codecs/legacy/TamselSources.h"
#include "audio/codecs/legacy/TamselSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A source of the ramp 0, 1, 2, ... that notes every request.
struct RampNode {
    // First member, as RampProcess casts the node pointer back to the RampNode.
    TamselMixerNode head;
    int32_t next;
    // Points to the fixture's vector. The node itself is raw memory on which no constructor runs,
    // so it cannot hold a vector of its own.
    std::vector<int32_t>* asked;
};

// Does not end, and the value of a sample is its index in the stream, so a skipped or repeated
// input sample shows up as a wrong number.
int32_t RampProcess(TamselMixerNode* node, int32_t count, float*, float* out, uint8_t) {
    auto* n = reinterpret_cast<RampNode*>(node);
    n->asked->push_back(count);
    for (int32_t i = 0; i < count; ++i)
        out[i] = float(n->next++);
    return count;
}

class TamselNodesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (TamselIsRunning()) TamselStop();
        const TamselMixerSetup setup = {48000, nullptr, 2, 6, 0};
        ASSERT_EQ(TamselMixerInit(&setup), 0);
        scratch.assign(2048, 0.0f);
        out.assign(2048, 0.0f);
    }
    void TearDown() override {
        // The resample quality outlives the mixer, so a test that changed it must not pass it on
        // to the next.
        TamselSetResampleQuality(25);
        TamselFreeMixer();
    }
    TamselMixerVoice* Voice() { return TamselMixerVoiceAt(0); }
    RampNode* AddRamp() {
        // `next` is not set: the ramp starts at 0 because the node memory comes zeroed.
        auto* n = reinterpret_cast<RampNode*>(TamselAllocNode(sizeof(RampNode), "test", kTamselSourceKey));
        n->head.process = RampProcess;
        n->asked = &asked;
        TamselInsertNode(&Voice()->chain, &n->head);
        return n;
    }
    // Calls the front of the chain as the mixer would. Scratch and output hold 2,048 floats,
    // enough for the largest request below, 1,028 input samples.
    int32_t Pull(int32_t count) {
        TamselMixerNode* head = Voice()->chain;
        return head->process(head, count, scratch.data(), out.data(), 0);
    }
    // Creates the voice's source from a memory sound.
    bool MakeSource(uint8_t codec, const void* data, uint32_t bytes, int32_t samples, int32_t loopStart,
                    int32_t loopEnd, const uint8_t* loopData = nullptr) {
        return TamselCreateVoiceNodes(0, codec, kTamselInMemory, static_cast<const uint8_t*>(data), loopData,
                                      nullptr, 0, 1, samples, loopStart, loopEnd, 0, 0, bytes);
    }

    std::vector<int32_t> asked;
    std::vector<float> scratch, out;
};

int32_t Noop(TamselMixerNode*, int32_t, float*, float*, uint8_t) {
    return 0;
}
// Index 8 of the int32_t view is byte 32, just past the node header. Channel 0 with a base of 7
// stores 7.
void UserInit(void* state, void* userData, int32_t channel) {
    // The state after the header is the filter's own.
    static_cast<int32_t*>(state)[8] = channel + *static_cast<int32_t*>(userData);
}

TEST_F(TamselNodesTest, ChainsAreOrderedByKeyWithTheNewestOfEqualKeysInFront) {
    TamselMixerNode nodes[5] = {};
    // Nodes 2 and 3 share key 100. Node 3 comes later and goes in front, which gives the order 1,
    // 3, 2, 0, 4.
    const uint16_t keys[5] = {160, 40, 100, 100, 240};
    TamselMixerNode* head = nullptr;
    for (int i = 0; i < 5; ++i) {
        nodes[i].order = keys[i];
        TamselInsertNode(&head, &nodes[i]);
    }
    const TamselMixerNode* expected[5] = {&nodes[1], &nodes[3], &nodes[2], &nodes[0], &nodes[4]};
    const TamselMixerNode* at = head;
    for (int i = 0; i < 5; ++i, at = at->next) {
        ASSERT_EQ(at, expected[i]) << i;
        EXPECT_EQ(at->prev, i == 0 ? nullptr : expected[i - 1]);
    }
    EXPECT_EQ(at, nullptr);
    // Taking out the front node has to move the head pointer and clear the new front's back link.
    TamselRemoveNode(&head, &nodes[1]);
    EXPECT_EQ(head, &nodes[3]);
    EXPECT_EQ(head->prev, nullptr);

    // User filters through a voice slot: one per channel, the later of two
    // equal keys nearer the mixer, the header written after init.
    ASSERT_EQ(TamselStart(), 0);
    TamselVoice* v = TamselVoiceAt(0);
    // The voice slot is filled in by hand: one channel means one filter node, which lands on mixer
    // voice 0.
    v->inUse = 1;
    v->mainSlot = -1;
    v->channelCount = 1;
    int32_t base = 7;
    TamselUserFilter filter = {&base, 64, 90, UserInit, Noop, nullptr};
    ASSERT_EQ(TamselAddUserFilter(0, &filter), 1);
    TamselMixerNode* first = TamselMixerVoiceAt(0)->chain;
    ASSERT_EQ(TamselAddUserFilter(0, &filter), 1);
    TamselMixerNode* second = TamselMixerVoiceAt(0)->chain;
    // Both filters have key 90, so the second goes in front of the first and runs after it.
    EXPECT_NE(first, second);
    EXPECT_EQ(second->next, first);
    EXPECT_EQ(second->order, 90);
    EXPECT_EQ(second->process, Noop);
    EXPECT_EQ(reinterpret_cast<int32_t*>(second)[8], 7);
    TamselStop();
}

TEST_F(TamselNodesTest, LowpassComesAndGoesAtTheNyquistAndKeepsItsState) {
    AddRamp();
    TamselSetLowpass(0, 0.999f);
    ASSERT_NE(Voice()->lowpassNode, nullptr);
    auto* lp = reinterpret_cast<TamselLowpassNode*>(Voice()->lowpassNode);
    // The front node is the last to touch the samples, so the filter works on what the source
    // delivers.
    EXPECT_EQ(Voice()->chain, Voice()->lowpassNode) << "key 40 sits in front of the source";
    // c = nint(48000 x) / 48000.
    EXPECT_FLOAT_EQ(lp->b, 47952.0f / 48000.0f);
    EXPECT_FLOAT_EQ(lp->a, 1.0f - 47952.0f / 48000.0f);
    EXPECT_EQ(lp->y, 0.0f);
    ASSERT_EQ(Pull(4), 4);
    // The filter is y = a y + b x. For inputs 0, 1, 2 it gives 0, 0.999 and 1.998999; the sums are
    // formed in the same order as in the node, since they are compared exactly.
    float y = 0.0f;
    for (int i = 0; i < 4; ++i) {
        y = lp->a * y + lp->b * float(i);
        EXPECT_EQ(out[i], y);
    }
    TamselSetLowpass(0, 0.5f);
    EXPECT_EQ(Voice()->lowpassNode, &lp->head);
    EXPECT_EQ(lp->y, y) << "a changed cutoff keeps the state";
    // A cutoff of 1.0, the Nyquist frequency, takes the node out of the chain; `lp` must not be
    // read after this.
    TamselSetLowpass(0, 1.0f);
    EXPECT_EQ(Voice()->lowpassNode, nullptr);
    EXPECT_EQ(Voice()->chain->order, kTamselSourceKey);
}

TEST_F(TamselNodesTest, HighpassIsDesignedUpToFourFifthsOfNyquistWithUnitGainThere) {
    for (int32_t hz : {100, 2000, 20000, 23000}) {
        TamselHighpassNode n = {};
        // Both rates carry eight fraction bits; 48,000 << 8 is 12,288,000 and fits 32 bits.
        TamselDesignHighpass(&n, hz << 8, 48000 << 8);
        // 2,000 Hz gives 0.0833 of the Nyquist frequency. 20,000 Hz would be 0.833 and 23,000 Hz
        // 0.958, so both are held at 0.8.
        EXPECT_FLOAT_EQ(n.fc, std::fmin(2.0f * float(hz) / 48000.0f, 0.8f)) << hz;
        // Taps c0 c1 c2 c3 c4 c3 c2 c1 c0 at the Nyquist frequency.
        const float nyquist = 2.0f * (n.c[0] - n.c[1] + n.c[2] - n.c[3]) + n.c[4];
        // At Nyquist the input alternates in sign, so the gain is the tap sum with alternating
        // signs. The sign of the result is left open, hence the absolute value.
        EXPECT_NEAR(std::fabs(nyquist), 1.0f, 1e-6f) << hz;
    }
    AddRamp();
    TamselSetVoiceHighpass(0, 500);
    ASSERT_NE(Voice()->highpassNode, nullptr);
    TamselSetVoiceHighpass(0, 0);
    EXPECT_EQ(Voice()->highpassNode, nullptr);
}

TEST_F(TamselNodesTest, ResamplerAtUnityPassesTheInputThroughAfterItsLookAhead) {
    for (uint8_t quality : {uint8_t(25), uint8_t(50)}) {
        SCOPED_TRACE(int(quality));
        // The node keeps its position and look-ahead, so each quality starts on a new mixer and an
        // empty request log. The quality is set before the step, which creates the node.
        TamselFreeMixer();
        const TamselMixerSetup setup = {48000, nullptr, 2, 6, 0};
        ASSERT_EQ(TamselMixerInit(&setup), 0);
        asked.clear();
        TamselSetResampleQuality(quality);
        AddRamp();
        TamselSetResampleStep(0, 0x10000);
        // At quality 50 the first request is one sample smaller: 259 instead of 260.
        const int32_t lead = quality >= 50 ? 1 : 0;
        ASSERT_EQ(Pull(256), 256);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(out[i], float(i)) << i;
        ASSERT_EQ(Pull(256), 256);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0], 256 + 4 - lead);
        // The look-ahead is read once and carried over, so later pulls ask for just what they use
        // up.
        EXPECT_EQ(asked[1], 256);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(out[i], float(256 + i)) << i;
    }
}

TEST_F(TamselNodesTest, ResamplerStepsAreClampedAndThePositionCarries) {
    AddRamp();
    // Steps have 16 fraction bits: 0x80000 asks for 8.0 and is cut to 4.0. A pull of 256 then
    // reads 1,024 samples and the look-ahead of 4.
    TamselSetResampleStep(0, 0x80000);
    auto* rs = reinterpret_cast<TamselResampleNode*>(Voice()->resampleNode);
    EXPECT_EQ(rs->step, kTamselMaxResampleStep);
    ASSERT_EQ(Pull(256), 256);
    EXPECT_EQ(asked[0], 4 * 256 + 4);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(out[i], float(4 * i)) << i;

    // 1.5 over two pulls: the fraction carries into the second.
    TamselFreeMixer();
    const TamselMixerSetup setup = {48000, nullptr, 2, 6, 0};
    ASSERT_EQ(TamselMixerInit(&setup), 0);
    asked.clear();
    AddRamp();
    // At 1.5 the first pull gives 0, 1.5 and 3, so the second must start at 4.5. Dropping the
    // fraction between pulls would give 4.
    TamselSetResampleStep(0, 0x18000);
    ASSERT_EQ(Pull(3), 3);
    ASSERT_EQ(Pull(3), 3);
    const float expected[3] = {4.5f, 6.0f, 7.5f};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
}

TEST_F(TamselNodesTest, ResampleKernelFormsAgree) {
    std::vector<float> source(600);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = std::sin(float(i) * 0.1f) * 1000.0f;
    struct Pair {
        TamselResampleKernel plain, sse;
        float tolerance;
    } pairs[] = {{TamselResampleLinear, TamselResampleLinearSse, 0.02f},
                 // The plain cubic form carries 16 bits of the fraction.
                 {TamselResampleCubic, TamselResampleCubicSse, 0.5f}};
    for (const Pair& p : pairs) {
        float a[257], b[257];
        // The start fraction is about 0.071 and the step 1.13 (0x2147AE14 / 2^32 = 0.13). After
        // 257 outputs the position is near 290, well inside the 600 samples.
        TamselResampleCursor ca = {0, 0x12345678u}, cb = ca;
        // Starting one sample in leaves a valid sample in front of index 0 for a kernel that looks
        // back. 257 outputs leave one over after groups of four.
        p.plain(257, source.data() + 1, a, &ca, 1, 0x2147AE14u);
        p.sse(257, source.data() + 1, b, &cb, 1, 0x2147AE14u);
        EXPECT_EQ(ca.index, cb.index);
        for (int i = 0; i < 257; ++i)
            ASSERT_NEAR(a[i], b[i], p.tolerance) << i;
    }
}

TEST_F(TamselNodesTest, OneShotPcmEndsAfterItsSamples) {
    std::vector<int16_t> pcm(300);
    for (int i = 0; i < 300; ++i)
        pcm[i] = int16_t(i + 1);
    // The values start at 1, so a 0 in the output can be nothing but padding.
    ASSERT_TRUE(MakeSource(8, pcm.data(), 600, 300, -1, -1));
    // A memory source answers 1 for a block with data, not the number of samples.
    ASSERT_EQ(Pull(256), 1);
    EXPECT_EQ(out[255], 256.0f);
    ASSERT_EQ(Pull(256), 1);
    // 300 - 256 = 44 samples are left, at indices 0 to 43. The end is reported one pull later, so
    // the padded block is still heard.
    EXPECT_EQ(out[43], 300.0f);
    for (int i = 44; i < 256; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(Pull(256), -1);
    TamselReleaseVoiceState(0);
    // Data shorter than its sample count is refused.
    EXPECT_FALSE(MakeSource(8, pcm.data(), 598, 300, -1, -1));
}

TEST_F(TamselNodesTest, LoopedPcmPlaysToTheEndThenTheLoopForEver) {
    std::vector<int16_t> pcm(20);
    for (int i = 0; i < 20; ++i)
        pcm[i] = int16_t(i);
    // The loop end is inclusive: 5 to 9 is five samples. 30 outputs are the first ten samples and
    // four rounds of the loop.
    ASSERT_TRUE(MakeSource(8, pcm.data(), 40, 20, 5, 9));
    ASSERT_EQ(Pull(30), 1);
    const int expected[30] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 5, 6, 7, 8, 9,
                              5, 6, 7, 8, 9, 5, 6, 7, 8, 9, 5, 6, 7, 8, 9};
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(out[i], float(expected[i])) << i;
    // A loop beyond the sound plays it once.
    TamselReleaseVoiceState(0);
    // The last sample is number 19, so an inclusive end of 20 is out of range.
    ASSERT_TRUE(MakeSource(8, pcm.data(), 40, 20, 5, 20));
    ASSERT_EQ(Pull(30), 1);
    EXPECT_EQ(out[19], 19.0f);
    EXPECT_EQ(out[20], 0.0f);
}

// Filter-0 blocks whose nibble at sample i is (i mod 15) - 7: every sample
// decodes to its nibble x 4096 whatever came before.
std::vector<uint8_t> AdpcmBlocks(int blocks) {
    std::vector<uint8_t> data;
    for (int b = 0; b < blocks; ++b) {
        data.push_back(0x00);
        for (int k = 0; k < 28; k += 2) {
            const int i = b * 28 + k;
            const int hi = (i % 15) - 7, lo = ((i + 1) % 15) - 7;
            data.push_back(uint8_t(((hi & 15) << 4) | (lo & 15)));
        }
    }
    return data;
}

float AdpcmValue(int i) {
    return float((i % 15) - 7) * 4096.0f;
}

TEST_F(TamselNodesTest, AdpcmDecodesWholeBlocksAndLoopsExactlyAtItsStart) {
    const std::vector<uint8_t> data = AdpcmBlocks(3);
    // A one-sample pull decodes a whole block and keeps the rest.
    TamselAdpcmDecoder* d = TamselNewAdpcmDecoder(TamselAdpcmDecodeBlocks);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(TamselAdpcmRepoint(d, data.data(), data.data() + data.size(), 84));
    float one[28];
    ASSERT_EQ(TamselAdpcmDecode(d, one, 1), 1);
    EXPECT_EQ(one[0], AdpcmValue(0));
    EXPECT_EQ(d->leftover, 27);
    // The 27 samples kept from block 0 come first and one from block 1 completes the request, so
    // 27 are left over again.
    ASSERT_EQ(TamselAdpcmDecode(d, one, 28), 28);
    EXPECT_EQ(one[0], AdpcmValue(1));
    EXPECT_EQ(one[27], AdpcmValue(28));
    EXPECT_FALSE(TamselAdpcmRepoint(d, data.data(), data.data() + data.size(), 84)) << "samples remain";
    TamselFreeHook(d);

    // Both block routines decode alike.
    const std::vector<uint8_t> mixed = [] {
        std::vector<uint8_t> m = AdpcmBlocks(4);
        // Bytes 15, 30 and 45 are the headers of blocks 1 to 3. Non-zero values take both routines
        // beyond the plain case of block 0.
        m[15] = 0x23;
        m[30] = 0x3C;
        m[45] = 0x1F;
        return m;
    }();
    float plain[112], sse[112];
    const TamselAdpcmBlockRoutine routines[2] = {TamselAdpcmDecodeBlocks, TamselAdpcmDecodeBlocksSse};
    float* outputs[2] = {plain, sse};
    for (int r = 0; r < 2; ++r) {
        float* into = outputs[r];
        TamselAdpcmDecoder* x = TamselNewAdpcmDecoder(routines[r]);
        ASSERT_TRUE(TamselAdpcmRepoint(x, mixed.data(), mixed.data() + mixed.size(), 112));
        ASSERT_EQ(TamselAdpcmDecode(x, into, 112), 112);
        TamselFreeHook(x);
    }
    for (int i = 0; i < 112; ++i)
        ASSERT_EQ(plain[i], sse[i]) << i;

    // Loop start 30, end 70: the first pass from sample 0, later ones from 30.
    ASSERT_TRUE(MakeSource(10, data.data(), uint32_t(data.size()), 84, 30, 70, data.data() + 15));
    ASSERT_GT(Pull(71 + 51), 0);
    for (int i = 0; i < 71; ++i)
        ASSERT_EQ(out[i], AdpcmValue(i)) << i;
    // A round is 70 - 30 + 1 = 41 samples. 51 outputs cover one full round and ten samples of the
    // next, so the jump back is crossed twice.
    for (int i = 0; i < 51; ++i)
        ASSERT_EQ(out[71 + i], AdpcmValue(30 + i % 41)) << i;
}

} // namespace
