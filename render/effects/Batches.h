#pragma once
// Instanced batches and quad batches: a mesh copied 60 times into one vertex
// block, each copy tagged with its copy number, drawn 60 instances a call
// from instance data uploaded to cvInstanceArray; and quad batches with a
// vertex block per frame slot, a shared quad index buffer and a staging
// array the game thread fills and the render thread copies at draw time.
// Also the spare dynamic vertex buffer the device keeps, and the two
// world-decal quad batches.
#include "platform/gfx/GfxDevice.h"
#include "render/effects/eEffect.h"

#include <cstdint>

struct TextureInfo;
struct eSolid;

namespace render {

struct PlatformMeshPart;

constexpr uint32_t kInstanceCopies = 60;
constexpr uint32_t kInstanceArrays = 3;
constexpr uint32_t kVectorInstanceCapacity = 128;
constexpr uint32_t kVectorInstanceStride = 24;
constexpr uint32_t kQuadBatchSlots = 5;
constexpr uint32_t kSpareVertexBufferBytes = 160000;

struct InstancedBatch {
    EffectMaterial material;
    float vertexCount = 0; // of one copy
    uint32_t instanceCounts[kInstanceArrays] = {};
    uint8_t* instances[kInstanceArrays] = {};
    int32_t bufferIndex = -1;
    int32_t firstElement = 0;
    platform::gfx::IIndexBuffer* indexBuffer = nullptr;
    uint32_t capacity = 0;   // instances per array
    uint32_t indexCount = 0; // of one copy
    uint32_t words[2] = {};
    uint32_t stride = 0;
    uint32_t instanceBytes = 64; // 64: a matrix, 16: four floats
};

// Builds the 60 tagged copies and their indices (game thread; waits for the
// device resources).
void BuildInstancedBatch(InstancedBatch& batch, const void* vertices, uint32_t vertexCount, uint32_t stride,
                         const uint16_t* indices, uint32_t indexCount, uint32_t capacity,
                         const eEffect& effect);
// The same from a solid's mesh: its system copy of the vertices and its
// indices, drawn with the mesh's effect and the mesh's textures of the
// solid. Nothing for a mesh without an effect or vertex data.
void BuildInstancedBatchFromMesh(InstancedBatch& batch, const PlatformMeshPart& mesh, const eSolid& solid,
                                 uint32_t capacity);
void BuildVectorInstancedBatch(InstancedBatch& batch, const void* vertices, uint32_t vertexCount,
                               const uint16_t* indices, uint32_t indexCount, const eEffect& effect);
// Render thread: draws the instances of array a in calls of at most 60; the
// instance count drawn (clamped to the batch's capacity).
uint32_t DrawInstancedBatch(InstancedBatch& batch, eEffect& effect, uint32_t array);
uint32_t DrawVectorInstancedBatch(InstancedBatch& batch, eEffect& effect, uint32_t array,
                                  const TextureInfo* holder);
void DestroyInstancedBatch(InstancedBatch& batch);
// The tag a copy's vertices carry: in the normal's fourth component, else in
// the colour's alpha.
int16_t InstanceNormalTag(uint32_t copy);
uint8_t InstanceAlphaTag(uint32_t copy);

struct QuadBatch {
    int32_t bufferIndex[kQuadBatchSlots] = {-1, -1, -1, -1, -1};
    int32_t firstElement[kQuadBatchSlots] = {};
    platform::gfx::IIndexBuffer* indexBuffer = nullptr;
    uint32_t firstIndex = 0;
    uint32_t vertexCapacity = 0;
    uint32_t quadCapacity = 0;
    uint32_t quadCount = 0; // filled by the user
    const TextureInfo* holder = nullptr;
    uint16_t* indices = nullptr;
    uint8_t* staging = nullptr;
    uint32_t vertexBytes = 44;
};

void CreateQuadBatch(QuadBatch& batch, uint32_t quadCapacity);
void CreateQuadBatch32(QuadBatch& batch, uint32_t quadCapacity);
// Render thread: copies the staging quads (at most the capacity) into the
// slot's buffer and draws them; the caller has started the effect.
void DrawQuadBatch(uint32_t slot, eEffect& effect, QuadBatch& batch);
void DrawQuadBatch32(uint32_t slot, eEffect& effect, QuadBatch& batch);
void DestroyQuadBatch(QuadBatch& batch);

// The spare dynamic vertex buffer (render thread, with the device).
void CreateSpareVertexBuffer();
void ReleaseSpareVertexBuffer();
platform::gfx::IVertexBuffer* SpareVertexBuffer();

// The skid (1024 quads, "SKID_COMBINED") and scrape (512 quads,
// "SCRAPE_COMBINED") batches with 32-byte vertices, made at the renderer
// start with their textures looked up by name, and destroyed with the
// device side.
void CreateWorldDecalBatches();
void DestroyWorldDecalBatches();
// Decal batch 0 (skid) or 1 (scrape).
QuadBatch& DecalBatch(int which);

} // namespace render
