#pragma once
// The frame build: once per hand-off the game thread appends the whole frame
// to the frame buffer, which the render thread runs while it fills. A frame
// is BeginFrame, then either the front-end movie frame or the 3-D passes
// (shadows, environment faces, depth, player views, overlay), then
// EndFrame. Also here: the views' snapshots for the render thread, the ring
// of five frame slots with their polygon markers, the view layout and the
// environment-map schedule.
#include "platform/gfx/GfxDevice.h"
#include "render/device/RenderCommandBuffer.h"

#include <cstdint>
#include <vector>

class SceneryViewList;
using VisibilitySet = SceneryViewList; // the world's scenery view list of the frame

namespace render {

// The snapshot of a view the render thread draws with: the copies the
// per-draw state reads (the camera's eye position and the view's matrices,
// row-major, row vectors), the camera and mover copies, and the view's
// render-target entry. A view without camera or mover keeps the copies it
// had.
struct ViewRenderState {
    int32_t viewId = 0;
    float eyePosition[3] = {0, 0, 0};
    float viewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float viewProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float altViewProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint8_t hasCamera = 0;
    float direction[3] = {0, 0, 0};
    uint8_t hasMover = 0;
    uint32_t moverIdentifier = 0;
    uint8_t moverAnswer = 0;
    int32_t targetEntry = -1;
};

// The snapshots of the 47 views, indexed by view id (out of range: view 0).
ViewRenderState& GetViewRenderState(int view);

// The render context's environment cube map and the front end's
// environment map, bound by the car effects (none until the environment
// passes make them).
platform::gfx::IBaseTexture* EnvironmentCubeMap();
platform::gfx::IBaseTexture* FrontEndEnvironmentMap();
void SetEnvironmentMaps(platform::gfx::IBaseTexture* cube, platform::gfx::IBaseTexture* frontEnd);

// Copies every view into its snapshot, in id order.
void SnapshotViews();

// The view layout: 0 no player camera, 1 player 1 alone, 2 player 1 with the
// rear-view mirror, 3 two players. GetViewLayoutMode answers the mode the
// last build computed; the layout type in force follows the override when
// it is not 0, else that mode.
int ComputeViewLayoutMode();
int GetViewLayoutMode();
void SetViewLayoutMode(int mode);
void SetViewLayoutOverride(int mode);
int ViewLayoutType();
// The per-frame layout step of the hand-off: the type in force (waiting for
// the render thread to go idle when it changes) and the views' active flags.
void UpdateViewLayout();

// Five frame slots, used in turn; each holds the counts of the screen
// polygons queued and up to 15 polygon markers.
constexpr int kFrameSlotCount = 5;
constexpr int kMaxPolygonMarkers = 15;
struct PolygonMarker {
    int32_t firstPolygon;
    int32_t endPolygon;
    int32_t cullMode;
};
struct FrameSlot {
    int32_t vertexCount;
    int32_t polygonCount;
    int32_t markerCount;
    PolygonMarker markers[kMaxPolygonMarkers];
};
int CurrentFrameSlot();
FrameSlot& GetFrameSlot(int slot);
// The marker index, or -1 when a marker is open or the slot has 15 already
// (its polygons are then not drawn by marker). The marker's polygons are
// drawn with the cull mode (1: none).
int OpenPolygonMarker(int32_t cullMode = 1);
// Ends the marker at the slot's polygon count when it is still the open one.
void ClosePolygonMarker(int marker);
int OpenMarkerWord();

// The environment cube map is drawn this frame: every frame with car
// effects on, otherwise once after entering the race and after each
// lighting change or device reset.
bool IsEnvMapRefreshDue();
// Adds the views that need scenery this frame and runs the visibility pass.
void CollectActiveViews(VisibilitySet& set);
bool DepthTextureSupported();

void BuildRenderFrame(RenderCommandBuffer& frame);
// Tests and exit: slots, markers, layout and schedule back at their start.
void ResetFrameBuildState();

// Appends a record of the payload type under a name (kept for
// diagnostics: FrameRecordNames lists the names of the frame being built).
template <class Payload> struct FrameRecord {
    RenderCommand header;
    Payload payload;
};
void AppendRecordBytes(RenderCommandBuffer& frame, const char* name, RenderCommandFn callback, void* record,
                       uint32_t size);
template <class Payload>
void AppendRecord(RenderCommandBuffer& frame, const char* name, RenderCommandFn callback,
                  const Payload& payload) {
    FrameRecord<Payload> record{{}, payload};
    AppendRecordBytes(frame, name, callback, &record, sizeof record);
}
template <class Payload> const Payload& PayloadOf(void* record) {
    return static_cast<FrameRecord<Payload>*>(record)->payload;
}
const std::vector<const char*>& FrameRecordNames();
// A record whose callback does nothing: a pass of the frame that draws
// nothing yet, or a marker between passes.
void AppendMarkerRecord(RenderCommandBuffer& frame, const char* name);

} // namespace render
