/*
 * Holds lighting state shared across the renderer and runs its start, frame update and reset.
 * Other code reads and writes the state through the pointers and references handed out here, which
 * stay valid because the storage is static. Each frame, eUpdateLightingForFrame refreshes the
 * headlights, closes the view counters of the frame before and derives the car effects scale from
 * them, then updates the time of day.
 */
#include "render/lighting/Lighting.h"
#include "render/lighting/TimeOfDay.h"

#include "core/Math.h"
#include "game/events/Events.h"
#include "render/handoff/RendererStart.h"
#include "render/lighting/LightContext.h"
#include "render/lighting/LightingServices.h"
#include "render/lighting/Sun.h"
#include "render/post/VisualTreatment.h"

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

// Keeps a copy, so the caller's colours need not live on; the pointer from TimeOfDayColours then
// shows the new values.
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

namespace {
alignas(16) uint8_t gBuiltInMaterial[kLightMaterialSize] = {};
void* gDefaultMaterial = nullptr;
ViewLightingState gViewLighting[3] = {{1}, {2}, {25}};
// Start values that ResetLightingState copies back. The order must match the cases in
// ViewLightingStateFor.
constexpr ViewLightingState kViewLightingAtStart[3] = {{1}, {2}, {25}};
} // namespace

void* BuiltInLightMaterial() {
    return gBuiltInMaterial;
}

// Before the renderer start names one, the built-in record stands in, so
// that a table resolved early never holds null.
void* DefaultLightMaterial() {
    return gDefaultMaterial ? gDefaultMaterial : gBuiltInMaterial;
}

// Stores only the pointer, so the record must outlive its use as default. Null brings the built-in
// record back.
void SetDefaultLightMaterial(void* material) {
    gDefaultMaterial = material;
}

void InitBuiltInLightMaterial() {
    std::memset(gBuiltInMaterial, 0, sizeof gBuiltInMaterial);
    gDefaultMaterial = gBuiltInMaterial;
}

// Only views 1, 2 and 25 have a state; callers must expect null for others.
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

namespace render {
namespace {

HeadlightRecord gHeadlights[2] = {};
uint32_t gViewCounters[3] = {};
uint32_t gLastViewCounters[3] = {};
float gCarEffectsScale = 1.0f;

void HearLightRig(ENISLightRigs& e) {
    ApplyLightRig(e.mSelector, e.mLight, e.GetLightType(), e.mHeading, e.mPitch, e.mRed, e.mGreen, e.mBlue,
                  e.mIntensity);
}

} // namespace

// The mask keeps the index inside the two records: player 2 gets record 0 again.
HeadlightRecord& PlayerHeadlight(int player) {
    return gHeadlights[player & 1];
}

uint32_t* PlayerOneViewCounters() {
    return gViewCounters;
}

const uint32_t* LastPlayerOneViewCounters() {
    return gLastViewCounters;
}

float CarEffectsScale() {
    return gCarEffectsScale;
}

void eUpdateLightingForFrame() {
    LightingCars& cars = LightingCarsService::Get();
    for (int player = 0; player < 2; ++player) {
        float position[3], direction[3];
        // A player without a followed car keeps the headlight of the last frame that had one.
        if (!cars.FollowedCarMatrix(player, position, direction)) continue;
        std::memcpy(gHeadlights[player].position, position, sizeof position);
        std::memcpy(gHeadlights[player].direction, direction, sizeof direction);
    }
    UpdateWorldFlareTypes();
    // The copy must precede the clearing, or the finished frame's counts would be lost and the
    // scale below would stay at 1.
    std::memcpy(gLastViewCounters, gViewCounters, sizeof gViewCounters);
    std::memset(gViewCounters, 0, sizeof gViewCounters);
    // Each count in the third counter takes off a fifth, down to a quarter: 2 gives 0.6, while 4
    // would give 0.2 and is raised to 0.25.
    gCarEffectsScale = MaxFloat(0.25f, 1.0f - 0.2f * float(gLastViewCounters[2]));
    UpdateTimeOfDay();
    cars.UpdateMipMapBias();
}

void eStartLighting() {
    StartRenderer();
    ResetVisualTreatment();
    SetVisualTreatmentMode(2);
    eResetSpecularScale();
    SelectTimeOfDay(kDefaultTimeOfDay);
    // From here on, light rig events reach ApplyLightRig through HearLightRig.
    ENISLightRigs::SetAction(HearLightRig);
    LightingCarsService::Get().StartCarRendering();
}

void ResetLightingState() {
    std::memset(gHeadlights, 0, sizeof gHeadlights);
    std::memset(gViewCounters, 0, sizeof gViewCounters);
    std::memset(gLastViewCounters, 0, sizeof gLastViewCounters);
    gCarEffectsScale = 1.0f;
    for (int i = 0; i < 3; ++i)
        gViewLighting[i] = kViewLightingAtStart[i];
    ResetLightSets();
    eResetSpecularScale();
    ResetTimeOfDayLighting();
}

} // namespace render
