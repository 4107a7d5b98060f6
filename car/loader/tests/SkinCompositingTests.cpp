/*
 * Checks the colour arithmetic, the table of skin slots and the texture composing, filling and
 * copying behind car skins. The texture tests build small images in memory, run one operation on
 * them and compare whole pixels, indices or palette entries with values worked out by hand.
 * Rounding matters throughout: products are truncated one by one before they are added, so
 * expected values can fall one short of the exact result. A return of 1 also covers having no skin
 * to work on, while 0 means the textures did not fit together.
 */
#include "car/RideInfo.h"
#include "car/loader/SkinCompositing.h"
#include "core/Hash.h"
#include "render/device/TextureRecords.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A resident texture over vectors the test owns.
struct TestTexture {
    // Holds raw pointers into the vectors below, so later assignments to them must keep the
    // element count, and a copied TestTexture would still point at the original's pixels.
    TextureInfo info;
    std::vector<uint32_t> words;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> palette;

    TestTexture(uint8_t format, int w, int h) {
        std::memset(&info, 0, sizeof(info));
        info.formatCode = format;
        info.width = int16_t(w);
        info.height = int16_t(h);
        if (format == kTextureFormatArgb32) {
            words.assign(size_t(w * h), 0);
            info.imageData = words.data();
            info.imageSize = uint32_t(words.size() * 4);
        } else if (format == kTextureFormatPaletted8) {
            bytes.assign(size_t(w * h), 0);
            palette.assign(256, 0);
            info.imageData = bytes.data();
            info.imageSize = uint32_t(bytes.size());
            info.extraData = palette.data();
            // 256 palette entries of 4 bytes each.
            info.paletteSize = 1024;
        } else {
            // DXT1: 8 bytes per 4 x 4 block, and one spare block to catch
            // writes past the image.
            const int blocks = ((w + 3) / 4) * ((h + 3) / 4);
            // Two words per block and two more for the spare one: 8 x 8 pixels make 4 blocks and
            // 10 words, while imageSize says 32 bytes and so leaves words 8 and 9 outside the
            // image.
            words.assign(size_t(blocks * 2 + 2), 0xABABABABu);
            info.imageData = words.data();
            info.imageSize = uint32_t(blocks * 8);
        }
    }
};

// Byte 0 is the lowest, so byte 3 of a pixel is its alpha.
uint32_t Byte(uint32_t c, int n) {
    return (c >> (8 * n)) & 0xFF;
}

TEST(SkinColours, ModulateMixAndComplement) {
    EXPECT_EQ(ModulateColour(0xFFFFFFFFu, 0x80402010u), 0x80402010u);
    // Bytes 3 and 1 are multiplied by 0xFF and keep 0x80; bytes 2 and 0 are multiplied by 0.
    EXPECT_EQ(ModulateColour(0x80808080u, 0xFF00FF00u), 0x80008000u);
    // 0x80 x 0x80 / 255 = 64.25, truncated.
    EXPECT_EQ(ModulateColour(0x00000080u, 0x00000080u), 0x40u);

    const uint32_t pair[2] = {0xFF000000u, 0x00FFFFFFu};
    const float half[2] = {0.5f, 0.5f};
    // Each product truncated: 127 + 0 per channel, alpha 127 summed.
    EXPECT_EQ(MixColours(pair, half, 2, false), 0x7F7F7F7Fu);
    const uint32_t bright[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    const float full[2] = {1.0f, 1.0f};
    EXPECT_EQ(MixColours(bright, full, 2, false), 0xFFFFFFFFu) << "channels stop at 255";
    const uint32_t alphas[2] = {0x40000000u, 0xFF000000u};
    EXPECT_EQ(MixColours(alphas, full, 2, true), 0xFF000000u) << "the largest weighted alpha";
    const float tiny[2] = {1.0f, 1.0f / 256.0f};
    const uint32_t skip[2] = {0x00000010u, 0x000000FFu};
    // 1/256 is just under the 1/255 limit, so the second colour drops out and 0x10 comes through
    // alone.
    EXPECT_EQ(MixColours(skip, tiny, 2, false), 0x10u) << "weights not above 1/255 are skipped";

    // Red: hue 0 -> 0.5, saturation 1 -> 0.5, value 1 -> 0.5; alpha kept.
    EXPECT_EQ(ComplementaryColour(0x12FF0000u), 0x12408080u);
    // Black has no hue of its own, so just the kept alpha is compared.
    EXPECT_EQ(ComplementaryColour(0xFF000000u) & 0xFF000000u, 0xFF000000u);
}

TEST(SkinSlots, FilledSortedAndClaimedPerKind) {
    SkinSlots slots;
    slots.Init();
    ASSERT_EQ(slots.mCount, 40);
    int perKind[3] = {};
    for (int i = 0; i < slots.mCount; ++i) {
        ++perKind[slots.mEntries[i].mKind];
        if (i > 0) {
            // Strictly less, which proves the ascending order and also that no two entries share a
            // hash.
            EXPECT_LT(slots.mEntries[i - 1].mHash, slots.mEntries[i].mHash);
        }
    }
    EXPECT_EQ(perKind[0], 8);
    EXPECT_EQ(perKind[1], 2);
    EXPECT_EQ(perKind[2], 30);

    std::vector<uint32_t> claimed;
    for (int i = 0; i < 8; ++i)
        claimed.push_back(slots.Claim(SkinSlots::kRace));
    EXPECT_EQ(slots.Claim(SkinSlots::kRace), 0u) << "all eight race skins in use";
    for (int n = 1; n <= 8; ++n) {
        const std::string name = "DUMMY_SKIN" + std::to_string(n);
        // The order in which the skins are handed out is left open, so each name is looked up in
        // the whole list.
        EXPECT_NE(std::find(claimed.begin(), claimed.end(), StringHash(name.c_str())), claimed.end()) << name;
    }
    EXPECT_EQ(slots.Claim(SkinSlots::kFrontEnd) != 0, true);

    // Owners: a fresh table has owner 0 everywhere.
    slots.Init();
    // Owner 0 matches an entry of the fresh table. Nothing carries owner 7 yet, so the second call
    // finds no entry and returns 0.
    const uint32_t first = slots.AddUser(SkinSlots::kLite, 0);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(slots.AddUser(SkinSlots::kLite, 7), 0u);
}

TEST(SkinCompositing, ThirtyTwoBitPixelsFollowTheMask) {
    TestTexture skin(kTextureFormatArgb32, 2, 2), base(kTextureFormatArgb32, 2, 2),
        mask(kTextureFormatArgb32, 2, 2);
    // Byte 1 of each mask word is the blend strength: 0xFF, 0, 0x80 and 0xFF. The second word has
    // its other bytes set to show that they play no part.
    base.words = {0x80FFFFFFu, 0x11223344u, 0xFF808080u, 0x00FFFFFFu};
    mask.words = {0x0000FF00u, 0xFFFF00FFu, 0x00008000u, 0x0000FF00u};
    skin.words = {1, 2, 3, 4};
    // Colour red = 255: RED | GREEN << 8 | BLUE << 16 | GLOSS << 24.
    const uint32_t colour = 0x000000FFu;
    ASSERT_EQ(ComposeSkinTextures(&skin.info, &base.info, &mask.info, colour), 1);
    // The colour keeps red in its lowest byte while a pixel keeps it in bits 16 to 23, so
    // 0x000000FF tints white to 0xFF0000.
    EXPECT_EQ(skin.words[0], 0x80FF0000u) << "full mask: the base tinted red, alpha kept";
    EXPECT_EQ(skin.words[1], 0x11223344u) << "a mask with byte 1 = 0 leaves the base";
    // Half mask on grey: (1 - x) x 128 truncated plus x x (128 x 255/255 or 0).
    const float x = 128.0f / 255.0f;
    // x is about 0.502, so keep is 63 (63.75 cut) and red is 63 + 64 (64.25 cut) = 127, not 128,
    // because the two products are cut before the sum.
    const uint32_t keep = uint32_t((1.0f - x) * 128.0f);
    const uint32_t red = keep + uint32_t(x * 128.0f);
    EXPECT_EQ(skin.words[2], 0xFF000000u | red << 16 | keep << 8 | keep);
    // Alpha comes from the base even under a full mask, here 0.
    EXPECT_EQ(skin.words[3], 0x00FF0000u);
}

TEST(SkinCompositing, MismatchedTexturesLeaveTheSkin) {
    struct Case {
        const char* what;
        uint8_t baseFormat;
        int baseW;
        bool dropMask;
        bool dropBaseImage;
    };
    const Case cases[] = {
        {"width differs", kTextureFormatArgb32, 4, false, false},
        {"format class differs", kTextureFormatPaletted8, 2, false, false},
        {"mask missing", kTextureFormatArgb32, 2, true, false},
        {"base not resident", kTextureFormatArgb32, 2, false, true},
    };
    for (const Case& c : cases) {
        TestTexture skin(kTextureFormatArgb32, 2, 2), base(c.baseFormat, c.baseW, 2),
            mask(kTextureFormatArgb32, 2, 2);
        // The nines are a marker: a refused call must not have touched a single pixel.
        skin.words = {9, 9, 9, 9};
        // A texture without image data counts as not resident, although its size and format still
        // match.
        if (c.dropBaseImage) base.info.imageData = nullptr;
        EXPECT_EQ(ComposeSkinTextures(&skin.info, &base.info, c.dropMask ? nullptr : &mask.info, 0), 0)
            << c.what;
        EXPECT_EQ(skin.words, (std::vector<uint32_t>{9, 9, 9, 9})) << c.what;
    }
    // No skin texture: nothing to do.
    TestTexture base(kTextureFormatArgb32, 2, 2);
    // A missing skin is settled before the other textures are looked at: the mask is missing too,
    // which gave 0 above, yet the result is 1.
    EXPECT_EQ(ComposeSkinTextures(nullptr, &base.info, nullptr, 0), 1);
    RideInfo ride;
    EXPECT_EQ(ComposeDummySkin(ride, 0, 1, 2, kCarSlotBody), 1);
    EXPECT_EQ(ComposeDummySkin(ride, StringHash("NO_SUCH_SKIN"), 1, 2, kCarSlotBody), 1);
    EXPECT_EQ(GetSkinColour(ride, kCarSlotBody), 0xFFFFFFFFu) << "no part in the slot";
}

// The skin's 256 palette entries are split into 16 mask levels of 16 base colours, so an output
// byte is 16 * level + base index. The level is the high half of byte 0 of the mask's palette
// entry: 0xF0 gives 15 and 0x70 gives 7. The base may therefore use indices 0 to 15 only.
TEST(SkinCompositing, PalettedSkinBlendsSixteenLevels) {
    TestTexture skin(kTextureFormatPaletted8, 2, 1), base(kTextureFormatPaletted8, 2, 1),
        mask(kTextureFormatPaletted8, 2, 1);
    // A ramp of greys: entry 3 is 0xFF303030 and entry 15 is 0xFFF0F0F0.
    for (int j = 0; j < 16; ++j)
        base.palette[size_t(j)] = 0xFF000000u | uint32_t(j * 16) * 0x010101u;
    base.bytes = {3, 15};
    mask.palette[5] = 0xF0; // level 15
    mask.palette[6] = 0x70; // level 7
    mask.bytes = {5, 6};
    const uint32_t colour = 0x0000FF00u; // green only
    ASSERT_EQ(ComposeSkinTextures(&skin.info, &base.info, &mask.info, colour), 1);
    // The first pixel has level 15 and base index 3, giving 243; the second has level 7 and base
    // index 15, giving 127.
    EXPECT_EQ(skin.bytes[0], 16 * 15 + 3);
    EXPECT_EQ(skin.bytes[1], 16 * 7 + 15);
    // At level 7, colour 3 (48 per channel) keeps 25 of the base in each channel, and green gains
    // 22 from the tint, so green is 47 and the other two are 25.
    for (int level : {0, 7, 15}) {
        const float x = float(level) / 15.0f;
        for (int j : {0, 3, 15}) {
            const uint32_t c = base.palette[size_t(j)];
            const uint32_t entry = skin.palette[size_t(16 * level + j)];
            EXPECT_EQ(Byte(entry, 3), 0xFFu);
            for (int n = 0; n < 3; ++n) {
                const uint32_t tinted = n == 1 ? Byte(c, n) : 0;
                uint32_t expect = 0;
                // The same limit as in MixColours: at level 0 the tint drops out, at level 15 the
                // base does.
                if (1.0f - x > 1.0f / 255.0f) expect += uint32_t((1.0f - x) * float(Byte(c, n)));
                if (x > 1.0f / 255.0f) expect += uint32_t(x * float(tinted));
                EXPECT_EQ(Byte(entry, n), expect) << "level " << level << " colour " << j << " byte " << n;
            }
        }
    }
}

TEST(SkinTextures, FillAndCopy) {
    TestTexture dxt(kTextureFormatDxt1, 8, 8);
    ASSERT_EQ(FillTexture(&dxt.info, 0xFFFF0000u), 1);
    for (int b = 0; b < 4; ++b) {
        // Opaque red is 31 << 11 = 0xF800 in 5:6:5, stored for both end colours of the block.
        EXPECT_EQ(dxt.words[size_t(2 * b)], 0xF800F800u) << "block " << b;
        EXPECT_EQ(dxt.words[size_t(2 * b + 1)], 0xFFFFFFFFu);
    }
    // Word 8 is the first word of the spare block, so a fifth block written by mistake would
    // change it.
    EXPECT_EQ(dxt.words[8], 0xABABABABu) << "four blocks, nothing past them";

    TestTexture wide(kTextureFormatArgb32, 2, 2), paletted(kTextureFormatPaletted8, 2, 2);
    paletted.bytes = {1, 2, 3, 4};
    paletted.palette[0] = 0x12345678u;
    FillTexture(&wide.info, 0x11223344u);
    FillTexture(&paletted.info, 0x11223344u);
    EXPECT_EQ(wide.words, (std::vector<uint32_t>(4, 0x11223344u)));
    EXPECT_EQ(paletted.bytes, (std::vector<uint8_t>(4, 0)));
    // The fill colour does not reach a paletted texture: its indices and palette entry 0 are
    // cleared, so 0x12345678 becomes 0 and not 0x11223344.
    EXPECT_EQ(paletted.palette[0], 0u);

    TestTexture src(kTextureFormatPaletted8, 2, 2), dst(kTextureFormatPaletted8, 2, 2),
        other(kTextureFormatArgb32, 2, 2);
    src.bytes = {4, 3, 2, 1};
    src.palette[1] = 0xCAFEu;
    // Indices mean nothing without their palette, so the copy has to carry both.
    EXPECT_EQ(CopyTextureContents(&dst.info, &src.info), 1);
    EXPECT_EQ(dst.bytes, src.bytes);
    EXPECT_EQ(dst.palette[1], 0xCAFEu);
    EXPECT_EQ(CopyTextureContents(&other.info, &src.info), 0) << "formats differ";
}

} // namespace
