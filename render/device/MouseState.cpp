/*
 * Turns the cursor position into virtual-screen coordinates and the polled button levels into
 * press and release edges that last one update; each update compares against the values the
 * previous one left in the same object.
 */
#include "render/device/MouseState.h"

#include "input/GameDevice.h"
#include "render/device/DeviceSide.h"
#include "render/device/RenderWindow.h"

MouseState TheMouseState;

namespace {
constexpr float kWideAspect = 1.34f;
}

void MouseState::Sample() {
    previousX = x;
    previousY = y;
    platform::window::IWindow& w = RenderPlatform::Window();
    const platform::window::Rect window = w.WindowRect();
    int32_t cx = 0, cy = 0;
    w.CursorPos(cx, cy);
    const platform::window::Rect client = w.ClientRect();
    const int32_t h = client.Height();
    const int32_t wd = client.Width();
    // The caption above a windowed client area takes 24 virtual lines.
    const int32_t captionLines = RenderPlatform::Windowed != 0 ? 24 : 0;
    // Multiplied in 64 bits before dividing; a client area of no height gives 0.
    y = h != 0 ? int32_t(int64_t(cy - window.top) * 480 / h) - captionLines : 0;
    if (wd != 0) {
        const float t = float(cx - window.left) / float(wd);
        const bool wide = render::DeviceSideService::Get().ScreenAspect() > kWideAspect;
        // On a wide screen the 640 columns stay centred: t = 0 gives -107, 0.5 gives 320 and 1
        // gives 747.
        x = wide ? int32_t(t * 854.0f - 107.0f) : int32_t(t * 640.0f);
    } else {
        x = 0;
    }
    dx = x - previousX;
    dy = y - previousY;
}

void MouseState::Update() {
    Sample();
    wheel = int32_t(GameDevice::GetMouseWheelDelta());
    for (int i = 0; i < 3; ++i) {
        const uint8_t now = GameDevice::IsMouseButtonHeld(i) ? 1 : 0;
        MouseButtonState& b = buttons[i];
        // Both edges need the previous level, so down is overwritten last.
        b.pressed = (b.down == 0 && now != 0) ? 1 : 0;
        b.released = (b.down != 0 && now == 0) ? 1 : 0;
        b.down = now;
    }
}

bool MouseState::HasActivity() const {
    for (const MouseButtonState& b : buttons)
        if (b.pressed != 0 || b.released != 0) return true;
    return wheel != 0 || dx != 0 || dy != 0;
}
