/*
 * Encodes half a second of a 48 kHz mono tone and decodes it along two paths: in one go through
 * the core's frame decoder, and piecewise through the driver, which is fed by SetInput and drained
 * by Read. The core's output keeps the start-up samples that the driver drops, so the two are
 * compared kTamselLayer3Delay samples apart. A Reset between the passes lets the same driver take
 * the same bytes again.
 */
#include "audio/codecs/legacy/TamselLayer3.h"
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/tools/Layer3Decode.h"
#include "audio/codecs/tools/Layer3Streams.h"
#include "audio/codecs/tools/PlayerRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using xj::audio::core::Layer3Variant;

TEST(TamselLayer3, MpegDriverChecksItsInputAndDropsTheFirst1105SamplesAfterAReset) {
    audio_tool::Encoding e;
    e.signal = audio_tool::Signal::kTone;
    e.rate = 48000;
    e.channels = 1;
    e.seconds = 0.5;
    const std::vector<uint8_t> mpeg = audio_tool::EncodeWithLame(e);
    ASSERT_FALSE(mpeg.empty());
    audio_tool::Rig rig; // the frame decoders take their memory from an audio core
    ASSERT_TRUE(rig.Ok());
    uint32_t channels = 0;
    const std::vector<float> reference = audio_tool::DecodeMpegWithCore(Layer3Variant::kA, mpeg, &channels);
    ASSERT_EQ(channels, 1u);

    TamselLayer3Driver* d = TamselNewLayer3Driver(true, 1);
    ASSERT_NE(d, nullptr);
    const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(TamselLayer3SetInput(d, mpeg.data(), 3, -1), -2) << "fewer than 4 bytes";
    EXPECT_EQ(TamselLayer3SetInput(d, junk, 8, -1), -2) << "no Layer III frame header";
    const int32_t n = 6000;
    // The second pass shows that Reset gives up the held input, renews the sample limit and drops
    // the start-up samples once more.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(TamselLayer3SetInput(d, mpeg.data(), int32_t(mpeg.size()), n), 0);
        EXPECT_TRUE(TamselLayer3HoldsInput(d));
        EXPECT_EQ(TamselLayer3SetInput(d, mpeg.data(), int32_t(mpeg.size()), n), -1) << "input still held";
        std::vector<float> out(n);
        int32_t got = 0;
        while (got < n) {
            // The request is not shortened near the end of `out`; the limit n given to SetInput
            // keeps the total at 6,000.
            const int32_t r = TamselLayer3Read(d, out.data() + got, nullptr, 1000);
            ASSERT_GT(r, 0);
            got += r;
        }
        EXPECT_EQ(TamselLayer3Read(d, out.data(), nullptr, 10), 0) << "the limit is reached";
        // The driver's samples are the frame decoder's, 1,105 on.
        const float scale = out[3000] / reference[3000 + kTamselLayer3Delay];
        // Full scale may be 1 or 32,768; both windows are about 0.1% wide (33 / 32,768).
        EXPECT_TRUE(std::fabs(scale - 1.0f) < 1e-3f || std::fabs(scale - 32768.0f) < 33.0f) << scale;
        for (int32_t i = 0; i < n; ++i)
            ASSERT_NEAR(out[size_t(i)], reference[size_t(i) + kTamselLayer3Delay] * scale,
                        std::fabs(scale) * 1e-4f)
                << i;
        TamselLayer3Reset(d);
    }
    TamselFreeLayer3Driver(d);
}

} // namespace
