#pragma once
// Particles drawn into a player view while its frame is built: the sprite
// clouds as quads of the shared particle texture page in the sorted quad
// batch, the trail clouds as ribbons in the immediate-geometry buffers, the
// model particles as model records of the view.
// Game thread.
#include <cstdint>

namespace render {

struct ViewRenderState;
struct Particle;
struct EmitterData;

namespace EmitterSystem {

constexpr const char* kParticlePageName = "EMITTER_SYSTEM_TEXTURE_PAGE";
constexpr const char* kParticleNormalPageName = "EMITTER_SYSTEM_NORMAL_TEXTURE_PAGE";

// The view's particles: sprites (when any particle lives) into a fresh slot
// of the sorted quad batch, then trails. Returns the slot, which the view's
// particle record draws.
uint32_t SubmitParticles(const ViewRenderState& view);
// The camera director's switch (on at start).
void SetParticlesDrawn(bool on);
// Tests: the page look-ups made again.
void ResetParticleDrawing();

// What a particle is drawn with at its age: its half-size and colour
// (0 to 1, not clamped), from the emitter's curves and the particle's
// multipliers.
void ParticleLook(const EmitterData& data, const Particle& p, float& halfSize, float colour[4]);
// 0xAARRGGBB, each channel x 255 truncated into 0-255.
uint32_t ParticleColourWord(const float colour[4]);
// The two axes of an oriented sprite (orientations 3, 5, 6 and 8; 8 reads
// the view matrix), each scaled by the half-size; false for a
// camera-facing one (0 and any other value).
bool SpriteAxes(int orientation, int16_t angle, const float viewMatrix[16], float halfSize, float a[3],
                float b[3]);

} // namespace EmitterSystem
} // namespace render
