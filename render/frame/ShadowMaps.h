#pragma once
// Shadow maps: the section table of static shadow casters, made when the
// renderer asks for its device, and the shadow-projection views computed
// from the main player view every frame. Until the shadow passes exist
// there is no table and no view changes.
#include "platform/gfx/GfxDevice.h"

namespace render {

// What the per-draw state reads of the shadow passes: whether a shadow map is
// being drawn, the shadow map texture, the shadow projection (view 29) and
// the current map's view-projection (row-major; null before they exist),
// and the pass's six values (four for cvShadowParams0, two for
// cvShadowParams1).
bool IsDrawingShadowMap();
platform::gfx::IBaseTexture* CurrentShadowMapTexture();
const float* ShadowProjectionMatrix();
const float* ShadowMapViewProjection();
const float* ShadowPassValues();

void CreateShadowMapSections();
void UpdateShadowViews();

} // namespace render
