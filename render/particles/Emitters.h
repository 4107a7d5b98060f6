#pragma once
// The emitter system's smoke-ball batches: one instanced batch per smoke-ball
// model, made at the renderer start from the loaded solids "XP_SMOKEBALL_CURL"
// (2000 instances) and "XP_SMOKEBALL_PUFF" (1500), each with three instance
// arrays used in turn as ring slots. The batch record's two words hold the
// current ring index and the filled-this-frame byte. Game thread only, apart
// from the drawing.
#include <cstdint>

namespace render {

struct eModel;
struct InstancedBatch;
struct EmitterData;
struct Particle;
struct ViewRenderState;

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

// The shared clouds (model and smoke-ball particles) of one draw mode: 0
// draws the model clouds into the view, 1 fills the smoke-ball batches'
// current ring slots. The ring index the frame's smoke draw takes (0 when
// no batch was started).
uint32_t PrepareSmokeBatches(const ViewRenderState& view, int drawMode);
// Render thread, inside the smoke composite: the ring slot of every batch in
// use, drawn with the smoke effect. The instances drawn.
uint32_t DrawSmokeBatches(uint32_t ringIndex);

// The unit axis a model or smoke-ball particle turns about (its bits 1-3).
const float* ParticleSpinAxis(uint32_t bits);
// Row-major, row vectors: the turn about the particle's axis by its angle,
// rows 0-2 scaled by the half-size, the position in row 3.
void ParticleModelMatrix(const Particle& p, float halfSize, float out[16]);
// A smoke-ball instance: the model matrix with the colour (clamped to 0-1)
// in the fourth column, r, g, b down the axes and a with the position.
void SmokeBallInstance(const EmitterData& data, const Particle& p, float out[16]);

constexpr int kParticleModelSlots = 13;
// Slot i of the model particles' models (null outside 0-12); bound to its
// hash the first time a cloud draws with it.
eModel* ParticleModelSlot(int slot);
// Unbinds the slots (shutdown and tests).
void ResetParticleModels();

} // namespace EmitterSystem

// The renderer start's smoke-ball resources: the batches above.
void CreateSmokeBallResources();

} // namespace render
