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
// default light material: the built-in record of 284 zero bytes once the
// renderer start has cleared it and made it the default.
constexpr uint32_t kLightMaterialSize = 284;
void* FindLightMaterial(uint32_t hash);
void* DefaultLightMaterial();
void* BuiltInLightMaterial();
void SetDefaultLightMaterial(void* material);
// Clears the built-in record and makes it the default.
void InitBuiltInLightMaterial();

// The lighting state a view draws with; views 1, 2 and 25 own one, others
// share theirs.
struct ViewLightingState {
    int32_t ownerView;
};
ViewLightingState* ViewLightingStateFor(int view);
void UpdateViewLighting();
const EffectWorldColours* TimeOfDayColours();
void SetTimeOfDayColours(const EffectWorldColours& colours);
void ClearTimeOfDayColours();

} // namespace render
