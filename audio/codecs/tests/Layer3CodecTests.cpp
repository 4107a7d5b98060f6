// The Layer III codecs' delay, start offsets through the seek table, raw
// blocks, multi-stream sounds and damaged blocks, and the core's frame
// errors and requantisation records.
#include "audio/codecs/Layer3Codecs.h"
#include "audio/codecs/MpegFrame.h"
#include "audio/codecs/QZLayer3Frame.h"
#include "audio/codecs/tools/Layer3Convert.h"
#include "audio/codecs/tools/Layer3Decode.h"
#include "audio/codecs/tools/Layer3Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace xj::audio::core;
using namespace audio_tool;

const uint32_t kQL31 = MakeFourCC('Q', 'L', '3', '1');
const uint32_t kMP30 = MakeFourCC('M', 'P', '3', '0');

std::vector<uint8_t> Encode(Signal signal, uint32_t channels, const char* options) {
    Encoding e;
    e.signal = signal;
    e.rate = 44100;
    e.channels = channels;
    e.seconds = 0.4;
    e.options = options;
    return EncodeWithLame(e);
}

// A stereo 44.1 kHz stream cut into granules, decoded whole through 'QL31'.
class Layer3CodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig_.Ok());
        mpeg_ = Encode(Signal::kChord, 2, "-m j -b 160");
        ASSERT_FALSE(mpeg_.empty());
        ASSERT_TRUE(SplitMpegStream(mpeg_, &qz_));
        granules_ = uint32_t(qz_.granules.size());
        delivered_ = int32_t(granules_ * 576 - kLayer3StartupDelay);
        packets_ = WriteQL31Packets({&qz_}, 0, granules_);
        seek_ = SeekTableBytes(packets_.seekTable);
        ASSERT_TRUE(Decode(packets_.bytes, delivered_, 0, nullptr, &whole_));
    }
    bool Decode(const std::vector<uint8_t>& bytes, int32_t samples, int32_t offset, const void* seek,
                std::vector<float>* out, uint32_t channels = 2, uint32_t codec = kQL31) {
        const std::vector<Layer3Block> blocks = {
            {bytes.data(), uint32_t(bytes.size()), samples, 0, offset, seek}};
        return DecodeBlocks(rig_, codec, channels, blocks, 401, out);
    }
    Rig rig_;
    std::vector<uint8_t> mpeg_;
    QzStream qz_;
    uint32_t granules_ = 0;
    int32_t delivered_ = 0;
    Packets packets_;
    std::vector<uint8_t> seek_;
    std::vector<float> whole_;
};

// The first two frames after a reset deliver 0 and 47 samples: a block of
// two granules gives exactly 'MP30's samples 1105 to 1151.
TEST_F(Layer3CodecTest, DelayLeaves47SamplesOfTheSecondFrame) {
    const Packets two = WriteQL31Packets({&qz_}, 0, 2);
    std::vector<float> got, mp30;
    ASSERT_TRUE(Decode(two.bytes, 47, 0, nullptr, &got));
    ASSERT_EQ(got.size(), 94u);
    const int32_t frames = int32_t(MpegFrameOffsets(mpeg_).size() - 1);
    ASSERT_TRUE(Decode(mpeg_, frames * 1152, 0, nullptr, &mp30, 2, kMP30));
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], mp30[2 * kLayer3StartupDelay + i]) << i;
}

// A start offset skips whole frames through the seek table and drops the
// rest: past two granules of warm-up the samples are those of the whole
// decoding from the offset on.
TEST_F(Layer3CodecTest, StartOffsetsSeekThroughTheTable) {
    for (int32_t offset : {30, 600, 2000, 5000}) {
        std::vector<float> got;
        ASSERT_TRUE(Decode(packets_.bytes, delivered_, offset, seek_.data(), &got)) << offset;
        ASSERT_EQ(got.size(), size_t(delivered_ - offset) * 2) << offset;
        const size_t warm = 2 * 576 * 2;
        size_t mismatches = 0;
        for (size_t i = warm; i < got.size(); ++i)
            mismatches += got[i] != whole_[size_t(offset) * 2 + i];
        EXPECT_EQ(mismatches, 0u) << offset;
    }
    // A seek table whose sums leave the block is a decode error: nothing
    // is delivered from it.
    std::vector<uint8_t> bad = seek_;
    bad[0] = 0x7F;
    std::vector<float> got;
    EXPECT_FALSE(Decode(packets_.bytes, delivered_, 2000, bad.data(), &got));
    EXPECT_TRUE(got.empty());
}

// A block cut short: the frames before the cut decode as before, the frame
// that would run past the block is a decode error that ends the reading,
// and nothing is read past the block.
TEST_F(Layer3CodecTest, CutBlockDecodesUpToTheCut) {
    for (size_t groups : {size_t(3), size_t(7)}) {
        const uint32_t cut = packets_.groupOffsets[groups] + 5;
        const std::vector<uint8_t> shorter(packets_.bytes.begin(), packets_.bytes.begin() + cut);
        std::vector<float> got;
        EXPECT_FALSE(Decode(shorter, delivered_, 0, nullptr, &got));
        const size_t good = (groups * 576 - kLayer3StartupDelay) * 2;
        ASSERT_EQ(got.size(), good) << groups;
        for (size_t i = 0; i < good; ++i)
            ASSERT_EQ(got[i], whole_[i]) << groups << " " << i;
    }
}

// Raw blocks: a 0xEE marker with count 0 takes 8 bytes and writes nothing;
// a raw block of more than 576 samples per channel is a decode error.
TEST_F(Layer3CodecTest, RawBlocksBesideFrames) {
    std::vector<uint8_t> bytes;
    for (uint32_t g = 0; g < granules_; ++g) {
        bytes.push_back(g == 3 ? 0xEE : 0x00);
        bytes.insert(bytes.end(), qz_.granules[g].frame.begin(), qz_.granules[g].frame.end());
        if (g == 3) bytes.insert(bytes.end(), 8, 0);
    }
    std::vector<float> got;
    ASSERT_TRUE(Decode(bytes, delivered_, 0, nullptr, &got));
    EXPECT_EQ(got, whole_);

    bytes.clear();
    for (uint32_t g = 0; g < granules_; ++g) {
        bytes.push_back(g == 3 ? 0xEE : 0x00);
        bytes.insert(bytes.end(), qz_.granules[g].frame.begin(), qz_.granules[g].frame.end());
        if (g == 3) {
            const uint8_t raw[8] = {0, 0, 0x02, 0x41, 0, 0, 0, 0}; // 577 samples
            bytes.insert(bytes.end(), raw, raw + 8);
            bytes.insert(bytes.end(), 577 * 4, 0);
        }
    }
    got.clear();
    EXPECT_FALSE(Decode(bytes, delivered_, 0, nullptr, &got));
    const size_t good = (3 * 576 - kLayer3StartupDelay) * 2;
    ASSERT_EQ(got.size(), good);
    for (size_t i = 0; i < good; ++i)
        ASSERT_EQ(got[i], whole_[i]) << i;
}

// An empty 'QL30' group (record count 0) yields nothing and decoding goes
// on with the next group.
TEST_F(Layer3CodecTest, EmptyQL30GroupIsSkipped) {
    const Packets p = WriteQL30Packets({&qz_}, 0, granules_);
    std::vector<uint8_t> withEmpty(p.bytes.begin(), p.bytes.begin() + p.groupOffsets[2]);
    withEmpty.push_back(0);
    withEmpty.insert(withEmpty.end(), p.bytes.begin() + p.groupOffsets[2], p.bytes.end());
    const uint32_t kQL30 = MakeFourCC('Q', 'L', '3', '0');
    std::vector<float> plain, got;
    ASSERT_TRUE(Decode(p.bytes, delivered_, 0, nullptr, &plain, 2, kQL30));
    ASSERT_TRUE(Decode(withEmpty, delivered_, 0, nullptr, &got, 2, kQL30));
    EXPECT_EQ(got, plain);
}

// Five channels travel as three streams; the third carries channel 4 alone.
TEST_F(Layer3CodecTest, FiveChannelsAsThreeStreams) {
    const std::vector<uint8_t> mono = Encode(Signal::kSweep, 1, "-m m -b 96");
    QzStream qzMono;
    ASSERT_TRUE(SplitMpegStream(mono, &qzMono));
    ASSERT_EQ(qzMono.granules.size(), qz_.granules.size());
    const Packets five = WriteQL31Packets({&qz_, &qz_, &qzMono}, 0, granules_);
    const Packets alone = WriteQL31Packets({&qzMono}, 0, granules_);
    std::vector<float> got, ref;
    ASSERT_TRUE(Decode(five.bytes, delivered_, 0, nullptr, &got, 5));
    ASSERT_TRUE(Decode(alone.bytes, delivered_, 0, nullptr, &ref, 1));
    ASSERT_EQ(got.size(), size_t(delivered_) * 5);
    for (int32_t i = 0; i < delivered_; ++i) {
        ASSERT_EQ(got[size_t(i) * 5 + 4], ref[size_t(i)]) << i;
        ASSERT_EQ(got[size_t(i) * 5 + 0], whole_[size_t(i) * 2]) << i;
        ASSERT_EQ(got[size_t(i) * 5 + 3], whole_[size_t(i) * 2 + 1]) << i;
    }
}

// Frames the core refuses: QZLayer3 version 1 and rate index 3, a frame
// with more channels than the stream's first, a frame past its data; MPEG
// Layer I and II, rate index 3 and free format. The two-channel MPEG-1
// granule-0 frame with empty granules is 16 bytes.
TEST(Layer3Frames, RefusedHeadersAndTheSmallestFrame) {
    Rig rig;
    ASSERT_TRUE(rig.Ok());
    alignas(16) static float a[576], b[576];
    float* outs[2] = {a, b};
    struct Case {
        const char* what;
        std::vector<uint8_t> first, second;
        int32_t result;
    } const cases[] = {
        {"empty stereo granule", {0xC0}, {}, 0},
        {"version 1", {0x40}, {}, -1},
        {"rate index 3", {0xF0}, {}, -1},
        {"stereo after mono", {0xCC}, {0xC0}, -1},
    };
    for (const Case& c : cases) {
        QZLayer3FrameDecoder d(Layer3Variant::kC, nullptr);
        ASSERT_TRUE(d.AllocateHistories(c.second.empty() ? 2 : 1));
        std::vector<uint8_t> frame = c.first;
        frame.resize(16, 0);
        d.SetDataEnd(frame.data() + frame.size());
        int32_t r = d.BeginFrame(frame.data());
        if (r == 0) r = d.DecodeFrame(outs);
        if (!c.second.empty() && r == 0) {
            std::vector<uint8_t> next = c.second;
            next.resize(16, 0);
            d.SetDataEnd(next.data() + next.size());
            d.SetDataPosition(next.data());
            r = d.DecodeFrame(outs);
        }
        EXPECT_EQ(r, c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(d.mFrameLength, 16u) << c.what;
        }
    }
    // The same frame one byte short runs past its data.
    QZLayer3FrameDecoder d(Layer3Variant::kC, nullptr);
    ASSERT_TRUE(d.AllocateHistories(2));
    std::vector<uint8_t> frame(15, 0);
    frame[0] = 0xC0;
    d.SetDataEnd(frame.data() + frame.size());
    ASSERT_EQ(d.BeginFrame(frame.data()), 0);
    EXPECT_EQ(d.DecodeFrame(outs), -1);

    const uint32_t mpeg[] = {0xFFFD9000u /* layer II */, 0xFFFF9000u /* layer I */,
                             0xFFFB9C00u /* rate index 3 */, 0xFFFB0000u /* free format */,
                             0xFFFBF000u /* bitrate 15 */};
    for (uint32_t header : mpeg) {
        MpegFrameDecoder m(Layer3Variant::kC, nullptr);
        ASSERT_TRUE(m.AllocateHistories(2));
        std::vector<uint8_t> bytes(1200, 0);
        for (int i = 0; i < 4; ++i)
            bytes[size_t(i)] = uint8_t(header >> (24 - 8 * i));
        m.SetDataEnd(bytes.data() + bytes.size());
        EXPECT_EQ(m.BeginMpegStream(bytes.data()) == 0 ? m.DecodeMpegFrame(&m.mOutput[0][0]) : -1, -1)
            << std::hex << header;
    }
}

// The requantisation records: x = 32 and 63 use record 8, 64 record 7,
// 8206 (15 + linbits 8191) record 0; each stays close to x^(4/3).
TEST(Layer3Requantisation, RecordsAndExactPowers) {
    const uint32_t cases[][2] = {{32, 8},  {63, 8},   {64, 7},   {127, 7},
                                 {128, 6}, {4096, 1}, {8191, 1}, {8206, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(RequantRecordIndex(c[0]), c[1]) << c[0];
        const double exact = std::pow(double(c[0]), 4.0 / 3.0);
        EXPECT_NEAR(ExactPower43(c[0]), exact, exact * 1e-7) << c[0];
    }
    double worst = 0.0;
    for (uint32_t x = 32; x <= 8206; ++x) {
        const double exact = std::pow(double(x), 4.0 / 3.0);
        worst = std::max(worst, std::fabs(RequantizeWithRecord(x) - exact) / exact);
    }
    EXPECT_LT(worst, 3e-4); // the records' own error, near -71 dB
}

} // namespace
