#pragma once
// Front-end fonts: the font records built from font resources (kind
// 0x30201) when their bundle loads, and the text measurement the renderer
// and the object utilities use.
//
// A font resource's data (little-endian, offsets from the start of the data):
//   0    char name[256]          the font's name, its language suffix included
//   256  char textureName[256]   the font texture
//   512  u32 glyph count
//   516  u32 flags               0x40000: 16-byte glyphs with their own kerning
//   520  u32 glyph table offset  glyphs sorted by character code
//   524  u32 kerning table offset
//   528  u32 kerning entry count
//   532  u32 line height
// Glyph (12 bytes): u16 code, u8 cell width, u8 cell height, u16 texture x,
// u16 texture y, s8 x offset, s8 y offset, u8 unused, u8 advance; the 16-byte
// form adds u16 first kerning entry, u16 kerning entry count.
// Kerning entry (4 bytes): u16 previous character, s8 amount, u8 character
// (the shared list's pair; unused with per-glyph kerning).
// A resource whose tables do not lie inside it, or whose per-glyph kerning
// runs past the kerning table, is refused.
#include "core/Chunk.h"
#include "render/device/TextureRecords.h"

#include <cstdint>

constexpr uint32_t kFontResourceKind = 0x30201;
constexpr uint32_t kFontFlagGlyphKerning = 0x40000;

struct FEFontHeader {
    char name[256];
    char textureName[256];
    uint32_t glyphCount;
    uint32_t flags;
    uint32_t glyphOffset;
    uint32_t kerningOffset;
    uint32_t kerningCount;
    uint32_t lineHeight;
};
static_assert(sizeof(FEFontHeader) == 536);

struct FEGlyph {
    uint16_t code;
    uint8_t cellWidth;
    uint8_t cellHeight;
    uint16_t textureX;
    uint16_t textureY;
    int8_t xOffset;
    int8_t yOffset;
    uint8_t unused;
    uint8_t advance;
};
static_assert(sizeof(FEGlyph) == 12);

struct FEGlyphWithKerning {
    FEGlyph glyph;
    uint16_t kerningStart;
    uint16_t kerningCount;
};
static_assert(sizeof(FEGlyphWithKerning) == 16);

struct FEKerning {
    uint16_t previous;
    int8_t amount;
    uint8_t character;
};
static_assert(sizeof(FEKerning) == 4);

struct FEFont {
    FEFont* next = nullptr;
    char name[256] = {};
    uint32_t id = 0; // FEHashUpper of the name without its language suffix
    char textureName[256] = {};
    uint32_t textureHash = 0;
    uint32_t glyphCount = 0;
    uint32_t flags = 0;
    const unsigned char* glyphs = nullptr; // 12- or 16-byte records
    const FEKerning* kerning = nullptr;
    uint32_t kerningCount = 0;
    uint32_t lineHeight = 0;
    float baseline = 0.0f;
    float scale = 1.0f;
    const void* source = nullptr; // the resource data the font was built from

    uint32_t GlyphSize() const { return (flags & kFontFlagGlyphKerning) != 0 ? 16 : 12; }
    const FEGlyph* GlyphAt(uint32_t index) const {
        return reinterpret_cast<const FEGlyph*>(glyphs + size_t(index) * GlyphSize());
    }
    // The glyph of a (mapped) character, or null.
    const FEGlyph* FindGlyph(uint32_t code) const;
    // The font texture, or null while it is not resident.
    TextureInfo* Texture() const;
};

// Resource handlers of font records (registered for kind 0x30201).
int LoadFontResource(ChunkHeader* record);
int UnloadFontResource(ChunkHeader* record);

// The loaded font with the id; else the alias's font; null when neither.
FEFont* FindFont(uint32_t id);
FEFont* FirstFont();

// The character a text character is measured and drawn as: '\r' has no
// width (0), 0xFF80-0xFFFF use their low byte, 153, 156 and 160 map to the
// trade mark, oe and a space.
uint32_t MapFontCharacter(uint32_t c);

// Text measurement with a font (texts are zero-terminated UCS-2).
int32_t GlyphAdvance(const FEFont* font, uint32_t c, uint32_t previous);
int32_t LineWidth(const FEFont* font, const uint16_t* text, uint32_t flags, int32_t maxWidth, bool wrap);
int32_t TextWidth(const FEFont* font, const uint16_t* text);
int32_t WordWidth(const FEFont* font, const uint16_t* text, uint32_t flags);
int32_t TextHeight(const FEFont* font, const uint16_t* text, int32_t leading, uint32_t flags,
                   int32_t maxWidth, bool wrap);
int32_t LineCount(const FEFont* font, const uint16_t* text, int32_t leading, uint32_t flags, int32_t maxWidth,
                  bool wrap);
