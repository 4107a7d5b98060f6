#pragma once
// The renderer's small device services: the shader level, the special
// textures, screenshots and the brackets of the screen overlay.
#include "platform/gfx/GfxDevice.h"

#include <cstdint>

struct TextureInfo;

namespace render {

// The special-texture slots: "RVM", "RVM_MASK", "PIP_MASK",
// "WHITE16X16_NOALPHA", then "GHOSTCAR" in five slots.
constexpr int kSpecialTextureCount = 9;
TextureInfo* SpecialTexture(int slot);

// The level 1, 2 or 3 of the device's shader profiles; 3 for a device
// whose profiles match no known version (and without a device).
int MeasureShaderLevel(platform::gfx::IGfxDevice* device);
bool IsShaderLevelAtLeast(int level);

// Raises the screenshot request the end-of-view pass answers.
void RequestScreenshot();
// The surface screenshots save (the end-of-view pass chooses it; null:
// the device's back buffer). No reference is taken.
void SetScreenshotSurface(platform::gfx::ISurface* surface);
// Saves the screenshot surface as "<prefix>qrvKelmorathNNN.jpg" with the
// first number whose file does not exist yet (three digits at least).
// A name that cannot be written is not reported.
void SaveScreenshot(const char* prefix);

// Around the drawing of the screen-polygon batches of view 0: default
// device state, no culling, the WORLD effect's transforms for the screen
// and no depth test or writes; and back.
void BeginScreenOverlay();
void EndScreenOverlay();

} // namespace render
