#pragma once
// The sorted quad batch that particle sprites are drawn with. Two layers
// (blended and additive) of 1024 quads, each with a dynamic vertex buffer,
// an index buffer and a sort array of {depth key, quad}. The render thread
// runs a frame's records while the game thread still builds it, so the game
// thread never writes the device's buffers: every view's submission fills
// one of four staging slots (vertices, sort array, count), and the view's
// particle record names its slot. The render thread copies the slot into
// the vertex buffer, sorts it by depth key, writes the indices in that
// order and draws it with the particle effect. A frame is built only once
// the render thread has finished the previous one and at most two views
// submit particles in a frame, so a slot comes round again only after the
// render thread has drawn it.
#include "platform/gfx/GfxDevice.h"

#include <cstdint>

namespace render {

constexpr uint32_t kSortedQuadCapacity = 1024;
constexpr uint32_t kSortedQuadVertexBytes = 40;
constexpr uint32_t kSortedQuadLayerCount = 2;
constexpr uint32_t kSortedQuadVertexBufferBytes = kSortedQuadVertexBytes * 4 * kSortedQuadCapacity;
constexpr uint32_t kSortedQuadIndexBufferBytes = 12 * kSortedQuadCapacity;
constexpr uint32_t kSortedQuadSlots = 4;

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

// A layer of one staging slot; the device buffers (render thread only) are
// the same for every slot.
struct SortedQuadLayer {
    platform::gfx::IVertexBuffer* vertexBuffer = nullptr;
    platform::gfx::IIndexBuffer* indexBuffer = nullptr;
    QuadSortEntry sort[kSortedQuadCapacity];
    uint32_t quadCount = 0;
    SortedQuadVertex* write = nullptr; // the slot's staging vertices, null without buffers
};

// The fields of a particle record a quad is made from (the record's layout:
// position at byte 24, texture start and end corners at 36 and 40, the
// 16-bit angle at 46).
constexpr uint32_t kParticlePositionOffset = 24;
constexpr uint32_t kParticleTexStartOffset = 36;
constexpr uint32_t kParticleTexEndOffset = 40;
constexpr uint32_t kParticleAngleOffset = 46;
constexpr uint32_t kParticleRecordBytes = 56;

// Device creation and reset: makes both layers' buffers (default pool);
// releases them.
bool CreateSortedQuadBatch(platform::gfx::IGfxDevice& device);
void ReleaseSortedQuadBatch();

// Start of a view's submission: the next staging slot in turn, both layers
// empty. Returns the slot.
uint32_t ResetQuadBatch();
// Adds one quad to layer (flags & 1) of the current slot; dropped when the
// layer is full or there are no buffers. axisA and axisB are both given or
// both null.
void AddQuad(const void* particle, uint32_t flags, const float* axisA, const float* axisB, float size,
             uint32_t colour, float depthKey);
void SetQuadColours(const float first[4], const float second[4]);
bool SetQuadTextures(const void* view, const void* texture, const void* secondTexture);
void ClearQuadTextures();
// Render thread: both layers of the slot drawn with the PARTICLES effect,
// which takes its "fuzzz" technique with the frame's depth texture when both
// exist and "no_fuzzz" otherwise (no effect is set before the effect system
// starts). Nothing for a slot out of range.
void DrawQuadBatch(const void* view, uint32_t slot);

// The layer of the slot being filled (tests and the particle drawing).
const SortedQuadLayer& GetSortedQuadLayer(uint32_t layer);
uint32_t CurrentQuadSlot();

} // namespace render
