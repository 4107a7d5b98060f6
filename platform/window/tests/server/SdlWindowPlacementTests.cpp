// Where the game window lands on a real X server without a window manager
// (the tests' Xvfb, TARMAC_TEST_DISPLAY): the server's own idea of the
// window's rectangle, read through Xlib, not SDL's bookkeeping.
#include "platform/window/SdlVideo.h"
#include "platform/window/SdlWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// After the test framework: Xlib's macros (Bool, None, Status) clash with it.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

using namespace platform::window;

namespace {

int32_t Proc(IWindow&, uint32_t, uint32_t, int32_t) {
    return 0;
}

struct ServerRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The window's position on the root window and its size, after the server
// has handled every request so far.
bool ServerGeometry(SDL_Window* window, ServerRect& out) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    XSync(display, False);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, info.info.x11.window, &attributes) == 0) return false;
    Window child;
    XTranslateCoordinates(display, info.info.x11.window, attributes.root, 0, 0, &out.x, &out.y, &child);
    out.width = attributes.width;
    out.height = attributes.height;
    return true;
}

class SdlWindowOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("TARMAC_TEST_DISPLAY");
        if (display == nullptr || display[0] == '\0')
            GTEST_SKIP() << "no X server for the tests (TARMAC_TEST_DISPLAY)";
        setenv("DISPLAY", display, 1);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        std::string why;
        if (!SdlWindow::DisplayAvailable(why)) GTEST_SKIP() << why;
        // The fixture holds the video subsystem for the whole test, so the
        // windows' own starts and stops do not connect to the server again
        // each time: connections opened in quick succession are now and then
        // refused by a busy Xvfb, which is not what this test looks at.
        for (int attempt = 0; attempt < 5 && !video_; ++attempt) {
            video_ = platform::window::StartSdlVideo() == 0;
            if (!video_) SDL_Delay(100);
        }
        ASSERT_TRUE(video_) << SDL_GetError();
    }
    void TearDown() override {
        if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    }
    bool video_ = false;
};

TEST_F(SdlWindowOnServer, FullScreenCoversTheDisplayAndWindowedKeepsItsPlace) {
    struct Case {
        const char* what;
        uint32_t style;
        int32_t width, height; // the asked client size
    };
    const Case cases[] = {
        {"full screen at the display's size", WS_POPUP | WS_VISIBLE, 0, 0},
        {"full screen in a smaller mode the server cannot switch to", WS_POPUP | WS_VISIBLE, 640, 480},
        {"windowed", WS_POPUP | WS_CAPTION | WS_VISIBLE, 320, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SdlWindow window;
        ASSERT_TRUE(window.RegisterClass({48, CS_CLASSDC, &Proc, nullptr, "GameFrame"}));
        int32_t dw = 0, dh = 0;
        window.DesktopSize(dw, dh);
        ASSERT_GT(dw, 0);
        const int32_t w = c.width ? c.width : dw, h = c.height ? c.height : dh;
        // As the game asks: the client at (100, 100), the caption above it.
        const Rect outer = window.AdjustRect({100, 100, 100 + w, 100 + h}, c.style);
        ASSERT_TRUE(window.Create(
            {"GameFrame", "tarmac placement", c.style, outer.left, outer.top, outer.Width(), outer.Height()}))
            << SDL_GetError();
        window.Show();
        ServerRect on;
        ASSERT_TRUE(ServerGeometry(static_cast<SDL_Window*>(window.NativeHandle()), on));
        const bool windowed = (c.style & WS_CAPTION) != 0;
        // Xvfb offers the one mode of its screen: full screen is all of it.
        const ServerRect expected = windowed ? ServerRect{100, 100, w, h} : ServerRect{0, 0, dw, dh};
        EXPECT_EQ(on.x, expected.x);
        EXPECT_EQ(on.y, expected.y);
        EXPECT_EQ(on.width, expected.width);
        EXPECT_EQ(on.height, expected.height);
        // What the game records (the mouse maps the cursor through it).
        const Rect client = window.ClientRect();
        EXPECT_EQ(client.Width(), on.width);
        EXPECT_EQ(client.Height(), on.height);
        const Rect rect = window.WindowRect();
        EXPECT_EQ(rect.left, on.x);
        EXPECT_EQ(rect.top, on.y - (windowed ? kCaptionHeight : 0));
        window.Destroy();
    }
}

} // namespace

namespace {

// Video started again and again in quick succession, as the game's probes
// and windows do: each start lands on the named X server (a refused
// connection used to drop SDL to its offscreen driver now and then, whose
// window no one sees); with no server at that name the start takes SDL's own
// choice after a moment and leaves no driver asked for behind.
TEST(SdlVideoStart, EachQuickStartLandsOnTheNamedServer) {
    const char* display = std::getenv("TARMAC_TEST_DISPLAY");
    if (display == nullptr || display[0] == '\0')
        GTEST_SKIP() << "no X server for the tests (TARMAC_TEST_DISPLAY)";
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    unsetenv("SDL_VIDEODRIVER");
    setenv("DISPLAY", display, 1);
    for (int round = 0; round < 60; ++round) {
        ASSERT_EQ(platform::window::StartSdlVideo(), 0) << "round " << round << ": " << SDL_GetError();
        const std::string driver = SDL_GetCurrentVideoDriver();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ASSERT_EQ(driver, "x11") << "round " << round;
    }
    EXPECT_EQ(SDL_GetHint(SDL_HINT_VIDEODRIVER), nullptr);

    setenv("DISPLAY", ":919", 1);
    const Uint64 from = SDL_GetTicks64();
    if (platform::window::StartSdlVideo() == 0) {
        EXPECT_STRNE(SDL_GetCurrentVideoDriver(), "x11");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    EXPECT_LT(SDL_GetTicks64() - from, 5000u);
    EXPECT_EQ(SDL_GetHint(SDL_HINT_VIDEODRIVER), nullptr);
    setenv("DISPLAY", display, 1);
}

} // namespace
