#pragma once
// Baked pose batches: ten slots, each a vector-instanced batch and the
// texture it draws with (null while the slot is empty). Every frame the
// crowd adds one 4-vector instance per billboard to its slot's current
// instance array, and a crowd-bucket record draws each slot once with the
// CROWD effect. Device release and exit destroy the slots.
#include "render/effects/Batches.h"

#include <cstdint>
#include <vector>

struct TextureInfo;
struct eSolid;

namespace render {

struct ViewRenderState;

constexpr int kPoseBatchSlots = 10;

struct PoseBatchSlot {
    InstancedBatch batch;
    const TextureInfo* texture = nullptr;
    uint32_t current = 0; // the instance array being filled
    uint8_t written = 0;  // set while the crowd fills the slot
};

// Baking: a skinned solid posed by bone matrices (row-major 4 x 4, row
// vectors), each vertex blended from up to three bones of its mesh's bone
// palette and written as {position, the source's colour and texture
// coordinates}. The scratch limits: 600 vertices, 1,800 indices.
constexpr uint32_t kPoseBakeVertices = 600;
constexpr uint32_t kPoseBakeIndices = 1800;
constexpr uint32_t kPoseBakedStride = 24;

struct PosedVertex {
    float position[3];
    uint32_t words[3]; // the source vertex's words at 24, 28 and 32
};
static_assert(sizeof(PosedVertex) == kPoseBakedStride);

struct PosedSolid {
    std::vector<PosedVertex> vertices;
    std::vector<uint16_t> indices;
    const TextureInfo* texture = nullptr; // the last mesh's
};

// Poses every mesh of the solid in order, each mesh's indices offset by the
// vertices posed before it. False, with nothing posed, without bone
// matrices, for a solid without meshes, a mesh without skinning elements, vertex data or indices, or one
// past the scratch limits. A bone outside the mesh's palette or the given
// matrices adds nothing.
bool PoseSolid(const eSolid& solid, const float* bones, uint32_t boneCount, PosedSolid& out);
// The posed solid of the name hash baked into the slot (its batch rebuilt
// with the material of the solid's first mesh, 128 instances an array) and
// the texture stored; false, the slot left empty, when the solid is missing
// or cannot be posed.
bool eBakePoseBatch(int slot, uint32_t solidHash, const float* bones, uint32_t boneCount);
// The same with the solid itself (null: the slot left empty).
bool BakePoseSolid(int slot, const eSolid* solid, const float* bones, uint32_t boneCount);

PoseBatchSlot& GetPoseBatch(int slot);
// The ten slot textures set to null.
void eClearPoseBatches();
// Appends the instance to the slot's current array while it is below its
// capacity; dropped silently otherwise (and for an empty slot).
void eAddPoseInstance(int slot, const float instance[4]);
// Render thread: the slot's instances of the array, with the view's
// transforms on the CROWD effect; nothing for a slot without a texture.
void eDrawPoseBatch(int slot, const ViewRenderState* view, uint32_t array);
// Every slot's batch destroyed, its flag cleared and its texture null.
void ReleasePoseBatches();

} // namespace render
