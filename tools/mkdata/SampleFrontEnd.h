#pragma once
// The front end's part of the sample: the garage screen the front end keeps
// up behind its screens (the first screen the program shows), the textures
// it and the mouse cursor draw with, and the body font with its glyphs.
//
// The garage screen on the 640 x 480 canvas: a framed backdrop panel, the
// title "TARMAC" in the body font over it, and the curtain the flows raise
// over the garage ("SHOW" on BLACK_POLY_FRAME makes it black over the whole
// canvas, "HIDE" clear again; it starts clear). Around the panel the canvas
// is left empty.
#include "files/writers/BundleWriter.h"
#include "render/writers/TexturePackWriter.h"

#include <cstdint>

namespace SampleFrontEnd {

// Canvas pixels, top left at (0, 0); colours 0xAARRGGBB.
struct Rect {
    float left, top, right, bottom;
};

constexpr Rect kPanel = {64, 80, 576, 400};
constexpr uint32_t kPanelColour = 0xFF1E3C78u;      // inside its frame
constexpr uint32_t kPanelFrameColour = 0xFF8CAAE6u; // the frame, 16 x 10 pixels wide
constexpr float kPanelFrameWidth = 16, kPanelFrameHeight = 10;

constexpr const char* kTitle = "TARMAC";
constexpr uint32_t kTitleColour = 0xFFFFB428u;
constexpr float kTitleScale = 4; // the font's 8 x 16 cells drawn 32 x 64
// The title's cells, centred on (320, 160).
constexpr Rect kTitleCells = {320 - 6 * 32 / 2, 160 - 64 / 2, 320 + 6 * 32 / 2, 160 + 64 / 2};

constexpr const char* kCurtain = "BLACK_POLY_FRAME";

// The cursor: an arrow of 16 x 24 pixels, its tip at the top left, white
// inside a black outline, clear around it.
constexpr int16_t kCursorWidth = 16, kCursorHeight = 24;

// The front-end bundle's screen records: the body font, the garage's
// package (compressed, as packages ship) and the texture pack of the
// screen and the cursor.
void AddScreenRecords(FileWriters::BundleWriter& bundle);

// The body font's texture ("FONT_BODY", 128 x 128): in each 8 x 16 cell a
// glyph of 5 x 7 pixels, white and opaque on clear, drawn blended.
render::TextureSpec BodyFontTexture();

} // namespace SampleFrontEnd
