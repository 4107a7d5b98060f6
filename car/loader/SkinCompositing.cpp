/*
 * Builds skin textures on the CPU by tinting a base texture with a ride's paint colour wherever a
 * mask asks for it, and keeps the table of dummy skin slots that users share or claim. A
 * composition starts from the paint part's colour, checks that skin, base and mask agree, then
 * writes either 32-bit pixels directly or a 256-entry blend palette with matching indexes. Both
 * routes share the same modulate and mix helpers. Slot lookups depend on the table having been
 * filled first. The remaining routines copy, fill or recolour without touching that table.
 */
#include "car/loader/SkinCompositing.h"

#include "car/RideInfo.h"
#include "core/Color.h"
#include "core/Hash.h"
#include "render/device/TextureRecords.h"
#include "render/resources/Textures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct SkinKindName {
    const char* mName;
    int mCount;
};
// The position in this table is the kind number that slot entries store and that callers pass in.
// The counts add up to 40 entries, which the slot array has to hold; the loop bound in Init has to
// follow the number of rows.
constexpr SkinKindName kSkinKinds[] = {{"DUMMY_SKIN", 8}, {"DUMMY_SKIN_FE", 2}, {"DUMMY_SKIN_LITE", 30}};

uint32_t Channel(uint32_t colour, int n) {
    return (colour >> (8 * n)) & 0xFFu;
}

// Clamps before scaling, so out-of-range input cannot spill into a neighbouring channel, and
// rounds to nearest: 0.5 gives 127.5 and so 128.
uint32_t ToByte(float x) {
    return uint32_t(std::lround(std::min(1.0f, std::max(0.0f, x)) * 255.0f));
}

// The alpha byte is left at zero for the caller to fill in.
uint32_t FromHsv(float h, float s, float v) {
    float r, g, b;
    HSVToRGB(h, s, v, r, g, b);
    return ToByte(r) << 16 | ToByte(g) << 8 | ToByte(b);
}

bool Is32Bit(const TextureInfo* t) {
    return t->formatCode == kTextureFormatArgb32;
}

// Pixel count of a texture whose image holds at least bytesPerPixel x width
// x height bytes; 0 when it does not, or is not resident.
uint32_t ResidentPixels(const TextureInfo* t, uint32_t bytesPerPixel) {
    if (t == nullptr || t->imageData == nullptr || t->width <= 0 || t->height <= 0) return 0;
    // The product is taken in 64 bits because 65536 x 65536 would wrap to 0 in 32 bits and pass
    // the size test below.
    const uint64_t pixels = uint64_t(uint32_t(t->width)) * uint32_t(t->height);
    if (pixels * bytesPerPixel > t->imageSize) return 0;
    return uint32_t(pixels);
}

// Palette entries an 8-bit texture carries.
uint32_t PaletteEntries(const TextureInfo* t) {
    return t->extraData != nullptr ? t->paletteSize / 4 : 0;
}

} // namespace

// Rebuilds the whole table, dropping existing users and owners. Each hash is made from the slot's
// number, counted from 1, on top of the hash of its kind's name.
void SkinSlots::Init() {
    mCount = 0;
    for (uint32_t kind = 0; kind < 3; ++kind) {
        const uint32_t base = StringHash(kSkinKinds[kind].mName);
        for (int n = 1; n <= kSkinKinds[kind].mCount; ++n) {
            char digits[16];
            std::snprintf(digits, sizeof(digits), "%d", n);
            mEntries[mCount++] = Entry{StringHash33(digits, base), 0, kind, 0};
        }
    }
    // Exchange sort over adjacent pairs, ascending unsigned hashes.
    for (bool moved = true; moved;) {
        moved = false;
        for (int i = 0; i + 1 < mCount; ++i) {
            if (mEntries[i].mHash > mEntries[i + 1].mHash) {
                std::swap(mEntries[i], mEntries[i + 1]);
                moved = true;
            }
        }
    }
}

// Adds a user to the slot that this owner already has in the given kind. It does not take a free
// slot: 0 means no entry matched.
uint32_t SkinSlots::AddUser(uint32_t kind, uint32_t owner) {
    for (int i = 0; i < mCount; ++i) {
        if (mEntries[i].mKind == kind && mEntries[i].mOwner == owner) {
            ++mEntries[i].mUsers;
            return mEntries[i].mHash;
        }
    }
    return 0;
}

// Takes the first unused slot of the kind and gives it one user. As the table is sorted by hash,
// that is the free slot with the lowest hash, not the lowest number; 0 means all are in use.
uint32_t SkinSlots::Claim(uint32_t kind) {
    for (int i = 0; i < mCount; ++i) {
        if (mEntries[i].mKind == kind && mEntries[i].mUsers == 0) {
            mEntries[i].mUsers = 1;
            return mEntries[i].mHash;
        }
    }
    return 0;
}

// Multiplies channel by channel, alpha included, with 255 in b standing for one. Fractions are
// dropped: 200 by 128 gives 100.39 and so 100. White in b returns a unchanged.
uint32_t ModulateColour(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int n = 0; n < 4; ++n) {
        const uint32_t v = uint32_t(float(Channel(b, n)) / 255.0f * float(Channel(a, n)));
        out |= std::min(v, 255u) << (8 * n);
    }
    return out;
}

// Weighted sum per channel. The weights are not normalised, so a total above one is held at 255 by
// the final clamp. With maxAlpha, alpha is the largest single weighted alpha instead of the sum.
uint32_t MixColours(const uint32_t* colours, const float* weights, int count, bool maxAlpha) {
    uint32_t sums[4] = {0, 0, 0, 0};
    uint32_t largestAlpha = 0;
    for (int i = 0; i < count; ++i) {
        const float w = weights[i];
        // Weights of 1/255 or less add nothing; written as a negation, the test also skips a NaN
        // weight.
        if (!(w > 1.0f / 255.0f)) continue;
        for (int n = 0; n < 4; ++n)
            sums[n] += uint32_t(w * float(Channel(colours[i], n)));
        // Each product is cut to a whole number before it is added, so two halves of 255 give 127
        // + 127 = 254.
        largestAlpha = std::max(largestAlpha, uint32_t(w * float(Channel(colours[i], 3))));
    }
    if (maxAlpha) sums[3] = largestAlpha;
    uint32_t out = 0;
    for (int n = 0; n < 4; ++n)
        out |= std::min(sums[n], 255u) << (8 * n);
    return out;
}

uint32_t ComplementaryColour(uint32_t colour) {
    float h, s, v;
    RGBToHSV(float(Channel(colour, 2)) / 255.0f, float(Channel(colour, 1)) / 255.0f,
             float(Channel(colour, 0)) / 255.0f, h, s, v);
    // Moves a value half way round the 0 to 1 range and wraps it: 0.7 becomes 1.2 and then 0.2.
    // Saturation and value are shifted like the hue, while the caller keeps the original alpha.
    auto half = [](float x) {
        x += 0.5f;
        return x >= 1.0f ? x - 1.0f : x;
    };
    return (colour & 0xFF000000u) | FromHsv(half(h), half(s), half(v));
}

// Packs red into the lowest byte and gloss into the highest, so 0x11, 0x22, 0x33 and 0x44 give
// 0x44332211. A slot without a part gives white, which leaves the base colours as they are when
// modulated.
uint32_t GetSkinColour(const RideInfo& ride, int slot) {
    const CarPart* part = ride.GetPart(slot);
    if (part == nullptr) return 0xFFFFFFFFu;
    const uint32_t red = part->GetAttributeInt(StringHash("RED"), 0) & 0xFFu;
    const uint32_t green = part->GetAttributeInt(StringHash("GREEN"), 0) & 0xFFu;
    const uint32_t blue = part->GetAttributeInt(StringHash("BLUE"), 0) & 0xFFu;
    const uint32_t gloss = part->GetAttributeInt(StringHash("GLOSS"), 0) & 0xFFu;
    return red | green << 8 | blue << 16 | gloss << 24;
}

// Returns 1 when composed or when there is no skin to write, and 0 when the inputs do not fit
// together. Every check comes before the first write, so a refused call leaves the skin as it was.
int ComposeSkinTextures(TextureInfo* skin, const TextureInfo* base, const TextureInfo* mask,
                        uint32_t colour) {
    if (skin == nullptr) return 1;
    if (base == nullptr || mask == nullptr) return 0;
    const bool wide = Is32Bit(skin);
    if (Is32Bit(base) != wide || Is32Bit(mask) != wide) return 0;
    if (base->width != skin->width || mask->width != skin->width || base->height != skin->height ||
        mask->height != skin->height)
        return 0;
    const uint32_t bytes = wide ? 4 : 1;
    const uint32_t pixels = ResidentPixels(skin, bytes);
    if (pixels == 0 || ResidentPixels(base, bytes) != pixels || ResidentPixels(mask, bytes) != pixels)
        return 0;

    if (wide) {
        // The pixels keep blue in byte 0: exchange the colour's red and blue.
        const uint32_t swapped = (colour & 0xFF00FF00u) | (colour & 0xFFu) << 16 | (colour >> 16 & 0xFFu);
        const auto* basePixels = static_cast<const uint32_t*>(base->imageData);
        const auto* maskPixels = static_cast<const uint32_t*>(mask->imageData);
        auto* out = static_cast<uint32_t*>(skin->imageData);
        for (uint32_t i = 0; i < pixels; ++i) {
            const uint32_t e = basePixels[i];
            // The mask's green channel sets the blend: 0 keeps the base pixel, 255 gives the fully
            // tinted one.
            const float x = float(Channel(maskPixels[i], 1)) / 255.0f;
            const uint32_t pair[2] = {e, ModulateColour(e, swapped)};
            const float weights[2] = {1.0f - x, x};
            // Alpha is taken from the base pixel, so neither the paint's gloss nor the mixing
            // changes it.
            out[i] = (e & 0xFF000000u) | (MixColours(pair, weights, 2, false) & 0x00FFFFFFu);
        }
        return 1;
    }

    // Palettised: 16 base colours at 16 blend levels.
    if (PaletteEntries(skin) < 256 || PaletteEntries(base) < 16) return 0;
    const auto* basePalette = static_cast<const uint32_t*>(base->extraData);
    const auto* maskPalette = static_cast<const uint32_t*>(mask->extraData);
    // This is 0 for a mask without a palette, which keeps the null pointer above from being read
    // in the pixel loop.
    const uint32_t maskEntries = PaletteEntries(mask);
    auto* palette = static_cast<uint32_t*>(skin->extraData);
    for (int level = 0; level < 16; ++level) {
        const float x = float(level) / 15.0f;
        const float weights[2] = {1.0f - x, x};
        for (int j = 0; j < 16; ++j) {
            const uint32_t c = basePalette[j];
            const uint32_t pair[2] = {c, ModulateColour(c, colour)};
            // Each row of 16 entries is the base palette at one blend level, from untinted in row
            // 0 to fully tinted in row 15.
            palette[16 * level + j] = (c & 0xFF000000u) | (MixColours(pair, weights, 2, false) & 0x00FFFFFFu);
        }
    }
    const auto* basePixels = static_cast<const uint8_t*>(base->imageData);
    const auto* maskPixels = static_cast<const uint8_t*>(mask->imageData);
    auto* out = static_cast<uint8_t*>(skin->imageData);
    for (uint32_t i = 0; i < pixels; ++i) {
        // An index past the mask's palette reads as colour 0.
        const uint32_t m = maskPixels[i] < maskEntries ? maskPalette[maskPixels[i]] : 0;
        // The upper four bits of the mask colour's lowest byte choose the row and the base index
        // the column: 0xA7 gives level 10, and with base index 3 the result is 163.
        out[i] = uint8_t(16 * ((m >> 4) & 15) + basePixels[i]);
    }
    return 1;
}

// A zero hash or a skin that is not found counts as done and returns 1; a base or mask that is not
// found makes the composition return 0.
int ComposeDummySkin(const RideInfo& ride, uint32_t skinHash, uint32_t baseHash, uint32_t maskHash,
                     int slot) {
    if (skinHash == 0) return 1;
    TextureInfo* skin = render::GetTextureInfo(skinHash, 0);
    if (skin == nullptr) return 1;
    const TextureInfo* base = render::GetTextureInfo(baseHash, 0);
    const TextureInfo* mask = render::GetTextureInfo(maskHash, 0);
    return ComposeSkinTextures(skin, base, mask, GetSkinColour(ride, slot));
}

int CopyTextureContents(TextureInfo* dst, const TextureInfo* src) {
    if (dst == nullptr || src == nullptr || dst->width != src->width || dst->height != src->height ||
        dst->formatCode != src->formatCode || dst->imageData == nullptr || src->imageData == nullptr)
        return 0;
    // The smaller of the two sizes keeps the copy inside both buffers.
    const uint32_t bytes = std::min(dst->imageSize, src->imageSize);
    if (bytes == 0) return 0;
    std::memcpy(dst->imageData, src->imageData, bytes);
    if (dst->formatCode == kTextureFormatPaletted8) {
        if (dst->extraData == nullptr || src->extraData == nullptr) return 0;
        std::memcpy(dst->extraData, src->extraData, std::min(dst->paletteSize, src->paletteSize));
    }
    return 1;
}

int FillTexture(TextureInfo* texture, uint32_t colour) {
    if (texture == nullptr || texture->imageData == nullptr) return 1;
    if (texture->formatCode == kTextureFormatArgb32) {
        const uint32_t pixels = ResidentPixels(texture, 4);
        auto* out = static_cast<uint32_t*>(texture->imageData);
        for (uint32_t i = 0; i < pixels; ++i)
            out[i] = colour;
    } else if (texture->formatCode == kTextureFormatPaletted8) {
        const uint32_t pixels = ResidentPixels(texture, 1);
        std::memset(texture->imageData, 0, pixels);
        if (PaletteEntries(texture) > 0) static_cast<uint32_t*>(texture->extraData)[0] = 0;
    } else if (texture->formatCode == kTextureFormatDxt1 && texture->width > 0 && texture->height > 0) {
        // Reduces the colour to 5, 6 and 5 bits by dropping low bits: 0xFF8040 gives 31, 32 and 8,
        // packed as 0xFC08.
        const uint32_t r = Channel(colour, 2) >> 3, g = Channel(colour, 1) >> 2, b = Channel(colour, 0) >> 3;
        const uint32_t c565 = r << 11 | g << 5 | b;
        // DXT1 stores 4 x 4 pixel blocks of 8 bytes, so partial blocks round up: 10 x 6 pixels
        // need 3 x 2 = 6 blocks. The limit below stops at the blocks the image really holds.
        const uint32_t blocks = uint32_t((texture->width + 3) / 4) * uint32_t((texture->height + 3) / 4);
        const uint32_t fit = std::min(blocks, texture->imageSize / 8);
        auto* out = static_cast<uint32_t*>(texture->imageData);
        for (uint32_t i = 0; i < fit; ++i) {
            out[2 * i] = c565 | c565 << 16;
            out[2 * i + 1] = 0xFFFFFFFFu;
        }
    }
    return 1;
}
