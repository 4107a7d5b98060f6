/*
 * Checks the block encoder from single blocks up to whole texture jobs. Single blocks are compared
 * with bytes worked out by hand; whole images go through EncodeImage, whose output then serves as
 * the reference for the threaded encoder and for TextureCompressJob. A small decoder written here
 * independently of the encoder turns blocks back into pixels, so that the reference itself is held
 * to an error bound. The images come from fixed formulas and a fixed seed, which makes the results
 * repeatable. The job tests share a fixture with a texture device, two job threads and one buffer
 * for the job record.
 */
#include "render/dxt/DxtEncoder.h"
#include "render/dxt/TextureCompressJob.h"

#include "core/Jobs.h"
#include "render/handoff/PlatformTexture.h"
#include "render/tests/TestTexture.h"
#include "render/tests/TextureDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Block = std::array<uint32_t, 16>; // 0xAARRGGBB words, row by row

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// The output starts as 0xCD so that a byte the encoder leaves out shows up in a comparison. The
// pitch of 16 is one row of four 4-byte pixels. The format may carry kSwapBytes, so BlockSize has
// to give the same size with and without that bit.
std::vector<uint8_t> Encode(const Block& px, int32_t format, int32_t quality, uint32_t* error = nullptr) {
    std::vector<uint8_t> out(size_t(Dxt::BlockSize(format)), 0xCD);
    const uint32_t e = Dxt::EncodeBlock(reinterpret_cast<const uint8_t*>(px.data()), 16,
                                        Dxt::FlagsWord(format, quality), out.data());
    if (error != nullptr) *error = e;
    return out;
}

// The format's decoding, written from the block layouts: DXT1 picks three
// colours and transparent black when c0 <= c1, blocks behind an alpha block
// always have four colours.
struct Rgba {
    int r, g, b, a;
};
// Scales each field to 0..255, rounding down: the full values 31 and 63 both give 255, and a 5-bit
// 16 gives 16 * 255 / 31 = 131.
Rgba Expand(uint16_t c) {
    return Rgba{(c >> 11) * 255 / 31, ((c >> 5) & 63) * 255 / 63, (c & 31) * 255 / 31, 255};
}
// Endpoints are stored low byte first, then come one byte of indices per row with the leftmost
// pixel in the lowest two bits. The byte 0x50 is 01 01 00 00 in binary, so pixels 0 and 1 take
// palette entry 0 and pixels 2 and 3 take entry 1.
void DecodeColour(const uint8_t* b, bool alwaysFour, Rgba out[16]) {
    const uint16_t c0 = uint16_t(b[0] | b[1] << 8), c1 = uint16_t(b[2] | b[3] << 8);
    Rgba p[4] = {Expand(c0), Expand(c1)};
    if (alwaysFour || c0 > c1) {
        p[2] = {(2 * p[0].r + p[1].r) / 3, (2 * p[0].g + p[1].g) / 3, (2 * p[0].b + p[1].b) / 3, 255};
        p[3] = {(p[0].r + 2 * p[1].r) / 3, (p[0].g + 2 * p[1].g) / 3, (p[0].b + 2 * p[1].b) / 3, 255};
    } else {
        p[2] = {(p[0].r + p[1].r) / 2, (p[0].g + p[1].g) / 2, (p[0].b + p[1].b) / 2, 255};
        p[3] = {0, 0, 0, 0};
    }
    for (int i = 0; i < 16; ++i)
        out[i] = p[(b[4 + i / 4] >> (2 * (i % 4))) & 3];
}
// The order of the two end values picks the palette: a larger first value gives six steps between
// them, otherwise there are four steps plus fixed 0 and 255. With 220 and 10, index 2 is (6 * 220
// + 10) / 7 = 190. The 3-bit indices do not line up with bytes, so the six index bytes are joined
// into one 48-bit number first, pixel 0 lowest.
void DecodeInterpolated(const uint8_t* b, int out[16]) {
    int v[8] = {b[0], b[1]};
    if (b[0] > b[1]) {
        for (int k = 1; k < 7; ++k)
            v[k + 1] = ((7 - k) * b[0] + k * b[1]) / 7;
    } else {
        for (int k = 1; k < 5; ++k)
            v[k + 1] = ((5 - k) * b[0] + k * b[1]) / 5;
        v[6] = 0;
        v[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[i] = v[(bits >> (3 * i)) & 7];
}
// The colour part sits in the second 8 bytes when there is an alpha part. It is decoded first
// because it fills in alpha 255, which the real alpha then replaces. Explicit alpha widens 4 bits
// by 17, so 15 becomes 255. Handles the DXT1, DXT3 and DXT5 layouts; the alpha-only ones have no
// colour part to read.
void DecodeBlock(const uint8_t* b, int32_t format, Rgba out[16]) {
    if (format == Dxt::kDxt1) return DecodeColour(b, false, out);
    DecodeColour(b + 8, true, out);
    int alpha[16];
    if (format == Dxt::kDxt3) {
        for (int i = 0; i < 16; ++i)
            alpha[i] = ((b[i / 2] >> (4 * (i % 2))) & 15) * 17;
    } else {
        DecodeInterpolated(b, alpha);
    }
    for (int i = 0; i < 16; ++i)
        out[i].a = alpha[i];
}

Rgba Channels(uint32_t w) {
    return Rgba{int(w >> 16 & 255), int(w >> 8 & 255), int(w & 255), int(w >> 24)};
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(uint8_t(b));
    return v;
}

// The expected bytes follow from the packing. 0xFF4282C5 has red 66, green 130 and blue 197, which
// shift down to 8, 32 and 24 and pack to 0x4418, stored as 0x18, 0x44. In the clear pixel case
// 0x55 is index 1, red, four times; pixel 5 is the second of row 1, and 0x5D puts index 3 there.
TEST(DxtBlock, ColourBlocksAsTheSearchAndTheTransparencyRuleLeaveThem) {
    Block halves, oneClear, single, equalAlpha;
    for (int i = 0; i < 16; ++i) {
        halves[i] = i % 4 < 2 ? kRed : kBlue;
        oneClear[i] = kRed;
        single[i] = 0xFF4282C5;
        equalAlpha[i] = 0x7700FF00;
    }
    oneClear[5] = 0x00000000;
    struct Case {
        const char* name;
        const Block& px;
        int32_t format;
        int32_t quality;
        std::vector<uint8_t> bytes;
    } cases[] = {
        // Red in the left half, blue in the right: the pixel pair fits exactly.
        {"halves", halves, Dxt::kDxt1, 10, Bytes({0x00, 0xF8, 0x1F, 0x00, 0x50, 0x50, 0x50, 0x50})},
        // A transparent pixel orders c0 <= c1 and takes transparent black.
        {"one clear pixel", oneClear, Dxt::kDxt1, 10,
         Bytes({0x00, 0x00, 0x00, 0xF8, 0x55, 0x5D, 0x55, 0x55})},
        // One colour: no pixel pair packs lower, so the start pair c0 = c1 stays.
        {"single colour", single, Dxt::kDxt1, 10, Bytes({0x18, 0x44, 0x18, 0x44, 0, 0, 0, 0})},
        // Equal alphas: that value twice and every index 0, then the colour.
        {"equal alphas", equalAlpha, Dxt::kDxt5, 10,
         Bytes({0x77, 0x77, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0})},
        // Explicit alpha: (alpha x 15 + 128) / 255 per pixel, the left one low.
        {"explicit alpha", equalAlpha, Dxt::kExplicitAlphaOnly, 0,
         Bytes({0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77})},
    };
    for (const Case& c : cases) {
        uint32_t error = 1;
        EXPECT_EQ(Encode(c.px, c.format, c.quality, &error), c.bytes) << c.name;
        // The explicit alpha layout has no colour block to measure. For the single colour the
        // error must be 0 although 0x4418 does not expand to exactly 66, 130, 197, so the expected
        // value leaves out the loss from packing.
        if (c.format != Dxt::kExplicitAlphaOnly) {
            EXPECT_EQ(error, 0u) << c.name;
        }
    }
}

// White packs to 0xFFFF and black to 0x0000, so c0 > c1 and a DXT1 decoder uses four opaque
// colours. Compare the block with one clear pixel above, where the endpoints must stand the other
// way round.
TEST(DxtBlock, AFullyOpaqueBlockKeepsTheSearchOrder) {
    Block b;
    for (int i = 0; i < 16; ++i)
        b[i] = i < 8 ? kWhite : 0xFF000000;
    const std::vector<uint8_t> out = Encode(b, Dxt::kDxt1, 10);
    EXPECT_EQ(out[0] | out[1] << 8, 0xFFFF);
    EXPECT_EQ(out[2] | out[3] << 8, 0x0000);
}

TEST(DxtBlock, InterpolatedIndicesFollowThePositionTable) {
    // Values min + k x (max - min) / 7 take the indices 1, 7, 6, 5, 4, 3, 2, 0.
    Block b{};
    // The step is (220 - 10) / 7 = 30, so each value is hit without rounding. Eight values fill
    // two rows, and the lower two rows repeat them.
    const int values[8] = {10, 40, 70, 100, 130, 160, 190, 220};
    for (int i = 0; i < 16; ++i)
        b[i] = uint32_t(values[i % 8]) << 24;
    const std::vector<uint8_t> out = Encode(b, Dxt::kInterpolatedAlphaOnly, 0);
    EXPECT_EQ(out[0], 220);
    EXPECT_EQ(out[1], 10);
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(out[2 + i]) << (8 * i);
    const int expected[8] = {1, 7, 6, 5, 4, 3, 2, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(int(bits >> (3 * i) & 7), expected[i % 8]) << i;
    // The red channel as the second interpolated block of the alpha-and-red layout.
    Block red{};
    // Alpha is 255 throughout, which makes the first half an equal-value block. Red holds the
    // values alpha had before, so the second half must match the earlier block byte for byte.
    for (int i = 0; i < 16; ++i)
        red[i] = 0xFF000000u | uint32_t(values[i % 8]) << 16;
    const std::vector<uint8_t> both = Encode(red, Dxt::kAlphaAndRed, 0);
    EXPECT_EQ(both[0], 255);
    EXPECT_EQ(both[1], 255);
    EXPECT_EQ(std::vector<uint8_t>(both.begin() + 8, both.end()), out);
}

// Index i ^ 1 names the other byte of the same word: 0 pairs with 1, 6 with 7. The pixels differ
// in all four channels, so the parts hold varied bytes and a missing swap is visible. The alpha
// product passes 255 from pixel 7 on, where 259 wraps to 3.
TEST(DxtBlock, TheSwapFlagSwapsEveryWordOfEveryPart) {
    Block b;
    for (int i = 0; i < 16; ++i)
        b[i] = (i * 37u) << 24 | (i * 11u) << 16 | (200 - i * 9u) << 8 | (i * 13u);
    for (int32_t format : {int32_t(Dxt::kDxt1), int32_t(Dxt::kDxt3), int32_t(Dxt::kDxt5),
                           int32_t(Dxt::kAlphaAndRed), int32_t(Dxt::kExplicitAlphaOnly)}) {
        const std::vector<uint8_t> plain = Encode(b, format, 10);
        const std::vector<uint8_t> swapped = Encode(b, format | Dxt::kSwapBytes, 10);
        ASSERT_EQ(plain.size(), swapped.size());
        for (size_t i = 0; i < plain.size(); ++i)
            EXPECT_EQ(swapped[i], plain[i ^ 1]) << format << " byte " << i;
    }
}

// A 256 x 256 image of flat areas, edges and gradients, as vinyls are.
std::vector<uint32_t> VinylLikeImage(int side, bool alphaRamp = true) {
    std::vector<uint32_t> px(size_t(side) * size_t(side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Later tests overwrite earlier ones, so the order sets what lies on top. For a side
            // of 256 that is a disc of radius 64, then tiles of 24 pixels whose edges fall on
            // block borders, then a diagonal 5 pixels wide that cuts through blocks, and last the
            // alpha ramp in rows 237 to 255. Alpha is x itself, so a side above 256 would wrap it.
            uint32_t c = 0xFF2050A0;
            const int dx = x - side / 2, dy = y - side / 3;
            if (dx * dx + dy * dy < side * side / 16) c = 0xFFF0D020;
            if ((x / 24 + y / 24) % 5 == 0) c = 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | 0x40;
            if (std::abs(x - y) < 3) c = 0xFFFFFFFF;
            if (alphaRamp && y > side - 20) c = (uint32_t(x) << 24) | 0x00C03060;
            px[size_t(y) * size_t(side) + size_t(x)] = c;
        }
    return px;
}

// How the decoded image differs from the source: the largest channel error
// over the blocks of at most two distinct pixels (which the format holds up
// to its 5:6:5 rounding) and the root mean square over every channel.
struct DecodeError {
    int twoColourWorst = 0;
    double rms = 0;
};
// Pixels count as distinct by their whole word, alpha included. On the 256-pixel image each column
// of the ramp has its own alpha, so a block there holds at least four words and stays out of the
// two-colour limit. DXT1 alpha is not compared, yet the mean still divides by four channels: an
// error of 4 in red, green and blue reads as about 3.5.
DecodeError Compare(const std::vector<uint32_t>& image, int side, const std::vector<uint8_t>& blocks,
                    int32_t format) {
    DecodeError result;
    double sum = 0;
    const int size = Dxt::BlockSize(format);
    for (int by = 0; by < side / 4; ++by)
        for (int bx = 0; bx < side / 4; ++bx) {
            Rgba decoded[16];
            DecodeBlock(&blocks[size_t(by * (side / 4) + bx) * size_t(size)], format, decoded);
            uint32_t distinct[16];
            int n = 0;
            int worst = 0;
            for (int i = 0; i < 16; ++i) {
                const uint32_t word = image[size_t(by * 4 + i / 4) * size_t(side) + size_t(bx * 4 + i % 4)];
                if (std::find(distinct, distinct + n, word) == distinct + n) distinct[n++] = word;
                const Rgba want = Channels(word);
                const Rgba& got = decoded[i];
                const int d[4] = {want.r - got.r, want.g - got.g, want.b - got.b,
                                  format == Dxt::kDxt1 ? 0 : want.a - got.a};
                for (int k = 0; k < 4; ++k) {
                    worst = std::max(worst, std::abs(d[k]));
                    sum += double(d[k]) * d[k];
                }
            }
            if (n <= 2) result.twoColourWorst = std::max(result.twoColourWorst, worst);
        }
    result.rms = std::sqrt(sum / (double(side) * side * 4));
    return result;
}

// An opaque image of two-colour blocks with noise.
std::vector<uint32_t> NoisyTwoColourImage(int side) {
    // The noise adds 0 to 15 to each colour channel. The base channels end in a zero digit, so
    // nothing carries into the next channel and alpha stays 255. Among four neighbouring pixels at
    // least one index is a multiple of 3 and at least two are not, so each block row mixes both
    // colours.
    std::vector<uint32_t> image(size_t(side) * size_t(side));
    uint32_t seed = 12345;
    for (size_t i = 0; i < image.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t noise = (seed >> 16) & 0x0F0F0F;
        image[i] = ((i % 3 == 0) ? 0xFF8030C0u : 0xFF20B040u) + noise;
    }
    return image;
}

// A block depends on its own pixels alone and the error is a sum, so neither the number of threads
// nor the order of the rows may change the result.
TEST(DxtImage, JobThreadsWriteWhatOneThreadWritesAndItDecodesWithinTheFormatsError) {
    constexpr int kSide = 256;
    const std::vector<uint32_t> image = VinylLikeImage(kSide);
    for (int32_t format : {int32_t(Dxt::kDxt1), int32_t(Dxt::kDxt5)}) {
        const size_t bytes = size_t(kSide / 4) * size_t(kSide / 4) * size_t(Dxt::BlockSize(format));
        std::vector<uint8_t> reference(bytes);
        uint32_t referenceError = 0;
        ASSERT_TRUE(
            Dxt::EncodeImage(image.data(), kSide, kSide, format, 10, reference.data(), &referenceError));
        for (int threads : {1, 3}) {
            QZ::Jobs::LocalBackend scheduler;
            ASSERT_TRUE(scheduler.Start(threads));
            // The 0xEE filling makes a block that no job wrote differ from the reference.
            std::vector<uint8_t> out(bytes, 0xEE);
            DxtEncoder encoder(format, 10, image.data(), kSide, kSide, &scheduler, 0);
            ASSERT_TRUE(encoder.Start(out.data()));
            encoder.Wait();
            EXPECT_TRUE(encoder.IsComplete());
            EXPECT_EQ(out, reference) << format << " on " << threads << " threads";
            EXPECT_EQ(encoder.GetError(), referenceError);
            // The encoder gives back its job while the scheduler is still running; only then are
            // the threads shut down.
            encoder.Release();
            scheduler.Shutdown();
        }
        const DecodeError e = Compare(image, kSide, reference, format);
        // Endpoints are packed by truncation: up to 8 off in a 5-bit channel.
        EXPECT_LE(e.twoColourWorst, 8) << format;
        // DXT1 turns the alpha ramp's lower half into transparent black.
        EXPECT_LT(e.rms, format == Dxt::kDxt1 ? 12.0 : 3.0) << format;
    }
}

TEST(DxtImage, TheLadderOfQualitiesNeverLosesWhatALowerOneFound) {
    // Each of these qualities tries what the one before tried, then more.
    // An opaque image of two-colour blocks with noise: the transparency rule
    // reorders endpoints after the search, which no ladder promises anything
    // about.
    constexpr int kSide = 16;
    const std::vector<uint32_t> image = NoisyTwoColourImage(kSide);
    std::vector<uint8_t> out(size_t(kSide / 4) * size_t(kSide / 4) * 8);
    uint32_t previous = 0xFFFFFFFFu;
    uint32_t errors[6];
    int i = 0;
    for (int q : {0, 10, 20, 25, 30, 100}) {
        ASSERT_TRUE(Dxt::EncodeImage(image.data(), kSide, kSide, Dxt::kDxt1, q, out.data(), &errors[i]));
        // Quality 100 is not held against 30, the step before it; the last check compares it with
        // quality 10 instead. The first round passes whatever its error, because previous starts
        // at the largest value.
        if (q != 100) {
            EXPECT_LE(errors[i], previous) << "quality " << q;
        }
        previous = errors[i++];
    }
    EXPECT_LT(errors[1], errors[0]);
    EXPECT_LE(errors[5], errors[1]);
}

// Each call breaks one rule: 62 is not a multiple of 4, 0 is one but is not positive, and 9 is no
// format code.
TEST(DxtImage, ImagesTheEncoderCannotTakeAreRefused) {
    std::vector<uint32_t> image(64 * 64, kWhite);
    std::vector<uint8_t> out(64 * 64);
    uint32_t error = 0;
    EXPECT_FALSE(Dxt::EncodeImage(image.data(), 62, 64, Dxt::kDxt1, 10, out.data(), &error));
    EXPECT_FALSE(Dxt::EncodeImage(image.data(), 64, 0, Dxt::kDxt1, 10, out.data(), &error));
    EXPECT_FALSE(Dxt::EncodeImage(image.data(), 64, 64, 9, 10, out.data(), &error));
    QZ::Jobs::LocalBackend scheduler;
    DxtEncoder odd(Dxt::kDxt1, 10, image.data(), 64, 30, &scheduler, 0);
    EXPECT_FALSE(odd.Start(out.data()));
    // An encoder that started nothing counts as complete, so a caller polling it does not wait
    // forever.
    EXPECT_TRUE(odd.IsComplete());
    DxtEncoder none(Dxt::kDxt1, 10, image.data(), 64, 64, nullptr, 0);
    EXPECT_FALSE(none.Start(out.data()));
}

// ---- the job of a texture pair

struct CompressJobFixture : ::testing::Test {
    void SetUp() override {
        gpu.Start();
        ASSERT_TRUE(scheduler.Start(2));
    }
    void TearDown() override {
        scheduler.Shutdown();
        gpu.Stop();
    }
    // Textures live on the heap, so the returned references stay valid while the vector grows.
    // Without the CreatePlatformTexture step a texture cannot be locked, which a case further down
    // relies on.
    render::TestTexture& Make(const char* name, int16_t side, uint8_t format, std::vector<uint8_t> bytes) {
        owned.push_back(std::make_unique<render::TestTexture>(name, side, side, 1, format, std::move(bytes)));
        render::CreatePlatformTexture(owned.back()->Info());
        return *owned.back();
    }
    // Each call reuses the same buffer, so the job before must be finished and its encoder
    // released first. The quality 10 here has to match the one used for the expected blocks.
    TextureCompressJob* Prepare(TextureInfo* source, TextureInfo* destination, uint8_t wait) {
        return InitDxtJob(reinterpret_cast<TextureCompressJob*>(storage),
                          {source, destination, 10, &scheduler, 0, wait});
    }
    render::TextureDevice gpu;
    QZ::Jobs::LocalBackend scheduler;
    std::vector<std::unique_ptr<render::TestTexture>> owned;
    // The 48-byte record in a 4-byte aligned buffer ends on a boundary, so the encoder storage
    // begins right behind it with no bytes skipped.
    alignas(4) uint8_t storage[sizeof(TextureCompressJob) + kTextureCompressEncoderBytes];
};

// The wait flag is set, so a single Poll must take the job from running to finished, however far
// the threads have got. Polls before the start and after the end return false, which means
// completion is reported once.
TEST_F(CompressJobFixture, TheDestinationTakesTheBlocksAndBothTexturesStayLockedUntilThePollSaysDone) {
    constexpr int kSide = 16;
    const std::vector<uint32_t> image = NoisyTwoColourImage(kSide);
    std::vector<uint8_t> pixels(image.size() * 4);
    std::memcpy(pixels.data(), image.data(), pixels.size());
    struct Case {
        uint8_t code;
        int32_t format;
    } cases[] = {
        {kTextureFormatDxt1, Dxt::kDxt1}, {kTextureFormatDxt3, Dxt::kDxt3}, {kTextureFormatDxt5, Dxt::kDxt5}};
    for (const Case& c : cases) {
        render::TestTexture& source = Make("SRC", kSide, kTextureFormatArgb32, pixels);
        const size_t bytes = size_t(kSide) * kSide / 16 * size_t(Dxt::BlockSize(c.format));
        render::TestTexture& skin = Make("SKIN", kSide, c.code, std::vector<uint8_t>(bytes, 0));
        TextureCompressJob* job = Prepare(&source.Info(), &skin.Info(), 1);
        EXPECT_EQ(job->mState, TextureCompressJob::kPrepared);
        EXPECT_EQ(job->mEncoderStorage, storage + sizeof(TextureCompressJob));
        EXPECT_FALSE(job->Poll()) << "not started";
        ASSERT_TRUE(job->Start());
        EXPECT_EQ(job->mState, TextureCompressJob::kRunning);
        EXPECT_NE(job->mSourceBits, nullptr);
        // A texture that is already locked gives null to a second lock. Locking it again further
        // down therefore also shows that Poll let go of it.
        EXPECT_EQ(render::LockTextureLevel0(skin.Info()), nullptr) << "locked by the job";
        EXPECT_TRUE(job->Poll());
        EXPECT_EQ(job->mState, TextureCompressJob::kFinished);
        EXPECT_EQ(job->mSourceBits, nullptr);
        EXPECT_FALSE(job->Poll()) << "finished";
        job->ReleaseEncoder();
        std::vector<uint8_t> expected(bytes);
        ASSERT_TRUE(Dxt::EncodeImage(image.data(), kSide, kSide, c.format, 10, expected.data(), nullptr));
        auto* bits = static_cast<const uint8_t*>(render::LockTextureLevel0(skin.Info()));
        ASSERT_NE(bits, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(bits, bits + bytes), expected) << int(c.code);
        render::UnlockTextureLevel0(skin.Info());
    }
}

TEST_F(CompressJobFixture, AJobThatCannotRunWritesNothingAndIsFinishedAtTheNextPoll) {
    const std::vector<uint8_t> white(32 * 32 * 4, 0xFF);
    render::TestTexture& source = Make("SRC", 32, kTextureFormatArgb32, white);
    // 16 x 16 pixels are 16 blocks of 8 bytes, 128 in all. The filling of 7 is looked at after the
    // loop to show that a refused job left the destination alone.
    render::TestTexture& small = Make("SMALL", 16, kTextureFormatDxt1, std::vector<uint8_t>(128, 7));
    render::TestTexture& plain = Make("PLAIN", 32, kTextureFormatArgb32, white);
    render::TestTexture odd("ODD", 30, 30, 1, kTextureFormatArgb32, std::vector<uint8_t>(30 * 30 * 4));
    render::TestTexture oddSkin("ODDSKIN", 30, 30, 1, kTextureFormatDxt1, std::vector<uint8_t>(512));
    // Built without a device texture, this one passes the checks on format and size and fails only
    // at its lock. By then the source is locked, so this is the case that would leave a lock
    // behind if Start did not undo it.
    render::TestTexture unlocked("NODEVICE", 32, 32, 1, kTextureFormatDxt1, std::vector<uint8_t>(512));
    struct Case {
        const char* name;
        TextureInfo* source;
        TextureInfo* destination;
    } cases[] = {
        {"another size", &source.Info(), &small.Info()},
        {"a 32-bit destination", &source.Info(), &plain.Info()},
        {"sides not multiples of 4", &odd.Info(), &oddSkin.Info()},
        {"no device texture", &source.Info(), &unlocked.Info()},
        {"no textures", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        TextureCompressJob* job = Prepare(c.source, c.destination, 0);
        EXPECT_FALSE(job->Start()) << c.name;
        EXPECT_EQ(job->mEncoder, nullptr) << c.name;
        // The wait flag is off, yet the first Poll reports the end, since there is no encoder to
        // ask.
        EXPECT_TRUE(job->Poll()) << c.name;
        job->ReleaseEncoder();
    }
    // Every texture that was locked was unlocked again.
    EXPECT_NE(render::LockTextureLevel0(source.Info()), nullptr);
    render::UnlockTextureLevel0(source.Info());
    auto* bits = static_cast<const uint8_t*>(render::LockTextureLevel0(small.Info()));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits[0], 7);
    render::UnlockTextureLevel0(small.Info());
}

} // namespace
