#pragma once
// The frame build: once per hand-off the game thread appends the whole frame
// to the frame buffer, which the render thread runs while it fills; and the
// view layout the hand-off brings up to date before the views are set up.
// Until the frame passes exist the build appends nothing and the layout
// stays as it is.
class RenderCommandBuffer;

namespace render {

void BuildRenderFrame(RenderCommandBuffer& frame);
void UpdateViewLayout();

} // namespace render
