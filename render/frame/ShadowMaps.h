#pragma once
// Shadow maps: the section table of static shadow casters, made when the
// renderer asks for its device, and the shadow-projection views computed
// from the main player view every frame. Until the shadow passes exist
// there is no table and no view changes.
namespace render {

void CreateShadowMapSections();
void UpdateShadowViews();

} // namespace render
