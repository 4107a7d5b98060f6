/*
 * Filters the adapter's modes down to a fixed list of sizes, sorts them largest first, and picks
 * an index into the result. The choice relies on the order the builder leaves: an exact match is
 * sought from the front, a fallback from the back, where the small modes are. An index holds only
 * until the list is built again.
 */
#include "render/device/DisplayModes.h"

#include <algorithm>
#include <cmath>

namespace gfx = platform::gfx;

const Resolution kSupportedResolutions[11] = {
    {640, 480},   {800, 600},  {1024, 768}, {1280, 1024}, {1600, 1200}, {1280, 720},
    {1920, 1080}, {1280, 800}, {1440, 900}, {1680, 1050}, {1920, 1200},
};

namespace {

bool Supported(uint32_t width, uint32_t height) {
    for (const Resolution& r : kSupportedResolutions)
        if (r.width == width && r.height == height) return true;
    return false;
}

int FormatRank(uint32_t format) {
    if (format == uint32_t(gfx::Format::X8R8G8B8)) return 8;
    if (format == uint32_t(gfx::Format::A2R10G10B10)) return 10;
    return 0;
}

uint64_t Pixels(const DisplayModeEntry& e) {
    // Widened before multiplying, so that a large width and height cannot overflow 32 bits.
    return uint64_t(e.width) * e.height;
}

} // namespace

void BuildDisplayModes(gfx::IGfxSystem& system, uint32_t adapter, bool windowed,
                       std::vector<DisplayModeEntry>& out) {
    out.clear();
    const uint32_t count = system.GetAdapterModeCount(adapter, gfx::Format::X8R8G8B8);
    for (uint32_t i = 0; i < count; ++i) {
        gfx::DisplayMode mode;
        if (gfx::Failed(system.EnumAdapterModes(adapter, gfx::Format::X8R8G8B8, i, &mode))) continue;
        if (!Supported(mode.width, mode.height)) continue;
        if (gfx::Failed(system.CheckDeviceType(adapter, gfx::DeviceType::Hal, gfx::Format::X8R8G8B8,
                                               gfx::Format::X8R8G8B8, windowed)))
            continue;
        out.push_back(DisplayModeEntry{mode.width, mode.height, mode.refreshRate, uint32_t(mode.format),
                                       adapter, uint32_t(gfx::Format::X8R8G8B8),
                                       uint32_t(gfx::Format::X8R8G8B8)});
    }
    std::stable_sort(out.begin(), out.end(), [](const DisplayModeEntry& a, const DisplayModeEntry& b) {
        if (Pixels(a) != Pixels(b)) return Pixels(a) < Pixels(b);
        if (a.refreshRate != b.refreshRate) return a.refreshRate < b.refreshRate;
        return FormatRank(a.format) < FormatRank(b.format);
    });
    // The sort is ascending and the whole list is then turned round, so at equal size and refresh
    // the higher format rank comes first, and full ties end in the reverse of their enumeration
    // order.
    std::reverse(out.begin(), out.end());
}

int32_t ChooseDisplayModeIndex(const std::vector<DisplayModeEntry>& modes, int32_t width, int32_t height,
                               int32_t refresh, float desktopAspect) {
    if (modes.empty()) return -1;
    if (width == 0) width = 640;
    if (height == 0) height = 480;
    if (refresh == 0) refresh = 60;
    for (size_t i = 0; i < modes.size(); ++i) {
        const DisplayModeEntry& e = modes[i];
        // Compared in 64 bits, so that a negative request matches nothing instead of wrapping to a
        // large unsigned value.
        if (int64_t(e.width) == width && int64_t(e.height) == height && int64_t(e.refreshRate) == refresh)
            return int32_t(i);
    }
    // From the smallest mode up: the first of the desktop's shape that is
    // large enough.
    for (size_t i = modes.size(); i-- > 0;) {
        const DisplayModeEntry& e = modes[i];
        if (e.height == 0) continue;
        const float aspect = float(e.width) / float(e.height);
        // With a desktop aspect of 1.778, 1280 x 720 (921,600 pixels) is met before 1920 x 1080
        // and wins.
        if (std::fabs(aspect - desktopAspect) <= 0.001f && Pixels(e) >= 256000) return int32_t(i);
    }
    return int32_t(modes.size() - 1);
}
