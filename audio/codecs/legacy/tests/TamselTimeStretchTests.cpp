/*
 * Checks the time-stretch node by feeding it a ramp whose sample values equal their input
 * positions, so each output sample shows which input it came from. The fixture sets up the mixer
 * alone, Build chains the stretch node to the ramp source on voice 0, and Pull asks the chain's
 * head for samples as a mixer would. The ramp also counts what it was asked for, which exposes how
 * much input each chunk consumed. TamselStretchDecide is called directly where the insert or drop
 * decision itself matters.
 */
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselNodes.h"
#include "audio/codecs/legacy/TamselSystem.h"
#include "audio/codecs/legacy/TamselTimeStretch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The head must stay the first member, because RampProcess receives a TamselMixerNode pointer and
// casts it back. The tests set neither counter and expect the ramp to begin at 0, so they depend
// on TamselAllocNode returning zeroed memory.
struct RampNode {
    TamselMixerNode head;
    int32_t next;
    int32_t asked;
};

int32_t RampProcess(TamselMixerNode* node, int32_t count, float*, float* out, uint8_t) {
    auto* n = reinterpret_cast<RampNode*>(node);
    n->asked += count;
    for (int32_t i = 0; i < count; ++i)
        out[i] = float(n->next++);
    return count;
}

// Data for `segments` segments of 2 x half samples, every offset byte `offset`.
std::vector<uint8_t> StretchData(uint8_t half, int segments, uint8_t offset) {
    // The sample total is stored big-endian in bytes 2 to 5, which puts the first offset byte at
    // index 6, where the tests start their cursor. With half 64 and 40 segments the total is 5120.
    const uint32_t total = uint32_t(2 * half) * uint32_t(segments);
    std::vector<uint8_t> d = {
        0, half, uint8_t(total >> 24), uint8_t(total >> 16), uint8_t(total >> 8), uint8_t(total)};
    d.insert(d.end(), size_t(segments), offset);
    return d;
}

class TamselTimeStretchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (TamselIsRunning()) TamselStop();
        const TamselMixerSetup setup = {48000, nullptr, 1, 6, 0};
        ASSERT_EQ(TamselMixerInit(&setup), 0);
        scratch.assign(4096, 0.0f);
        out.assign(4096, 0.0f);
    }
    void TearDown() override { TamselFreeMixer(); }
    // Builds voice 0's chain: the stretch node over a ramp source.
    TamselStretchNode* Build(const std::vector<uint8_t>& data, float rate) {
        TamselMixerVoice* v = TamselMixerVoiceAt(0);
        ramp = reinterpret_cast<RampNode*>(TamselAllocNode(sizeof(RampNode), "test", kTamselSourceKey));
        ramp->head.process = RampProcess;
        TamselInsertNode(&v->chain, &ramp->head);
        auto* node = reinterpret_cast<TamselStretchNode*>(
            TamselAllocNode(sizeof(TamselStretchNode), "test", kTamselTimeStretchKey));
        // The node joins the chain only once its data is accepted; a refused one belongs to no
        // chain and has to be freed here.
        if (!TamselStretchInit(node, data.data(), uint32_t(data.size()), -1)) {
            TamselFreeHook(node);
            return nullptr;
        }
        node->rate = rate;
        TamselInsertNode(&v->chain, &node->head);
        return node;
    }
    int32_t Pull(int32_t count) {
        TamselMixerNode* head = TamselMixerVoiceAt(0)->chain;
        return head->process(head, count, scratch.data(), out.data(), 0);
    }
    RampNode* ramp = nullptr;
    std::vector<float> scratch, out;
};

TEST_F(TamselTimeStretchTest, UnityRateKeepsEverySegmentBitExact) {
    const std::vector<uint8_t> data = StretchData(64, 40, 17);
    TamselStretchNode* n = Build(data, 1.0f);
    ASSERT_NE(n, nullptr);
    int32_t produced = 0;
    for (int32_t count : {100, 256, 1, 300}) {
        ASSERT_EQ(Pull(count), count);
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(out[i], float(produced + i)) << produced + i;
        produced += count;
    }
    EXPECT_EQ(n->error, 0.0f);
    // Input is taken a whole segment at a time.
    EXPECT_EQ(ramp->asked % 128, 0);
    EXPECT_LT(ramp->asked - produced, 128);
}

TEST_F(TamselTimeStretchTest, RateOneAndAHalfInsertsHalfASegmentEachTime) {
    const std::vector<uint8_t> data = StretchData(128, 30, 0);
    // Every decision inserts o = 128 and the error stays 0.
    uint32_t cursor = 6;
    float error = 0.0f;
    // Offset byte 0 makes o the half segment, 128. Each decision turns 256 samples into 384,
    // exactly 1.5 times, so no error builds up, and it uses one offset byte, moving the cursor
    // from 6 to 11.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(TamselStretchDecide(data.data(), uint32_t(data.size()), &cursor, &error, 256, 1.5f), 128);
    EXPECT_EQ(cursor, 11u);
    EXPECT_EQ(error, 0.0f);

    TamselStretchNode* n = Build(data, 1.5f);
    ASSERT_NE(n, nullptr);
    // The first chunk holds one segment back; from then on 256 in per 384 out.
    ASSERT_EQ(Pull(384), 384);
    EXPECT_EQ(ramp->asked, 512);
    for (int k = 0; k < 6; ++k) {
        ASSERT_EQ(Pull(384), 384);
        EXPECT_EQ(ramp->asked, 512 + 256 * (k + 1)) << k;
    }
    EXPECT_EQ(n->error, 0.0f);
    // Seven chunks have been pulled and each advances the input by 256, so the last begins at
    // sample 1536.
    EXPECT_EQ(out[0], 6.0f * 256.0f) << "each chunk starts on its segment";
}

TEST_F(TamselTimeStretchTest, HalfRateDropsAndPassesOverTheSecondSegmentsByte) {
    std::vector<uint8_t> data = StretchData(128, 10, 0);
    data[7] = 99; // the second segment's byte: never read for a drop
    uint32_t cursor = 6;
    float error = 0.0f;
    // A drop merges two segments and so moves the cursor over two bytes, though only byte 6
    // supplies an offset. Half of 512 would be 256 samples; the surplus of 128 is kept in the
    // error for later decisions.
    EXPECT_EQ(TamselStretchDecide(data.data(), uint32_t(data.size()), &cursor, &error, 256, 0.5f), -128);
    EXPECT_EQ(cursor, 8u);
    EXPECT_EQ(error, 128.0f) << "2N - o = 384 out for 512 in, 128 more than half";

    // Offsets beyond the data read as 0; no byte past it is read.
    cursor = uint32_t(data.size());
    error = 0.0f;
    EXPECT_EQ(TamselStretchDecide(data.data(), uint32_t(data.size()), &cursor, &error, 256, 1.5f), 128);
}

TEST_F(TamselTimeStretchTest, LargePullsUseThePrivateBufferAndEmptyDataAddsNoNode) {
    const std::vector<uint8_t> data = StretchData(100, 20, 0);
    TamselStretchNode* n = Build(data, 1.0f);
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(Pull(1000), 1000);
    EXPECT_EQ(n->input, nullptr) << "1,000 samples fit the scratch buffer";
    // This pull is too large for the scratch buffer, so the node gets its own input buffer. The
    // ramp check below shows that the switch loses and repeats no sample.
    ASSERT_EQ(Pull(1072), 1072);
    EXPECT_NE(n->input, nullptr);
    EXPECT_GE(n->inputCapacity, 1072u);
    for (int32_t i = 0; i < 1072; ++i)
        ASSERT_EQ(out[i], float(1000 + i)) << i;

    TamselStretchNode probe = {};
    const std::vector<uint8_t> empty = StretchData(0, 4, 0);
    // A half length of 0 leaves no segment to work on, and 5 bytes are fewer than the 6 before the
    // offsets; both are refused.
    EXPECT_FALSE(TamselStretchInit(&probe, empty.data(), uint32_t(empty.size()), -1));
    EXPECT_FALSE(TamselStretchInit(&probe, data.data(), 5, -1));
}

} // namespace
