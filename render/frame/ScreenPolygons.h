#pragma once
// Screen polygons and the 2-D quads: the screen-polygon queue, the "MAIN"
// quad batch and the two world-decal batches (the quad ring the front end and
// HUD draw through is render/frame/QuadRing.h), each made with the device (or at the renderer start),
// released before a reset and made again after it. Until they exist nothing
// is made or released.
namespace render {

void CreatePolygonQueue(int vertices, int polygons);
void DestroyPolygonQueue();
void CreateMainQuadBatch();
void ReleaseMainQuadBatch();
// which: 0 skid, 1 scrape.
void CreateDecalBatch(int which, int quads, const char* texture);
void ReleaseDecalBatches();

} // namespace render
