#pragma once
// Screen polygons and the 2-D quads: the screen-polygon queue, the "MAIN"
// quad batch and the two world-decal batches (the quad ring the front end and
// HUD draw through is render/frame/QuadRing.h), each made with the device (or at the renderer start),
// released before a reset and made again after it. Until they exist nothing
// is made or released.
#include "render/frame/QuadRing.h"

#include <cstdint>

struct SlotPool;
struct TextureInfo;

namespace render {

// The slot pool "ePolySlotPool" the 2-D polygons come from (32 slots of 160
// bytes, growing, not cleared on allocation), made once at the renderer
// start; null before.
constexpr int kPolySlotSize = 160;
constexpr int kPolySlotCount = 32;
void CreatePolySlotPool();
SlotPool* PolySlotPool();

void CreatePolygonQueue(int vertices, int polygons);
void DestroyPolygonQueue();
bool IsPolygonQueueCreated();
// Polygon types: a fan, a line strip, a strip.
constexpr int kPolygonFan = 0;
// Appends a polygon of 32-byte vertices (render/frame/QuadRing.h) to the
// current slot with its effect id, texture and parameter matrix (or none).
void QueuePolygon(int type, const QuadVertex* vertices, int count, uint32_t effect,
                  const TextureInfo* texture, const float* parameterMatrix);
void CreateMainQuadBatch();
void ReleaseMainQuadBatch();
// which: 0 skid, 1 scrape.
void CreateDecalBatch(int which, int quads, const char* texture);
void ReleaseDecalBatches();

} // namespace render
