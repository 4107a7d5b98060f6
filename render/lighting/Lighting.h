#pragma once
// Lighting: the player views' lighting state brought up to date once per
// frame (nothing changes until the light sets exist), and the time-of-day
// colours the effects upload when a technique begins, as the time-of-day
// record last gave them (none until it has: the effects keep theirs).
#include "platform/gfx/GfxDevice.h"

#include <cstdint>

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

// Light materials by name hash (none until light packs load) and the
// built-in default light material (284 zero bytes).
void* FindLightMaterial(uint32_t hash);
void* DefaultLightMaterial();
void UpdateViewLighting();
const EffectWorldColours* TimeOfDayColours();
void SetTimeOfDayColours(const EffectWorldColours& colours);
void ClearTimeOfDayColours();

} // namespace render
