#include "render/frame/RenderTargets.h"

namespace render {

void CreateRenderTargets() {}

void ReleaseRenderTargets() {}

void CreateScreenTarget() {}

platform::gfx::IBaseTexture* EnvironmentMapTexture() {
    return nullptr;
}

platform::gfx::ITexture* SceneCopyTexture() {
    return nullptr;
}

void* SceneCopySurface() {
    return nullptr;
}

platform::gfx::IBaseTexture* DepthTexture() {
    return nullptr;
}

} // namespace render
