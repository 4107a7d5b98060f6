#include "render/frame/ShadowMaps.h"

namespace render {

void CreateShadowMapSections() {}

void UpdateShadowViews() {}

} // namespace render
