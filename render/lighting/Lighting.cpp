#include "render/lighting/Lighting.h"

namespace render {

namespace {
EffectWorldColours sColours{};
bool sColoursSet = false;
} // namespace

void UpdateViewLighting() {}

const EffectWorldColours* TimeOfDayColours() {
    return sColoursSet ? &sColours : nullptr;
}

void SetTimeOfDayColours(const EffectWorldColours& colours) {
    sColours = colours;
    sColoursSet = true;
}

void ClearTimeOfDayColours() {
    sColoursSet = false;
}

namespace {
float gSkyDomeRotation = 0.0f;
platform::gfx::IBaseTexture* gSkyDomeReflection = nullptr;
} // namespace

float SkyDomeRotation() {
    return gSkyDomeRotation;
}

platform::gfx::IBaseTexture* SkyDomeReflectionTexture() {
    return gSkyDomeReflection;
}

void SetSkyDome(float rotation, platform::gfx::IBaseTexture* reflection) {
    gSkyDomeRotation = rotation;
    gSkyDomeReflection = reflection;
}

void* FindLightMaterial(uint32_t) {
    return nullptr;
}

void* DefaultLightMaterial() {
    alignas(16) static uint8_t material[284] = {};
    return material;
}

} // namespace render
