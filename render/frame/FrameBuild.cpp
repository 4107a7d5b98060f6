#include "render/frame/FrameBuild.h"

namespace render {

void BuildRenderFrame(RenderCommandBuffer&) {}

void UpdateViewLayout() {}

} // namespace render
