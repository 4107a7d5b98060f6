#pragma once
// The emitter system's smoke-ball batches: one instanced batch per smoke-ball
// model, made at the renderer start from the loaded solids "XP_SMOKEBALL_CURL"
// (2000 instances) and "XP_SMOKEBALL_PUFF" (1500), each with three instance
// arrays used in turn as ring slots. The batch record's two words hold the
// current ring index and the filled-this-frame byte. Game thread only, apart
// from the drawing.
#include <cstdint>

namespace render {

struct InstancedBatch;

constexpr uint32_t kSmokeBallRingSlots = 3;

// An entry of the map from a model-name hash to its batch; in use once a
// smoke-ball cloud has used it.
struct SmokeBallBatch {
    uint32_t modelHash = 0;
    InstancedBatch* batch = nullptr;
    uint32_t inUse = 0;
};

namespace EmitterSystem {

// Builds the batch of each smoke-ball model whose solid is loaded (a model
// already in the map gets a new batch, the old one destroyed).
void CreateSmokeBallBatches();
// Once a frame build: every batch's ring index becomes (index + 1) mod 3.
void AdvanceBatchRings();
// The entry of the model-name hash, or null.
SmokeBallBatch* FindSmokeBatch(uint32_t modelHash);
int SmokeBatchCount();
// Destroys the batches and empties the map (shutdown and tests).
void DestroySmokeBallBatches();

} // namespace EmitterSystem

// The renderer start's smoke-ball resources: the batches above.
void CreateSmokeBallResources();

} // namespace render
