/*
 * Turns a brightness setting into a gamma table: a new setting changes only the exponent and the
 * dirty flag, and the tables and the device follow at the next apply.
 */
#include "render/device/GammaRamp.h"

#include <cmath>

namespace render {

void GammaRamp::SetBrightness(float brightness) {
    // NaN reads as the darkest setting.
    if (!(brightness >= 0.0f)) brightness = 0.0f;
    if (brightness > 1.0f) brightness = 1.0f;
    exponent_ = (1.0f - brightness) + 0.5f;
    dirty_ = 1;
}

void GammaRamp::Build() {
    for (int i = 0; i < 256; ++i) {
        const float x = float(i) / 255.0f;
        // The exponent stays positive, so entry 0 gives 0 and entry 255 gives 65535.5, truncated
        // to 65535, which still fits.
        const uint16_t v = uint16_t(std::trunc(std::pow(x, exponent_) * 65535.0f + 0.5f));
        tables_.red[i] = v;
        tables_.green[i] = v;
        tables_.blue[i] = v;
    }
}

void GammaRamp::Apply(platform::gfx::IGfxDevice& device) {
    Build();
    device.SetGammaRamp(tables_);
    dirty_ = 0;
}

void GammaRamp::ApplyIfDirty(platform::gfx::IGfxDevice& device) {
    if (dirty_ != 0) Apply(device);
}

GammaRamp& TheGammaRamp() {
    static GammaRamp ramp;
    return ramp;
}

} // namespace render
