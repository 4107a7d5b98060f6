// Hand-built Layer III granules (the ones an encoder rarely writes) against
// libmpg123, and the bit reservoir across its rebasing.
#include "audio/codecs/MpegFrame.h"
#include "audio/codecs/tools/Layer3Decode.h"
#include "audio/codecs/tools/Layer3Streams.h"
#include "audio/codecs/tools/Layer3Writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

namespace {

using namespace xj::audio::core;
using namespace audio_tool;

// Random big values (|x| <= 15 unless the table has linbits) up to `big`
// lines and count-one values up to `count1`.
void FillLines(GranuleSpec& g, uint32_t big, uint32_t count1, uint32_t seed, int32_t maxValue = 15) {
    // The seed fixes the sequence, so a granule comes out the same on every run and a measured
    // bound stays reproducible.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> value(-maxValue, maxValue);
    std::uniform_int_distribution<int32_t> small(-1, 1);
    for (uint32_t i = 0; i < 576; ++i)
        g.lines[i] = i < big ? value(random) : (i < count1 ? small(random) : 0);
    // big_values counts pairs, so `big` must be even: 240 is stored as 120. Count-one values are
    // coded in quadruples, so the distance to `count1` must divide by four, as 320 - 240 = 80
    // does.
    g.bigValues = uint16_t(big / 2);
    g.count1End = uint16_t(count1);
    // Table 15 has no linbits and ends at 15. Table 24 has 4 linbits and ends at 15 + 15 = 30, so
    // a caller with larger values has to replace the tables, as Linbits does.
    g.tableSelect[0] = g.tableSelect[1] = g.tableSelect[2] = maxValue > 15 ? 24 : 15;
}

// `max` must fit the bit lengths that the caller's scalefacCompress selects: 3 needs two bits, 7
// needs three.
void RandomScaleFactors(GranuleSpec& g, uint32_t seed, int16_t max) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> value(0, max);
    for (int16_t& s : g.scaleFactors)
        s = int16_t(value(random));
}

struct Built {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
};

// The frames are equal, but the decoder's overlap and filterbank history is not: from the second
// frame on it holds the previous frame's output.
std::vector<uint8_t> Repeat(const FrameSpec& spec, uint32_t frames) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < frames; ++i) {
        const std::vector<uint8_t> f = WriteMpegFrame(spec);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

FrameSpec MixedBlocks(uint32_t rate) {
    FrameSpec f;
    f.rate = rate;
    f.channels = 1;
    for (uint32_t gr = 0; gr < 2; ++gr) {
        GranuleSpec& g = f.granules[gr][0];
        FillLines(g, 240, 320, 11 + gr);
        // Block type, the mixed flag and the subblock gains are only present in the side
        // information when window switching is set.
        g.windowSwitching = true;
        g.blockType = 2;
        g.mixed = true;
        g.globalGain = 164;
        // Each step of subblock gain divides its window by four, so windows 1 and 2 play at 1/4
        // and 1/16 of window 0's scale.
        g.subblockGain[1] = 1;
        g.subblockGain[2] = 2;
        g.scalefacCompress = rate >= 32000 ? 10 : 300; // slen 2 and 2 / LSF lengths
        RandomScaleFactors(g, 3 + gr, 3);
    }
    return f;
}

FrameSpec Intensity(uint32_t rate, uint8_t modeExtension) {
    FrameSpec f;
    f.rate = rate;
    f.channels = 2;
    f.mode = 1;
    f.modeExtension = modeExtension;
    const bool lsf = rate < 32000;
    for (uint32_t gr = 0; gr < 2; ++gr) {
        GranuleSpec& left = f.granules[gr][0];
        GranuleSpec& right = f.granules[gr][1];
        FillLines(left, 300, 400, 21 + gr);
        FillLines(right, 60, 80, 31 + gr);
        left.globalGain = right.globalGain = 159;
        // The intensity scale is the low bit of both channels' scalefac_compress.
        left.scalefacCompress = lsf ? 85 : 5;
        // For LSF the low bit is the intensity scale and 129 gives the lengths: 129 / 36 = 3, the
        // remainder 21 / 6 = 3, and 3 are left. Three bits each hold the positions 0 to 7. In
        // MPEG-1, 15 selects lengths of four and three bits, which hold them too.
        right.scalefacCompress = lsf ? uint16_t(2 * 129 + 1) : 15;
        RandomScaleFactors(left, 41 + gr, 1);
        // Positions of the second channel cycle through 0 to 7: 6 puts all
        // of a line into the first channel, 7 leaves it to middle/side.
        for (uint32_t b = 0; b < 23; ++b)
            right.scaleFactors[b] = int16_t(b % 8);
    }
    return f;
}

FrameSpec Scfsi() {
    FrameSpec f;
    f.rate = 44100;
    f.channels = 1;
    // Groups 0 and 2, bands 0 to 5 and 11 to 15, are shared: the second granule takes them from
    // the first and carries bits for the other two groups only.
    f.scfsi[0][0] = f.scfsi[0][2] = 1;
    for (uint32_t gr = 0; gr < 2; ++gr) {
        GranuleSpec& g = f.granules[gr][0];
        FillLines(g, 200, 300, 51 + gr, 5);
        g.globalGain = 164;
        g.scalefacCompress = 15;
        g.region0 = 5;
        g.region1 = 3;
        // Table 9 ends at 5, which is why the lines of this case are limited to 5.
        g.tableSelect[1] = 9;
        RandomScaleFactors(g, 61 + gr, 7);
    }
    return f;
}

FrameSpec Linbits() {
    FrameSpec f;
    f.rate = 44100;
    f.channels = 1;
    for (uint32_t gr = 0; gr < 2; ++gr) {
        GranuleSpec& g = f.granules[gr][0];
        FillLines(g, 100, 100, 71 + gr, 40);
        g.tableSelect[0] = 23; // linbits 13
        g.tableSelect[1] = g.tableSelect[2] = 31;
        g.lines[2] = 8206; // 15 + 8191
        g.lines[5] = -8206;
        g.lines[40] = 8206;
        // 8206 to the power 4/3 is about 165500. A gain of 125 scales by 2^((125 - 210) / 4),
        // about 4.0e-7, which brings such a line to roughly 0.066.
        g.globalGain = 125;
    }
    return f;
}

// The last quadruple (lines 196-199, all four set) loses `cut` bits of its
// code and signs to part2_3_length.
FrameSpec Straddling(uint32_t cut) {
    FrameSpec f;
    f.rate = 44100;
    f.channels = 2;
    for (uint32_t gr = 0; gr < 2; ++gr)
        for (uint32_t ch = 0; ch < 2; ++ch) {
            GranuleSpec& g = f.granules[gr][ch];
            FillLines(g, 100, 200, 81 + gr * 2 + ch);
            // Four nonzero values carry four sign bits behind the code word, so a cut of 1 to 4
            // bits takes signs only and a cut of 5 reaches into the code.
            g.lines[196] = g.lines[198] = g.lines[199] = 1;
            g.lines[197] = -1;
            g.globalGain = 164;
            g.cutBits = cut;
            g.count1Table = ch;
        }
    return f;
}

FrameSpec BigValuesAbove288() {
    FrameSpec f;
    f.rate = 44100;
    f.channels = 1;
    for (uint32_t gr = 0; gr < 2; ++gr) {
        GranuleSpec& g = f.granules[gr][0];
        FillLines(g, 576, 576, 91 + gr, 3);
        g.tableSelect[0] = g.tableSelect[1] = g.tableSelect[2] = 5;
        // 300 pairs would be 600 lines, 24 more than a granule has. The lines written are the 288
        // pairs from FillLines; only the stated count is too large.
        g.statedBigValues = 300;
        g.globalGain = 158;
    }
    return f;
}

// Frames whose granules reach 511 bytes back into the reservoir.
std::vector<uint8_t> ReservoirStream(uint32_t frames, uint32_t first) {
    std::vector<FrameSpec> specs;
    for (uint32_t k = 0; k < frames; ++k) {
        FrameSpec f;
        f.rate = 44100;
        f.channels = 1;
        for (uint32_t gr = 0; gr < 2; ++gr) {
            GranuleSpec& g = f.granules[gr][0];
            // Every granule has its own seed (frame 3, granule 1 uses 107), so main data taken
            // from the wrong place in the reservoir cannot pass for the right one.
            FillLines(g, 120, 180, 100 + k * 2 + gr);
            g.globalGain = 165;
        }
        specs.push_back(f);
    }
    return WriteMpegStream(specs, first, 511);
}

// The position in this table becomes the test's name (the reservoir stream is Granules9), so an
// entry added in the middle renames those after it.
const Built kBuilt[] = {
    {"mixed blocks 44100 Hz", [] { return Repeat(MixedBlocks(44100), 3); }},
    {"mixed blocks 22050 Hz", [] { return Repeat(MixedBlocks(22050), 3); }},
    {"intensity stereo MPEG-1", [] { return Repeat(Intensity(44100, 1), 3); }},
    {"intensity and middle/side MPEG-1", [] { return Repeat(Intensity(48000, 3), 3); }},
    {"intensity stereo LSF", [] { return Repeat(Intensity(22050, 1), 3); }},
    {"scfsi", [] { return Repeat(Scfsi(), 3); }},
    {"linbits 13 reaching 8206", [] { return Repeat(Linbits(), 3); }},
    {"count-one quadruple straddling the end", [] { return Repeat(Straddling(5), 3); }},
    {"big_values above 288", [] { return Repeat(BigValuesAbove288(), 3); }},
    {"reservoir 511 across the rebasing", [] { return ReservoirStream(8, 0); }},
};

class Layer3GranuleTest : public ::testing::TestWithParam<Built> {};

TEST_P(Layer3GranuleTest, MeetsTheReferenceBound) {
    const std::vector<uint8_t> mpeg = GetParam().make();
    Reference ref;
    ASSERT_TRUE(DecodeWithLibmpg123(mpeg, &ref));
    Rig rig;
    ASSERT_TRUE(rig.Ok());
    // The switch outlives this test, so the old value is kept and put back below. No ASSERT may
    // stand in between, since it would return with the switch still changed.
    const bool mmx = SetHasMmx(false);
    uint32_t channels = 0;
    const std::vector<float> exact = DecodeMpegWithCore(Layer3Variant::kA, mpeg, &channels);
    SetHasMmx(true);
    const std::vector<float> fixed = DecodeMpegWithCore(Layer3Variant::kA, mpeg, &channels);
    SetHasMmx(mmx);
    ASSERT_EQ(exact.size(), ref.interleaved.size());
    const double psnr = Psnr(exact.data(), ref.interleaved.data(), exact.size());
    const double fixedPsnr = Psnr(fixed.data(), ref.interleaved.data(), fixed.size());
    EXPECT_GE(psnr, 96.0);
    EXPECT_GE(fixedPsnr, 60.0);
    std::printf("[ figures  ] %-40s exact %6.1f dB  fixed %5.1f dB\n", GetParam().name, psnr, fixedPsnr);
}

INSTANTIATE_TEST_SUITE_P(HandBuilt, Layer3GranuleTest, ::testing::ValuesIn(kBuilt),
                         [](const ::testing::TestParamInfo<Built>& info) {
                             return "Granules" + std::to_string(info.index);
                         });

// A quadruple cut by part2_3_length is dropped whole (even when only its
// sign bits are missing), and the reader stands at the granule's end: the
// granules after it decode as if the quadruple had never been written.
TEST(Layer3Granule, StraddlingQuadrupleIsDroppedWhole) {
    Rig rig;
    ASSERT_TRUE(rig.Ok());
    FrameSpec without = Straddling(0);
    for (uint32_t gr = 0; gr < 2; ++gr)
        for (uint32_t ch = 0; ch < 2; ++ch) {
            GranuleSpec& g = without.granules[gr][ch];
            for (uint32_t i = 196; i < 200; ++i)
                g.lines[i] = 0;
            // Clearing the lines is not enough: up to 200 the quadruple would still be coded, as
            // four zeros. Ending the region at 196 leaves it out of the stream.
            g.count1End = 196;
        }
    uint32_t channels = 0;
    const std::vector<float> expected = DecodeMpegWithCore(Layer3Variant::kC, Repeat(without, 2), &channels);
    for (uint32_t cut : {1u, 2u, 4u, 5u}) {
        const std::vector<float> got =
            DecodeMpegWithCore(Layer3Variant::kC, Repeat(Straddling(cut), 2), &channels);
        ASSERT_EQ(got.size(), expected.size());
        // Equality is exact, with no tolerance: one bit misread after the cut would change the
        // granules that follow.
        EXPECT_EQ(got, expected) << "cut " << cut;
    }
}

// Loud granules: the fixed synthesis saturates at full scale, the float
// paths do not.
TEST(Layer3Granule, FixedSynthesisSaturatesFloatDoesNot) {
    Rig rig;
    ASSERT_TRUE(rig.Ok());
    FrameSpec loud = MixedBlocks(44100);
    // 200 is 36 steps above the 164 of MixedBlocks, and four steps double the amplitude, so the
    // granules get 2^9 = 512 times louder.
    for (uint32_t gr = 0; gr < 2; ++gr)
        loud.granules[gr][0].globalGain = 200;
    const std::vector<uint8_t> mpeg = Repeat(loud, 3);
    const auto peak = [](const std::vector<float>& v) {
        float p = 0.0f;
        for (float x : v)
            p = std::max(p, std::fabs(x));
        return p;
    };
    uint32_t channels = 0;
    const bool mmx = SetHasMmx(true);
    const std::vector<float> fixedA = DecodeMpegWithCore(Layer3Variant::kA, mpeg, &channels);
    SetHasMmx(false);
    const std::vector<float> floatA = DecodeMpegWithCore(Layer3Variant::kA, mpeg, &channels);
    const std::vector<float> floatC = DecodeMpegWithCore(Layer3Variant::kC, mpeg, &channels);
    SetHasMmx(mmx);
    // The fixed path delivers 16-bit steps, so its limits are uneven: 32767/32768 above and -1
    // below. Both must be reached exactly.
    EXPECT_EQ(*std::max_element(fixedA.begin(), fixedA.end()), 32767.0f / 32768.0f);
    EXPECT_EQ(*std::min_element(fixedA.begin(), fixedA.end()), -1.0f);
    EXPECT_GT(peak(floatA), 1.0f);
    EXPECT_GT(peak(floatC), 1.0f);
}

TEST(Layer3Reservoir, RebasesAndReachesBackIntoEarlierData) {
    Rig rig;
    ASSERT_TRUE(rig.Ok());
    const std::vector<uint8_t> mpeg = ReservoirStream(8, 0);
    MpegFrameDecoder d(Layer3Variant::kC, nullptr);
    ASSERT_TRUE(d.AllocateHistories(1));
    d.SetDataEnd(mpeg.data() + mpeg.size());
    ASSERT_EQ(d.BeginMpegStream(mpeg.data()), 0);
    bool rebased = false;
    for (int k = 0; k < 8; ++k) {
        // The count normally grows with each frame, so a smaller value after a decode shows that
        // the stored data was moved down.
        const uint32_t before = d.mBytesRead;
        ASSERT_EQ(d.DecodeMpegFrame(&d.mOutput[0][0]), 0) << "frame " << k;
        // The first frame has nothing behind it. Each later one reaches back 511 bytes, the most
        // that the nine-bit field can state, including across the rebasing.
        EXPECT_EQ(d.mMainDataBegin, k == 0 ? 0u : 511u);
        if (d.mBytesRead < before) rebased = true;
        EXPECT_LE(d.mBytesRead, 2048u + 1044u);
    }
    EXPECT_TRUE(rebased);
}

TEST(Layer3Reservoir, FirstFrameReachingBeforeTheStartIsRefusedAndTheNextDecodes) {
    Rig rig;
    ASSERT_TRUE(rig.Ok());
    const std::vector<uint8_t> mpeg = ReservoirStream(3, 1);
    MpegFrameDecoder d(Layer3Variant::kC, nullptr);
    ASSERT_TRUE(d.AllocateHistories(1));
    d.SetDataEnd(mpeg.data() + mpeg.size());
    ASSERT_EQ(d.BeginMpegStream(mpeg.data()), 0);
    EXPECT_EQ(d.DecodeMpegFrame(&d.mOutput[0][0]), -1);
    EXPECT_GT(d.mTotal, 0); // its main data stays stored
    // The stream is not begun again. This frame also points 511 bytes back, into what the refused
    // frame left in the reservoir.
    EXPECT_EQ(d.DecodeMpegFrame(&d.mOutput[0][0]), 0);
}

} // namespace
