#pragma once
// The sorted quad batch that particle sprites are drawn with. Two layers
// (blended and additive), each a dynamic vertex buffer of 1024 quads that
// stays locked for writing while the frame is built, its own index buffer
// and a sort array of {depth key, quad}. The render thread sorts each layer
// by depth key, writes the indices in that order and draws it with the
// particle effect.
#include "platform/gfx/GfxDevice.h"

#include <cstdint>

namespace render {

constexpr uint32_t kSortedQuadCapacity = 1024;
constexpr uint32_t kSortedQuadVertexBytes = 40;
constexpr uint32_t kSortedQuadLayerCount = 2;
constexpr uint32_t kSortedQuadVertexBufferBytes = kSortedQuadVertexBytes * 4 * kSortedQuadCapacity;
constexpr uint32_t kSortedQuadIndexBufferBytes = 12 * kSortedQuadCapacity;

// One corner of a particle quad. A camera-facing quad stores the particle
// centre in every corner and lets the shader place the corner at
// centre + rotated (cornerX, cornerY); a quad with axes stores the corners
// themselves with zero offsets.
struct SortedQuadVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
    float cornerX, cornerY;
    float rotation; // radians
    float unused;
};
static_assert(sizeof(SortedQuadVertex) == kSortedQuadVertexBytes);

struct QuadSortEntry {
    float depthKey;
    uint32_t quad;
};
static_assert(sizeof(QuadSortEntry) == 8);

struct SortedQuadLayer {
    platform::gfx::IVertexBuffer* vertexBuffer = nullptr;
    platform::gfx::IIndexBuffer* indexBuffer = nullptr;
    QuadSortEntry sort[kSortedQuadCapacity];
    uint32_t quadCount = 0;
    SortedQuadVertex* write = nullptr; // the locked vertex buffer, null while unlocked
};

// The fields of a particle record a quad is made from (the record's layout:
// position at byte 24, texture start and end corners at 36 and 40, the
// 16-bit angle at 46).
constexpr uint32_t kParticlePositionOffset = 24;
constexpr uint32_t kParticleTexStartOffset = 36;
constexpr uint32_t kParticleTexEndOffset = 40;
constexpr uint32_t kParticleAngleOffset = 46;
constexpr uint32_t kParticleRecordBytes = 56;

// Device creation and reset: makes both layers' buffers (default pool) and
// locks the vertex buffers for writing; releases them, unlocking first.
bool CreateSortedQuadBatch(platform::gfx::IGfxDevice& device);
void ReleaseSortedQuadBatch();

// Start of every frame build: both layers empty.
void ResetQuadBatch();
// Adds one quad to layer (flags & 1); dropped when the layer is full or not
// locked. axisA and axisB are both given or both null.
void AddQuad(const void* particle, uint32_t flags, const float* axisA, const float* axisB, float size,
             uint32_t colour, float depthKey);
void SetQuadColours(const float first[4], const float second[4]);
bool SetQuadTextures(const void* view, const void* texture, const void* secondTexture);
void ClearQuadTextures();
// Render thread: both layers drawn with the PARTICLES effect, which takes
// its "fuzzz" technique with the frame's depth texture when both exist and
// "no_fuzzz" otherwise (no effect is set before the effect system starts).
void DrawQuadBatch(const void* view);

const SortedQuadLayer& GetSortedQuadLayer(uint32_t layer);

} // namespace render
