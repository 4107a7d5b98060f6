/*
 * Queues small screen polygons for each frame slot and draws them later in ranges called markers,
 * and also draws the main and decal quad batches. QueuePolygon copies vertices into the current
 * slot's system memory and records how to draw them; DrawPolygonMarker uploads that slot's
 * vertices to its block of a vertex buffer and draws one marker's range. The polygon, vertex and
 * marker counts live in the frame slot, not in the queue. CreatePolygonQueue must have run, and
 * the slot's block must exist, before anything is accepted.
 */
#include "render/frame/ScreenPolygons.h"

#include "core/Hash.h"
#include "core/Matrix.h"
#include "core/SlotPool.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/VertexBufferManager.h"
#include "render/effects/EffectDescriptors.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"
#include "render/frame/FrameBuild.h"
#include "render/handoff/DeferredCommands.h"
#include "render/resources/Textures.h"

#include <cstring>
#include <vector>

namespace render {

using namespace platform::gfx;

namespace {

SlotPool* gPolySlotPool = nullptr;

// One frame slot's part of the queue. Every slot keeps its own system copy
// of its vertices: the render thread copies a slot while the game thread
// fills the next one.
struct PolygonSlot {
    int32_t bufferIndex = -1;
    int32_t base = -1; // the block's first vertex in its buffer, -1 until made
    std::vector<QueuedPolygon> polygons;
    std::vector<QuadVertex> staging;
};

struct PolygonQueue {
    PolygonSlot slots[kFrameSlotCount];
    // Both capacities apply to each slot separately; every slot has storage for the full amount.
    int32_t vertexCapacity = 0;
    int32_t polygonCapacity = 0;
};

PolygonQueue* gQueue = nullptr;
QuadBatch gMainBatch;

// D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW.
constexpr uint32_t kCullNone = 1;

// A line strip of 5 vertices makes 4 lines, and one of a single vertex makes 0, which the draw
// loop skips. Fans and strips count as two triangles whatever their vertex count, so they are
// meant to bring four vertices.
int PrimitiveCount(const QueuedPolygon& p) {
    return p.type == kPolygonLineStrip ? p.count - 1 : 2;
}

PrimitiveType PrimitiveOf(int type) {
    return type == kPolygonLineStrip ? PrimitiveType::LineStrip
           : type == kPolygonStrip   ? PrimitiveType::TriangleStrip
                                     : PrimitiveType::TriangleFan;
}

// Looks the buffer up by index at each draw instead of keeping a pointer; null while the slot has
// no block.
IVertexBuffer* SlotBuffer(const PolygonSlot& s) {
    eD3DBufferManager* manager = BufferManager();
    return manager != nullptr && s.bufferIndex >= 0 ? manager->GetVertexBuffer(s.bufferIndex) : nullptr;
}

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

// Capacities are taken only from the call that allocates the queue. Later calls ignore their
// arguments and just ask for blocks that are missing, which is how the queue gets its buffers back
// after DestroyPolygonQueue.
void CreatePolygonQueue(int vertices, int polygons) {
    if (gQueue == nullptr) {
        if (vertices <= 0 || polygons <= 0) return;
        gQueue = new PolygonQueue;
        gQueue->vertexCapacity = vertices;
        gQueue->polygonCapacity = polygons;
        for (PolygonSlot& s : gQueue->slots) {
            s.polygons.resize(size_t(polygons));
            s.staging.resize(size_t(vertices));
        }
    }
    const uint32_t bytes = uint32_t(gQueue->vertexCapacity) * sizeof(QuadVertex);
    // The request is given the addresses of the slot's own fields to fill. The slots sit inside
    // one heap object, so those addresses hold until FreePolygonQueue deletes it.
    for (PolygonSlot& s : gQueue->slots)
        if (s.bufferIndex == -1 && s.base == -1)
            QueueCreateVertexBlock(&s.bufferIndex, &s.base, sizeof(QuadVertex), bytes, nullptr);
}

// Gives up the vertex blocks but keeps the queue, its capacities and its system copies. With base
// back at -1, QueuePolygon drops new polygons until a block is made again.
void DestroyPolygonQueue() {
    if (gQueue == nullptr) return;
    for (PolygonSlot& s : gQueue->slots) {
        if (s.bufferIndex != -1) QueueReleaseVertexBlock(s.bufferIndex, s.base);
        s.bufferIndex = -1;
        s.base = -1;
    }
}

void FreePolygonQueue() {
    // The blocks have to be handed back first, as deleting the queue frees only the system memory
    // and loses their indices.
    DestroyPolygonQueue();
    delete gQueue;
    gQueue = nullptr;
}

bool IsPolygonQueueCreated() {
    return gQueue != nullptr;
}

// The vertices are copied, but the texture and the matrix are kept as pointers, so both must stay
// valid until the slot has been drawn. A polygon that can't be taken is dropped silently.
void QueuePolygon(int type, const QuadVertex* vertices, int count, uint32_t effect,
                  const TextureInfo* texture, const float* parameterMatrix) {
    if (gQueue == nullptr || vertices == nullptr || count <= 0) return;
    if (type != kPolygonFan && type != kPolygonLineStrip && type != kPolygonStrip) return;
    const int slotIndex = CurrentFrameSlot();
    PolygonSlot& s = gQueue->slots[slotIndex];
    FrameSlot& frame = GetFrameSlot(slotIndex);
    if (s.base == -1) return;
    // A polygon is taken whole or not at all. With room for 1000 vertices and 996 used, one of 4
    // fits and one of 5 is dropped.
    if (frame.polygonCount >= gQueue->polygonCapacity || count > gQueue->vertexCapacity - frame.vertexCount)
        return;
    std::memcpy(&s.staging[size_t(frame.vertexCount)], vertices, size_t(count) * sizeof(QuadVertex));
    // The first vertex is stored as a position in the whole buffer: with a base of 2000 and 12
    // vertices already queued, it is 2012.
    s.polygons[size_t(frame.polygonCount)] =
        QueuedPolygon{type, count, s.base + frame.vertexCount, effect, texture, parameterMatrix};
    frame.vertexCount += count;
    ++frame.polygonCount;
}

const QueuedPolygon* PolygonOfSlot(int slot, int index) {
    if (gQueue == nullptr || slot < 0 || slot >= kFrameSlotCount) return nullptr;
    if (index < 0 || index >= GetFrameSlot(slot).polygonCount) return nullptr;
    return &gQueue->slots[slot].polygons[size_t(index)];
}

// Indexed from the slot's own first vertex, whereas a queued polygon's firstVertex also includes
// the slot's base.
const QuadVertex* PolygonVerticesOfSlot(int slot) {
    if (gQueue == nullptr || slot < 0 || slot >= kFrameSlotCount) return nullptr;
    return gQueue->slots[slot].staging.data();
}

void DrawPolygonMarker(int slotIndex, int marker, const ViewRenderState* view) {
    if (gQueue == nullptr || slotIndex < 0 || slotIndex >= kFrameSlotCount) return;
    if (marker < 0 || marker >= kMaxPolygonMarkers) return;
    FrameSlot& frame = GetFrameSlot(slotIndex);
    if (marker >= frame.markerCount) return;
    const PolygonMarker& m = frame.markers[marker];
    // The end is exclusive and is cut to what was really queued: a marker over 4 to 12 in a slot
    // holding 10 polygons draws 4 to 9.
    const int end = m.endPolygon < frame.polygonCount ? m.endPolygon : frame.polygonCount;
    if (m.firstPolygon < 0 || m.firstPolygon >= end) return;
    PolygonSlot& s = gQueue->slots[slotIndex];
    IGfxDevice* device = RenderDevice();
    IVertexBuffer* buffer = SlotBuffer(s);
    if (device == nullptr || buffer == nullptr || s.base < 0 || frame.vertexCount <= 0) return;
    void* out = nullptr;
    // Uploads all of the slot's vertices, not just the marker's. A no-overwrite lock promises
    // Direct3D that data still in use is left alone, so the write must stay within this slot's own
    // block.
    const uint32_t bytes = uint32_t(frame.vertexCount) * sizeof(QuadVertex);
    if (Failed(buffer->Lock(uint32_t(s.base) * sizeof(QuadVertex), bytes, &out,
                            kLockNoOverwrite | kLockNoSysLock)) ||
        out == nullptr)
        return;
    std::memcpy(out, s.staging.data(), bytes);
    buffer->Unlock();
    // Bound at offset 0 because each firstVertex already includes the block's base; an offset here
    // would count it twice.
    device->SetStreamSource(0, buffer, 0, sizeof(QuadVertex));
    for (int i = m.firstPolygon; i < end; ++i) {
        const QueuedPolygon& p = s.polygons[size_t(i)];
        eEffect* effect = GetEffect(p.effect);
        if (effect == nullptr) continue;
        effect->Start(0, nullptr, 0);
        if (p.texture != nullptr) effect->SetMaterialTextures(p.texture);
        SetRenderStateCached(device, kRsCullMode, uint32_t(m.cullMode));
        if (p.parameterMatrix != nullptr) effect->SetTransforms(p.parameterMatrix, view, false);
        // Comes after the textures and the matrix so that they reach the device before the draw
        // call.
        effect->CommitChanges();
        const int primitives = PrimitiveCount(p);
        if (primitives > 0)
            device->DrawPrimitive(PrimitiveOf(p.type), uint32_t(p.firstVertex), uint32_t(primitives));
    }
    EndCurrentEffect();
}

// --- the "MAIN" batch ---

void CreateMainQuadBatch() {
    // The staging pointer marks the batch as existing, so a repeated call does nothing.
    if (gMainBatch.staging != nullptr) return;
    CreateQuadBatch32(gMainBatch, kMainBatchQuads);
    gMainBatch.holder = GetTextureInfo(StringHash("MAIN"), 0);
}

void ReleaseMainQuadBatch() {
    if (gMainBatch.staging != nullptr) DestroyQuadBatch(gMainBatch);
}

QuadBatch& MainQuadBatch() {
    return gMainBatch;
}

namespace {

// Everything is checked before the first state change, so an empty batch leaves the device
// untouched. Depth writes are off while the quads are drawn and are then set to on, not to
// whatever they were before.
void DrawBatchAt(uint32_t effectId, const char* technique, uint32_t slot, QuadBatch& batch,
                 const ViewRenderState* view) {
    IGfxDevice* device = RenderDevice();
    eEffect* effect = GetEffect(effectId);
    if (device == nullptr || effect == nullptr || batch.staging == nullptr || batch.quadCount == 0) return;
    SetRenderStateCached(device, kRsZWriteEnable, 0);
    effect->Start(0, technique, 0);
    // The quads are drawn without a world transform, so their vertices must already be in world
    // space.
    const Matrix4 identity = Matrix4Identity();
    effect->SetTransforms(&identity.m[0][0], view, false);
    DrawQuadBatch32(slot % kQuadBatchSlots, *effect, batch);
    EndCurrentEffect();
    SetRenderStateCached(device, kRsZWriteEnable, 1);
}

} // namespace

void DrawMainQuadBatch(uint32_t slot, const ViewRenderState* view) {
    DrawBatchAt(EEFFECT_STANDARD, nullptr, slot, gMainBatch, view);
}

// Batch 0 uses the skid technique and any other number the scrape one, while the number itself
// goes to DecalBatch unchanged.
void DrawDecalBatch(int which, uint32_t slot, const ViewRenderState* view) {
    DrawBatchAt(EEFFECT_WORLDDECAL, which == 0 ? "Skid" : "Scrape", slot, DecalBatch(which), view);
}

void CreateDecalBatch(int, int, const char*) {}

void ReleaseDecalBatches() {}

} // namespace render
