// The program entry: the whole wiring of the game in one place. It chooses
// the platform backends, reads the switches, checks the data folder, installs
// each library into the ones below it, in one list, and then runs the game
// main (game/main/GameMain.cpp), which starts the render thread and runs the
// frame loop (game/main/Frame.cpp) until the game quits.
#include "ai/AIResetWorld.h"
#include "ai/AITarget.h"
#include "anim/AnimInstall.h"
#include "anim/cinematics/NISSceneManager.h"
#include "audio/codecs/CodecList.h"
#include "audio/game/AudioStartup.h"
#include "audio/game/PauseReasons.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundServices.h"
#include "audio/speech/GameSpeech.h"
#include "camera/CameraInstall.h"
#include "car/CarForVehicles.h"
#include "car/CarOpponentWorld.h"
#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"
#include "car/FEBlueprintRide.h"
#include "car/drawing/CarDrawServices.h"
#include "car/drawing/CarLights.h"
#include "car/drawing/CarRenderingStartup.h"
#include "car/loader/CarStartup.h"
#include "car/vinyl/VinylBitMap.h"
#include "files/Bundle.h"
#include "files/DataFileReport.h"
#include "files/ResourceLoadRecording.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOnline.h"
#include "frontend/dal/DALOnlineStats.h"
#include "frontend/dal/DALOptions.h"
#include "frontend/dal/DALOptionsRecord.h"
#include "frontend/dal/DALRaceDay.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/DALVehicle.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/dal/race/DALPostRace.h"
#include "frontend/dal/race/DALRacerCommands.h"
#include "frontend/engine/framework/FeChyron.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/PackageManager.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/hud/FEngHud.h"
#include "frontend/engine/hud/HudServices.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/text/LocalizerTexts.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"
#include "frontend/screens/online/PCAccountConnectionSys.h"
#include "frontend/screens/race/FEPhotoMode.h"
#include "frontend/screens/race/FEPreRaceMatchup.h"
#include "frontend/screens/shell/MoviePlayerXJ.h"
#include "game/CommandLine.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/GameMode.h"
#include "game/flow/Pause.h"
#include "game/main/GameMain.h"
#include "game/main/MainLoop.h"
#include "game/program/AudioCameras.h"
#include "game/program/CarReplayWiring.h"
#include "game/program/CareerStart.h"
#include "game/program/CarResets.h"
#include "game/program/CarSoundWatch.h"
#include "game/program/CarStateWatch.h"
#include "game/program/CinematicAudio.h"
#include "game/program/CinematicHud.h"
#include "game/program/CinematicSeats.h"
#include "game/program/FrameShots.h"
#include "game/program/GarageWiring.h"
#include "game/program/GuidanceQueries.h"
#include "game/program/JukeboxWiring.h"
#include "game/program/MissingTexts.h"
#include "game/program/PhotoModeWiring.h"
#include "game/program/OnlineDeployment.h"
#include "game/program/OnlinePhotoWiring.h"
#include "game/program/OnlinePlayForDAL.h"
#include "game/program/OnlineAchievementWiring.h"
#include "game/program/OnlineCarStates.h"
#include "game/program/OnlineOptionsWiring.h"
#include "game/program/PacedClock.h"
#include "game/program/ProgramMemcard.h"
#include "game/program/QuickRace.h"
#include "game/program/RaceCar.h"
#include "game/program/RaceHooks.h"
#include "game/program/ShadowCars.h"
#include "game/program/ShellFlows.h"
#include "game/program/WheelFeedbackWiring.h"
#include "game/program/WindowKeys.h"
#include "game/program/WorldEffectsSetup.h"
#include "game/recorder/Joylog.h"
#include "game/sim/Player.h"
#include "gameplay/GOnlineMatchmakingCareer.h"
#include "gameplay/GOnlinePeerRace.h"
#include "gameplay/GRaceStatusServices.h"
#include "gameplay/GameplayStartup.h"
#include "input/InputServices.h"
#include "input/InputStartup.h"
#include "input/SteeringWheel.h"
#include "input/dinput/InputLayer.h"
#include "net/socket/Socket.h"
#include "online/matchmaking/playnow/PlayNowNetworkFacts.h"
#include "online/play/ActiveGame.h"
#include "online/play/OnlineHelpers.h"
#include "online/play/OnlineMatchmaking.h"
#include "online/play/OnlineMonitor.h"
#include "online/play/OnlineStartup.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/race/OnlineRaceState.h"
#include "online/play/screens/FEOnlineFlow.h"
#include "online/play/screens/GameMessenger.h"
#include "online/play/screens/FEOnlineHubScreen.h"
#include "online/play/screens/FEOnlineMainMatchmaking.h"
#include "physics/PhysicsServices.h"
#include "physics/damage/DamageServices.h"
#include "physics/dynamics/Joint.h"
#include "platform/Backends.h"
#include "platform/audio/AudioOutputs.h"
#include "platform/fs/Folders.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/settings/FileSettingsStore.h"
#include "platform/sys/LibraryOutput.h"
#include "platform/sys/Process.h"
#include "platform/sys/StopSignals.h"
#include "render/device/DeviceSide.h"
#include "render/lighting/TimeOfDay.h"
#include "render/device/RenderThread.h"
#include "render/device/RenderWindow.h"
#include "render/handoff/RenderOptions.h"
#include "render/handoff/RenderPlatform.h"
#include "render/handoff/RendererStart.h"
#include "render/particles/EmitterSystem.h"
#include "render/post/VisualTreatment.h"
#include "render/world/ViewOverlay.h"
#include "script/LuaGameServices.h"
#include "script/LuaGameplayWiring.h"
#include "vehicle/chassis/IDrafter.h"
#include "vehicle/performance/PerformanceStartup.h"
#include "world/WorldServices.h"
#include "world/collision/WorldRoot.h"
#include "world/props/WorldInstall.h"
#include "world/streaming/TrackStreamer.h"
#include "world/streaming/TrackStreamingStartup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// The game audio hears every screen package come (1) and go (0); the
// screens' text fields are edited by the keyboard's text entry.
class ScreenAudioNotice final : public FEScreenServices {
public:
    void NotifyAudioScreenPackage(bool up, const char* packageName) override {
        ::NotifyAudioScreenPackage(up ? 1 : 0, packageName);
    }
    void ServiceKeyboard() override { FEKeyboardInput::Get().CountMessage(); }
    void KeyboardConfirm() override { FEKeyboardInput::Get().Accept(); }
    void KeyboardCancel() override { FEKeyboardInput::Get().Close(); }
    void OpenKeyboard(int maxLength, int kind, const char* packageName, uint32_t entry, uint32_t cursor,
                      const char* text) override {
        FEKeyboardInput::Get().OpenOnPackage(maxLength, kind, packageName, entry, cursor, text);
    }
};

// The data-access layer's texts come from the localiser.
class LocalisedTexts final : public DALTexts {
public:
    const char* GetText(uint32_t key) override { return GetLocalizedString(key); }
    bool HasText(uint32_t key) override { return IsLanguageStringPresent(key); }
    int32_t GetCurrentLanguage() override { return ::GetCurrentLanguage(); }
    bool FormatNumbers(char* out, int size, uint32_t formatKey, const int32_t* values, int count) override {
        if (!IsLanguageStringPresent(formatKey) || count < 0 || count > 3) return false;
        const FEFormatArg args[3] = {count > 0 ? values[0] : 0, count > 1 ? values[1] : 0,
                                     count > 2 ? values[2] : 0};
        return FELocalizedVsnprintf(out, size, formatKey, FEFormatArgs{args, count}) >= 0;
    }
    int Format(char* out, int size, const char* format, const DALFormatArg* args, int count) override {
        FEFormatArg typed[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        const int n = count < 8 ? count : 8;
        for (int i = 0; i < n; ++i)
            typed[i] = args[i].kind == DALFormatArg::kInt     ? FEFormatArg(args[i].i)
                       : args[i].kind == DALFormatArg::kFloat ? FEFormatArg(args[i].d)
                                                              : FEFormatArg(args[i].s);
        return FEvsnprintf(out, size, format, FEFormatArgs{typed, n});
    }
};

// The front end's pause tests beside the data layer's: the first local
// player's HUD lets the game pause, the streamer-loading package must not be
// up and no post-race state active. The cinematics' and the modal screens'
// tests join as those parts land.
class FrontEndPauseChecks final : public DALPauseChecks {
public:
    bool HudAllowsPause() override { return ::HudAllowsPause(); }
    bool NoStreamerLoading() override {
        cFEng* feng = cFEng::Get();
        return feng == nullptr || !feng->IsPackageLoaded(FEManager::kLoadingPackage);
    }
    bool NotPostRace() override {
        FEManager* root = FEManager::Get();
        return root == nullptr || !root->IsInStateOfType(14);
    }
    bool NoModalScreen() override { return FEPreRaceMatchupStateManager::Live() == nullptr; }
};

// The root screen manager's data-access commands (and its movie player).
class DataAccessRootHooks final : public FEMovieRootHooks {
public:
    void TogglePlayerCarInput(bool off) override {
        DALRacerCommands::TogglePlayerCarInput toggle(off);
        DALManager::Get().ExecuteCommand(&toggle, DALManager::kExecuteNow);
    }
    int GetPostRaceInfo() override {
        ::GetPostRaceInfo info;
        DALManager::Get().ExecuteCommand(&info, DALManager::kExecuteNow);
        return info.mResult;
    }
    bool RequestCrashMode() override {
        ::RequestCrashMode request;
        DALManager::Get().ExecuteCommand(&request, DALManager::kExecuteNow);
        return request.mResult != 0;
    }
    bool KeyboardActive() override { return FEKeyboardInput::Get().IsActive(); }
    FEKeyboardInput* KeyboardInput() override { return &FEKeyboardInput::Get(); }
    void GarageRefresh() override { GarageRootRefresh(); }
    void GarageUpdate() override { GarageRootUpdate(); }
};

// What the script functions ask of the renderer, the sound system and the
// front end, as far as those answer today.
class ScriptRenderer final : public NullLuaRenderer {
public:
    void TriggerFlash(float seconds) override { render::TriggerVisualTreatmentFlash(seconds); }
    void EnableCrashLook(bool on) override { render::EnableCrashVisualTreatment(on); }
    void SetRainAmount(float amount) override { render::SetRainAmount(amount); }
};
class ScriptGameAudio final : public NullLuaGameAudio {
public:
    void SetPauseReason(bool on, int reason, const char* caller) override {
        SetSoundPauseReason(on, reason, caller);
    }
    void PlayUISound(int index) override { FEUISoundService::Get().PlayUISound(index); }
    bool IsAudioEnabled() override { return ::IsAudioEnabled(); }
    void NotifyScreenPackage(int flag, const char* package) override {
        ::NotifyAudioScreenPackage(static_cast<uint8_t>(flag), package);
    }
};
class ScriptFrontEnd final : public NullLuaFrontEnd {
public:
    const char* GetText(uint32_t key) override { return GetLocalizedString(key); }
    void Format(char* out, int size, const char* format, const LuaTextArg* args, int count) override {
        FEFormatArg typed[4] = {0, 0, 0, 0};
        const int n = count < 0 ? 0 : (count > 4 ? 4 : count);
        for (int i = 0; i < n; ++i)
            typed[i] = args[i].kind == LuaTextArg::Int     ? FEFormatArg(args[i].i)
                       : args[i].kind == LuaTextArg::Float ? FEFormatArg(args[i].f)
                                                           : FEFormatArg(args[i].s);
        FEvsnprintf(out, size, format, FEFormatArgs{typed, n});
    }
    bool GetDataValue(int id, int& out) override { return DALManager::Get().GetInt(id, &out, -1, -1, -1); }
};

// What the input/timing recorder did in the run: "tarmac: recorder:
// captured 600 frames", "... replayed 600 frames", or how the capture broke
// off or the replay ended early (after how many frames, and why); empty
// without "--capture" or "--replay".
std::string RecorderOutcome(const CommandLineOptions& options) {
    const bool replay = !options.replayRecording.empty();
    if (!replay && options.captureRecording.empty()) return std::string();
    const std::string& error = Joylog::LastError();
    char line[512];
    if (error.empty())
        std::snprintf(line, sizeof line, "tarmac: recorder: %s %u frames", replay ? "replayed" : "captured",
                      unsigned(Joylog::Frames()));
    else
        std::snprintf(line, sizeof line, "tarmac: recorder: the %s ended after %u frames: %s",
                      replay ? "replay" : "capture", unsigned(Joylog::Frames()), error.c_str());
    return line;
}

} // namespace

int main(int argc, char** argv) {
    // --- Ctrl-C and SIGTERM stop the game through its shut-down, from here on
    platform::sys::StartStopSignalWatch();
    // --- a closed connection (X server, peer, sound server) is an error, not the end
    platform::sys::IgnoreBrokenPipes();

    // --- which backends: a name the program does not know is refused first
    std::string error;
    platform::BackendKind backendKind;
    if (!platform::ParseBackendKind(std::getenv("TARMAC_BACKEND"), backendKind, error)) {
        std::fprintf(stderr, "tarmac: %s\n", error.c_str());
        return 1;
    }

    // --- switches (answered before the backends, so --help needs no display)
    CommandLineOptions options;
    if (!ParseCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "tarmac: %s\n%s", error.c_str(), CommandLineUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(CommandLineUsage(), stdout);
        return 0;
    }
    // The libraries' own messages reach the terminal only when asked for.
    platform::sys::ShowLibraryOutput(options.verbose);

    // --- data folder (named before any display is looked for)
    std::string message;
    if (!platform::fs::CheckDataFolder(options.dataFolder, message)) {
        std::fprintf(stderr, "tarmac: %s\n", message.c_str());
        return 1;
    }
    UseDataFolderForStreams(options.dataFolder);
    // A data file the game goes on without is named on the error stream,
    // once each.
    SetDataFileReportSink([](const char* line) { std::fprintf(stderr, "tarmac: %s\n", line); });
    if (!ApplyRaceSwitch(options, message)) {
        std::fprintf(stderr, "tarmac: %s\n", message.c_str());
        return 1;
    }
    // The input/timing recorder's capture or replay, started at its start-up
    // step; it keeps which resource file each pass of resource loading finishes.
    ApplyRecorderSwitches(options);
    ResourceLoadRecordingService::Install(&JoylogResourceLoads());

    // --- backends: window, graphics, input, wheel, sound, files and settings
    // of this machine; the headless graphics system reports the common
    // desktop modes, the linux one the display's
    platform::gfx::RecordingScript gfxScript;
    gfxScript.keepLogs = false; // a run of any length keeps no record of its calls
    for (const Resolution& r : kSupportedResolutions)
        gfxScript.modes.push_back({r.width, r.height, 60, platform::gfx::Format::X8R8G8B8});
    std::unique_ptr<platform::BackendSet> backends =
        platform::BackendSet::Create(backendKind, error, gfxScript);
    if (!backends) {
        std::fprintf(stderr, "tarmac: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& w : backends->Warnings())
        std::fprintf(stderr, "tarmac: %s\n", w.c_str());
    // "--settings FILE": that file's settings in place of the backends' store
    // (the headless backends keep none), read now and written back there.
    std::unique_ptr<platform::settings::FileSettingsStore> settingsFile;
    if (!options.settingsFile.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(options.settingsFile, ec)) {
            std::fprintf(stderr, "tarmac: --settings: no settings file %s\n", options.settingsFile.c_str());
            return 1;
        }
        settingsFile = std::make_unique<platform::settings::FileSettingsStore>(options.settingsFile);
        for (const std::string& p : settingsFile->Problems())
            std::fprintf(stderr, "tarmac: settings: %s\n", p.c_str());
    }
    platform::settings::ISettingsStore* const settings =
        settingsFile ? settingsFile.get() : backends->Get().settings;
    // The backends' record with that store.
    const auto withSettings = [&] {
        platform::Backends b = backends->Get();
        b.settings = settings;
        return b;
    };
    // The sound device of the backends (the memory sink headless, SDL's
    // audio on linux), open from start-up on; without one the game runs
    // without sound.
    std::string audioWarning;
    std::unique_ptr<platform::audio::IAudioOutput> audioOutput =
        platform::audio::OpenAudioOutput(backends->Get(), audioWarning);
    if (!audioOutput) std::fprintf(stderr, "tarmac: %s\n", audioWarning.c_str());
    // The safe-mode switch selects the lowest default option row.
    if (HasSafeModeSwitch(argc, argv)) RenderPlatform::SafeMode = true;
    if (options.windowed) RenderPlatform::Windowed = 1;

    // --- each library installed into the ones below it
    // The renderer: the render thread's body, its start-up steps (device,
    // renderer start) and frame steps (hand-off, texture release).
    InstallRenderer();
    // The renderer's device side: the render platform over the backends'
    // window and graphics system, and the options' settings store.
    RenderPlatform::SetWindow(backends->Get().window);
    // A stop signal also closes the window: a minimised window's render
    // thread waits for a message, and the game thread for it.
    platform::sys::SetStopSignalListener(&RenderPlatform::PostCloseRequest);
    RenderPlatform::SetWindowTitle(kGameTitle);
    RenderPlatform::SetGraphicsSystem(backends->TakeGraphicsSystem());
    RenderPlatform::SetSettingsStore(settings);
    // The online service's endpoint and authorities, where the settings name them.
    const bool onlineServiceSetUp = !ApplyOnlineDeployment(settings).host.empty();
    render::DeviceSideService::Install(&RenderPlatform::TheDeviceSide());
    InstallOnlineRenderLink();
    // The renderer's other services of the libraries above it (car views,
    // front-end state: render/device/RenderServices.h) keep
    // their null implementations until those libraries provide them; the
    // sound pauses come with the sound system below.
    // Input: the renderer's game window (minimised state, pause requests,
    // the native window), the backends' devices and wheel kit (no devices
    // when the backends have none), then its start-up step and frame step.
    InputWindowService::Install(&render::WindowForInput());
    SetInputLayerPlatform(backends->Get().input, backends->Get().keyboard);
    SetSteeringWheelKitBackend(backends->Get().wheel);
    InstallInputStartup();
    // The world: the renderer's side of its services and the car and world
    // render side (the renderer's sky and shadow sections, the car side's
    // prop render connections), the bundle loader's wait for the render
    // thread, then the track streamer (its pool at start-up, its frame step,
    // its game-flow moments and the simulation's streaming requests).
    InstallWorldServices(&render::ServicesForWorld());
    InstallWorldCarRendering();
    // What the game flow is doing, for the code that draws by it (the time
    // of day, the light sets, the sky).
    EventSys::SetGameFlowStateQuery([] { return int(TheGameFlowManager().GetState()); });
    SetRenderThreadIdleWait(&WaitForRenderThreadIdle);
    InstallTrackStreaming();
    // The rest of the world: its pools, the track load, restart and unload,
    // the trigger scan, the world update, its frame steps and its props.
    InstallWorld();
    // The audio engine reaches its codecs through the codec library.
    xj::audio::core::InstallCodecLibrary();
    // The sound system: its start-up step, its update in the frame's audio
    // slot, the game flow's loads and unloads, the cars' sound connections,
    // the renderer's lost-focus pause and the loading screens' pauses; the
    // front end's options and language; a mix map it cannot use is reported.
    InstallGameAudio();
    // Its listeners follow the player views' cameras.
    InstallAudioCameras();
    // The cinematic answers the sound system and drives the engine-rev manager.
    InstallCinematicAudio();
    InstallCinematicHud(); // the HUD's refresh after the intro's matchup
    // A scene's characters sit in the racing cars, keep clear of the moving
    // ones and cast their shadows after the world models.
    InstallCinematicSeats();
    InstallGuidanceQueries();
    // The PC login flow's online calls go to the game's connection controller.
    static PCAccountConnectionSys pcAccount;
    pcAccount.serviceSetUp = onlineServiceSetUp;
    PCAccountConnectionService::Install(&pcAccount);
    // The front end's online flow object: the automatic login and the
    // active game's in-game events.
    InstallOnlineFlow();
    // The game's achievements: made with the online objects, asked for by
    // gameplay, the data layer and the garage.
    InstallOnlineAchievements();
    // The telemetry manager's network facts come from the play-now manager.
    static Zorv::PlayNowNetworkFacts networkFacts;
    Zorv::TelemetryNetworkFactsService::Install(&networkFacts);
    // The world's effects reach the particles, the sounds and the damage rigs.
    InstallWorldEffects();
    // The sound device drives the audio engine and, headless, plays by the
    // frames; the key script presses the keyboard's keys; the frames asked
    // for are read back to image files.
    if (!InstallRunSound(options, backends->Get(), audioOutput.get(), error) ||
        !InstallKeyScriptInAnyWindow(options, backends->Get(), error) ||
        !InstallFrameShots(options, backends->Get(), error)) {
        std::fprintf(stderr, "tarmac: %s\n", error.c_str());
        return 1;
    }
    // The summary's look at the car sounds after each audio step, and at
    // the cars' states after each frame's simulation steps.
    InstallCarSoundWatch();
    InstallCarStateWatch();
    static struct AudioOptionsFromDAL final : AudioFrontEndServices {
        bool GetFloat(int id, float* out) override { return DALManager::Get().GetFloat(id, out, -1, -1, -1); }
        bool GetInt(int id, int* out) override { return DALManager::Get().GetInt(id, out, -1, -1, -1); }
        int CurrentLanguage() override { return GetCurrentLanguage(); }
        void SetInt(int id, int value) override { DALManager::Get().SetInt(id, value, -1, -1, -1); }
        // The music's jukebox is the first profile's.
        int JukeboxCount() override {
            Jukebox* jukebox = GetJukebox();
            return jukebox != nullptr ? jukebox->GetCount() : 0;
        }
        bool GetJukeboxEntry(int index, AudioJukeboxEntry& out) override {
            Jukebox* jukebox = GetJukebox();
            const JukeboxEntry* entry = jukebox != nullptr ? jukebox->GetEntry(index) : nullptr;
            if (entry == nullptr) return false;
            out = {uint32_t(entry->mTrack), entry->mTrackKey, entry->mPlayFlag};
            return true;
        }
        const char* LocalizedString(uint32_t hash) override { return GetLocalizedString(hash); }
        void SetNowPlayingText(const char* t, const char* a, const char* b) override { SetNowPlaying(t, a, b); }
    } audioOptions;
    InstallAudioService<AudioFrontEndServices>(&audioOptions);
    // The game speech module behind the sound system's speech service; the
    // front end's interface sounds through the sound system's UI players.
    InstallSpeech();
    static struct UISoundsFromAudio final : FEUISoundPlayer {
        void PlayUISound(int index) override { QZXSound::PlayUISound(index); }
    } uiSounds;
    FEUISoundService::Install(&uiSounds);
    SetAudioProblemReport([](const char* message) { std::fprintf(stderr, "tarmac: %s\n", message); });
    // The vinyl palette quantiser keeps the sound running through its long
    // computation with the last frame's time.
    static struct VinylSoundFromAudio final : VinylSoundPump {
        void KeepSoundRunning() override {
            QZXSound::Update(float(MainLoop::LastFrameTimeMs16()) / 65536000.0f);
        }
    } vinylSound;
    VinylSoundPumpService::Install(&vinylSound);
    // The performance tables, loaded on the global-bundles start-up step.
    InstallPerformanceTables();
    WorldRoot::Install();
    // The car data: the packs every car shares (boot bundle loading), the car
    // loader's pools and the car types' file sizes.
    InstallCarStartup();
    // Car drawing: the renderer's car pass, the render update on the
    // simulation's render-update event, the loader's game-flow moments and
    // the render-asset commit.
    InstallCarRendering();
    CarFlareDrawingService::Install(&TheLightFlareCarDrawing());
    // The animation library: its pool on the game's allocator, the bank
    // fix-up the global bundle's banks link through, the controllers' pool.
    InstallAnimation();
    // The cameras: the views' cameras, the directors and movers on the
    // simulation's camera events, the tracked bodies, the cars' questions
    // about the views' cameras, the shake, restart and race-over events;
    // they read the front end's data access (value 3035, the player's camera
    // choice and stored view, the streamer's loading screen).
    InstallCameras();
    // The in-game cinematics' scenes for the cinematic cameras.
    NIS::InstallCinematics();
    InstallCinematicOverlays(); // the cinematic camera's overlays in the front end
    InstallCarReplay(); // the car recorder's vehicles and its entity in every simulation
    // The steering wheel feels the local player's car.
    InstallWheelFeedback();
    static struct CameraDataFromDAL final : CameraDataAccess {
        bool GetInt(int id, int& out) override { return DALManager::Get().GetInt(id, &out, -1, -1, -1); }
        int GetCameraType(const IPlayer& player) override {
            DALOptionsCommands::GetCameraType command(player.GetSettings());
            DALManager::Get().ExecuteCommand(&command, -1);
            return command.mResult;
        }
        int GetStoredPointOfView(const IPlayer& player) override {
            const PlayerSettings* settings = player.GetSettings();
            return settings != nullptr ? settings->mCameraView : 2;
        }
        bool IsStreamerLoadingScreenShown() override {
            cFEng* fe = cFEng::Get();
            return fe != nullptr && fe->IsPackageLoaded(TrackStreamer::kLoadingScreen);
        }
        bool IsPhotoModeOn() override { return FEPhotoModeStateManager::Get() != nullptr; }
    } cameraData;
    CameraDataAccessService::Install(&cameraData);
    // The rigid bodies: their passes on the simulation's body task, and the
    // data-access values the vehicle bodies, vehicles and drivers read.
    static Physics::DataAccessOver<DALManager> rigidBodyDataAccess;
    Physics::InstallRigidBodies(&rigidBodyDataAccess);
    // The cars' damage rigs: the car damage detail option, the car slots'
    // attachment points and the configurations' fitted parts, and the two
    // damage pools at start-up.
    static struct DamageDetailFromOptions final : Physics::IDamageDetail {
        int32_t GetCarDamageDetail() override { return RenderPlatform::GetOption(25); }
    } damageDetail;
    static struct DamageCarDataFromCars final : Physics::IDamageCarData {
        int GetCarSlotAttachPoint(int slot) override { return GetCarPartModelForSlot(slot); }
        const char* GetAttachPointName(int point) override { return GetCarPartModelName(point); }
        bool HasFittedPart(const FEBlueprint& blueprint, int slot, uint32_t carType) override {
            CarPart part;
            return FEBlueprintRide::GetPartInSlot(blueprint, slot, carType, &part);
        }
        const char* GetCarTypeName(uint32_t carType) override {
            for (int i = 0; i < CarTypeDatabase::GetCarTypeCount(); ++i)
                if (const CarTypeInfo* info = CarTypeDatabase::GetCarTypeInfo(i);
                    info != nullptr && (info->mCarTypeKey == carType || info->mCarTypeHash == carType))
                    return info->mBaseName;
            return nullptr;
        }
    } damageCarData;
    Physics::InstallDamageRig(&damageDetail, &damageCarData);
    Physics::SetDamageProblemReport(
        [](const char* message) { std::fprintf(stderr, "tarmac: %s\n", message); });
    // The vehicles: the car types of the car headers, the car configuration
    // of preset cars and rides, and the sound switch (their data-access
    // values come through the rigid bodies' data access above).
    VehicleCarTypesService::Install(&CarTypesForVehicles());
    VehicleCarConfigService::Install(&CarConfigForVehicles());
    // The opponents' preset rides (the computer racers' cars) from the car
    // records.
    OpponentWorldService::Install(&CarOpponentWorldForGameplay());
    // Vehicle management makes room over the car loader's memory.
    VehicleCarMemoryService::Install(&CarMemoryForVehicles());
    static VehicleAudioOver<&IsAudioEnabled> vehicleAudio;
    VehicleAudioService::Install(&vehicleAudio);
    // The cars' drafting pass on every simulation step.
    InstallDrafters();
    // The drivers' targets: updated once per simulation pass and at once
    // when their vehicle is placed.
    InstallAITargets();
    // The car reset's road points, racers and players, and the summary's
    // count of the player's car's resets.
    InstallCarResetWorld();
    InstallCarResetReport();
    // Car drawing reads the front end's data-access values (racer names);
    // cinematics and the front end's 3-D text keep their null
    // implementations until those libraries provide them.
    static struct CarDataFromDAL final : CarFrontEndData {
        bool GetInt(int id, int& out) override { return DALManager::Get().GetInt(id, &out, -1, -1, -1); }
        bool GetIntFor(int id, int player, int& out) override {
            return DALManager::Get().GetInt(id, &out, player, -1, -1);
        }
    } carFrontEndData;
    CarFrontEndDataService::Install(&carFrontEndData);
    // The online layer: its start-up step and its frame step.
    InstallOnline();
    // The localiser: input's localised texts, the language tables'
    // start-up step and the localised time writer.
    InstallLocalizer();
    // The texts the screens ask for and the language tables lack.
    InstallMissingTextWatch(options.verbose);
    // The front end's drawing in the renderer's frame build.
    InstallFrontEndDrawing();
    // The front-end engine's object geometry (focus moves, mouse hit test).
    InstallFEObjectGeometry();
    // The front end's root screen manager: its start-up, its frame step, the
    // engine wrapper's game link and the renderer's front-end state query.
    InstallFrontEndFlow();
    // The shell's, hub's and race's screen flows and screens.
    InstallShellFlows(options.verbose);
    // A joined online hub's screen shows its chat.
    RegisterOnlineHubScreen();
    // The memory-card system: saved records, files, the save device on the
    // saves folder and the memory-card flows.
    InstallMemcard(options.documentsFolder, withSettings());
    // The garage customisation flow and its telemetry rows.
    InstallGarage();
    InstallJukeboxWiring();
    InstallPhotoModeWiring();
    // The HUD: the local players' HUDs, their frame update after the front
    // end's, their input at the race's start and the engine wrapper's hiding
    // of them; its sound pauses and the start cinematic's stream go to the
    // game audio, its online start time comes from the online race.
    InstallHud();
    // The race-over message still asks for the trackside camera after the
    // HUD's message shows.
    ListenForRaceOverMessage();
    static struct HudSounds final : HudServices {
        void SetSoundPauseReason(bool set, int reason, const char* name) override {
            ::SetSoundPauseReason(set, reason, name);
        }
        bool IsCinematicStreamReady() override { return ::IsNISStreamReady(); }
        float GetOnlineStartTime() override { return OnlineRaceState::Get().startTime; }
    } hudServices;
    HudServicesService::Install(&hudServices);
    // The screen packages' records (the package manager, also the input
    // recorder's frame-sync sum), and the game audio's note of the screens.
    InstallFEPackageManager();
    static ScreenAudioNotice screenAudio;
    FEScreenServicesService::Install(&screenAudio);
    // Gameplay: its start-up step (the gameplay manager, the race database),
    // its sides of the gameplay events and the gameplay activity's race
    // runtime.
    InstallGameplay();
    // The online race's opponents, grid, heat and car states in the race
    // runtime.
    OnlinePeerRaceService::Install(&TheOnlinePeerRace());
    // Its racers' cars: the local ones captured, the remote ones driven
    // toward their peers' states once a simulation step.
    InstallOnlineCarStates();
    // Ghost cars: the player's drive recorded in each race that allows it,
    // and a loaded shadow replayed through a ghost vehicle in practice.
    InstallShadowCars();
    // Online matchmaking's hubs, races and custom race days from the career.
    TheOnlineMatchmakingCareer().SetLightingWord([]() -> uint32_t {
        const render::TimeOfDayLighting* lighting = render::GetTimeOfDayLighting();
        return lighting != nullptr ? lighting->collectionKey : 0;
    });
    OnlineMatchmakingCareerService::Install(&TheOnlineMatchmakingCareer());
    // The race's sound starts with every gameplay start.
    InstallGameplayAudio();
    // The player's car of a race the game boots straight into.
    InstallBootRaceCar();
    // A new career's first race and the career's start after it.
    InstallCareerStart();
    InstallQuickRace(options.verbose);
    // The race status as the drivers, the car-state records and the gameplay
    // manager read it, and the career's progression wrappers hearing the
    // manager's progress notice.
    InstallRaceStatusServices();
    // The front end's data values and language texts the race reads.
    InstallRaceHooks();
    // The scripts: gameplay's script host, the script side's view of the
    // activities and instances, and the gameplay activity's script world.
    InstallScripts();
    // The script functions' owners above the scripts: the visual treatment,
    // the sound's pause reasons and front-end sounds, the front end's texts,
    // typed formatter and data values. The cameras, cinematics and HUD keep
    // their null forms until those libraries provide them.
    static ScriptRenderer scriptRenderer;
    LuaRendererService::Install(&scriptRenderer);
    static ScriptGameAudio scriptAudio;
    LuaGameAudioService::Install(&scriptAudio);
    static ScriptFrontEnd scriptFrontEnd;
    LuaFrontEndService::Install(&scriptFrontEnd);
    // The data-access layer: its texts, the machine address of new
    // blueprint GUIDs, the human driver's reads of the player's settings,
    // the online-game query and the front end's pause tests; its start-up
    // step creates the sub-layers, then the user profile with the options'
    // defaults and the career record.
    static LocalisedTexts dalTexts;
    DALTextsService::Install(&dalTexts);
    static struct MachineAddress final : DALMachineAddress {
        const char* GetMachineAddressText() override { return ::GetMachineAddressText(); }
    } machineAddress;
    DALMachineAddressService::Install(&machineAddress);
    HumanDriverDataService::Install(&TheDALHumanDriverData());
    SetOnlineGameQuery([] {
        int online = 0;
        return DALManager::Get().GetInt(3036, &online, -1, -1, -1) && online != 0;
    });
    static FrontEndPauseChecks pauseChecks;
    PauseChecksService::Install(&pauseChecks);
    // Gameplay's questions to the data layer: the career game's cars and
    // first-day flow, and race progress's online statistics.
    InstallGameplayDataAccess();
    // The race-day record's check against the race lists and the garage;
    // online play's side of the online data; the root's data-access
    // commands.
    InstallRaceDayDataAccess();
    static OnlinePlayForDAL onlinePlay;
    DALOnlinePlayService::Install(&onlinePlay);
    // The locale sent at the login and with ranking requests follows the
    // front end's language.
    static class : public OnlineLanguage {
    public:
        int32_t LanguageIndex() override { return GetCurrentLanguage(); }
    } onlineLanguage;
    OnlineLanguageService::Install(&onlineLanguage);
    OnlinePhotoWiring::Install();
    // The options screens' log-out and terms of service.
    InstallOnlineOptions();
    static DataAccessRootHooks rootHooks;
    FERootHooksService::Install(&rootHooks);
    SetInitHook(InitStep::DataAccess, [](GameStartup&) {
        DALManager::Get().Init();
        CreateUserProfiles();
        ResetProfileOptions();
        CreateFECareer();
        return true;
    });

    render::EmitterSystem::Init(); // the particle pools and free clouds

    // --- the game
    // The full front end: the base root, made before front-end start-up
    // (which makes the demonstration's root only when there is none).
    if (options.fullFrontEnd) new FEManager;
    // A paced run keeps to the machine's clock (a test's own clock stays).
    if (options.paced && MainLoop::RunClock() == nullptr) MainLoop::SetRunClock(&PacedStepClock());
    // A run with a person keeps to the refresh of the display mode the
    // renderer chose.
    MainLoop::SetRefreshRateSource([] {
        const int32_t hz = RenderPlatform::Options().refresh;
        return hz > 0 ? uint32_t(hz) : 0u;
    });
    const platform::Backends mainBackends = withSettings();
    const int code = ProgramMain(argc, argv, options, mainBackends);
    StopFEMovie(); // a movie still playing stops with its decoding thread
    // A recording that could not be written, or a replay the run left, is
    // told whether or not the summary was asked for (a recording refused at
    // start-up was named by the start-up's message already).
    const std::string recorder = RecorderOutcome(options);
    if (!recorder.empty() && !Joylog::LastError().empty() && Joylog::Frames() > 0)
        std::fprintf(stderr, "%s\n", recorder.c_str());
    if (options.summary) {
        if (!recorder.empty()) std::printf("%s\n", recorder.c_str());
        std::printf("%s\n", FormatPlayerEngineSummary(LastPlayerEngineSpeeds()).c_str());
        std::printf("%s\n", FormatCarSoundSummary(LastCarSoundWatch()).c_str());
        std::printf("%s\n", FormatCarStateSummary(LastCarStateWatch()).c_str());
        std::printf("%s\n", FormatReachedStages().c_str());
        std::printf("%s\n", FormatResultsShown().c_str());
        std::printf("%s\n", FormatQuickRaceSummary(LastQuickRaceResult()).c_str());
        std::printf("%s\n", FormatQuickRaceIntro(LastQuickRaceIntro()).c_str());
        std::printf("%s\n", FormatMemcardSummary().c_str());
        std::printf("%s\n", FormatGarageSummary().c_str());
        std::printf("%s\n", FormatCarResetSummary().c_str());
        std::printf("%s\n", FormatShadowCarSummary().c_str());
        std::printf("%s\n", FormatMissingTexts().c_str());
    }
    // The rigid bodies' joints go with the program.
    Dynamics::Articulation::Joint::DestroyAll();
    // The backends go first (a headless run removes its temporary folders);
    // then the process ends without running static destructors, which
    // threads of the game may still be using. Nothing keeps pointing at the
    // backends' window, devices or wheel kit.
    platform::sys::SetStopSignalListener(nullptr);
    RenderPlatform::SetWindow(nullptr);
    SetInputLayerPlatform(nullptr, nullptr);
    SetSteeringWheelKitBackend(nullptr);
    StopRunSound();
    audioOutput.reset();
    backends.reset();
    platform::sys::EndProcess(code);
}
