// The program entry: chooses the platform backends, reads the switches,
// checks the data folder, installs the renderer (render thread, hand-off,
// window) and starts the game.
#include "audio/game/PauseReasons.h"
#include "audio/game/QZXSound.h"
#include "audio/game/UlmaManager.h"
#include "files/Bundle.h"
#include "frontend/dal/DALManager.h"
#include "game/CommandLine.h"
#include "game/events/Events.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "input/InputStartup.h"
#include "platform/Backends.h"
#include "platform/fs/Folders.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/sys/Process.h"
#include "render/effects/EffectSystem.h"
#include "render/platform/FrameHandOff.h"
#include "render/platform/RenderHooks.h"
#include "render/platform/RenderPlatform.h"
#include "render/platform/RenderThread.h"
#include "render/platform/RenderWindow.h"
#include "world/WorldServices.h"
#include "world/streaming/TrackStreamingStartup.h"

#include <cstdio>
#include <string>

namespace {
// The renderer's side of the world's services.
class RendererForWorld final : public WorldRenderServices {
    void WaitForRenderThreadIdle() override { ::WaitForRenderThreadIdle(); }
    uint32_t RenderFrameNumber() override { return RenderFrameCounter; }
};
} // namespace

int main(int argc, char** argv) {
    std::string error;
    std::unique_ptr<platform::BackendSet> backends = platform::BackendSet::FromEnvironment(error);
    if (!backends) {
        std::fprintf(stderr, "tarmac: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& w : backends->Warnings())
        std::fprintf(stderr, "tarmac: %s\n", w.c_str());

    CommandLineOptions options;
    if (!ParseCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "tarmac: %s\n%s", error.c_str(), CommandLineUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(CommandLineUsage(), stdout);
        return 0;
    }
    std::string message;
    if (!platform::fs::CheckDataFolder(options.dataFolder, message)) {
        std::fprintf(stderr, "tarmac: %s\n", message.c_str());
        return 1;
    }
    // The safe-mode switch selects the lowest default option row.
    if (HasSafeModeSwitch(argc, argv)) RenderPlatform::SafeMode = true;
    InstallRenderer();
    static RendererForWorld rendererForWorld;
    InstallWorldServices(&rendererForWorld);
    SetRenderThreadIdleWait(&WaitForRenderThreadIdle);
    // The device side: the headless graphics system (the only one so far)
    // with the common desktop modes, and the options' settings store.
    platform::gfx::RecordingScript gfxScript;
    for (const Resolution& r : kSupportedResolutions)
        gfxScript.modes.push_back({r.width, r.height, 60, platform::gfx::Format::X8R8G8B8});
    RenderPlatform::SetGraphicsSystem(new platform::gfx::RecordingSystem(gfxScript));
    RenderPlatform::SetSettingsStore(backends->Get().settings);
    RenderPlatform::InstallDeviceCalls();
    // The shader effects: started with the device, reset with it, reselected
    // by the shadow and shader-detail options.
    InstallEffectSystem();
    // Input's start-up step and frame slot; no device platform is installed
    // yet, so the input system runs with no devices.
    InstallInputStartup();
    // The track streamer: its pool at start-up, its frame step, its game-flow
    // moments and the simulation's streaming requests.
    InstallTrackStreaming();
    // Start-up steps of the libraries above the game main.
    SetInitHook(InitStep::DataAccess, [](GameStartup&) {
        DALManager::Get().Init();
        return true;
    });
    // The game audio: its start-up step, its frame slot, the renderer's
    // pause reasons and the loading screens'.
    SetInitHook(InitStep::Audio, [](GameStartup&) {
        CreateUlmaManager();
        StartAudio();
        return true;
    });
    SetFrameHook(FrameStep::Audio, [](const FrameContext& frame) { QZXSound::Update(frame.frameSeconds); });
    SetSoundManagerExistsHook([] { return QZXSound::Get() != nullptr; });
    SetSoundPauseReasonHook(
        [](bool set, uint32_t reason, const char* caller) { SetSoundPauseReason(set, int(reason), caller); });
    ELoadingScreenOn::SetAction([](ELoadingScreenOn& e) { SetLoadingScreenSoundPause(e.mKind); });
    ELoadingScreenOff::SetImmediate([](ELoadingScreenOff&) { ClearLoadingScreenSoundPause(); });

    const int code = ProgramMain(argc, argv, options, backends->Get());
    // The backends go first (a headless run removes its temporary folders);
    // then the process ends without running static destructors, which
    // threads of the game may still be using.
    backends.reset();
    platform::sys::EndProcess(code);
}
