#include "audio/game/AudioStartup.h"
#include "audio/game/world/EnvironmentSounds.h"

#include "audio/game/PauseReasons.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundServices.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/car/SoundRacer.h"
#include "audio/game/world/AudioWorldLink.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "game/sim/SimSystem.h"
#include "gameplay/GameplayStartup.h"
#include "render/device/RenderServices.h"
#include "render/world/ViewOverlay.h"

namespace {

class GameSoundPauses final : public render::SoundPauses {
public:
    bool ManagerExists() override { return QZXSound::Get() != nullptr; }
    void SetPauseReason(bool set, uint32_t reason, const char* caller) override {
        SetSoundPauseReason(set, int(reason), caller);
    }
};

InitHook gGlobalBundlesBefore = nullptr;
bool gFrontEndLoaded = false;

// The audio attributes come once the global vault is loaded.
bool GlobalBundlesStep(GameStartup& startup) {
    if (gGlobalBundlesBefore != nullptr && !gGlobalBundlesBefore(startup)) return false;
    ReloadAudioAttributes();
    return true;
}

void FrontEndLoaded(void*) {
    gFrontEndLoaded = true;
}

// Gameplay's world as it was, with the race's sound started at every
// gameplay start and the rain it sets (cleared with the current race) told
// to the renderer.
class GameplayWorldWithSound final : public GameplayWorldImpl {
public:
    void ResetSoundForGameplay() override { StartRaceAudio(); }
    void SetRainAmount(float amount) override { render::SetRainAmount(amount); }
};

} // namespace

bool FrontEndAudioLoaded() {
    return gFrontEndLoaded;
}

void SetAudioProblemReport(void (*report)(const char* message)) {
    QZXSound::SetProblemReport(report);
}

void InstallGameplayAudio() {
    static GameplayWorldWithSound world;
    GameplayWorldService::Install(&world);
}

render::SoundPauses& SoundPausesForRenderer() {
    static GameSoundPauses pauses;
    return pauses;
}

void InstallGameAudio() {
    SetInitHook(InitStep::Audio, [](GameStartup&) {
        CreateUlmaManager();
        StartAudio();
        return true;
    });
    SetFrameHook(FrameStep::Audio, [](const FrameContext& frame) { QZXSound::Update(frame.frameSeconds); });
    render::SoundPausesService::Install(&SoundPausesForRenderer());
    // The drive-by markers come from the loaded track.
    InstallAudioService<AudioWorldServices>(&TrackAudioWorld());
    // The crowd comes from the loaded scenery.
    InstallWorldCrowdScenery();
    ELoadingScreenOn::SetAction([](ELoadingScreenOn& e) { SetLoadingScreenSoundPause(e.mKind); });
    ELoadingScreenOff::SetImmediate([](ELoadingScreenOff&) { ClearLoadingScreenSoundPause(); });
    const InitHook before = SetInitHook(InitStep::GlobalBundles, &GlobalBundlesStep);
    if (before != &GlobalBundlesStep) gGlobalBundlesBefore = before;
    GameFlowManager& flow = TheGameFlowManager();
    flow.AddHook(GameFlowHook::EnterFrontEnd, "front-end audio", [](void*) {
        gFrontEndLoaded = false;
        LoadFrontEndAudio(&FrontEndLoaded, nullptr);
    });
    flow.AddHook(GameFlowHook::LeaveFrontEnd, "front-end audio unload", [](void*) { UnloadFrontEndAudio(); });
    flow.AddHook(GameFlowHook::LoadTrack, "track audio", [](void*) { LoadTrackAudio(nullptr, nullptr); });
    flow.AddHook(GameFlowHook::UnloadTrack, "track audio unload", [](void*) { UnloadTrackAudio(0); });
    flow.AddHook(GameFlowHook::ProcessEnd, "audio shutdown", [](void*) { ShutdownAudio(); });
    // The cars' sound connections: their update on the simulation's sound
    // update and the commit of their assets.
    Sim::SetHook(Sim::HOOK_SOUND_UPDATE, &UpdateCarSoundConnections);
    ECommitAudioAssets::SetAction([](ECommitAudioAssets&) { CommitAudioAssets(); });
}
