// The minimap's two files come from the data folder: any map name (the first
// line), any offsets text and any flip text (after a NUL byte; without one
// there is no flip file) must give a clear answer, and an accepted entry must
// place icons somewhere (finite numbers, a scale that is not zero), whatever
// the texts hold: short, unterminated, huge numbers, NaN.
#include "frontend/engine/hud/HudMinimap.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t line = input.find('\n');
    const std::string name = input.substr(0, line);
    const std::string rest = line == std::string::npos ? std::string() : input.substr(line + 1);
    const size_t split = rest.find('\0');
    const std::string offsets = rest.substr(0, split);
    const bool hasFlip = split != std::string::npos;
    const std::string flip = hasFlip ? rest.substr(split + 1) : std::string();
    Minimap::Transform t;
    if (Minimap::ReadEntry(name.c_str(), offsets.data(), offsets.size(), hasFlip ? flip.data() : nullptr,
                           flip.size(), &t)) {
        if (!std::isfinite(t.x) || !std::isfinite(t.y) || !std::isfinite(t.rotation) ||
            !std::isfinite(t.scale) || t.scale == 0.0f || !hasFlip ||
            name.size() > size_t(Minimap::kMaxMapName))
            __builtin_trap();
    }
    return 0;
}
