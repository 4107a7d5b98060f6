// Layer III streams written by lame from the tests' own signals, decoded by
// every path of the system and held against libmpg123 and against each
// other.
#include "audio/codecs/Layer3Codecs.h"
#include "audio/codecs/tools/Layer3Convert.h"
#include "audio/codecs/tools/Layer3Decode.h"
#include "audio/codecs/tools/Layer3Streams.h"
#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/PlugIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

using namespace xj::audio::core;
using namespace audio_tool;

struct StreamCase {
    Signal signal;
    uint32_t rate;
    // Has to agree with the -m mode in the options: the test compares it with the channel count
    // that libmpg123 reports.
    uint32_t channels;
    const char* options;
    bool compliance; // one of the ISO/IEC 11172-4 style signals
};

std::string Name(const StreamCase& c) {
    // Indexed by the value of Signal, so the names must keep the order of that enumeration and a
    // new signal needs an entry here.
    static const char* kSignals[] = {"sweep", "tone", "noise", "clicks", "chord", "quietsweep", "quiettone"};
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s %u Hz %u ch %s", kSignals[int(c.signal)], c.rate, c.channels,
                  c.options);
    return buffer;
}

// Every rate, every channel mode, CBR, VBR and ABR, without reservoir and
// with CRC; then the compliance signals at 320 kbps and V2, 44.1 and 48 kHz,
// mono and stereo.
const StreamCase kCases[] = {
    {Signal::kSweep, 44100, 2, "-m j -b 128", false},
    {Signal::kChord, 44100, 2, "-m s -b 320", false},
    {Signal::kNoise, 44100, 2, "-m j -V 2", false},
    {Signal::kClicks, 44100, 1, "-m m --abr 96", false},
    {Signal::kTone, 44100, 2, "-m d -b 192 -p", false},
    {Signal::kSweep, 44100, 2, "-m j -b 128 --nores", false},
    {Signal::kChord, 48000, 2, "-m j -V 2", false},
    {Signal::kClicks, 48000, 2, "-m s -b 256 -p", false},
    {Signal::kNoise, 32000, 1, "-m m -b 64", false},
    {Signal::kSweep, 32000, 2, "-m j --abr 112", false},
    {Signal::kSweep, 22050, 2, "-m j -b 64", false},
    {Signal::kClicks, 22050, 1, "-m m -V 4", false},
    {Signal::kChord, 24000, 2, "-m s -b 96 --nores", false},
    {Signal::kTone, 24000, 1, "-m m --abr 48 -p", false},
    {Signal::kNoise, 16000, 2, "-m j -b 48", false},
    {Signal::kSweep, 16000, 1, "-m m -V 3", false},
    {Signal::kSweep, 11025, 2, "-m j -b 32", false},
    {Signal::kClicks, 11025, 1, "-m m --abr 24", false},
    {Signal::kChord, 12000, 2, "-m d -b 40 -p", false},
    {Signal::kNoise, 12000, 1, "-m m -V 5 --nores", false},
    {Signal::kSweep, 8000, 1, "-m m -b 16", false},
    {Signal::kChord, 8000, 2, "-m j -b 24", false},
    {Signal::kQuietSweep, 44100, 1, "-m m -b 320", true},
    {Signal::kQuietSweep, 44100, 2, "-m j -b 320", true},
    {Signal::kQuietSweep, 44100, 1, "-m m -V 2", true},
    {Signal::kQuietSweep, 44100, 2, "-m j -V 2", true},
    {Signal::kQuietSweep, 48000, 1, "-m m -b 320", true},
    {Signal::kQuietSweep, 48000, 2, "-m j -b 320", true},
    {Signal::kQuietSweep, 48000, 1, "-m m -V 2", true},
    {Signal::kQuietSweep, 48000, 2, "-m j -V 2", true},
    {Signal::kQuietTone, 44100, 1, "-m m -b 320", true},
    {Signal::kQuietTone, 44100, 2, "-m j -b 320", true},
    {Signal::kQuietTone, 44100, 1, "-m m -V 2", true},
    {Signal::kQuietTone, 44100, 2, "-m j -V 2", true},
    {Signal::kQuietTone, 48000, 1, "-m m -b 320", true},
    {Signal::kQuietTone, 48000, 2, "-m j -b 320", true},
    {Signal::kQuietTone, 48000, 1, "-m m -V 2", true},
    {Signal::kQuietTone, 48000, 2, "-m j -V 2", true},
};

// ISO/IEC 11172-4 full accuracy: RMS below 2^-15 / sqrt(12), peak at most 2^-14.
const double kRmsLimit = std::ldexp(1.0, -15) / std::sqrt(12.0);
// On a full scale of 1 this is about 6.1e-5, and the RMS limit above is about 8.8e-6.
const double kPeakLimit = std::ldexp(1.0, -14);

class Layer3StreamTest : public ::testing::TestWithParam<StreamCase> {};

// The paths are checked as a chain: the core and 'MP30' against libmpg123, 'QL31' against 'MP30',
// and the remaining formats against 'QL31'. An early failure therefore also puts the later
// comparisons in doubt.
TEST_P(Layer3StreamTest, EveryPathDecodesTheStream) {
    const StreamCase& c = GetParam();
    Encoding e;
    e.signal = c.signal;
    e.rate = c.rate;
    e.channels = c.channels;
    e.seconds = 0.6;
    e.options = c.options;
    const std::vector<uint8_t> mpeg = EncodeWithLame(e);
    ASSERT_FALSE(mpeg.empty()) << "lame failed";
    Reference ref;
    ASSERT_TRUE(DecodeWithLibmpg123(mpeg, &ref));
    ASSERT_EQ(ref.channels, c.channels);
    Rig rig;
    ASSERT_TRUE(rig.Ok());

    // The core with exact powers and float synthesis against libmpg123.
    const bool mmx = SetHasMmx(false);
    uint32_t channels = 0;
    const std::vector<float> exact = DecodeMpegWithCore(Layer3Variant::kA, mpeg, &channels);
    // The synthesis on eight lanes (where the processor has AVX2) gives the
    // samples of the four-lane one.
    const bool wide = SetWideVectorUnit(false);
    const std::vector<float> fourLanes = DecodeMpegWithCore(Layer3Variant::kA, mpeg, &channels);
    // Put back before the fixed pass, so that the eight-lane switch is off for one decode only.
    SetWideVectorUnit(wide);
    EXPECT_TRUE(fourLanes == exact);
    SetHasMmx(true);
    const std::vector<float> fixed = DecodeMpegWithCore(Layer3Variant::kA, mpeg, &channels);
    SetHasMmx(mmx);
    ASSERT_EQ(channels, c.channels);
    // Psnr and Difference below read this many samples from both buffers, so unequal lengths have
    // to end the test here.
    ASSERT_EQ(exact.size(), ref.interleaved.size());
    const double exactPsnr = Psnr(exact.data(), ref.interleaved.data(), exact.size());
    const Accuracy exactAccuracy = Difference(exact.data(), ref.interleaved.data(), exact.size());
    const double fixedPsnr = Psnr(fixed.data(), ref.interleaved.data(), fixed.size());
    EXPECT_GE(exactPsnr, 96.0);
    EXPECT_GE(fixedPsnr, 60.0);
    // The other signals only have to meet the PSNR bounds; the RMS and peak limits apply to the
    // quiet sweep and quiet tone cases.
    if (c.compliance) {
        EXPECT_LT(exactAccuracy.rms, kRmsLimit);
        EXPECT_LE(exactAccuracy.peak, kPeakLimit);
    }

    // 'MP30' through the decoder: the whole stream as one block.
    const uint32_t frameSamples = c.rate >= 32000 ? 1152 : 576;
    // The offsets include the end of the last frame, hence one less. With 25 frames at 44100 Hz
    // the block states 25 * 1152 = 28800 samples per channel.
    const uint32_t frames = uint32_t(MpegFrameOffsets(mpeg).size() - 1);
    std::vector<float> mp30;
    const std::vector<Layer3Block> mpegBlocks = {
        {mpeg.data(), uint32_t(mpeg.size()), int32_t(frames * frameSamples), 0, 0, nullptr}};
    // Both processor switches are back at their old values here, so 'MP30' runs on the path this
    // machine would normally take.
    ASSERT_TRUE(DecodeBlocks(rig, MakeFourCC('M', 'P', '3', '0'), c.channels, mpegBlocks, 700, &mp30));
    ASSERT_EQ(mp30.size(), ref.interleaved.size());
    const double mp30Psnr = Psnr(mp30.data(), ref.interleaved.data(), mp30.size());
    const Accuracy mp30Accuracy = Difference(mp30.data(), ref.interleaved.data(), mp30.size());
    EXPECT_GE(mp30Psnr, 75.0);

    // The granules as QZLayer3 packets: 'QL31' equals 'MP30' from sample 1105
    // on; 'L32P' and 'L32S' (the delay trimmed by their packets) likewise;
    // 'QL30' within 2^-18 of 'QL31'.
    QzStream qz;
    ASSERT_TRUE(SplitMpegStream(mpeg, &qz));
    const uint32_t granules = uint32_t(qz.granules.size());
    // Samples per channel once the startup delay is gone: 50 granules give 50 * 576 - 1105 =
    // 27695.
    const int32_t delivered = int32_t(granules * 576 - kLayer3StartupDelay);
    const std::vector<const QzStream*> one = {&qz};
    // The buffers are interleaved, so the delay is counted in floats: 2210 for stereo.
    const size_t skip = size_t(kLayer3StartupDelay) * c.channels;
    // Decodes packets of any of the formats as one block with the same stated length, so that the
    // outputs can be compared index by index.
    auto decode = [&](uint32_t id, const Packets& p, std::vector<float>* out) {
        const std::vector<Layer3Block> blocks = {
            {p.bytes.data(), uint32_t(p.bytes.size()), delivered, 0, 0, nullptr}};
        return DecodeBlocks(rig, id, c.channels, blocks, 333, out);
    };
    std::vector<float> ql31, l32p, l32s, ql30;
    ASSERT_TRUE(decode(MakeFourCC('Q', 'L', '3', '1'), WriteQL31Packets(one, 0, granules), &ql31));
    ASSERT_TRUE(decode(MakeFourCC('L', '3', '2', 'P'), WriteL32Packets(one, 0, granules, true), &l32p));
    // The same packets as for 'L32P', written with the same arguments; only the codec that reads
    // them differs.
    ASSERT_TRUE(decode(MakeFourCC('L', '3', '2', 'S'), WriteL32Packets(one, 0, granules, true), &l32s));
    // 'QL30' on its float path (a processor without MMX).
    const bool hadMmx = SetHasMmx(false);
    // The result is kept and not asserted at once: a failing ASSERT would return before the MMX
    // switch is put back.
    const bool ql30Ok = decode(MakeFourCC('Q', 'L', '3', '0'), WriteQL30Packets(one, 0, granules), &ql30);
    SetHasMmx(hadMmx);
    ASSERT_TRUE(ql30Ok);
    ASSERT_EQ(ql31.size(), size_t(delivered) * c.channels);
    // Keeps mp30[skip + i] inside its buffer in the loop below.
    ASSERT_LE(ql31.size() + skip, mp30.size());
    // The size stands for "no mismatch". The loop stops at the first difference, so a failure
    // reports one index and not two whole buffers; the index counts interleaved floats, so divide
    // it by the channel count to get the sample.
    size_t firstMismatch = ql31.size();
    for (size_t i = 0; i < ql31.size(); ++i)
        if (ql31[i] != mp30[skip + i]) {
            firstMismatch = i;
            break;
        }
    EXPECT_EQ(firstMismatch, ql31.size()) << "'QL31' leaves 'MP30' at " << firstMismatch;
    // Exact equality with 'QL31' ties both formats to 'MP30' as well, without comparing them with
    // it directly.
    EXPECT_EQ(l32p, ql31);
    EXPECT_EQ(l32s, ql31);
    ASSERT_EQ(ql30.size(), ql31.size());
    // The largest single difference counts, not an average. The bound of 2^-18 is about 3.8e-6, an
    // eighth of a 16-bit step.
    double ql30Peak = 0.0;
    for (size_t i = 0; i < ql30.size(); ++i)
        ql30Peak = std::max(ql30Peak, std::fabs(double(ql30[i]) - double(ql31[i])));
    EXPECT_LE(ql30Peak, std::ldexp(1.0, -18));

    // Printed even when an EXPECT above has failed, so the figures of a stream that misses its
    // bound are still shown; a failed ASSERT ends the test before this.
    std::printf(
        "[ figures  ] %-40s exact %6.1f dB (rms %.2e peak %.2e)  MP30 %5.1f dB (rms %.2e)  fixed %5.1f dB\n",
        Name(c).c_str(), exactPsnr, exactAccuracy.rms, exactAccuracy.peak, mp30Psnr, mp30Accuracy.rms,
        fixedPsnr);
}

INSTANTIATE_TEST_SUITE_P(LameStreams, Layer3StreamTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // index is used; the text from Name, with its spaces and dashes,
                             // appears only in the printed figures.
                             return "Stream" + std::to_string(info.index);
                         });

} // namespace
