/*
 * Brings up a hidden SDL window with a device on it, hands back what was drawn as pixels, and
 * compares colours with a tolerance. Opening runs in stages, display, SDL video, window, then
 * device, and stops at the first failure with a reason. Reading needs a successful open first,
 * since it uses the device and the stored width.
 */
#include "platform/gfx/gl/tests/context/GlTestWindow.h"
#include "platform/window/SdlVideo.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

namespace platform::gfx::gl::test {

// Each stage is checked separately because a failed Open leaves the earlier ones in place for this
// to undo, newest first.
GlTestDevice::~GlTestDevice() {
    if (device) device->Release();
    if (system) system->Release();
    if (window) SDL_DestroyWindow(window);
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool GlTestDevice::Open(std::string& why, uint32_t w, uint32_t h, bool windowed, uint32_t windowWidth,
                        uint32_t windowHeight) {
    // The X server of a test run (scripts/test.sh starts one), else the
    // user's display.
    const char* testDisplay = std::getenv("TARMAC_TEST_DISPLAY");
    // Must precede the SDL start, which picks its X server from DISPLAY; the change lasts for the
    // whole process.
    if (testDisplay != nullptr && testDisplay[0] != '\0') setenv("DISPLAY", testDisplay, 1);
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        why = "no display (neither TARMAC_TEST_DISPLAY nor DISPLAY is set): the OpenGL tests need an X "
              "server, such as the Xvfb that scripts/test.sh starts";
        return false;
    }
    if (platform::window::StartSdlVideo() != 0) {
        why = std::string("SDL video does not start: ") + SDL_GetError();
        return false;
    }
    video_ = true;
    const int ww = int(windowWidth ? windowWidth : w), wh = int(windowHeight ? windowHeight : h);
    window = SDL_CreateWindow("tarmac gl test", 0, 0, ww, wh, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        why = std::string("no OpenGL window: ") + SDL_GetError();
        return false;
    }
    system = new GlSystem;
    PresentParameters pp;
    pp.backBufferWidth = w;
    pp.backBufferHeight = h;
    pp.backBufferFormat = Format::X8R8G8B8;
    pp.backBufferCount = 1;
    pp.windowed = windowed ? 1 : 0;
    pp.enableAutoDepthStencil = 1;
    pp.autoDepthStencilFormat = Format::D24S8;
    pp.presentationInterval = kPresentIntervalImmediate;
    IGfxDevice* created = nullptr;
    if (system->CreateDevice(0, DeviceType::Hal, window, kCreateHardwareVertexProcessing, &pp, &created) !=
        kOk) {
        why = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
        return false;
    }
    device = static_cast<GlDevice*>(created);
    width = w;
    height = h;
    return true;
}

std::vector<uint32_t> GlTestDevice::Read() {
    std::vector<uint32_t> pixels;
    device->ReadBackBuffer(&pixels, nullptr, nullptr);
    return pixels;
}

uint32_t GlTestDevice::Pixel(uint32_t x, uint32_t y) {
    // Rows are packed by back-buffer width, not window width: at width 64, (3, 2) is index 131.
    // Every call reads the whole buffer, so call Read once to check many pixels.
    return Read()[size_t(y) * width + x];
}

bool DisplayRequired() {
    const char* required = std::getenv("TARMAC_REQUIRE_DISPLAY");
    // Only the first character counts: "0" and "01" mean no, "false" means yes.
    return required != nullptr && required[0] != '\0' && required[0] != '0';
}

int ColourDistance(uint32_t a, uint32_t b) {
    int most = 0;
    // Alpha counts too: 0xFF102030 against 0xFF14202A differs by 6, 0, 4 and 0, giving 6.
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

} // namespace platform::gfx::gl::test
