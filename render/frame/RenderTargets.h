#pragma once
// The render-target table: every off-screen target, made with the device and
// again after a reset, released before a reset and at shutdown; and the
// targets other parts read (the environment cube map, the scene copy, the
// depth texture). Until the table exists nothing is made and every target
// is null.
#include "platform/gfx/GfxDevice.h"

namespace render {

void CreateRenderTargets();
void ReleaseRenderTargets();
// Render target 9 at the screen size in the engine's target format.
void CreateScreenTarget();
platform::gfx::IBaseTexture* EnvironmentMapTexture();
platform::gfx::ITexture* SceneCopyTexture();
void* SceneCopySurface();
// The frame's depth texture (entry 8).
platform::gfx::IBaseTexture* DepthTexture();

} // namespace render
