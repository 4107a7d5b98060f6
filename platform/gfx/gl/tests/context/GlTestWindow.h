#pragma once
// A hidden SDL window with an OpenGL device on it, for tests that read back
// what the device drew.
#include "platform/gfx/gl/GlDevice.h"

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

namespace platform::gfx::gl::test {

class GlTestDevice {
public:
    GlTestDevice() = default;
    ~GlTestDevice();
    GlTestDevice(const GlTestDevice&) = delete;
    GlTestDevice& operator=(const GlTestDevice&) = delete;

    // Opens the window (its client area windowWidth x windowHeight, 0 for
    // the back-buffer size) and the device. False with the reason when
    // there is no display or no OpenGL 3.3.
    bool Open(std::string& why, uint32_t width, uint32_t height, bool windowed = true,
              uint32_t windowWidth = 0, uint32_t windowHeight = 0);

    // The back buffer, top row first, as 0xAARRGGBB.
    std::vector<uint32_t> Read();
    uint32_t Pixel(uint32_t x, uint32_t y);

    SDL_Window* window = nullptr;
    GlSystem* system = nullptr;
    GlDevice* device = nullptr;
    uint32_t width = 0, height = 0;

private:
    bool video_ = false;
};

// Said when a test cannot run: set TARMAC_REQUIRE_DISPLAY (CI does) to make
// it a failure instead of a skip.
bool DisplayRequired();

// Channel-wise distance between two 0xAARRGGBB colours (the largest).
int ColourDistance(uint32_t a, uint32_t b);

} // namespace platform::gfx::gl::test

// Opens `dev` or skips (fails where a display is required) the test.
#define TM_OPEN_GL(dev, ...)                                                                                 \
    do {                                                                                                     \
        std::string why_;                                                                                    \
        if (!(dev).Open(why_, __VA_ARGS__)) {                                                                \
            if (::platform::gfx::gl::test::DisplayRequired()) FAIL() << why_;                                \
            GTEST_SKIP() << why_;                                                                            \
        }                                                                                                    \
    } while (0)
