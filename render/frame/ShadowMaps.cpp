#include "render/frame/ShadowMaps.h"

namespace render {

void CreateShadowMapSections() {}

void UpdateShadowViews() {}

bool IsDrawingShadowMap() {
    return false;
}

platform::gfx::IBaseTexture* CurrentShadowMapTexture() {
    return nullptr;
}

const float* ShadowProjectionMatrix() {
    return nullptr;
}

const float* ShadowMapViewProjection() {
    return nullptr;
}

const float* ShadowPassValues() {
    static const float kNone[6] = {0, 0, 0, 0, 0, 0};
    return kNone;
}

} // namespace render
