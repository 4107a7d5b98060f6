#pragma once
// Lighting: the player views' lighting state brought up to date once per
// frame (nothing changes until the light sets exist), and the time-of-day
// colours the effects upload when a technique begins, as the time-of-day
// record last gave them (none until it has: the effects keep theirs).
#include "core/Chunk.h"
#include "platform/gfx/GfxDevice.h"

#include <cstdint>

class GameFlowManager;

// The colours of the time of day that a technique begin uploads.
struct EffectWorldColours {
    float sunColour[4];
    float ambientColour[4];
    float specularColour[4];
    float specularIntensity;
    float specularPower;
    float specularPower2;
};

namespace render {

// The sky dome's rotation and reflection texture as the time-of-day record
// last gave them (0 and none until it has).
float SkyDomeRotation();
platform::gfx::IBaseTexture* SkyDomeReflectionTexture();
void SetSkyDome(float rotation, platform::gfx::IBaseTexture* reflection);

// Light materials (chunk 0x135200, 284-byte records used in place): the
// registered materials by name hash, and the default material: the one
// named "DEFAULT" while it is loaded, else the built-in record of 284 zero
// bytes once the renderer start has cleared it and made it the default.
constexpr uint32_t kLightMaterialChunk = 0x135200;
constexpr uint32_t kLightMaterialSize = 284;
constexpr uint32_t kLightMaterialVersion = 3;
// The first registered material with the hash; else the default material
// when asked for, else null.
void* FindLightMaterial(uint32_t hash, bool wantDefault = false);
void* DefaultLightMaterial();
void* BuiltInLightMaterial();
void SetDefaultLightMaterial(void* material);
// Clears the built-in record and makes it the default.
void InitBuiltInLightMaterial();
// The chunk loader's two functions: a record of version 3, at least 284
// bytes and 4-aligned is registered; others are left alone.
int eLoadLightMaterialChunk(ChunkHeader* chunk);
int eUnloadLightMaterialChunk(ChunkHeader* chunk);
// out = from + (to - from) x t (t clamped to [0, 1]) for every blended
// float; colour groups blend colour x intensity and get intensity 1; the
// word at 280 comes from `from`; out's header is left as it is.
void eBlendLightMaterials(void* out, const void* from, const void* to, float t);

// The scale the light-material command multiplies into the specular terms.
float SpecularScale();
void SetSpecularScale(float scale);
void eResetSpecularScale();
// Has the game flow reset the specular scale as it loads the front end and
// each track.
void InstallSpecularScaleResets(GameFlowManager& flow);

// The lighting state a view draws with; views 1, 2 and 25 own one, others
// share theirs. Its view-target values reach the render thread with the
// view's target: the sky blend value and the two visual values the effects
// read (0.1, 0 and 0 from the start).
struct ViewLightingState {
    int32_t ownerView;
    float blend = 0.1f;
    float visual[2] = {0.0f, 0.0f};
};
ViewLightingState* ViewLightingStateFor(int view);
void UpdateViewLighting();
const EffectWorldColours* TimeOfDayColours();
void SetTimeOfDayColours(const EffectWorldColours& colours);
void ClearTimeOfDayColours();

// A player's headlight record: the followed car's position and forward
// direction as last seen.
struct HeadlightRecord {
    float position[3];
    float direction[3];
};
HeadlightRecord& PlayerHeadlight(int player);

// The per-frame counters of the player-1 view (raised while drawing), and
// their values from the last frame the lighting update copied out.
uint32_t* PlayerOneViewCounters();
const uint32_t* LastPlayerOneViewCounters();
// The distance scale the car surface effects gate on: max(0.25, 1 - 0.2 x
// the third counter of the last frame); 1 at start.
float CarEffectsScale();

// Once per frame, after the views are updated: headlight records, world
// flare types, the player-1 view counters, the car effects scale, the time
// of day and the mip-map bias table.
void eUpdateLightingForFrame();
// Once, from the boot data load: the renderer start, the visual treatment
// at rest in mode 2, the specular scale back to 1, the time of day on the
// "default" collection and the car rendering's start; the light-rig event
// is heard from here on.
void eStartLighting();
// Tests: everything this file keeps back as at start.
void ResetLightingState();

} // namespace render
