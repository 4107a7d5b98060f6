#pragma once
// The frame build: once per hand-off the game thread appends the whole frame
// to the frame buffer, which the render thread runs while it fills; and the
// view layout the hand-off brings up to date before the views are set up.
// Until the frame passes exist the build appends only the 2-D quads (the
// front end's drawing, then the quad ring's slot of the frame) and the
// layout stays as it is.
#include "platform/gfx/GfxDevice.h"

#include <cstdint>

class RenderCommandBuffer;

namespace render {

// The snapshot of a view the render thread draws with: the copies the
// per-draw state reads (the camera's eye position and the view's matrices,
// row-major, row vectors).
struct ViewRenderState {
    int32_t viewId = 0;
    float eyePosition[3] = {0, 0, 0};
    float viewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float viewProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float altViewProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The snapshots of the 47 views, indexed by view id (out of range: view 0).
ViewRenderState& GetViewRenderState(int view);

// The render context's environment cube map and the front end's
// environment map, bound by the car effects (none until the environment
// passes make them).
platform::gfx::IBaseTexture* EnvironmentCubeMap();
platform::gfx::IBaseTexture* FrontEndEnvironmentMap();
void SetEnvironmentMaps(platform::gfx::IBaseTexture* cube, platform::gfx::IBaseTexture* frontEnd);

// The view layout of this frame: 0 no player camera, 1 player 1 alone, 2
// player 1 with the rear-view mirror, 3 two players.
int GetViewLayoutMode();
void SetViewLayoutMode(int mode);

void BuildRenderFrame(RenderCommandBuffer& frame);
void UpdateViewLayout();

} // namespace render
