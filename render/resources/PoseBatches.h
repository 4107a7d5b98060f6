#pragma once
// Baked pose batches: ten slots, each a vector-instanced batch and the
// texture it draws with (null while the slot is empty). Every frame the
// crowd adds one 4-vector instance per billboard to its slot's current
// instance array, and a crowd-bucket record draws each slot once with the
// CROWD effect. Device release and exit destroy the slots.
#include "render/effects/Batches.h"

#include <cstdint>

struct TextureInfo;

namespace render {

struct ViewRenderState;

constexpr int kPoseBatchSlots = 10;

struct PoseBatchSlot {
    InstancedBatch batch;
    const TextureInfo* texture = nullptr;
    uint32_t current = 0; // the instance array being filled
    uint8_t written = 0;  // set while the crowd fills the slot
};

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
