/*
 * Checks the number tables one lookup at a time, without a GL context: device numbers go in, and
 * the GL constants, attribute locations or mode lists that come out are compared with expected
 * values. Numbers outside a table are tried as well and must give false, 0 or -1, whichever that
 * lookup uses to refuse. The last test passes whole lists of screen modes through OfferedModes and
 * compares the result in order. The tests share no state.
 */
#include "platform/gfx/gl/GlTables.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace platform::gfx::gl {
namespace {

TEST(GlTables, PackedColoursAndNormalisedShortsKeepTheirMeaning) {
    struct Case {
        DeclType type;
        int32_t size;
        uint32_t glType;
        bool normalized;
        uint32_t bytes;
    } cases[] = {
        {DeclType::D3DColor, GL_BGRA, GL_UNSIGNED_BYTE, true, 4}, // byte order B, G, R, A
        {DeclType::Short4N, 4, GL_SHORT, true, 8},
        {DeclType::Short2N, 2, GL_SHORT, true, 4},
        {DeclType::UByte4, 4, GL_UNSIGNED_BYTE, false, 4}, // blend indices stay whole numbers
        {DeclType::Dec3N, 4, GL_INT_2_10_10_10_REV, true, 4},
        {DeclType::Float16_2, 2, GL_HALF_FLOAT, false, 4},
        {DeclType::Float3, 3, GL_FLOAT, false, 12},
    };
    for (const Case& c : cases) {
        // Made afresh for each case, so a field the lookup leaves alone shows its default and not
        // the previous case's value.
        AttributeFormat f;
        ASSERT_TRUE(LookupAttributeFormat(uint8_t(c.type), &f)) << int(c.type);
        EXPECT_EQ(f.size, c.size) << int(c.type);
        EXPECT_EQ(f.type, c.glType) << int(c.type);
        EXPECT_EQ(f.normalized, c.normalized) << int(c.type);
        EXPECT_EQ(f.bytes, c.bytes) << int(c.type);
    }
    // A null output works in these two calls only while a refused type returns before anything is
    // written.
    EXPECT_FALSE(LookupAttributeFormat(uint8_t(DeclType::Unused), nullptr));
    EXPECT_FALSE(LookupAttributeFormat(200, nullptr));
}

TEST(GlTables, UsagesTheProgramsReadHaveTheirOwnLocations) {
    std::set<int32_t> seen;
    const std::pair<DeclUsage, uint8_t> used[] = {
        {DeclUsage::Position, 0},    {DeclUsage::Normal, 0},       {DeclUsage::Color, 0},
        {DeclUsage::Color, 1},       {DeclUsage::TexCoord, 0},     {DeclUsage::TexCoord, 7},
        {DeclUsage::BlendWeight, 0}, {DeclUsage::BlendIndices, 0}, {DeclUsage::Tangent, 0}};
    for (auto [usage, index] : used) {
        const int32_t location = AttributeLocation(uint8_t(usage), index);
        EXPECT_GE(location, 0);
        EXPECT_LT(location, kAttributeCount);
        // insert gives false in second when the location is already in the set, so two usages that
        // share one fail here.
        EXPECT_TRUE(seen.insert(location).second) << "shared location " << location;
    }
    // Texture coordinate 7 sits at 6 + 7 = 13; index 8 would land on 14, the tangent's location,
    // so it has to be refused.
    EXPECT_EQ(AttributeLocation(uint8_t(DeclUsage::TexCoord), 8), -1);
    EXPECT_EQ(AttributeLocation(uint8_t(DeclUsage::Fog), 0), -1);
}

TEST(GlTables, FormatsCullModesAndUnknownNumbers) {
    TextureFormat f;
    ASSERT_TRUE(LookupTextureFormat(Format::Dxt1, &f));
    EXPECT_EQ(f.internalFormat, 0x83F1u); // the RGBA form: three-colour blocks keep transparent black
    ASSERT_TRUE(LookupTextureFormat(Format::X8R8G8B8, &f));
    // The X byte is no alpha, so alpha must come from the constant one whatever that byte holds.
    EXPECT_EQ(f.swizzle[3], uint32_t(GL_ONE));
    ASSERT_TRUE(LookupTextureFormat(Format::L8, &f));
    // The one stored channel has to feed blue as well, or a grey texel would lose its blue.
    EXPECT_EQ(f.swizzle[2], uint32_t(GL_RED));
    EXPECT_FALSE(LookupTextureFormat(Format::Unknown, nullptr));
    EXPECT_FALSE(LookupTextureFormat(Format::Index16, nullptr));

    // Targets are drawn with y flipped: a clockwise cull culls GL's front.
    EXPECT_FALSE(CullFor(1).enabled);
    EXPECT_EQ(CullFor(2).face, uint32_t(GL_FRONT));
    EXPECT_EQ(CullFor(3).face, uint32_t(GL_BACK));
    EXPECT_FALSE(CullFor(0).enabled);

    EXPECT_EQ(BlendFactor(0), 0u);
    EXPECT_EQ(BlendFactor(5), uint32_t(GL_SRC_ALPHA));
    EXPECT_EQ(BlendFactor(12), 0u);
    EXPECT_EQ(CompareFunction(4), uint32_t(GL_LEQUAL));
    EXPECT_EQ(CompareFunction(9), 0u);
    // Without a mip filter (0) the result is a plain filter, even for a texture that has mips.
    EXPECT_EQ(MinFilter(2, 0, true), uint32_t(GL_LINEAR));
    EXPECT_EQ(MinFilter(1, 2, true), uint32_t(GL_NEAREST_MIPMAP_LINEAR));
    EXPECT_EQ(MinFilter(3, 2, true), uint32_t(GL_LINEAR_MIPMAP_LINEAR));
    EXPECT_EQ(AddressMode(9), 0u);
}

// A screen that reports only its own mode still offers the common smaller
// sizes (a window of 640 x 480 asked for by the settings is not made as
// large as the screen); sizes the screen lists are not repeated, sizes
// larger than it in either direction are not offered.
TEST(GlTables, TheModesOfferedAreTheScreensAndTheCommonSizesThatFitOnIt) {
    using Sizes = std::vector<std::pair<uint32_t, uint32_t>>;
    // In the second case the largest mode is not the first: 1680 x 1050 at 60 Hz follows 800 x 600
    // at 75. Added sizes that took their rate from the front of the list would fail the check for
    // 60.
    const struct {
        const char* what;
        std::vector<DisplayMode> screen;
        Sizes offered;
    } cases[] = {
        {"a virtual screen of one mode",
         {{1280, 1024, 60, Format::X8R8G8B8}},
         {{1280, 1024}, {640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 800}}},
        {"a screen listing some of them, largest not first",
         {{800, 600, 75, Format::X8R8G8B8},
          {1680, 1050, 60, Format::X8R8G8B8},
          {640, 480, 60, Format::X8R8G8B8}},
         {{800, 600},
          {1680, 1050},
          {640, 480},
          {1024, 768},
          {1280, 720},
          {1280, 800},
          {1280, 1024},
          {1440, 900}}},
        {"a screen smaller than every common size", {{600, 400, 60, Format::X8R8G8B8}}, {{600, 400}}},
        {"no screen modes", {}, {}},
    };
    for (const auto& c : cases) {
        const std::vector<DisplayMode> modes = OfferedModes(c.screen);
        Sizes sizes;
        for (const DisplayMode& m : modes)
            sizes.emplace_back(m.width, m.height);
        // The order counts: the screen's modes as listed, then the added ones. On 1280 x 1024,
        // 1440 x 900 is left out for its width although its height fits.
        EXPECT_EQ(sizes, c.offered) << c.what;
        // The added sizes take the largest mode's rate and format.
        for (size_t i = c.screen.size(); i < modes.size(); ++i) {
            EXPECT_EQ(modes[i].refreshRate, 60u) << c.what;
            EXPECT_EQ(modes[i].format, Format::X8R8G8B8) << c.what;
        }
    }
}

} // namespace
} // namespace platform::gfx::gl
