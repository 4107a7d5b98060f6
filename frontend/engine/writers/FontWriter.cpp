/*
 * Serialises a font description into one little-endian byte block: a 536-byte header, the glyph
 * records, then the kerning records. The header's offsets are computed before anything is written,
 * so the writes that follow must add up to exactly the sizes assumed there.
 */
#include "frontend/engine/writers/FontWriter.h"

#include <algorithm>
#include <cstring>

namespace FEWriters {

namespace {

void Put(FileWriters::Bytes& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutName(FileWriters::Bytes& out, const std::string& name) {
    // Copying at most 255 bytes into a zeroed field leaves a terminating zero even after a longer
    // name.
    char field[256] = {};
    std::memcpy(field, name.data(), std::min<size_t>(name.size(), 255));
    out.insert(out.end(), field, field + 256);
}

} // namespace

FileWriters::Bytes FontResource(const FontSpec& font) {
    const uint32_t glyphSize = font.glyphKerning ? 16 : 12;
    // Two 256-byte names and six 4-byte fields make 536; with three 12-byte glyphs the kerning
    // records start at 572.
    const uint32_t glyphOffset = 536;
    const uint32_t kerningOffset = glyphOffset + glyphSize * static_cast<uint32_t>(font.glyphs.size());
    FileWriters::Bytes out;
    PutName(out, font.name);
    PutName(out, font.textureName);
    Put(out, static_cast<uint32_t>(font.glyphs.size()), 4);
    Put(out, font.glyphKerning ? 0x40000u : 0u, 4);
    Put(out, glyphOffset, 4);
    Put(out, kerningOffset, 4);
    Put(out, static_cast<uint32_t>(font.kerning.size()), 4);
    Put(out, font.lineHeight, 4);
    for (const GlyphSpec& g : font.glyphs) {
        Put(out, g.code, 2);
        Put(out, g.width, 1);
        Put(out, g.height, 1);
        Put(out, g.textureX, 2);
        Put(out, g.textureY, 2);
        // Signed offsets go out as two's complement bytes, so -1 becomes 0xFF.
        Put(out, static_cast<uint8_t>(g.xOffset), 1);
        Put(out, static_cast<uint8_t>(g.yOffset), 1);
        Put(out, 0, 1);
        Put(out, g.advance, 1);
        if (font.glyphKerning) {
            Put(out, g.kerningStart, 2);
            Put(out, g.kerningCount, 2);
        }
    }
    for (const KerningSpec& k : font.kerning) {
        Put(out, k.previous, 2);
        Put(out, static_cast<uint8_t>(k.amount), 1);
        Put(out, k.character, 1);
    }
    while (out.size() % 4 != 0)
        out.push_back(0);
    return out;
}

} // namespace FEWriters
