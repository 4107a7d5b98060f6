#include "render/frame/FrameBuild.h"

namespace render {

void BuildRenderFrame(RenderCommandBuffer&) {}

void UpdateViewLayout() {}

namespace {
platform::gfx::IBaseTexture* gEnvironmentCube = nullptr;
platform::gfx::IBaseTexture* gFrontEndEnvironment = nullptr;
} // namespace

platform::gfx::IBaseTexture* EnvironmentCubeMap() {
    return gEnvironmentCube;
}

platform::gfx::IBaseTexture* FrontEndEnvironmentMap() {
    return gFrontEndEnvironment;
}

void SetEnvironmentMaps(platform::gfx::IBaseTexture* cube, platform::gfx::IBaseTexture* frontEnd) {
    gEnvironmentCube = cube;
    gFrontEndEnvironment = frontEnd;
}

} // namespace render
