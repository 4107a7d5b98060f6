/*
 * Turns font resources into a linked list of FEFont records, finds them by id and measures text
 * with them. A record points into the resource's own data for its glyphs and kerning, so that data
 * has to stay in place until UnloadFontResource removes the record. LoadFontResource checks the
 * tables once, and the lookups afterwards rely on those checks. Line, word and text measurement
 * all add up GlyphAdvance, which maps the character, finds its glyph and applies kerning.
 */
#include "frontend/engine/framework/FEFont.h"

#include "frontend/engine/text/LanguageTable.h"

#include "core/Hash.h"
#include "files/Bundle.h"
#include "render/resources/Textures.h"

#include <algorithm>
#include <cstring>

namespace {

// Head of the list that owns the records; the newest font comes first.
FEFont* gFonts = nullptr;

const ResourceTypeHandler gFontHandler(kFontResourceKind, LoadFontResource, UnloadFontResource);

struct FontMetrics {
    uint32_t nameHash;
    float baseline;
    float scale;
};
// Matched against the hash of the full name, language suffix included, unlike FEFont::id. A font
// not listed keeps baseline 0 and scale 1.
constexpr FontMetrics kFontMetrics[] = {
    {0xDCA5485Au, 18, 2},
    {0x833A8678u, 22, 2},
    {0xF88A75F9u, 18, 1},
    {0x71C777D7u, 23, 1},
};

struct FontAlias {
    uint32_t id;
    uint32_t alias;
};
constexpr FontAlias kFontAliases[] = {{0x9583AA1Au, 0x5B9D88B9u}};

// Copies a fixed field, always terminated.
void CopyName(char (&out)[256], const char (&in)[256]) {
    std::memcpy(out, in, sizeof(out) - 1);
    out[sizeof(out) - 1] = '\0';
}

// Cuts the name at a '_' followed by the name of one of the languages 0-22.
void CutLanguageSuffix(char* name) {
    for (int32_t id = 0; id <= 22; ++id) {
        const char* language = GetLanguageName(id);
        for (char* at = std::strstr(name, language); at != nullptr; at = std::strstr(at + 1, language))
            if (at > name && at[-1] == '_') {
                at[-1] = '\0';
                break;
            }
    }
}

// '^' ends a line just as a newline does, so neither has any width.
bool IsBreak(uint32_t c) {
    return c == '\n' || c == '^';
}

} // namespace

const FEGlyph* FEFont::FindGlyph(uint32_t code) const {
    // Shortcut for tables that run without gaps from code 32: 'A' (65) is then at index 33. If
    // another code is found there, the binary search below decides, which needs the glyphs sorted
    // by code.
    if (code >= 32 && code - 32 < glyphCount && GlyphAt(code - 32)->code == code) return GlyphAt(code - 32);
    uint32_t lo = 0;
    uint32_t hi = glyphCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const FEGlyph* g = GlyphAt(mid);
        if (g->code == code) return g;
        if (g->code < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

TextureInfo* FEFont::Texture() const {
    return render::GetTextureInfo(textureHash, 0);
}

int LoadFontResource(ChunkHeader* record) {
    const unsigned char* data = record->GetData();
    const uint32_t size = record->size;
    // The data must hold a whole header and be 4-byte aligned. Returning 0 refuses the resource
    // before any record is made.
    if (size < sizeof(FEFontHeader) || reinterpret_cast<uintptr_t>(data) % 4 != 0) return 0;
    FEFontHeader header;
    std::memcpy(&header, data, sizeof(header));
    const uint32_t glyphSize = (header.flags & kFontFlagGlyphKerning) != 0 ? 16 : 12;
    // Each offset is checked against size before it is subtracted, as the unsigned difference
    // would wrap otherwise. Dividing the room left avoids an overflowing product: with size 1000,
    // offset 600 and 12-byte glyphs, at most 400 / 12 = 33 glyphs pass.
    if (header.glyphOffset > size || header.glyphOffset % 2 != 0 ||
        header.glyphCount > (size - header.glyphOffset) / glyphSize || header.kerningOffset > size ||
        header.kerningOffset % 2 != 0 ||
        header.kerningCount > (size - header.kerningOffset) / sizeof(FEKerning))
        return 0;
    // GlyphAdvance indexes the kerning table with these runs unchecked, so a run past its end has
    // to be refused here.
    if (glyphSize == 16)
        for (uint32_t i = 0; i < header.glyphCount; ++i) {
            FEGlyphWithKerning g;
            std::memcpy(&g, data + header.glyphOffset + size_t(i) * 16, sizeof(g));
            if (uint32_t(g.kerningStart) + g.kerningCount > header.kerningCount) return 0;
        }
    auto* font = new FEFont;
    CopyName(font->name, header.name);
    CopyName(font->textureName, header.textureName);
    const uint32_t fullHash = FEHashUpper(font->name);
    font->baseline = 0.0f;
    font->scale = 1.0f;
    for (const FontMetrics& m : kFontMetrics)
        if (m.nameHash == fullHash) {
            font->baseline = m.baseline;
            font->scale = m.scale;
        }
    char cut[256];
    std::memcpy(cut, font->name, sizeof(cut));
    CutLanguageSuffix(cut);
    // The id comes from the cut name, so language variants of a font share one id and callers need
    // not know the language.
    font->id = FEHashUpper(cut);
    font->textureHash = StringHash(font->textureName);
    font->glyphCount = header.glyphCount;
    font->flags = header.flags;
    font->glyphs = data + header.glyphOffset;
    font->kerning = reinterpret_cast<const FEKerning*>(data + header.kerningOffset);
    font->kerningCount = header.kerningCount;
    font->lineHeight = header.lineHeight;
    font->source = data;
    // Added at the front: of two fonts with the same id, FindFont returns the one loaded last
    // until it is unloaded.
    font->next = gFonts;
    gFonts = font;
    return 1;
}

int UnloadFontResource(ChunkHeader* record) {
    // Walks the links and not the records, so the first font is removed like any other. A font is
    // recognised by its data address, which must be the same as at loading.
    for (FEFont** link = &gFonts; *link != nullptr; link = &(*link)->next)
        if ((*link)->source == record->GetData()) {
            FEFont* font = *link;
            *link = font->next;
            delete font;
            return 1;
        }
    return 0;
}

FEFont* FirstFont() {
    return gFonts;
}

FEFont* FindFont(uint32_t id) {
    for (FEFont* f = gFonts; f != nullptr; f = f->next)
        if (f->id == id) return f;
    // Aliases are tried only when no loaded font has the id itself.
    for (const FontAlias& a : kFontAliases)
        if (a.id == id)
            for (FEFont* f = gFonts; f != nullptr; f = f->next)
                if (f->id == a.alias) return f;
    return nullptr;
}

uint32_t MapFontCharacter(uint32_t c) {
    if (c == '\r') return 0;
    // Has to come before the tests below, since its result may need them: 0xFF99 becomes 0x99,
    // which is 153, and then 0x2122.
    if (c >= 0xFF80 && c <= 0xFFFF) c &= 0xFF;
    if (c == 153) return 0x2122;
    if (c == 156) return 0x0153;
    if (c == 160) return ' ';
    return c;
}

// Returns 0 for a null font, a line break or a character without a glyph, so such characters add
// nothing to a width.
int32_t GlyphAdvance(const FEFont* font, uint32_t c, uint32_t previous) {
    c = MapFontCharacter(c);
    if (font == nullptr || c == 0 || IsBreak(c)) return 0;
    const FEGlyph* g = font->FindGlyph(c);
    if (g == nullptr) return 0;
    int32_t advance = g->advance;
    // Kerning is looked up by mapped codes, so the previous character is mapped like the current
    // one.
    previous = MapFontCharacter(previous);
    if ((font->flags & kFontFlagGlyphKerning) != 0) {
        FEGlyphWithKerning k;
        // With this flag set the table is stepped in 16-byte records, so the glyph pointer has the
        // two kerning fields right behind it.
        std::memcpy(&k, g, sizeof(k));
        for (uint32_t i = 0; i < k.kerningCount; ++i)
            if (font->kerning[k.kerningStart + i].previous == previous) {
                advance += font->kerning[k.kerningStart + i].amount;
                break;
            }
    } else {
        // The shared list stores the current character in one byte, so glyphs with codes above 255
        // find no pair here. The first match wins.
        for (uint32_t i = 0; i < font->kerningCount; ++i)
            if (font->kerning[i].previous == previous && font->kerning[i].character == g->code) {
                advance += font->kerning[i].amount;
                break;
            }
    }
    return advance;
}

namespace {

// Sums of a damaged font's metrics over a long text can pass what an int
// holds: they are summed wide and the answer saturates.
int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

int32_t LineWidth(const FEFont* font, const uint16_t* text, uint32_t, int32_t maxWidth, bool wrap) {
    int64_t width = 0;
    // Width up to the latest space, or -1 while there was none, as 0 is a valid width for a line
    // that starts with a space.
    int64_t atSpace = -1;
    uint32_t previous = 0;
    for (const uint16_t* p = text; p != nullptr && *p != 0 && !IsBreak(*p); ++p) {
        if (*p == ' ') atSpace = width;
        width += GlyphAdvance(font, *p, previous);
        previous = *p;
        // The line ends before its last space: with every character 10 wide and a maxWidth of 35,
        // "ab cd" reaches 40 at 'c' and returns 20. A single word that is too long returns the
        // width including the character that passed the limit.
        if (wrap && maxWidth > 0 && width > maxWidth) return Saturate(atSpace >= 0 ? atSpace : width);
    }
    return Saturate(width);
}

int32_t TextWidth(const FEFont* font, const uint16_t* text) {
    int32_t widest = 0;
    for (const uint16_t* line = text; line != nullptr;) {
        const int32_t w = LineWidth(font, line, 0, 0, false);
        widest = w > widest ? w : widest;
        while (*line != 0 && !IsBreak(*line))
            ++line;
        // Steps over the break to the next line; null ends the loop after the last one.
        line = *line != 0 ? line + 1 : nullptr;
    }
    return widest;
}

int32_t WordWidth(const FEFont* font, const uint16_t* text, uint32_t flags) {
    // With this flag a word counts as 0 wide, so TextHeight wraps at a space only once the line is
    // already past maxWidth.
    if ((flags & 0x200) != 0) return 0;
    int64_t width = 0;
    uint32_t previous = 0;
    for (const uint16_t* p = text; p != nullptr && *p != 0 && *p != ' ' && !IsBreak(*p); ++p) {
        width += GlyphAdvance(font, *p, previous);
        previous = *p;
    }
    return Saturate(width);
}

int32_t TextHeight(const FEFont* font, const uint16_t* text, int32_t leading, uint32_t flags,
                   int32_t maxWidth, bool wrap) {
    if (font == nullptr) return 0;
    const int64_t line = font->lineHeight;
    // Starts at one line, so even a null or empty text is one line high. Every further line adds
    // the leading as well.
    int64_t height = line;
    int64_t x = 0;
    uint32_t previous = 0;
    for (const uint16_t* p = text; p != nullptr && *p != 0; ++p) {
        if (IsBreak(*p)) {
            height += leading + line;
            x = 0;
            previous = 0;
            continue;
        }
        // Looks ahead at each space: if the next word does not fit, the space becomes the line
        // break and its own width is dropped. With characters 10 wide and a maxWidth of 35, "ab
        // cd" has 20 + 20 = 40 at the space and wraps. Words are never split, so a long one runs
        // past the limit.
        if (*p == ' ' && wrap && maxWidth > 0 && x + WordWidth(font, p + 1, flags) > maxWidth) {
            height += leading + line;
            x = 0;
            previous = 0;
            continue;
        }
        x += GlyphAdvance(font, *p, previous);
        previous = *p;
    }
    return Saturate(height);
}

int32_t LineCount(const FEFont* font, const uint16_t* text, int32_t leading, uint32_t flags, int32_t maxWidth,
                  bool wrap) {
    // A line height of 0 would divide by zero below. The result 0 means no usable font; an empty
    // text with a good font and no wrapping counts as 1.
    if (font == nullptr || font->lineHeight == 0) return 0;
    return static_cast<int32_t>(TextHeight(font, text, leading, flags, maxWidth, wrap) /
                                int64_t(font->lineHeight));
}
