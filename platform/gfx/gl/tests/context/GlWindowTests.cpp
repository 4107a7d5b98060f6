#include "platform/gfx/gl/tests/context/GlTestWindow.h"
#include "platform/window/SdlWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace platform::gfx::gl::test {
namespace {

using platform::window::Message;

std::vector<uint32_t> g_messages;

int32_t RecordProc(window::IWindow& window, uint32_t message, uint32_t wParam, int32_t lParam) {
    g_messages.push_back(message);
    return window.DefaultProc(message, wParam, lParam);
}

// Takes every waiting message, handing each to the window procedure.
void Pump(window::SdlWindow& window) {
    Message m;
    while (window.Peek(m, true))
        window.Dispatch(m);
}

TEST(GlWindow, TheGameWindowDrawsFollowsItsSizeTogglesFullScreenThroughResetAndCloses) {
    // The display check of the device fixture, without its window.
    {
        GlTestDevice probe;
        std::string why;
        if (!probe.Open(why, 4, 4)) {
            if (DisplayRequired()) FAIL() << why;
            GTEST_SKIP() << why;
        }
    }
    g_messages.clear();
    window::SdlWindow window;
    ASSERT_TRUE(window.RegisterClass({48, window::CS_CLASSDC, &RecordProc, nullptr, "GameFrame"}));
    window::WindowDesc desc;
    desc.className = "GameFrame";
    desc.title = "tarmac";
    desc.style = window::WS_POPUP | window::WS_CAPTION | window::WS_VISIBLE;
    desc.width = 64;
    desc.height = 48 + window::kCaptionHeight;
    ASSERT_TRUE(window.Create(desc));
    auto* handle = static_cast<SDL_Window*>(window.NativeHandle());

    auto* system = new GlSystem;
    PresentParameters pp;
    pp.backBufferWidth = 32;
    pp.backBufferHeight = 24;
    pp.windowed = 1;
    pp.enableAutoDepthStencil = 1;
    IGfxDevice* created = nullptr;
    ASSERT_EQ(system->CreateDevice(0, DeviceType::Hal, handle, 0, &pp, &created), kOk);
    auto* device = static_cast<GlDevice*>(created);
    device->CapturePresents(true);

    device->Clear(kClearTarget, 0xFFFF8000, 1, 0);
    ASSERT_EQ(device->Present(), kOk);
    EXPECT_EQ(device->LastPresentedWidth(), 64u);
    EXPECT_EQ(device->LastPresentedHeight(), 48u);
    EXPECT_EQ(device->LastPresented()[0] & 0xFFFFFF, 0xFF8000u);

    // A resized window: the picture follows the new client area once the
    // X server has resized it (the window's WM_SIZE says so).
    SDL_SetWindowSize(handle, 96, 72);
    for (int tries = 0; tries < 300 && window.ClientRect().Width() != 96; ++tries) {
        Pump(window);
        SDL_Delay(10);
    }
    ASSERT_EQ(window.ClientRect().Width(), 96);
    ASSERT_EQ(window.ClientRect().Height(), 72);
    // The GL drawable follows the X window a moment later (under load, a
    // frame or more, seconds on a busy machine): until it does, the part
    // beyond the old size reads 0.
    for (int tries = 0; tries < 1000; ++tries) {
        device->Clear(kClearTarget, 0xFF0080FF, 1, 0);
        ASSERT_EQ(device->Present(), kOk);
        if ((device->LastPresented().back() & 0xFFFFFF) == 0x0080FFu) break;
        Pump(window);
        SDL_Delay(10);
    }
    EXPECT_EQ(device->LastPresentedWidth(), 96u);
    EXPECT_EQ(device->LastPresentedHeight(), 72u);
    EXPECT_EQ(device->LastPresented().back() & 0xFFFFFF, 0x0080FFu);

    // Full screen and back through Reset.
    pp.windowed = 0;
    ASSERT_EQ(device->Reset(&pp), kOk);
    Pump(window);
    EXPECT_EQ(device->TestCooperativeLevel(), kOk);
    device->Clear(kClearTarget, 0xFF00FF00, 1, 0);
    EXPECT_EQ(device->Present(), kOk);
    pp.windowed = 1;
    ASSERT_EQ(device->Reset(&pp), kOk);
    Pump(window);
    EXPECT_EQ(device->Present(), kOk);

    device->Release();
    system->Release();
    window.Destroy();
    EXPECT_FALSE(window.Exists());
    ASSERT_FALSE(g_messages.empty());
    EXPECT_EQ(g_messages.front(), window::WM_CREATE);
    EXPECT_EQ(g_messages.back(), window::WM_DESTROY);
}

} // namespace
} // namespace platform::gfx::gl::test
