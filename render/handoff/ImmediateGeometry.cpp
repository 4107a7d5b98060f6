/*
 * Collects vertices from game code one attribute at a time and draws them as triangle strips from
 * a small ring of device buffers. BeginBatch, the Add functions, EndBatch and DrawImmediateBatches
 * all work on the slot gCurrent names, and AdvanceImmediateSlot moves that on. A batch counts for
 * drawing only once EndBatch has closed it. The vertex pointer of a slot doubles as its lock
 * state: null means that nothing can be written, and the Add functions then drop their data
 * silently.
 */
#include "render/handoff/ImmediateGeometry.h"

#include "render/device/RenderDeviceContext.h"
#include "render/effects/DrawState.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/FrameBuild.h"

namespace render {

using namespace platform::gfx;

namespace {

ImmediateSlot gSlots[kImmediateSlotCount];
uint32_t gCurrent = 0;

void LockSlot(ImmediateSlot& slot) {
    void* bits = nullptr;
    // Discarding lets the driver hand out new memory while earlier draws still read the old
    // contents.
    if (slot.buffer && Succeeded(slot.buffer->Lock(0, 0, &bits, kLockDiscard | kLockNoSysLock)))
        slot.vertices = static_cast<ImmediateVertex*>(bits);
    else
        slot.vertices = nullptr;
}

// The vertex the next attribute of this kind goes to, or null when nothing
// can be written.
ImmediateVertex* Next(uint32_t& counter) {
    ImmediateSlot& slot = gSlots[gCurrent];
    // Positions, colours and texture coordinates are counted separately, so vertex n is complete
    // only when each kind has been added n + 1 times.
    if (!slot.batchOpen || !slot.vertices || counter >= kImmediateVertexCapacity) return nullptr;
    return &slot.vertices[counter++];
}

} // namespace

bool CreateImmediateGeometryBuffers(IGfxDevice& device) {
    bool ok = true;
    for (ImmediateSlot& slot : gSlots) {
        // A slot that already has its buffer is kept, so a call after a partial failure makes just
        // the missing ones.
        if (slot.buffer) continue;
        if (Failed(device.CreateVertexBuffer(kImmediateBufferBytes, kUsageDynamic | kUsageWriteOnly, 0,
                                             Pool::Default, &slot.buffer)) ||
            !slot.buffer) {
            slot.buffer = nullptr;
            ok = false;
            continue;
        }
        LockSlot(slot);
    }
    return ok;
}

void ReleaseImmediateGeometryBuffers() {
    for (ImmediateSlot& slot : gSlots) {
        if (!slot.buffer) continue;
        if (slot.vertices) slot.buffer->Unlock();
        slot.vertices = nullptr;
        slot.buffer->Release();
        slot.buffer = nullptr;
    }
}

bool BeginBatch(const void* texture, uint32_t vertexCount, const Matrix4* matrix) {
    ImmediateSlot& slot = gSlots[gCurrent];
    if (slot.batchCount >= kImmediateBatchCapacity) return false;
    // Testing the count first keeps the unsigned subtraction from wrapping. With 14,990 vertices
    // written 10 are left, so a request for 11 is refused.
    if (slot.verticesWritten > kImmediateVertexCapacity ||
        kImmediateVertexCapacity - slot.verticesWritten < vertexCount)
        return false;
    // The entry is not counted yet: a second BeginBatch before EndBatch fills the same entry
    // again.
    ImmediateBatch& batch = slot.batches[slot.batchCount];
    batch.texture = texture;
    batch.vertexCount = vertexCount;
    batch.firstVertex = slot.verticesWritten;
    batch.matrix = matrix ? *matrix : Matrix4Identity();
    slot.batchOpen = true;
    return true;
}

void AddVertex(float x, float y, float z) {
    if (ImmediateVertex* v = Next(gSlots[gCurrent].verticesWritten)) {
        v->x = x;
        v->y = y;
        v->z = z;
    }
}

void AddColour(uint32_t colour) {
    // Alpha and green stay in place: 0xFF112233 becomes 0xFF332211.
    if (ImmediateVertex* v = Next(gSlots[gCurrent].coloursWritten))
        v->colour = (colour & 0xFF00FF00u) | (colour >> 16 & 0xFFu) | (colour & 0xFFu) << 16;
}

void AddTexCoord(float u, float v) {
    if (ImmediateVertex* vertex = Next(gSlots[gCurrent].texCoordsWritten)) {
        vertex->u = u;
        vertex->v = v;
    }
}

void EndBatch() {
    ImmediateSlot& slot = gSlots[gCurrent];
    if (!slot.batchOpen) return;
    ++slot.batchCount;
    slot.batchOpen = false;
}

void AdvanceImmediateSlot() {
    gCurrent = (gCurrent + 1) % kImmediateSlotCount;
    ImmediateSlot& slot = gSlots[gCurrent];
    slot.batchCount = 0;
    slot.verticesWritten = 0;
    slot.coloursWritten = 0;
    slot.texCoordsWritten = 0;
}

void DrawImmediateBatches(const void* view) {
    ImmediateSlot& slot = gSlots[gCurrent];
    IGfxDevice* device = RenderDevice();
    if (slot.batchCount == 0 || !slot.buffer || !device) return;
    device->SetRenderState(kRsZEnable, 1);
    device->SetStreamSource(0, slot.buffer, 0, kImmediateVertexBytes);
    // The device may not draw from a locked buffer. The null pointer also makes Next refuse writes
    // until the lock below.
    if (slot.vertices) slot.buffer->Unlock();
    slot.vertices = nullptr;
    for (uint32_t i = 0; i < slot.batchCount; ++i) {
        const ImmediateBatch& batch = slot.batches[i];
        // A strip of n vertices holds n - 2 triangles: a batch of fewer
        // than three vertices has nothing to draw.
        if (batch.vertexCount < 3) continue;
        if (eEffect* standard = GetEffect(EEFFECT_STANDARD)) {
            standard->Start(0, nullptr, 0);
            SetEffectTextureRecord(*standard, EffectParam::DIFFUSE_TEXTURE, batch.texture);
            standard->SetTransforms(&batch.matrix.m[0][0], static_cast<const ViewRenderState*>(view), false);
        }
        device->DrawPrimitive(PrimitiveType::TriangleStrip, batch.firstVertex, batch.vertexCount - 2);
    }
    LockSlot(slot);
}

uint32_t CurrentImmediateSlot() {
    return gCurrent;
}

const ImmediateSlot& GetImmediateSlot(uint32_t slot) {
    // An index past the last slot wraps round: 4 gives slot 1.
    return gSlots[slot % kImmediateSlotCount];
}

} // namespace render
