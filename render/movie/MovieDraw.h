#pragma once
// What the movie player needs of the renderer: managed L8 textures for the
// picture planes and the pass that converts the three planes to a colour
// picture (its render states go through the effects' render-state cache).
#include <cstdint>

#include "platform/gfx/GfxDevice.h"

namespace render {

// A one-level managed L8 texture on the render device (usage 0); null when
// there is no device or creation fails. Managed textures may be created,
// locked and unlocked on any thread.
platform::gfx::ITexture* CreateMovieTexture(uint32_t width, uint32_t height);
// Locks the whole of level 0 (no flags). The memory and pitch stay valid, on
// any thread, until UnlockMovieTexture. False (outputs untouched) on failure.
bool LockMovieTexture(platform::gfx::ITexture* texture, uint8_t** bits, uint32_t* pitch);
bool UnlockMovieTexture(platform::gfx::ITexture* texture);
// Releases a device resource: at once on the render thread, else queued for it.
void ReleaseD3DResource(platform::gfx::IResource* resource);

// The render target the movie is drawn into (null: the device's current
// target); set by the renderer that owns it.
void SetMovieRenderTarget(platform::gfx::ITexture* target);
platform::gfx::ITexture* MovieRenderTarget();

// The movie technique's name.
inline constexpr const char kMovieTechnique[] = "ConvertYUVToRGB";

// The movie player's frame: the three planes converted into the target's
// first level (null: the bound target) by ConvertYUVToRGB (PostProcess.h).
// Nothing happens without a device, with a missing texture or off the
// render thread (once the render thread runs, the device is its own).
void DrawMovieYUV(platform::gfx::ITexture* target, platform::gfx::ITexture* y, platform::gfx::ITexture* u,
                  platform::gfx::ITexture* v);

} // namespace render
