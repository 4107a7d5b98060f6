#include "render/frame/ScreenPolygons.h"

#include "core/SlotPool.h"

namespace render {

namespace {
SlotPool* gPolySlotPool = nullptr;
} // namespace

void CreatePolySlotPool() {
    if (gPolySlotPool) return;
    gPolySlotPool = NewSlotPool(kPolySlotSize, kPolySlotCount, "ePolySlotPool", 0);
    // The polygons fill every field themselves.
    if (gPolySlotPool) gPolySlotPool->Flags &= ~uint32_t(SlotPool::kClear);
}

SlotPool* PolySlotPool() {
    return gPolySlotPool;
}

void CreatePolygonQueue(int, int) {}

void DestroyPolygonQueue() {}

bool IsPolygonQueueCreated() {
    return false;
}

void QueuePolygon(int, const QuadVertex*, int, uint32_t, const TextureInfo*, const float*) {}

void CreateMainQuadBatch() {}

void ReleaseMainQuadBatch() {}

void CreateDecalBatch(int, int, const char*) {}

void ReleaseDecalBatches() {}

} // namespace render
