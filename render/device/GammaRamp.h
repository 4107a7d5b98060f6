#pragma once
// The display gamma ramp: one curve for red, green and blue, entry i =
// trunc((i / 255) ^ p * 65535 + 0.5). The exponent p starts at 0.81 and
// follows the brightness b (0 to 1) as p = (1 - b) + 0.5; a change marks the
// ramp dirty until it is rebuilt and set on the device.
#include "platform/gfx/GfxDevice.h"

#include <cstdint>

namespace render {

constexpr float kInitialGammaExponent = 0.81f;

class GammaRamp {
public:
    GammaRamp() { Build(); }

    // b is clamped to 0 .. 1.
    void SetBrightness(float brightness);
    float Exponent() const { return exponent_; }
    bool Dirty() const { return dirty_ != 0; }

    // Recomputes the three tables from the exponent.
    void Build();
    // Builds, sets the ramp on the device and clears the dirty flag.
    void Apply(platform::gfx::IGfxDevice& device);
    // Apply when dirty.
    void ApplyIfDirty(platform::gfx::IGfxDevice& device);

    const platform::gfx::GammaRamp& Tables() const { return tables_; }

private:
    uint8_t dirty_ = 0;
    float exponent_ = kInitialGammaExponent;
    platform::gfx::GammaRamp tables_{};
};

// The platform's ramp.
GammaRamp& TheGammaRamp();

} // namespace render
