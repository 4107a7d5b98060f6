#include "car/vinyl/VinylBitMap.h"
#include "car/vinyl/VinylShapeData.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace VinylSystem;

// A mask for a row of output pixels, each given by its four samples
// (top-left, top-right, bottom-left, bottom-right).
struct MaskFixture {
    std::vector<uint32_t> words;
    VinylMask mask;
    MaskFixture(int pixelsWide, int pixelsHigh) : words(size_t(2 * pixelsHigh) * 4, 0) {
        mask = {words.data(), 2 * pixelsWide, 2 * pixelsHigh, 4};
    }
    void SetPixel(int x, int y, const char* samples) {
        const int offsets[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i)
            if (samples[i] == '1') mask.Set(2 * x + offsets[i][0], 2 * y + offsets[i][1]);
    }
};

constexpr uint32_t kOld = 0x00000000u;
constexpr uint32_t kColour = 0xFF204060u;

TEST(VinylSamplers, FourFiltersResolveSamplesIntoBitMap32AndBitMap8) {
    MaskFixture m(4, 1);
    m.SetPixel(0, 0, "1100"); // two of four, top-left set
    m.SetPixel(1, 0, "0111"); // three of four, top-left clear
    m.SetPixel(2, 0, "1111");
    m.SetPixel(3, 0, "1000"); // top-left only
    const uint32_t half = 0x7F102030u, threeQuarters = 0xBF183048u, quarter = 0x3F081018u;
    struct Row {
        const char* name;
        int kind;
        uint32_t expect[4];
        uint8_t stamped[4];
    } rows[] = {
        {"box", 0, {half, threeQuarters, kColour, quarter}, {9, 9, 9, 9}},
        {"min", 1, {kOld, kOld, kColour, kOld}, {0, 0, 9, 0}},
        {"max", 2, {kColour, kColour, kColour, kColour}, {9, 9, 9, 9}},
        {"no filter", 3, {kColour, kOld, kColour, kColour}, {9, 0, 9, 9}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Sampler4XAABoxFilter box(&m.mask);
        Sampler4XAAMinFilter min(&m.mask);
        Sampler4XAAMaxFilter max(&m.mask);
        Sampler4XAANoFilter none(&m.mask);
        ISamplerFilter* filters[4] = {&box, &min, &max, &none};
        uint32_t pixels[4] = {kOld, kOld, kOld, kOld};
        BitMap32 bitmap(pixels, 4, 1, 4);
        bitmap.FillSampled(*filters[r.kind], kColour, {0, 0, 4, 1}, false);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixels[x], r.expect[x]) << "pixel " << x;

        uint8_t bytes[4] = {};
        BitMap8 map(bytes, 4, 1, 4);
        map.writeValue = 0x309; // the low byte is stamped
        map.FillSampled(*filters[r.kind], kColour, {0, 0, 4, 1}, false);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(bytes[x], r.stamped[x]) << "pixel " << x;
    }
    // A filter that answers none of the four selections draws nothing.
    ISamplerFilter plain(&m.mask);
    uint32_t pixels[4] = {};
    BitMap32(pixels, 4, 1, 4).FillSampled(plain, kColour, {0, 0, 4, 1}, false);
    EXPECT_EQ(pixels[2], 0u);
}

TEST(VinylSamplers, MirrorWritesTheOppositeColumnAndBlendsAnOddMiddleTwice) {
    MaskFixture m(3, 1);
    m.SetPixel(0, 0, "1111");
    m.SetPixel(1, 0, "1100");
    uint32_t pixels[3] = {};
    BitMap32 bitmap(pixels, 3, 1, 3);
    Sampler4XAABoxFilter box(&m.mask);
    bitmap.FillSampled(box, 0xC8C8C8C8u, {0, 0, 2, 1}, true);
    EXPECT_EQ(pixels[0], 0xC8C8C8C8u);
    EXPECT_EQ(pixels[2], 0xC8C8C8C8u); // column width - 1 mirrors column 0
    EXPECT_EQ(pixels[1], 0x96969696u); // 200 x 0.5 = 100, then 200 x 0.5 + 100 x 0.5 = 150

    uint32_t plain[3] = {};
    Sampler4XAAMaxFilter max(&m.mask);
    BitMap32(plain, 3, 1, 3).FillSampled(max, 7u, {0, 0, 1, 1}, true);
    EXPECT_EQ(plain[0], 7u);
    EXPECT_EQ(plain[1], 0u);
    EXPECT_EQ(plain[2], 7u);
}

TEST(VinylBitMap32, CoverageMapBlendsWithOffsetAndReadsZeroOutsideTheMap) {
    float values[4] = {1.0f, 0.5f, 0.25f, 0.0f};
    const VinylFloatMap map{values, 2, 2, 2};
    uint32_t pixels[4] = {0x10101010u, 0x10101010u, 0x10101010u, 0x10101010u};
    BitMap32 bitmap(pixels, 2, 2, 2);
    // dx 1: pixel (0, y) reads map (1, y); pixel (1, y) reads outside, 0.
    bitmap.BlendCoverageMap(map, 0x90909090u, 1, 0, {0, 0, 2, 2}, false);
    EXPECT_EQ(pixels[0], 0x50505050u); // 0x90 x 0.5 + 0x10 x 0.5
    EXPECT_EQ(pixels[1], 0x10101010u);
    EXPECT_EQ(pixels[2], 0x10101010u); // map (1, 1) is 0
    EXPECT_EQ(pixels[3], 0x10101010u);
}

TEST(VinylBitMap32, DistanceBandFollowsItsFalloffOnFullyCoveredPixelsOnly) {
    struct Row {
        float o, outer, inner;
        bool invert;
        uint8_t expect; // blue byte over 0, colour blue 200, alpha 255
    } rows[] = {
        {4.0f, 4.0f, 2.0f, false, 200}, // at outer: u = 1
        {3.0f, 4.0f, 2.0f, false, 150}, // u = 1 - 1/4
        {2.0f, 4.0f, 2.0f, false, 0},   // at inner: u = 0
        {6.0f, 4.0f, 2.0f, false, 200}, // beyond outer: clamped to 1
        {3.0f, 4.0f, 2.0f, true, 50},   // inverted: 1 - u
        {3.99f, 4.0f, 4.0f, false, 0},  // outer = inner: a sharp switch
        {4.01f, 4.0f, 4.0f, false, 200},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.o);
        MaskFixture m(2, 1);
        m.SetPixel(0, 0, "1111");
        m.SetPixel(1, 0, "1110");
        float values[2] = {r.o, r.o};
        const VinylFloatMap map{values, 2, 1, 2};
        uint32_t pixels[2] = {};
        Sampler4XAABoxFilter box(&m.mask); // the min rule applies whatever the filter
        BitMap32(pixels, 2, 1, 2)
            .FillDistanceBand(map, 0, 0, r.outer, r.inner, r.invert, 0xFF0000C8u, box, {0, 0, 2, 1}, false);
        EXPECT_EQ(pixels[0] & 0xFF, r.expect);
        EXPECT_EQ(pixels[1], 0u);
    }
}

VinylGradient Gradient(float rampStart, float rampEnd) {
    VinylGradient g{};
    g.angle = 0.0f;
    g.colour0 = 0xFF000000u;
    g.colour1 = 0xFFFFFFFFu;
    g.rampStart = rampStart, g.rampEnd = rampEnd;
    g.alphaStart = 0.0f, g.alphaEnd = 1.0f;
    return g;
}

TEST(VinylBitMap32, GradientRampsAcrossTheBoxAndEqualEndsMakeAStep) {
    MaskFixture m(4, 1);
    for (int x = 0; x < 4; ++x)
        m.SetPixel(x, 0, "1111");
    Sampler4XAABoxFilter box(&m.mask);
    struct Row {
        const char* name;
        VinylGradient g;
        uint32_t expect[4];
    } rows[] = {
        // Angle 0 runs left to right; steps of 255 / 4 per pixel, truncated.
        {"ramp", Gradient(0.0f, 1.0f), {0xFF000000u, 0xFF3F3F3Fu, 0xFF7F7F7Fu, 0xFFBFBFBFu}},
        {"step at 0.5", Gradient(0.5f, 0.5f), {0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        uint32_t pixels[4] = {};
        BitMap32(pixels, 4, 1, 4).FillGradient(box, r.g, {0, 0, 4, 1}, false);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixels[x], r.expect[x]) << "pixel " << x;
    }
}

struct CountingPump final : VinylSoundPump {
    int calls = 0;
    void KeepSoundRunning() override { ++calls; }
};

TEST(VinylQuantiser, FewBinsKeepTheirColoursAndTheTailOfThePalette) {
    // Three colours in three bins: representatives (blue, red, green, alpha
    // in steps of 16 and 64) scaled by 1.0625 and 1.328125.
    uint32_t pixels[4] = {0xFF1020F0u, 0x00000000u, 0xFF1020F0u, 0x80F00000u};
    BitMap32 bitmap(pixels, 2, 2, 2);
    std::vector<uint8_t> scratch(kQuantizeScratchSize);
    uint8_t indices[4] = {};
    uint32_t palette[8];
    for (uint32_t& p : palette)
        p = 0xDEADBEEFu;
    CountingPump pump;
    VinylSoundPumpService::Scoped installed(pump);
    bitmap.QuantizeToPalette(indices, palette, 8, scratch.data());
    EXPECT_EQ(pump.calls, 1);
    // Bins in index order: transparent black, then the alpha-128 red, then
    // the opaque one.
    EXPECT_EQ(palette[0], 0x00000000u);
    EXPECT_EQ(palette[1], 0xAAFF0000u); // alpha 128 -> 170, red 240 -> 255
    EXPECT_EQ(palette[2], 0xFF1122FFu); // alpha 192 -> 255, red 16 -> 17, green 32 -> 34, blue 240 -> 255
    EXPECT_EQ(palette[3], 0xDEADBEEFu);
    const uint8_t expectIndices[4] = {2, 0, 2, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(indices[i], expectIndices[i]);
}

TEST(VinylQuantiser, TwoBinsIntoTwoColoursSplitInBinOrder) {
    uint32_t pixels[3] = {0xC0000000u, 0x000000F0u, 0xC0000000u};
    BitMap32 bitmap(pixels, 3, 1, 3);
    std::vector<uint8_t> scratch(kQuantizeScratchSize);
    uint8_t indices[3] = {};
    uint32_t palette[2] = {};
    bitmap.QuantizeToPalette(indices, palette, 2, scratch.data());
    // Bin 15 (blue 240) comes before bin 0x3000 (alpha 192): it stays in
    // cluster 0, the other moves to cluster 1.
    EXPECT_EQ(indices[1], 0);
    EXPECT_EQ(indices[0], 1);
    EXPECT_EQ(indices[2], 1);
    EXPECT_EQ(palette[0], 0x000000FFu);
    EXPECT_EQ(palette[1], 0xFF000000u);
}

struct RecordingSink final : IPixelSink {
    void** pointer = nullptr;
    uint32_t size = 0, alignment = 0;
    void BindPixels(void** p, uint32_t s, uint32_t a) override { pointer = p, size = s, alignment = a; }
};

TEST(VinylBitMap, BindPixelsPassesTheStoreSizeAndClearAndSetPixelStayInside) {
    std::vector<uint32_t> store(4 * 8, 0xAAAAAAAAu);
    BitMap32 wide(store.data(), 6, 4, 8);
    RecordingSink sink;
    wide.BindPixels(sink);
    EXPECT_EQ(sink.pointer, &wide.pixels);
    EXPECT_EQ(sink.size, 4u * 8u * 4u); // height x pitch x 4, not width x pitch
    EXPECT_EQ(sink.alignment, 1024u);
    std::vector<uint8_t> bytes(3 * 5);
    BitMap8 map(bytes.data(), 5, 3, 5);
    map.BindPixels(sink);
    EXPECT_EQ(sink.size, 15u);

    wide.SetPixel(6, 0, 1u);
    wide.SetPixel(-1, 0, 1u);
    wide.SetPixel(0, 4, 1u);
    wide.SetPixel(5, 3, 2u);
    EXPECT_EQ(store[3 * 8 + 5], 2u);
    EXPECT_EQ(store[6], 0xAAAAAAAAu);
    wide.Clear(); // width x height words from the first pixel
    EXPECT_EQ(store[23], 0u);
    EXPECT_EQ(store[24], 0xAAAAAAAAu);
}

} // namespace
