/*
 * Checks the Zav and 16-bit PCM codecs from single sub-blocks up to whole streams. Two plain
 * decoders written out here serve as references: one sums in double and rounds once per sample,
 * the other rounds after each single-precision step, and the library's scalar and vector forms are
 * compared exactly with their own counterpart. Streams made by the encoders are then decoded
 * through many block sizes, offsets and read sizes and compared with sub-blocks decoded one by
 * one. The switch for the vector unit is shared by the whole program, so the tests that change it
 * set it back. The last tests cover the encoders' buffering, flushing, choice of parameters and
 * closeness to the input.
 */
#include "audio/codecs/CodecEncoder.h"
#include "audio/codecs/CodecList.h"
#include "audio/codecs/ZavPcm.h"
#include "audio/codecs/tools/DecodeRun.h"
#include "audio/codecs/tools/PlayerRig.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/engine/core/Kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace audio_tool;

constexpr uint32_t kZav0 = MakeFourCC('Z', 'a', 'v', '0');
constexpr uint32_t kZav1 = MakeFourCC('Z', 'a', 'v', '1');
constexpr uint32_t kP6B0 = MakeFourCC('P', '6', 'B', '0');
constexpr uint32_t kP6L0 = MakeFourCC('P', '6', 'L', '0');

// Indexed by predictor: y[n] = residual + kC1 * y[n-1] + kC2 * y[n-2]. The values are multiples of
// 1/64, so float holds them exactly and the references add no rounding of their own here.
const float kC1[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
const float kC2[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};

// 32 samples in 19 coded bytes. The upper twelve bits of w0 and w1 are the first two samples,
// their low four bits the predictor and the shift; the 15 bytes hold four-bit residuals for
// samples 2 to 31.
struct SubBlock {
    uint16_t w0, w1;
    uint8_t residuals[15];
};

// Valid for n from 2 to 31. Even samples take the high half of a byte, odd ones the low half: n =
// 2 and 3 share byte 0, n = 31 is the low half of byte 14. Values from 8 up are negative, so 15
// gives -1 and 8 gives -8.
int32_t Nibble(const SubBlock& b, uint32_t n) {
    const uint8_t byte = b.residuals[(n - 2) / 2];
    const int32_t v = (n % 2 == 0) ? byte >> 4 : byte & 15;
    return v >= 8 ? v - 16 : v;
}

// The scalar form written out from the format: each sum in double, then
// rounded.
std::vector<float> ScalarReference(const SubBlock& b) {
    // Predictors 4 to 15 have no coefficients and count as 0, which also keeps the index inside
    // the tables.
    const uint32_t p = (b.w0 & 15) < 4 ? (b.w0 & 15) : 0;
    const uint32_t s = b.w1 & 15;
    std::vector<float> y(32);
    // The cast to int16_t restores the sign: 0xFED0 becomes -304. The mask keeps the shift bits
    // out of the sample.
    y[0] = float(int16_t(b.w0 & 0xFFF0)) / 32768.0f;
    y[1] = float(int16_t(b.w1 & 0xFFF0)) / 32768.0f;
    for (uint32_t n = 2; n < 32; ++n) {
        // The residual is scaled by 2 to the power -3 - s: with shift 0 a nibble of 7 is 0.875,
        // with shift 12 a nibble of 1 is 1/32768. Shifts above 12 give no residual.
        const double residual = s <= 12 ? std::ldexp(double(Nibble(b, n)), -3 - int(s)) : 0.0;
        // The history is read back from y, already rounded to float, so rounding carries over from
        // sample to sample as it does in the decoder.
        y[n] = float(residual + double(kC1[p]) * y[n - 1] + double(kC2[p]) * y[n - 2]);
    }
    return y;
}

// The vector form: every product and sum in single precision, in the order
// c2 y[n-2] + (residual + c1 y[n-1]).
std::vector<float> VectorReference(const SubBlock& b) {
    const uint32_t p = (b.w0 & 15) < 4 ? (b.w0 & 15) : 0;
    const uint32_t s = b.w1 & 15;
    std::vector<float> y(32);
    y[0] = float(int16_t(b.w0 & 0xFFF0)) / 32768.0f;
    y[1] = float(int16_t(b.w1 & 0xFFF0)) / 32768.0f;
    for (uint32_t n = 2; n < 32; ++n) {
        const float residual = s <= 12 ? std::ldexp(float(Nibble(b, n)), -3 - int(s)) : 0.0f;
        // Kept as a step of its own because the order decides the rounding. Adding the kC2 product
        // first could change the last bit, and the result is compared exactly.
        const float inner = residual + kC1[p] * y[n - 1];
        y[n] = kC2[p] * y[n - 2] + inner;
    }
    return y;
}

// The predictor and shift must lie in 0 to 15: they are put into the four bits the mask has
// cleared, and a larger value would change the header sample.
SubBlock RandomSubBlock(std::mt19937& rng, uint32_t predictor, uint32_t shift) {
    SubBlock b;
    b.w0 = uint16_t((rng() & 0xFFF0u) | predictor);
    b.w1 = uint16_t((rng() & 0xFFF0u) | shift);
    for (uint8_t& r : b.residuals)
        r = uint8_t(rng());
    return b;
}

// Four sub-blocks as one 'Zav1' block.
std::vector<uint8_t> Zav1Block(const SubBlock (&m)[4]) {
    // 76 bytes are four headers of four bytes and four times 15 residual bytes. The headers stand
    // one after another, low byte first.
    std::vector<uint8_t> block(76);
    for (uint32_t i = 0; i < 4; ++i) {
        block[4 * i] = uint8_t(m[i].w0);
        block[4 * i + 1] = uint8_t(m[i].w0 >> 8);
        block[4 * i + 2] = uint8_t(m[i].w1);
        block[4 * i + 3] = uint8_t(m[i].w1 >> 8);
        // The residual bytes are interleaved, so each group of four holds one byte from every
        // sub-block. Byte 14 of sub-block 3 lands at 16 + 56 + 3 = 75, the last of the block.
        for (uint32_t k = 0; k < 15; ++k)
            block[16 + 4 * k + i] = m[i].residuals[k];
    }
    return block;
}

TEST(Zav, HeaderWordsAndSilence) {
    // 0x7FF3: sample 0x7FF0 / 32768 and predictor 3; shift 12 with zero
    // residuals: the predictor alone runs on.
    SubBlock b = {0x7FF3, 0x0000 | 12, {}};
    float out[32];
    DecodeZavSubBlock(b.w0, b.w1, b.residuals, 1, out);
    EXPECT_EQ(out[0], float(0x7FF0) / 32768.0f);
    EXPECT_EQ(out[1], 0.0f);
    // The sample before is 0, so just the kC2 term is left: -0.859375 times 0.9995, about -0.859.
    // The sum is formed in double and rounded once, as in the scalar form.
    EXPECT_EQ(out[2], float(double(kC1[3]) * 0.0 + double(kC2[3]) * out[0]));
    // Predictor 0, shift 12, zero residuals: the two header samples, then
    // thirty zeros.
    b = {0x1230, 0xFED0 | 12, {}};
    DecodeZavSubBlock(b.w0, b.w1, b.residuals, 1, out);
    EXPECT_EQ(out[0], float(0x1230) / 32768.0f);
    EXPECT_EQ(out[1], float(int16_t(0xFED0)) / 32768.0f);
    for (uint32_t n = 2; n < 32; ++n)
        EXPECT_EQ(out[n], 0.0f);
}

TEST(Zav, EachFormMatchesItsOwnArithmetic) {
    // A fixed seed gives the same sub-blocks on each run, so a failing round can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        SubBlock m[4];
        for (SubBlock& b : m)
            b = RandomSubBlock(rng, rng() % 16, rng() % 16); // indices 4-15 and shifts 13-15 included
        float scalar[32];
        DecodeZavSubBlock(m[0].w0, m[0].w1, m[0].residuals, 1, scalar);
        const std::vector<float> expected = ScalarReference(m[0]);
        for (uint32_t n = 0; n < 32; ++n)
            ASSERT_EQ(scalar[n], expected[n]) << "round " << round << " sample " << n;

        const std::vector<uint8_t> block = Zav1Block(m);
        // The output is one channel's 128 samples in order of time: sub-block i fills positions 32
        // * i to 32 * i + 31.
        float vector[128], scalar4[128];
        DecodeZav1BlockVector(block.data(), vector);
        DecodeZav1BlockScalar(block.data(), scalar4);
        for (uint32_t i = 0; i < 4; ++i) {
            // The two forms may differ in the last bits, so each has its own reference and they
            // are not compared with one another.
            const std::vector<float> v = VectorReference(m[i]);
            const std::vector<float> s = ScalarReference(m[i]);
            for (uint32_t n = 0; n < 32; ++n) {
                ASSERT_EQ(vector[32 * i + n], v[n])
                    << "round " << round << " sub-block " << i << " sample " << n;
                ASSERT_EQ(scalar4[32 * i + n], s[n])
                    << "round " << round << " sub-block " << i << " sample " << n;
            }
        }
    }
}

TEST(Zav, UnusedPredictorsAndShiftsDecodeAsPredictorZeroAndNoResidual) {
    std::mt19937 rng(11);
    for (uint32_t index = 4; index < 16; ++index) {
        // Shift 5 is a valid one, so the residuals count and the two outputs can differ through
        // the predictor alone.
        SubBlock odd = RandomSubBlock(rng, index, 5);
        SubBlock zero = odd;
        zero.w0 = uint16_t(odd.w0 & 0xFFF0);
        EXPECT_EQ(ScalarReference(odd), ScalarReference(zero));
        float a[32], b[32];
        DecodeZavSubBlock(odd.w0, odd.w1, odd.residuals, 1, a);
        DecodeZavSubBlock(zero.w0, zero.w1, zero.residuals, 1, b);
        // Compares the bits, which is stricter than == on floats: 0.0 and -0.0 would count as
        // different.
        EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << index;
    }
    for (uint32_t shift = 13; shift < 16; ++shift) {
        // The random residuals have to vanish because of the shift. Predictor 2 is a real one, so
        // the header samples run on and the output is more than zeros.
        SubBlock big = RandomSubBlock(rng, 2, shift);
        SubBlock quiet = big;
        std::memset(quiet.residuals, 0, sizeof quiet.residuals);
        for (auto decode : {DecodeZav1BlockScalar, DecodeZav1BlockVector}) {
            const SubBlock m[4] = {big, big, big, big};
            const SubBlock q[4] = {quiet, quiet, quiet, quiet};
            float a[128], b[128];
            decode(Zav1Block(m).data(), a);
            decode(Zav1Block(q).data(), b);
            EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << shift;
        }
    }
}

// 300 is 2 * 128 + 44: two whole spans are passed over, 44 samples of the third are dropped and
// 128 - 44 = 84 remain, although 256 are asked for.
TEST(Zav, Zav1StartOffset300SkipsTwoBlocksAndGives84) {
    Rig rig;
    std::vector<float> signal(384 * 2);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.5f * std::sin(0.05f * float(i));
    const std::vector<uint8_t> packet = EncodePayload(kZav1, 2, 48000, signal.data(), 384);
    // Three spans, two channels in each, 76 bytes per channel.
    ASSERT_EQ(packet.size(), 3u * 2u * 76u);
    CodecRegistry* list = rig.GetSystem()->GetCodecRegistry();
    Decoder* d = Decoder::Create(list, GetZav1Descriptor(), 2, 4, rig.GetSystem());
    ASSERT_EQ(Decoder::AddBlock(d, packet.data(), uint32_t(packet.size()), 384, 0, 300, nullptr, 0), 0);
    std::vector<float> out(2 * 256);
    // The buffer holds the channels one after another, 256 samples apart, so channel 1 is read
    // from out[256] on.
    BufferSet set{rig.GetSystem(), out.data(), 0, 256, 2};
    EXPECT_EQ(Decoder::Read(d, &set, 256), 84);
    float third[128];
    DecodeZav1BlockScalar(packet.data() + 2 * 2 * 76 + 76, third); // the third span's channel 1
    const float* expected = third + 44;
    // The decoder may have used the vector form while the expected values come from the scalar
    // one, so a small tolerance is needed.
    for (uint32_t i = 0; i < 84; ++i)
        EXPECT_NEAR(out[256 + i], expected[i], 1e-5f) << i;
    Decoder::Destroy(d);
}

TEST(Zav, BlockSizesAndOffsetsDecodeLikeEachSubBlockAlone) {
    Rig rig;
    // 1,536 is a multiple of the three block sizes and of both codecs' groups, so no block or
    // group is left partly filled.
    const uint32_t total = 1536;
    for (uint32_t channels : {1u, 3u}) {
        std::vector<float> signal(size_t(total) * channels);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = 0.7f * std::sin(0.013f * float(i)) * std::cos(0.002f * float(i));
        for (uint32_t id : {kZav0, kZav1}) {
            const std::vector<uint8_t> stream = EncodePayload(id, channels, 48000, signal.data(), total);
            // Every sub-block decoded alone, scalar form, channel by channel.
            std::vector<std::vector<float>> alone(channels);
            const uint32_t frame = id == kZav0 ? 32 : 128;
            for (uint32_t span = 0; span < total / frame; ++span) {
                for (uint32_t c = 0; c < channels; ++c) {
                    float out[128];
                    if (id == kZav0) {
                        // A Zav0 frame takes 19 bytes per channel: the first words of the
                        // channels, then their second words, then the residual bytes interleaved
                        // by channel. With three channels these parts begin at bytes 0, 6 and 12
                        // of 57, and the residual step is 3.
                        const uint8_t* f = stream.data() + span * 19 * channels;
                        DecodeZavSubBlock(
                            uint16_t(f[2 * c] | f[2 * c + 1] << 8),
                            uint16_t(f[2 * channels + 2 * c] | f[2 * channels + 2 * c + 1] << 8),
                            f + 4 * channels + c, channels, out);
                    } else {
                        // In Zav1 each channel has a 76-byte block of its own, and a span holds
                        // one block per channel in turn.
                        DecodeZav1BlockScalar(stream.data() + (span * channels + c) * 76, out);
                    }
                    alone[c].insert(alone[c].end(), out, out + frame);
                }
            }
            for (bool vector : {false, true}) {
                const bool previous = SetVectorUnit(vector);
                for (uint32_t blockSamples : {128u, 512u, 1536u})
                    for (int32_t offset : {0, 100, 300})
                        for (int32_t readSize : {1, 77, 256}) {
                            // An offset has to lie inside the first block, so 300 is not tried
                            // with blocks of 128.
                            if (uint32_t(offset) >= blockSamples) continue;
                            DecodeOptions o{blockSamples, offset, readSize};
                            std::vector<float> got;
                            ASSERT_TRUE(DecodeStream(rig, id, channels, stream, total, o, &got));
                            // 'Zav1' drops the offset's samples; 'Zav0' leaves
                            // the offset to the reader, which stops short at the
                            // block's end instead.
                            const uint32_t first = blockSamples - uint32_t(offset);
                            // The offset belongs to the first block alone, so the output is
                            // shorter by it once, whatever the block size.
                            ASSERT_EQ(got.size(), size_t(total - offset) * channels);
                            for (uint32_t i = 0; i < total - uint32_t(offset); ++i) {
                                uint32_t source = i + uint32_t(offset);
                                // With blocks of 512 and an offset of 100, Zav0 gives samples 0 to
                                // 411 and goes on at 512, the start of the next block. Zav1 begins
                                // at sample 100 and runs through.
                                if (id == kZav0) source = i < first ? i : i + uint32_t(offset);
                                for (uint32_t c = 0; c < channels; ++c) {
                                    const float want = alone[c][source];
                                    const float have = got[size_t(i) * channels + c];
                                    // Zav1's vector form rounds differently from the scalar
                                    // reference. Zav0 matches it exactly with the vector unit on
                                    // or off.
                                    if (vector && id == kZav1)
                                        ASSERT_NEAR(have, want, 1e-5f);
                                    else
                                        ASSERT_EQ(have, want)
                                            << std::hex << id << std::dec << " block " << blockSamples
                                            << " offset " << offset << " read " << readSize << " at " << i;
                                }
                            }
                        }
                SetVectorUnit(previous);
            }
        }
    }
}

// The two formats differ in byte order and scale: P6B0 is big-endian and divided by 32,768, P6L0
// little-endian and multiplied by 1/32,767. In the second, -32768 comes out just below -1.
TEST(Pcm, BothScalesAndTheVectorPath) {
    Rig rig;
    struct Case {
        uint32_t id;
        std::vector<uint8_t> bytes;
        std::vector<float> values;
    } cases[] = {
        {kP6B0,
         {0x80, 0x00, 0x7F, 0xFF, 0x00, 0x01, 0xFF, 0xFF},
         {-1.0f, 32767.0f / 32768, 1.0f / 32768, -1.0f / 32768}},
        {kP6L0,
         {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFF, 0xFF},
         {-32768.0f * (1.0f / 32767), 1.0f, 1.0f / 32767, -1.0f / 32767}},
    };
    for (const Case& c : cases) {
        std::vector<float> got;
        ASSERT_TRUE(DecodeStream(rig, c.id, 1, c.bytes, 4, {}, &got));
        ASSERT_EQ(got.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(got[i], c.values[i]) << std::hex << c.id << " " << i;
    }
    // Eight at a time on the vector unit, the same results, any channel
    // count and a count that is not a multiple of eight.
    std::mt19937 rng(3);
    // 203 frames of three channels at two bytes each. 203 is 25 * 8 + 3, so samples are left over
    // after the groups of eight.
    std::vector<uint8_t> bytes(2 * 3 * 203);
    for (uint8_t& b : bytes)
        b = uint8_t(rng());
    std::vector<float> plain, vector;
    SetVectorUnit(false);
    ASSERT_TRUE(DecodeStream(rig, kP6B0, 3, bytes, 203, {64, 5, 50}, &plain));
    SetVectorUnit(true);
    ASSERT_TRUE(DecodeStream(rig, kP6B0, 3, bytes, 203, {64, 5, 50}, &vector));
    // The switch outlives this test, so it is put back to what detection finds on the machine.
    DetectVectorUnit();
    // The conversion has no running history, and both paths have to agree exactly, unlike the two
    // Zav1 forms.
    EXPECT_EQ(plain, vector);
}

// Counts allocations against frees, so that a balance of 0 at the end shows that the encoders gave
// back what they took.
class HeapOwner final : public QZ::Allocator::ICoreAllocator {
public:
    void* Alloc(size_t size, const char*, unsigned, unsigned alignment, unsigned) override {
        ++live;
        // aligned_alloc ties the size to the alignment, so the size is rounded up to a multiple of
        // 16, the smallest alignment used here.
        return std::aligned_alloc(alignment < 16 ? 16 : alignment, AlignUp(uint32_t(size), 16));
    }
    void* Alloc(size_t size, const char* name, unsigned flags) override {
        // Forwards to the other overload without counting, or one block would be counted twice.
        return Alloc(size, name, flags, 16, 0);
    }
    void Free(void* block, size_t) override {
        --live;
        std::free(block);
    }
    int live = 0;
};

TEST(ZavEncoder, BuffersTheRestAndFlushesItPaddedWithItsLastFrame) {
    HeapOwner owner;
    struct Case {
        uint32_t id;
        uint32_t group, bytesPerChannel;
        // Encode takes in more than it codes: of 40 frames Zav0 codes one group of 32 and keeps 8,
        // of 200 frames Zav1 codes 128 and keeps 72.
        int32_t frames, coded, buffered;
    } cases[] = {{kZav0, 32, 19, 40, 32, 8}, {kZav1, 128, 76, 200, 128, 72}};
    for (const Case& c : cases) {
        CodecEncoder* e = FindEncoder(c.id)->mCreate(48000.0f, 2, &owner);
        ASSERT_NE(e, nullptr);
        // 0.59375 bytes per sample is 19 / 32 and also 76 / 128, so both codecs have the same
        // rate: 57,000 bytes a second here.
        EXPECT_FLOAT_EQ(e->mBytesPerSecond, 48000.0f * 2 * 0.59375f);
        EXPECT_EQ(e->GetSizeHint(), 2u * 10240u);
        EXPECT_EQ(e->mOperations->mQuery(e), 0u);
        std::vector<float> in(size_t(c.frames) * 2);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 0.3f * std::sin(0.1f * float(i));
        std::vector<uint8_t> out(4096, 0xEE);
        // The 99 shows that Encode writes the word itself, since 0 is expected afterwards.
        uint32_t bytes = 0, word = 99;
        EXPECT_EQ(e->Encode(in.data(), out.data(), c.frames, &bytes, &word), c.coded);
        EXPECT_EQ(bytes, c.bytesPerChannel * 2);
        EXPECT_EQ(word, 0u);
        EXPECT_EQ(e->mBufferedFrames, c.buffered);
        std::vector<uint8_t> flushed(4096);
        // Flush returns the number of real frames, 8 or 72, although it writes a full group of
        // bytes.
        EXPECT_EQ(e->Flush(flushed.data(), &bytes), c.buffered);
        EXPECT_EQ(bytes, c.bytesPerChannel * 2);
        // Writes 2,000 bytes further on, so the first flush's bytes stay intact for the comparison
        // below.
        EXPECT_EQ(e->Flush(flushed.data() + 2000, &bytes), 0) << "nothing left";
        EXPECT_EQ(bytes, 0u);
        e->Release();

        // The flushed group is the buffered frames then the last one again.
        std::vector<float> padded(in.begin() + c.coded * 2, in.end());
        // Sizes count both channels, hence group * 2. For Zav0 the 8 buffered frames are followed
        // by 24 copies of the last stereo frame.
        while (padded.size() < c.group * 2)
            padded.insert(padded.end(), in.end() - 2, in.end());
        const std::vector<uint8_t> direct = EncodePayload(c.id, 2, 48000, padded.data(), c.group);
        EXPECT_TRUE(std::equal(direct.begin(), direct.end(), flushed.begin()));
    }
    EXPECT_EQ(owner.live, 0);
    EXPECT_EQ(FindEncoder(kZav0)->mCreate(48000.0f, 7, &owner), nullptr)
        << "'Zav0' buffers at most six channels";
    EXPECT_EQ(FindEncoder(kZav1)->mCreate(48000.0f, 65, &owner), nullptr);
    // P6L0 can be decoded, as the PCM test does, but there is no encoder for it.
    EXPECT_EQ(FindEncoder(MakeFourCC('P', '6', 'L', '0')), nullptr);
}

TEST(ZavEncoder, SilenceTakesPredictorZeroAndShift12) {
    const float silence[32] = {};
    // Both settings of the flag have to make the same choice for silence. With no error to reduce,
    // predictor 0 and the finest residual step, shift 12, are taken.
    for (bool zav1 : {false, true}) {
        ZavCodedSubBlock b;
        EncodeZavSubBlock(silence, 1, zav1, &b);
        EXPECT_EQ(b.mFirstWord & 15, 0);
        EXPECT_EQ(b.mSecondWord & 15, 12);
        EXPECT_EQ(b.mFirstWord & 0xFFF0, 0);
        for (uint8_t r : b.mResiduals)
            EXPECT_EQ(r, 0);
    }
    // A full-scale header sample is held at 0x7FF0; full-scale noise takes
    // the widest residual range.
    float loud[32];
    // 7919 is odd, so the product is odd exactly when i is: the signal alternates between -1 at
    // even and 1 at odd positions, the largest step from one sample to the next.
    for (uint32_t i = 0; i < 32; ++i)
        loud[i] = (i * 7919u) % 2 ? 1.0f : -1.0f;
    ZavCodedSubBlock b;
    EncodeZavSubBlock(loud, 1, false, &b);
    EXPECT_EQ(b.mSecondWord & 15, 0);
    // 1.0 would be 32,768, which a signed 16-bit word cannot hold. With the low four bits taken by
    // the predictor, the highest header sample is 0x7FF0, or 32,752.
    loud[0] = 1.0f;
    EncodeZavSubBlock(loud, 1, true, &b);
    EXPECT_EQ(b.mFirstWord & 0xFFF0, 0x7FF0);
}

TEST(ZavEncoder, DeterministicAndCloseToTheInput) {
    const uint32_t frames = 4096;
    std::vector<float> in(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        in[2 * i] = 0.5f * std::sin(0.031f * float(i));
        in[2 * i + 1] = 0.25f * std::sin(0.007f * float(i)) + 0.2f * std::sin(0.2f * float(i));
    }
    Rig rig;
    for (uint32_t id : {kZav0, kZav1, kP6B0}) {
        const std::vector<uint8_t> a = EncodePayload(id, 2, 48000, in.data(), frames);
        const std::vector<uint8_t> b = EncodePayload(id, 2, 48000, in.data(), frames);
        EXPECT_EQ(a, b) << std::hex << id;
        std::vector<float> out;
        ASSERT_TRUE(DecodeStream(rig, id, 2, a, frames, {}, &out));
        double signal = 0.0, noise = 0.0;
        for (size_t i = 0; i < in.size(); ++i) {
            signal += double(in[i]) * in[i];
            noise += double(in[i] - out[i]) * (in[i] - out[i]);
        }
        // Signal energy over error energy, in decibels, for both channels together: 25 dB allows
        // the error about 1/316 of the signal's energy. P6B0 is not exact either, since it is
        // coded with 32,767 and decoded with 32,768, but it has to stay above 80 dB.
        const double snr = 10.0 * std::log10(signal / noise);
        EXPECT_GT(snr, id == kP6B0 ? 80.0 : 25.0) << std::hex << id;
    }
    // 'P6B0': 32767 x truncated, big-endian, no clipping.
    const float pcm[3] = {0.5f, -1.0f, 1.0f / 32767.0f};
    const std::vector<uint8_t> coded = EncodePayload(kP6B0, 1, 48000, pcm, 3);
    // 0.5 * 32767 = 16383.5 is cut to 16,383, or 0x3FFF; -1 becomes -32,767, or 0x8001; and
    // 1/32767 becomes 1.
    const std::vector<uint8_t> expected = {0x3F, 0xFF, 0x80, 0x01, 0x00, 0x01};
    EXPECT_EQ(coded, expected);
}

} // namespace
