#pragma once
// Immediate geometry: game code opens a batch, writes its vertices one
// attribute at a time and closes it; the particle record of the frame draws
// the batches of the current slot as triangle strips. Three slots are used in
// rotation, one per frame, so the game thread never writes into a buffer the
// device may still be reading. Each slot's device buffer stays locked for
// writing except while it is drawn.
#include "core/Matrix.h"
#include "platform/gfx/GfxDevice.h"

#include <cstdint>

namespace render {

constexpr uint32_t kImmediateSlotCount = 3;
constexpr uint32_t kImmediateVertexCapacity = 15000;
constexpr uint32_t kImmediateVertexBytes = 32;
constexpr uint32_t kImmediateBufferBytes = kImmediateVertexCapacity * kImmediateVertexBytes; // 480,000
constexpr uint32_t kImmediateBatchCapacity = 50;

// One vertex as the immediate-geometry shaders read it.
struct ImmediateVertex {
    float x, y, z;
    uint32_t colour; // ABGR
    float u, v;
    uint32_t unused[2];
};
static_assert(sizeof(ImmediateVertex) == kImmediateVertexBytes);

struct ImmediateBatch {
    const void* texture; // the batch's texture record
    uint32_t vertexCount;
    uint32_t firstVertex;
    Matrix4 matrix;
};

struct ImmediateSlot {
    platform::gfx::IVertexBuffer* buffer = nullptr;
    ImmediateVertex* vertices = nullptr; // the locked buffer, null while unlocked
    ImmediateBatch batches[kImmediateBatchCapacity];
    uint32_t batchCount = 0;
    bool batchOpen = false;
    uint32_t verticesWritten = 0;
    uint32_t coloursWritten = 0;
    uint32_t texCoordsWritten = 0;
};

// Device creation and reset: makes the three slot buffers (dynamic,
// write-only, default pool) and locks each for writing; releases them,
// unlocking a locked one first. Creation answers false when a buffer cannot
// be made (the slots made so far stay usable).
bool CreateImmediateGeometryBuffers(platform::gfx::IGfxDevice& device);
void ReleaseImmediateGeometryBuffers();

// Game thread, while a frame is built. BeginBatch fails when the slot has
// its 50 batches or fewer than vertexCount vertices are left; matrix null
// means identity.
bool BeginBatch(const void* texture, uint32_t vertexCount, const Matrix4* matrix);
void AddVertex(float x, float y, float z);
// The colour arrives as ARGB and is stored with red and blue swapped.
void AddColour(uint32_t colour);
void AddTexCoord(float u, float v);
void EndBatch();
// Frame build: the next slot becomes current, its counters cleared.
void AdvanceImmediateSlot();
// Render thread: draws the current slot's batches, each through the
// STANDARD effect begun with the batch texture and its matrix (the geometry
// is drawn also before the effect system starts).
void DrawImmediateBatches(const void* view);

// Read access for the frame build and tests.
uint32_t CurrentImmediateSlot();
const ImmediateSlot& GetImmediateSlot(uint32_t slot);

} // namespace render
