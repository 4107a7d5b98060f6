#pragma once
// The display modes the game offers: the adapter's X8R8G8B8 modes of the
// supported resolutions, largest first, and the choice of one from the
// options' width, height and refresh rate.
#include "platform/gfx/GfxDevice.h"

#include <cstdint>
#include <vector>

struct DisplayModeEntry {
    uint32_t width;
    uint32_t height;
    uint32_t refreshRate;
    uint32_t format;
    uint32_t adapter;
    uint32_t backBufferFormat;
    uint32_t secondFormat;
};
static_assert(sizeof(DisplayModeEntry) == 28);

struct Resolution {
    uint32_t width, height;
};
extern const Resolution kSupportedResolutions[11];

// Appends the adapter's supported modes that pass the device-type check,
// then orders them from the largest (highest refresh first) to the smallest.
void BuildDisplayModes(platform::gfx::IGfxSystem& system, uint32_t adapter, bool windowed,
                       std::vector<DisplayModeEntry>& out);
// The entry equal in width, height and refresh (0 meaning 640, 480, 60);
// else the smallest of at least 256,000 pixels whose aspect is within 0.001
// of the desktop's; else the smallest. -1 for an empty list.
int32_t ChooseDisplayModeIndex(const std::vector<DisplayModeEntry>& modes, int32_t width, int32_t height,
                               int32_t refresh, float desktopAspect);
