#pragma once
// Screen polygons and the 2-D quads: the screen-polygon queue, the "MAIN"
// quad batch and the two world-decal batches (the quad ring the front end and
// HUD draw through is render/frame/QuadRing.h), each made with the device (or at the renderer start),
// released before a reset and made again after it. Until they exist nothing
// is made or released.
//
// The polygon queue has a part per frame slot (render/frame/FrameBuild.h):
// a dynamic vertex block, the polygons queued into the slot and the system
// copy of their vertices. The frame build brackets each pass's submissions
// with a polygon marker, and the pass's polygon record draws the marker's
// polygons on the render thread, copying their vertices to the device first.
#include "render/effects/Batches.h"
#include "render/frame/QuadRing.h"

#include <cstdint>

struct SlotPool;
struct TextureInfo;

namespace render {

struct ViewRenderState;

// The slot pool "ePolySlotPool" the 2-D polygons come from (32 slots of 160
// bytes, growing, not cleared on allocation), made once at the renderer
// start; null before.
constexpr int kPolySlotSize = 160;
constexpr int kPolySlotCount = 32;
void CreatePolySlotPool();
SlotPool* PolySlotPool();

// Makes the queue's system memory (once: the capacities and the vertex
// copies survive a device reset) and queues the making of each slot's
// vertex block that does not exist.
void CreatePolygonQueue(int vertices, int polygons);
// Device reset and release: the vertex blocks go; the queue stays.
void DestroyPolygonQueue();
// Tests and exit: the system memory goes too.
void FreePolygonQueue();
bool IsPolygonQueueCreated();
// Polygon types: a quad as a two-triangle fan, a line strip, a quad as a
// two-triangle strip.
constexpr int kPolygonFan = 0;
constexpr int kPolygonLineStrip = 1;
constexpr int kPolygonStrip = 2;
// Appends a polygon of 32-byte vertices (render/frame/QuadRing.h) to the
// current frame slot with its effect id, texture and parameter matrix (or
// none). Dropped when it has no vertices, the slot has no vertex block yet,
// or the slot's polygons or vertices are full.
void QueuePolygon(int type, const QuadVertex* vertices, int count, uint32_t effect,
                  const TextureInfo* texture, const float* parameterMatrix);

struct QueuedPolygon {
    int32_t type;
    int32_t count;
    int32_t firstVertex; // in the slot's vertex block
    uint32_t effect;
    const TextureInfo* texture;
    const float* parameterMatrix;
};
// What a slot holds (tests and diagnostics); null past the slot's count.
const QueuedPolygon* PolygonOfSlot(int slot, int index);
const QuadVertex* PolygonVerticesOfSlot(int slot);

// Render thread: draws the polygons of one marker of a frame slot, each
// with its effect, texture, parameter matrix (with the view) and the
// marker's cull mode. Nothing for a marker outside 0..14, an empty one or a
// slot without vertex block.
void DrawPolygonMarker(int slot, int marker, const ViewRenderState* view);

// The "MAIN" batch: 2000 quads of 32-byte vertices with the "MAIN" texture
// (once it is loaded), which the sparks fill. Made at the renderer start
// and again after a reset.
constexpr uint32_t kMainBatchQuads = 2000;
void CreateMainQuadBatch();
void ReleaseMainQuadBatch();
QuadBatch& MainQuadBatch();
// Render thread: the "MAIN" batch's slot with the STANDARD effect at the
// view, depth writes off.
void DrawMainQuadBatch(uint32_t slot, const ViewRenderState* view);
// Render thread: a world-decal batch (0 skid, 1 scrape) with the
// WORLDDECAL effect's technique of that name at the view, depth writes off.
void DrawDecalBatch(int which, uint32_t slot, const ViewRenderState* view);

// Reset hooks kept for the device's order of release and re-creation: the
// world-decal batches (render/effects/Batches.h) live in vertex blocks the
// buffer manager restores, and need nothing. which: 0 skid, 1 scrape.
void CreateDecalBatch(int which, int quads, const char* texture);
void ReleaseDecalBatches();

} // namespace render
