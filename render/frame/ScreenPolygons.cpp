#include "render/frame/ScreenPolygons.h"

namespace render {

void CreatePolygonQueue(int, int) {}

void DestroyPolygonQueue() {}

void CreateMainQuadBatch() {}

void ReleaseMainQuadBatch() {}

void CreateDecalBatch(int, int, const char*) {}

void ReleaseDecalBatches() {}

} // namespace render
