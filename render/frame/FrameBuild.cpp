#include "render/frame/FrameBuild.h"

#include "render/device/RenderCommandBuffer.h"
#include "render/device/RenderServices.h"
#include "render/frame/QuadRing.h"

namespace render {

namespace {

// The end-of-view record: draws the quad-ring slot the frame filled.
struct QuadRingRecord {
    RenderCommand header;
    uint32_t slot;
};

void DrawQuadRingRecord(void* record) {
    DrawQuadRing(static_cast<QuadRingRecord*>(record)->slot, nullptr);
}

} // namespace

void BuildRenderFrame(RenderCommandBuffer& frame) {
    // The 2-D quads of the front end and the HUD, drawn over the frame.
    FrontEndDrawingService::Get().RenderFrontEnd();
    QuadRingRecord record{{}, RotateQuadRing()};
    frame.Push(&record, &DrawQuadRingRecord, sizeof(record));
}

void UpdateViewLayout() {}

namespace {
ViewRenderState gViewStates[47];
platform::gfx::IBaseTexture* gEnvironmentCube = nullptr;
platform::gfx::IBaseTexture* gFrontEndEnvironment = nullptr;
} // namespace

namespace {
int gViewLayoutMode = 0;
} // namespace

int GetViewLayoutMode() {
    return gViewLayoutMode;
}

void SetViewLayoutMode(int mode) {
    gViewLayoutMode = mode;
}

ViewRenderState& GetViewRenderState(int view) {
    return gViewStates[view >= 0 && view < 47 ? view : 0];
}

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
