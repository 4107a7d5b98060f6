/*
 * Passes each cinematic effect on to the system that carries it out. Event tags and the sequence
 * start go to the current NISActivity, and the flare, gradient and emitter calls go to the
 * renderer. No state is kept between calls: the target is looked up at the moment of the call, so
 * one that finds no activity, visual treatment or emitter system is dropped.
 */
#include "anim/cinematics/CinematicEffects.h"

#include "anim/cinematics/AnimScene.h"
#include "anim/cinematics/NISActivity.h"
#include "render/lighting/LensFlare.h"
#include "render/lighting/TimeOfDay.h"
#include "render/particles/EmitterSystem.h"
#include "render/post/VisualTreatment.h"

namespace NIS {

void GameCinematicEffects::FireSequenceEvent(uint32_t tag) {
    if (NISActivity* activity = NISActivity::Current()) activity->FireSequenceEvent(tag);
}

void GameCinematicEffects::StartSequence() {
    if (NISActivity* activity = NISActivity::Current()) activity->StartSequence();
}

// The record points into the scene instead of copying its values, so it must not be used after the
// scene is gone.
CinematicFreezeRecord GetSceneFreezeRecord(CAnimScene* scene) {
    if (scene == nullptr) return {};
    return CinematicFreezeRecord{&scene->frameNumber, &scene->fixedFrame};
}

CinematicFreezeRecord GameCinematicEffects::GetFreezeRecord() {
    const NISActivity* activity = NISActivity::Current();
    return GetSceneFreezeRecord(activity != nullptr ? activity->GetScene() : nullptr);
}

void GameCinematicEffects::SetLensFlare(float blend, float scale, float latitude, float lightLongitude,
                                        float flareLongitude) {
    render::SetLensFlareScales(scale, blend);
    // The override takes the three angles in the order the channel gives
    // them.
    render::SetTimeOfDayOverride(latitude, lightLongitude, flareLongitude);
}

void GameCinematicEffects::ClearLensFlare() {
    render::SetLensFlareScales(1.0f, 1.0f);
    render::ClearTimeOfDayOverride();
}

void GameCinematicEffects::SetGradientFilter(const float (&values)[11]) {
    static_assert(render::IVisualTreatment::kGradientCount == 11);
    if (render::IVisualTreatment* treatment = render::IVisualTreatment::Get())
        treatment->SetGradientFilter(values);
}

void GameCinematicEffects::KillNonPersistentEmitters() {
    if (render::EmitterSystem::IsInitialised()) render::EmitterSystem::KillNonPersistentGroups();
}

void InstallGameCinematicEffects() {
    // Built on the first call and kept until the program exits, so the installed pointer stays
    // valid; a second call installs the same object.
    static GameCinematicEffects effects;
    CinematicEffectsService::Install(&effects);
}

} // namespace NIS
