// A screen drawn by the front end on the OpenGL device, under the sample's
// garage. The renderer starts as in the program (render/tests/gl/GlFrameTest.h);
// the sample's screen records (the garage package, the body font, the
// backdrop's and the cursor's textures), the font's texture and a title
// screen of the sample's backdrop with a title load through the bundle
// loader; the front end starts as the program starts it and enters through
// the game flow, whose root pushes the garage screen, and the title screen
// is pushed as the flows push theirs. Each frame the root updates, the
// renderer turns the packages' objects into quads of the 2-D quad ring and
// the render thread draws them after the scene.
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/PackageManager.h"
#include "frontend/engine/framework/cFEng.h"

#include "core/Hash.h"
#include "files/writers/BundleWriter.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/engine/writers/FEPackageWriter.h"
#include "game/flow/GameFlowManager.h"
#include "render/device/RenderThread.h"
#include "render/tests/gl/GlFrameTest.h"
#include "render/writers/TexturePackWriter.h"
#include "tools/mkdata/SampleFrontEnd.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using render::gltest::Distance;
using render::gltest::kTolerance;
namespace S = SampleFrontEnd;

constexpr uint32_t kClearColour = 0xFF000000u;

// The title screen: the sample's backdrop panel and a title in the body
// font over it.
constexpr const char* kTitleScreen = "FeTitle.fng";
constexpr const char* kTitle = "TARMAC";
constexpr uint32_t kTitleColour = 0xFFFFB428u;
constexpr float kTitleScale = 4; // the font's 8 x 16 cells drawn 32 x 64
// The title's cells, centred on (320, 160).
constexpr S::Rect kTitleCells = {320 - 6 * 32 / 2, 160 - 64 / 2, 320 + 6 * 32 / 2, 160 + 64 / 2};
constexpr uint32_t kPlainPackage = 0x30203;
// Where the mouse is, on the canvas: over the panel, below the title.
constexpr int32_t kMouseX = 96, kMouseY = 300;

// The game window with the mouse held at a place of the canvas (the window's
// client area maps onto the canvas, less the caption's 24 lines of a
// windowed game).
class PointedWindow final : public platform::window::SdlWindow {
public:
    void CursorPos(int32_t& x, int32_t& y) const override {
        const platform::window::Rect window = WindowRect();
        const platform::window::Rect client = ClientRect();
        x = window.left + kMouseX * client.Width() / 640;
        y = window.top + (kMouseY + 24) * client.Height() / 480;
    }
};

// The sample's screen records, and its body font's texture in a pack of its
// own (the sample streams it with the language textures).
FileWriters::Bytes TitleScreen() {
    FEWriters::PackageSpec spec;
    spec.name = kTitleScreen;
    spec.fileName = kTitleScreen;
    spec.types = {{1, 84}, {2, 68}, {5, 68}};
    spec.resources = {"FRONTEND\\FE_BACKDROP.TGA", "FONTS\\BODY.FFN"};
    spec.objects.push_back(S::BackdropObject(1, 0));
    FEWriters::ObjectSpec title;
    constexpr uint32_t kTextSet = 0x2, kCentred = 0x1 | 0x4;
    title.definition = FEWriters::ObjectHeader(2, 2, "TITLE", kTextSet, 1);
    FEWriters::ObjectParams p;
    p.colour = kTitleColour;
    p.position[0] = (kTitleCells.left + kTitleCells.right) / 2 - 320;
    p.position[1] = (kTitleCells.top + kTitleCells.bottom) / 2 - 240;
    p.position[2] = 5;
    p.size[0] = p.size[1] = kTitleScale;
    FEWriters::PutRecord(&title.definition, "SA", FEWriters::ParamBlock(p, 68));
    FEWriters::PutRecord(&title.definition, "Sj", FEWriters::U32s({kCentred}));
    FEWriters::PutRecord(&title.definition, "St", FEWriters::WideText(kTitle));
    title.scripts.push_back(FEWriters::Script("INIT", 0, 0, {FEWriters::ColourTrack(kTitleColour)}));
    spec.objects.push_back(title);
    return FEWriters::BuildPackage(spec);
}

FileWriters::Bytes ScreenBundle() {
    FileWriters::BundleWriter bundle;
    S::AddScreenRecords(bundle);
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(TitleScreen()));
    render::TexturePackWriter fonts("FONTS", "", 0);
    fonts.Add(S::BodyFontTexture());
    fonts.WritePack(bundle);
    return bundle.Finish();
}

// The pixels the body font's glyphs of a text set (opaque in its texture).
int GlyphPixels(const char* text) {
    const render::TextureSpec font = S::BodyFontTexture();
    int set = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        const int cell = *c - 32, left = cell % 16 * 8, top = cell / 16 * 16;
        for (int y = top; y < top + 16; ++y)
            for (int x = left; x < left + 8; ++x)
                set += font.image[(size_t(y) * size_t(font.width) + size_t(x)) * 4 + 3] == 0xFF;
    }
    return set;
}

// 0xAARRGGBB a over b by a's alpha.
uint32_t Over(uint32_t a, uint32_t b) {
    const uint32_t alpha = a >> 24;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= ((ca * alpha + cb * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

class FrontEndOnGl : public render::gltest::GlFrameTest {
protected:
    std::unique_ptr<platform::window::SdlWindow> MakeWindow() override {
        return std::make_unique<PointedWindow>();
    }
    void SetUp() override {
        GlFrameTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The program's wiring of the front end: its package records, the
        // root's flow and its drawing in the frame build.
        InstallFEPackageManager();
        InstallFrontEndFlow();
        InstallFrontEndDrawing();
        LoadBundle(ScreenBundle());
        FEManager::StartUpFrontEnd();
        GameFlowManager& flow = TheGameFlowManager();
        flow.LoadFrontEnd();
        for (int step = 0; step < 16 && !flow.IsSettled(); ++step)
            flow.Service();
        frontEnd = true;
    }
    void TearDown() override {
        if (frontEnd) {
            ::WaitForRenderThreadIdle();
            FEManager::TearDownFrontEnd();
            TheGameFlowManager().Reset();
            TheGameFlowManager().ClearHooks();
        }
        GlFrameTest::TearDown();
    }
    // The game's part of a frame: the root's update (the front end's frame
    // step).
    void BeforeFrame() override { FEManager::Get()->Update(1.0f / 60); }

    // The picture's pixel at a place of the canvas.
    uint32_t At(float x, float y) const {
        return Pixel(x * float(width) / 640.0f, y * float(height) / 480.0f);
    }
    void ExpectColourAt(const char* what, float x, float y, uint32_t colour) const {
        EXPECT_LE(Distance(At(x, y), colour), kTolerance)
            << what << " at " << x << ", " << y << ": " << std::hex << At(x, y) << " for " << colour;
    }

    bool frontEnd = false;
};

TEST_F(FrontEndOnGl, TheSamplesFirstScreenIsDrawnWhereItsPackagePlacesIt) {
    ASSERT_EQ(GetGameFlowState(), kGameFlowState_InFrontEnd);
    ASSERT_NE(cFEng::Get()->FindPackage("FeGarageMain.fng"), nullptr) << "the root pushes the garage";
    // The garage, drawn above the screens, hides nothing of them.
    Frames(2);
    ExpectColourAt("clear under the garage", 320, 240, kClearColour);
    cFEng::Get()->PushPackage(kTitleScreen, 0);
    Frames(3);
    ASSERT_NE(cFEng::Get()->FindPackage(kTitleScreen), nullptr);
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 480u);

    // The panel inside its frame, the frame, and the clear colour around.
    const S::Rect& p = S::kPanel;
    for (const auto& at :
         {std::pair{p.left + 40, p.bottom - 40}, {p.right - 40, p.top + 30}, {320.0f, 380.0f}})
        ExpectColourAt("panel", at.first, at.second, S::kPanelColour);
    const float midX = (p.left + p.right) / 2, midY = (p.top + p.bottom) / 2;
    const float fw = S::kPanelFrameWidth / 2, fh = S::kPanelFrameHeight / 2;
    for (const auto& at :
         {std::pair{p.left + fw, midY}, {p.right - fw, midY}, {midX, p.top + fh}, {midX, p.bottom - fh}})
        ExpectColourAt("frame", at.first, at.second, S::kPanelFrameColour);
    for (const auto& at : {std::pair{p.left - 8, midY},
                           {p.right + 8, midY},
                           {midX, p.top - 8},
                           {midX, p.bottom + 8},
                           {0.0f, 0.0f},
                           {639.0f, 479.0f}})
        ExpectColourAt("clear", at.first, at.second, kClearColour);

    // The title's glyphs in its colour inside its cells, the panel between
    // their strokes, and the title's colour nowhere else.
    const S::Rect& t = kTitleCells;
    int strokes = 0, between = 0, strayStrokes = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t c = picture[size_t(y) * width + x];
            const bool title = Distance(c, kTitleColour) <= kTolerance;
            if (float(x) >= t.left && float(x) < t.right && float(y) >= t.top && float(y) < t.bottom) {
                strokes += title;
                between += Distance(c, S::kPanelColour) <= kTolerance;
            } else {
                strayStrokes += title;
            }
        }
    const int cells = int((t.right - t.left) * (t.bottom - t.top));
    EXPECT_GE(strokes, GlyphPixels(kTitle)) << "at least a pixel for each of the glyphs' pixels";
    EXPECT_GT(between, cells / 2) << "glyphs, not boxes";
    EXPECT_EQ(strayStrokes, 0);

    // The cursor's arrow at the mouse: its white, blended half over the
    // panel (the cursor's corners are grey, alpha half), inside the outline;
    // the panel right of its head.
    const uint32_t halfWhite = Over(0x80FFFFFFu, S::kPanelColour);
    ExpectColourAt("cursor", kMouseX + 2, kMouseY + 8, halfWhite);
    ExpectColourAt("right of the cursor", kMouseX + S::kCursorWidth + 4, kMouseY + 4, S::kPanelColour);

    // The garage's curtain: "SHOW" blacks the canvas out over the screen,
    // under the cursor; "HIDE" brings the screen back.
    FEObject* curtain = FEngFindObject("FeGarageMain.fng", FEHashUpper(S::kCurtain));
    ASSERT_NE(curtain, nullptr);
    ASSERT_NE(FEngSetScript(curtain, FEHashUpper("SHOW"), true), nullptr);
    Frames(2);
    ExpectColourAt("curtain over the panel", midX, midY + 60, kClearColour);
    ExpectColourAt("curtain over the title", 320, 160, kClearColour);
    ExpectColourAt("cursor over the curtain", kMouseX + 2, kMouseY + 8, Over(0x80FFFFFFu, kClearColour));
    ASSERT_NE(FEngSetScript(curtain, FEHashUpper("HIDE"), true), nullptr);
    Frames(2);
    ExpectColourAt("panel again", midX, midY + 60, S::kPanelColour);
}

} // namespace
