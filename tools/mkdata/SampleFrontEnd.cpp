#include "tools/mkdata/SampleFrontEnd.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/engine/writers/FEPackageWriter.h"
#include "frontend/engine/writers/FontWriter.h"

#include <string>

namespace SampleFrontEnd {

namespace {

using Bytes = FileWriters::Bytes;

constexpr const char* kGaragePackage = "FeGarageMain.fng";
// The key the front end finds its mouse cursor's texture by.
constexpr uint32_t kCursorTextureKey = 0x6B6A294Fu;
constexpr uint32_t kFontResourceKind = 0x30201;
constexpr uint32_t kCompressedPackageKind = 0x30210;
// Object kinds and flags of the package format.
constexpr uint32_t kImage = 1, kString = 2;
// String justification: centred across and down.

// The glyphs of printable ASCII from ' ' on: seven rows of five pixels each
// ('#' set), top row first.
constexpr const char* kGlyphs[95] = {
    "..... ..... ..... ..... ..... ..... .....", // ' '
    "..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#..", // !
    ".#.#. .#.#. ..... ..... ..... ..... .....", // "
    ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#.", // #
    "..#.. .#### #.#.. .###. ..#.# ####. ..#..", // $
    "##... ##..# ...#. ..#.. .#... #..## ...##", // %
    ".##.. #..#. #.#.. .#... #.#.# #..#. .##.#", // &
    "..#.. ..#.. .#... ..... ..... ..... .....", // '
    "...#. ..#.. .#... .#... .#... ..#.. ...#.", // (
    ".#... ..#.. ...#. ...#. ...#. ..#.. .#...", // )
    "..... ..#.. #.#.# .###. #.#.# ..#.. .....", // *
    "..... ..#.. ..#.. ##### ..#.. ..#.. .....", // +
    "..... ..... ..... ..... .##.. ..#.. .#...", // ,
    "..... ..... ..... ##### ..... ..... .....", // -
    "..... ..... ..... ..... ..... .##.. .##..", // .
    "....# ...#. ...#. ..#.. .#... .#... #....", // /
    ".###. #...# #..## #.#.# ##..# #...# .###.", // 0
    "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.", // 1
    ".###. #...# ....# ...#. ..#.. .#... #####", // 2
    "##### ...#. ..#.. ...#. ....# #...# .###.", // 3
    "...#. ..##. .#.#. #..#. ##### ...#. ...#.", // 4
    "##### #.... ####. ....# ....# #...# .###.", // 5
    "..##. .#... #.... ####. #...# #...# .###.", // 6
    "##### ....# ...#. ..#.. .#... .#... .#...", // 7
    ".###. #...# #...# .###. #...# #...# .###.", // 8
    ".###. #...# #...# .#### ....# ...#. .##..", // 9
    "..... .##.. .##.. ..... .##.. .##.. .....", // :
    "..... .##.. .##.. ..... .##.. ..#.. .#...", // ;
    "...#. ..#.. .#... #.... .#... ..#.. ...#.", // <
    "..... ..... ##### ..... ##### ..... .....", // =
    ".#... ..#.. ...#. ....# ...#. ..#.. .#...", // >
    ".###. #...# ....# ...#. ..#.. ..... ..#..", // ?
    ".###. #...# ....# .##.# #.#.# #.#.# .###.", // @
    ".###. #...# #...# ##### #...# #...# #...#", // A
    "####. #...# #...# ####. #...# #...# ####.", // B
    ".###. #...# #.... #.... #.... #...# .###.", // C
    "###.. #..#. #...# #...# #...# #..#. ###..", // D
    "##### #.... #.... ####. #.... #.... #####", // E
    "##### #.... #.... ####. #.... #.... #....", // F
    ".###. #...# #.... #.### #...# #...# .####", // G
    "#...# #...# #...# ##### #...# #...# #...#", // H
    ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###.", // I
    "..### ...#. ...#. ...#. ...#. #..#. .##..", // J
    "#...# #..#. #.#.. ##... #.#.. #..#. #...#", // K
    "#.... #.... #.... #.... #.... #.... #####", // L
    "#...# ##.## #.#.# #.#.# #...# #...# #...#", // M
    "#...# #...# ##..# #.#.# #..## #...# #...#", // N
    ".###. #...# #...# #...# #...# #...# .###.", // O
    "####. #...# #...# ####. #.... #.... #....", // P
    ".###. #...# #...# #...# #.#.# #..#. .##.#", // Q
    "####. #...# #...# ####. #.#.. #..#. #...#", // R
    ".#### #.... #.... .###. ....# ....# ####.", // S
    "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..", // T
    "#...# #...# #...# #...# #...# #...# .###.", // U
    "#...# #...# #...# #...# #...# .#.#. ..#..", // V
    "#...# #...# #...# #.#.# #.#.# #.#.# .#.#.", // W
    "#...# #...# .#.#. ..#.. .#.#. #...# #...#", // X
    "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#..", // Y
    "##### ....# ...#. ..#.. .#... #.... #####", // Z
    ".###. .#... .#... .#... .#... .#... .###.", // [
    "#.... .#... .#... ..#.. ...#. ...#. ....#", // backslash
    ".###. ...#. ...#. ...#. ...#. ...#. .###.", // ]
    "..#.. .#.#. #...# ..... ..... ..... .....", // ^
    "..... ..... ..... ..... ..... ..... #####", // _
    ".#... ..#.. ...#. ..... ..... ..... .....", // `
    "..... ..... .###. ....# .#### #...# .####", // a
    "#.... #.... #.##. ##..# #...# #...# ####.", // b
    "..... ..... .###. #.... #.... #...# .###.", // c
    "....# ....# .##.# #..## #...# #...# .####", // d
    "..... ..... .###. #...# ##### #.... .###.", // e
    "..##. .#..# .#... ###.. .#... .#... .#...", // f
    "..... .#### #...# #...# .#### ....# .###.", // g
    "#.... #.... #.##. ##..# #...# #...# #...#", // h
    "..#.. ..... .##.. ..#.. ..#.. ..#.. .###.", // i
    "...#. ..... ..##. ...#. ...#. #..#. .##..", // j
    "#.... #.... #..#. #.#.. ##... #.#.. #..#.", // k
    ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###.", // l
    "..... ..... ##.#. #.#.# #.#.# #...# #...#", // m
    "..... ..... #.##. ##..# #...# #...# #...#", // n
    "..... ..... .###. #...# #...# #...# .###.", // o
    "..... ..... ####. #...# ####. #.... #....", // p
    "..... ..... .##.# #..## .#### ....# ....#", // q
    "..... ..... #.##. ##..# #.... #.... #....", // r
    "..... ..... .###. #.... .###. ....# ####.", // s
    ".#... .#... ###.. .#... .#... .#..# ..##.", // t
    "..... ..... #...# #...# #...# #..## .##.#", // u
    "..... ..... #...# #...# #...# .#.#. ..#..", // v
    "..... ..... #...# #...# #.#.# #.#.# .#.#.", // w
    "..... ..... #...# .#.#. ..#.. .#.#. #...#", // x
    "..... ..... #...# #...# .#### ....# .###.", // y
    "..... ..... ##### ...#. ..#.. .#... #####", // z
    "...#. ..#.. ..#.. .#... ..#.. ..#.. ...#.", // {
    "..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#..", // |
    ".#... ..#.. ..#.. ...#. ..#.. ..#.. .#...", // }
    "..... ..... .#... #.#.# ...#. ..... .....", // ~
};

// Where a glyph's five columns and seven rows sit in its 8 x 16 cell: a
// clear column left of it and two right, four rows above and five below.
constexpr int kGlyphColumn = 1, kGlyphRow = 4;
constexpr int kCellWidth = 8, kCellHeight = 16, kCellsPerRow = 16;
constexpr int16_t kFontTextureSide = 128;

// The body font: printable ASCII in 8 x 16 cells of its 128 x 128 texture,
// advancing 8.
Bytes BodyFont() {
    FEWriters::FontSpec font;
    font.name = "BODY_ENGLISH";
    font.textureName = "FONT_BODY";
    font.lineHeight = kCellHeight;
    for (uint16_t c = 32; c < 127; ++c)
        font.glyphs.push_back({c, kCellWidth, kCellHeight, uint16_t((c - 32) % kCellsPerRow * kCellWidth),
                               uint16_t((c - 32) / kCellsPerRow * kCellHeight), 0, 0, kCellWidth});
    return FEWriters::FontResource(font);
}

// The arrow of the mouse cursor: a head widening to the right down to row
// 16 and a stem slanting down from its middle, white with a black outline.
bool InArrow(int x, int y) {
    if (x < 0 || y < 0 || x >= SampleFrontEnd::kCursorWidth || y >= SampleFrontEnd::kCursorHeight)
        return false;
    const bool head = y <= 16 && x <= y * 11 / 16;
    const int stem = 3 + (y - 11) / 2;
    return head || (y >= 11 && x >= stem && x < stem + 4);
}

uint32_t Arrow(int x, int y) {
    if (!InArrow(x, y)) return 0x00000000u;
    const bool edge = !InArrow(x - 1, y) || !InArrow(x + 1, y) || !InArrow(x, y - 1) || !InArrow(x, y + 1);
    return edge ? 0xFF000000u : 0xFFFFFFFFu;
}

// The screen's textures and the cursor's.
void AddTextures(FileWriters::BundleWriter& bundle) {
    render::TexturePackWriter pack("FRONTEND", "FRONTEND\\FRONTEND.BUN", 0);
    // The backdrop: the panel's colour inside a frame four texels wide
    // (drawn 512 x 320, the frame becomes 16 x 10 pixels).
    pack.Add(Texture("FE_BACKDROP", 128, 128, [](int x, int y) {
        const bool frame = x < 4 || y < 4 || x >= 124 || y >= 124;
        return frame ? kPanelFrameColour : kPanelColour;
    }));
    pack.Add(Texture("FE_WHITE", 8, 8, [](int, int) { return 0xFFFFFFFFu; }));
    render::TextureSpec cursor = Texture("FE_CURSOR", kCursorWidth, kCursorHeight, Arrow);
    cursor.nameHash = kCursorTextureKey;
    cursor.blendType = 1;
    pack.Add(cursor);
    pack.WritePack(bundle);
}

// An object of the package: its header, data block and scripts.
FEWriters::ObjectSpec Object(uint32_t kind, uint32_t guid, const char* name, uint32_t flags,
                             uint16_t resource, const FEWriters::ObjectParams& params, uint32_t blockSize,
                             std::vector<Bytes> scripts) {
    FEWriters::ObjectSpec o;
    o.definition = FEWriters::ObjectHeader(kind, guid, name, flags, resource);
    FEWriters::PutRecord(&o.definition, "SA", FEWriters::ParamBlock(params, blockSize));
    o.scripts = std::move(scripts);
    return o;
}

FEWriters::ObjectParams Placed(float centreX, float centreY, float depth, float width, float height,
                               uint32_t colour) {
    FEWriters::ObjectParams p;
    p.colour = colour;
    // Positions are taken from the canvas's centre.
    p.position[0] = centreX - 320;
    p.position[1] = centreY - 240;
    p.position[2] = depth;
    p.size[0] = width;
    p.size[1] = height;
    return p;
}

// Each object's "INIT" holds its colour; the curtain's "SHOW" and "HIDE"
// turn it black and clear.
Bytes ColourScript(const char* name, uint32_t colour) {
    return FEWriters::Script(name, 0, 0, {FEWriters::ColourTrack(colour)});
}

// The garage package: its curtain only. The engine draws the garage above
// the screens (its priority is 100, theirs below), so anything opaque in it
// would hide every screen: the screens draw the backdrop themselves.
Bytes GaragePackage() {
    FEWriters::PackageSpec spec;
    spec.name = kGaragePackage;
    spec.fileName = kGaragePackage;
    // The object kinds the engine knows and the sizes of their data blocks.
    spec.types = {{kImage, 84}, {kString, 68}, {5, 68}};
    spec.resources = {"FRONTEND\\FE_WHITE.TGA"};
    spec.objects.push_back(Object(kImage, 1, kCurtain, 0, 0, Placed(320, 240, 1, 640, 480, 0x00000000u), 84,
                                  {ColourScript("INIT", 0x00000000u), ColourScript("SHOW", 0xFF000000u),
                                   ColourScript("HIDE", 0x00000000u)}));
    return FEWriters::BuildPackage(spec);
}

} // namespace

FEWriters::ObjectSpec BackdropObject(uint32_t guid, uint16_t resource) {
    return PanelObject(guid, resource, kPanel);
}

FEWriters::ObjectSpec PanelObject(uint32_t guid, uint16_t resource, const Rect& panel) {
    return Object(kImage, guid, "BACKDROP", 0, resource,
                  Placed((panel.left + panel.right) / 2, (panel.top + panel.bottom) / 2, 10,
                         panel.right - panel.left, panel.bottom - panel.top, 0xFFFFFFFFu),
                  84, {ColourScript("INIT", 0xFFFFFFFFu)});
}

void AddScreenRecords(FileWriters::BundleWriter& bundle) {
    bundle.Record(kFontResourceKind, BodyFont());
    bundle.Record(kCompressedPackageKind,
                  FEWriters::CompressedPackageResource(kGaragePackage, GaragePackage()));
    AddTextures(bundle);
}

render::TextureSpec BodyFontTexture() {
    render::TextureSpec font = Texture("FONT_BODY", kFontTextureSide, kFontTextureSide, [](int x, int y) {
        const int cell = (y / kCellHeight) * kCellsPerRow + x / kCellWidth;
        const int column = x % kCellWidth - kGlyphColumn, row = y % kCellHeight - kGlyphRow;
        if (cell >= 95 || column < 0 || column >= 5 || row < 0 || row >= 7) return 0x00FFFFFFu;
        // Each row is five characters and a space.
        return kGlyphs[cell][row * 6 + column] == '#' ? 0xFFFFFFFFu : 0x00FFFFFFu;
    });
    font.blendType = 1;
    return font;
}

} // namespace SampleFrontEnd
