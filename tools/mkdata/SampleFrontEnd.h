#pragma once
// The front end's part of the sample: the garage screen the front end keeps
// up behind its screens (the first screen the program shows), the textures
// it and the mouse cursor draw with, and the body font with its glyphs.
//
// The garage screen on the 640 x 480 canvas: the curtain the flows raise
// over the garage ("SHOW" on BLACK_POLY_FRAME makes it black over the whole
// canvas, "HIDE" clear again; it starts clear). The front end draws the
// garage above its screens, so it holds nothing else: the screens draw the
// framed backdrop panel (BackdropObject) behind their texts, and around the
// panel the canvas is left empty.
#include "files/writers/BundleWriter.h"
#include "frontend/engine/writers/FEPackageWriter.h"
#include "render/writers/TexturePackWriter.h"

#include <cstdint>

namespace SampleFrontEnd {

// A texture of 32-bit texels (B, G, R, A in memory), each from the picture
// function of its column and row (0xAARRGGBB), top row first.
template <class Picture>
render::TextureSpec Texture(const char* name, int16_t width, int16_t height, Picture&& picture) {
    render::TextureSpec t;
    t.name = name;
    t.width = width;
    t.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = picture(x, y);
            t.image.insert(t.image.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
        }
    return t;
}

// Canvas pixels, top left at (0, 0); colours 0xAARRGGBB.
struct Rect {
    float left, top, right, bottom;
};

constexpr Rect kPanel = {64, 80, 576, 400};
constexpr uint32_t kPanelColour = 0xFF1E3C78u;      // inside its frame
constexpr uint32_t kPanelFrameColour = 0xFF8CAAE6u; // the frame, 16 x 10 pixels wide
constexpr float kPanelFrameWidth = 16, kPanelFrameHeight = 10;

constexpr const char* kCurtain = "BLACK_POLY_FRAME";

// The cursor: an arrow of 16 x 24 pixels, its tip at the top left, white
// inside a black outline, clear around it.
constexpr int16_t kCursorWidth = 16, kCursorHeight = 24;

// The front-end bundle's screen records: the body font, the garage's
// package (compressed, as packages ship) and the texture pack of the
// screens' backdrop and the cursor.
void AddScreenRecords(FileWriters::BundleWriter& bundle);

// A screen's backdrop: the framed panel (the package's resource `resource`,
// "FRONTEND\FE_BACKDROP.TGA") over kPanel, deepest of the screen's objects.
FEWriters::ObjectSpec BackdropObject(uint32_t guid, uint16_t resource);
// The same framed panel over any rectangle of the canvas.
FEWriters::ObjectSpec PanelObject(uint32_t guid, uint16_t resource, const Rect& panel);

// The panel of a screen drawn over the whole canvas (the online account
// screens, over the main menu that stays up below them).
constexpr Rect kScreenPanel = {8, 8, 632, 472};

// The dialogs' panel: under the message (its middle 200 pixels down) and
// the three buttons below it, over the screen the dialog sits on.
constexpr Rect kDialogPanel = {24, 160, 616, 360};

// The body font's texture ("FONT_BODY", 128 x 128): in each 8 x 16 cell a
// glyph of 5 x 7 pixels, white and opaque on clear, drawn blended.
render::TextureSpec BodyFontTexture();

} // namespace SampleFrontEnd
