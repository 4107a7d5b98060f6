#pragma once
// Writes front-end font resources (the data of a kind-0x30201 resource
// record; the layout is in frontend/engine/framework/FEFont.h).
#include "files/writers/BundleWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FEWriters {

struct GlyphSpec {
    uint16_t code;
    uint8_t width, height;
    uint16_t textureX, textureY;
    int8_t xOffset, yOffset;
    uint8_t advance;
    uint16_t kerningStart = 0, kerningCount = 0; // with per-glyph kerning
};

struct KerningSpec {
    uint16_t previous;
    int8_t amount;
    uint8_t character;
};

struct FontSpec {
    std::string name;
    std::string textureName;
    uint32_t lineHeight = 16;
    bool glyphKerning = false;     // 16-byte glyphs with their own kerning
    std::vector<GlyphSpec> glyphs; // sorted by code
    std::vector<KerningSpec> kerning;
};

FileWriters::Bytes FontResource(const FontSpec& font);

} // namespace FEWriters
