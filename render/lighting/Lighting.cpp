#include "render/lighting/Lighting.h"

#include <cstring>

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

namespace {
alignas(16) uint8_t gBuiltInMaterial[kLightMaterialSize] = {};
void* gDefaultMaterial = nullptr;
ViewLightingState gViewLighting[3] = {{1}, {2}, {25}};
} // namespace

void* BuiltInLightMaterial() {
    return gBuiltInMaterial;
}

// Before the renderer start names one, the built-in record stands in, so
// that a table resolved early never holds null.
void* DefaultLightMaterial() {
    return gDefaultMaterial ? gDefaultMaterial : gBuiltInMaterial;
}

void SetDefaultLightMaterial(void* material) {
    gDefaultMaterial = material;
}

void InitBuiltInLightMaterial() {
    std::memset(gBuiltInMaterial, 0, sizeof gBuiltInMaterial);
    gDefaultMaterial = gBuiltInMaterial;
}

ViewLightingState* ViewLightingStateFor(int view) {
    switch (view) {
    case 1:
        return &gViewLighting[0];
    case 2:
        return &gViewLighting[1];
    case 25:
        return &gViewLighting[2];
    default:
        return nullptr;
    }
}

} // namespace render
