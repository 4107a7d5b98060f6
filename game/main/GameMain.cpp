#include "game/main/GameMain.h"

#include "attrib/Key.h"
#include "attrib/Vault.h"
#include "core/Console.h"
#include "core/Jobs.h"
#include "core/Thread.h"
#include "core/Timer.h"
#include "files/DataFileCheck.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "game/events/EventSys.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/GameMode.h"
#include "game/main/MainLoop.h"
#include "game/main/RunSummary.h"
#include "game/main/StartupOptions.h"
#include "game/recorder/Joylog.h"
#include "game/sim/SimSystem.h"
#include "platform/Backends.h"
#include "platform/fs/Root.h"
#include "platform/settings/FileSettingsStore.h"
#include "platform/settings/Locale.h"
#include "platform/sys/Process.h"
#include "platform/sys/StopSignals.h"
#include "platform/sys/Time.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

PlatformSettings ThePlatformSettings;

namespace {

RenderThreadBody gRenderBody = nullptr;
RenderThreadLink* gLink = nullptr;
ThreadObject* gRenderThread = nullptr;
ThreadHandle gMainThread = nullptr;
ThreadHandle gRenderHandle = nullptr;
void (*gShutdownRenderServices)() = nullptr;
bool gRefuseRenderThread = false;

uint32_t RenderThreadMain(void* argument) {
    RenderThreadLink& link = *static_cast<RenderThreadLink*>(argument);
    link.started.Set();
    if (gRenderBody != nullptr)
        gRenderBody(link);
    else
        link.stopRequest.Wait(platform::sys::kInfinite);
    link.exited.Set();
    return 0;
}

// --- initialisation steps ---------------------------------------------------

bool InitTimersAndPools(GameStartup&) {
    InitTickTimer(MainLoop::kTickTimerSpanMs);
    // The simulation asks the game's own online predicate whether it may hold.
    Sim::SetOnlineGameQuery(IsOnlineGame);
    return true;
}

bool InitPlatformSettings(GameStartup& s) {
    if (s.options != nullptr) {
        if (s.options->safeMode) SafeModeFlag = true;
        if (s.options->clearStartupFlag) StartupFlag = false;
    }
    PlatformSettings& p = ThePlatformSettings;
    if (s.backends != nullptr && s.backends->settings != nullptr)
        ReadPlatformSettings(*s.backends->settings, p);
    const platform::settings::Locale locale = platform::settings::LocaleFromEnvironment();
    p.language = locale.language;
    p.country = locale.country;
    p.processorCount = GetProcessorCount();
    QZ::Jobs::GetLocalBackend().Start();
    return true;
}

// The recording's file: the path given, or the recorder's own name inside a
// folder (the data folder when no path is given).
std::string RecordingFile(GameStartup& s, const char* name) {
    const std::string& path = TheStartupWords.recorderPath;
    if (path.empty()) return platform::fs::JoinNative(s.data != nullptr ? s.data->Folder() : ".", name);
    std::error_code ec;
    return std::filesystem::is_directory(path, ec) ? platform::fs::JoinNative(path, name) : path;
}

bool InitRecorder(GameStartup& s) {
    if (TheStartupWords.recorderReplay && !Joylog::StartReplay(RecordingFile(s, Joylog::kReplayFileName))) {
        s.error = "recorder: " + Joylog::LastError();
        return false;
    }
    if (TheStartupWords.recorderCapture && !TheStartupWords.recorderReplay &&
        !Joylog::StartCapture(RecordingFile(s, Joylog::kCaptureFileName))) {
        s.error = "recorder: " + Joylog::LastError();
        return false;
    }
    // The skip-boot-flow option goes with the recording.
    TheStartupWords.skipBootFlow =
        Joylog::RecordValue(TheStartupWords.skipBootFlow ? 1 : 0, 8, JoylogChannel::BootOptions) != 0;
    return true;
}

bool InitEventQueues(GameStartup&) {
    EventSys::InitQueues();
    return true;
}

// "X.BUN" or "X.BIN" as its compressed form "X.LZC".
std::string CompressedFormName(const char* name) {
    std::string packed = name;
    const size_t dot = packed.rfind('.');
    if (dot != std::string::npos) packed.replace(dot, std::string::npos, ".LZC");
    return packed;
}

ResourceFile* gGlobalBundle = nullptr;
ResourceFile* gFrontEndVaultBundle = nullptr;
// The boot textures (the default texture every look-up falls back on and the
// helper textures the effects bind) stay loaded for the program's life.
ResourceFile* gBootTexturesBundle = nullptr;

// Loads a bundle start-up needs and services resource loading until it has
// finished. Null, with the reason in s.error, when it is missing or refused.
ResourceFile* LoadStartupBundle(GameStartup& s, const char* name) {
    if (!RequireDataFile(s, name)) return nullptr;
    ResourceFile* file = LoadResourceFile(name, 3, 0, 0, 0, nullptr, nullptr);
    if (file != nullptr) {
        while (file->IsLoading()) {
            ServiceResourceLoading();
            if (file->IsLoading()) platform::sys::SleepMs(8);
        }
        // The refusal names the file that was read: the compressed form when
        // there is one.
        const std::string read = file->FromLzc ? CompressedFormName(name) : std::string(name);
        if (file->IsLoaded() && file->GetSize() > 0) return file;
        // Loaded but empty, read whole but refused (a damaged bundle or
        // compressed form), or not read at all.
        const bool empty = file->IsLoaded();
        const bool readWhole = file->ReadOk;
        UnloadResourceFile(file);
        if (empty)
            s.error = EmptyDataFileMessage(read.c_str());
        else if (readWhole)
            s.error = DamagedDataFileMessage(read.c_str());
        else
            s.error = std::string("cannot load ") + read + ": the file cannot be read";
        return nullptr;
    }
    s.error = std::string("cannot load ") + name;
    return nullptr;
}

bool InitGlobalBundles(GameStartup& s) {
    // A repeated start-up loads both bundles afresh, the front-end vault's
    // first since it may build on the global classes.
    ReleaseFrontEndVault();
    UnloadResourceFile(gGlobalBundle);
    gGlobalBundle = LoadStartupBundle(s, kGlobalBundle);
    return gGlobalBundle != nullptr;
}

bool InitFrontEndVault(GameStartup& s) {
    ReleaseFrontEndVault();
    gFrontEndVaultBundle = LoadStartupBundle(s, kFrontEndVaultBundle);
    if (gFrontEndVaultBundle == nullptr) return false;
    if (Attrib::Vault::Find(Attrib::StringToKey(kFrontEndVaultName)) == nullptr) {
        ReleaseFrontEndVault();
        s.error = std::string("cannot load ") + kFrontEndVaultBundle + ": it holds no " + kFrontEndVaultName;
        return false;
    }
    return true;
}

bool InitGameplay(GameStartup& s) {
    return RequireDataFile(s, kGameplayBundle);
}

// The boot textures are loaded for the rest of the process; a copy that is
// empty or damaged stops start-up by name, as the other start-up bundles do.
// A repeated start-up loads them afresh.
bool InitBootTextures(GameStartup& s) {
    ReleaseBootTextures();
    gBootTexturesBundle = LoadStartupBundle(s, kBootTexturesBundle);
    return gBootTexturesBundle != nullptr;
}

bool InitEnterGameFlow(GameStartup&) {
    GameFlowManager& flow = TheGameFlowManager();
    if (TheBootToRace.active) {
        flow.SetPendingTrack(TheBootToRace.trackName, 0);
        flow.BootIntoRace();
    } else {
        flow.LoadFrontEnd();
    }
    return true;
}

struct StepEntry {
    const char* name;
    InitHook own; // this library's part, before the installed one
};

constexpr StepEntry kSteps[int(InitStep::Count)] = {
    {"timers and memory pools", InitTimersAndPools},
    {"platform settings", InitPlatformSettings},
    {"data-access layer", nullptr},
    {"build region", nullptr},
    {"disc-emulation device", nullptr},
    {"online layers", nullptr},
    {"input/timing recorder", InitRecorder},
    {"window", nullptr},
    {"event slot pools", nullptr},
    {"renderer", nullptr},
    {"audio", nullptr},
    {"global and boot bundles", InitGlobalBundles},
    {"language tables", nullptr},
    {"event queues", InitEventQueues},
    {"input", nullptr},
    {"front-end vault", InitFrontEndVault},
    {"gameplay", InitGameplay},
    {"car and render pools", nullptr},
    {"cinematic cameras", nullptr},
    {"boot textures", InitBootTextures},
    {"game flow", InitEnterGameFlow},
};

InitHook gInitHooks[int(InitStep::Count)] = {};

} // namespace

// --- render thread -----------------------------------------------------------

void ReadPlatformSettings(platform::settings::ISettingsStore& store, PlatformSettings& p) {
    const platform::settings::Key key = store.OpenKey(GetSettingsKeyPath(), platform::settings::Access::Read);
    if (key == platform::settings::kNoKey) return;
    store.QueryString(key, "Install Dir", p.installDir);
    store.QueryDword(key, "FirstTime", p.firstTime);
    store.QueryDword(key, "CacheSize", p.cacheSize);
    store.QueryDword(key, "SwapSize", p.swapSize);
    store.QueryString(key, "CD Drive", p.cdDrive);
    store.CloseKey(key);
}

void SetRenderThreadBody(RenderThreadBody body) {
    gRenderBody = body;
}

void RefuseRenderThreadStart(bool refuse) {
    gRefuseRenderThread = refuse;
}

bool StartRenderThread() {
    if (gLink != nullptr) return true;
    gMainThread = GetThreadHandle();
    // The hand-shake events first; without them no render thread is made.
    gLink = new (std::nothrow) RenderThreadLink;
    if (gLink == nullptr) return false;
    gRenderThread = new (std::nothrow) ThreadObject;
    ThreadParameters parameters;
    gRenderHandle = gRenderThread != nullptr && !gRefuseRenderThread
                        ? gRenderThread->Begin(RenderThreadMain, gLink, &parameters, GetThreadRunWrapper())
                        : nullptr;
    if (gRenderHandle == nullptr) {
        delete gRenderThread;
        delete gLink;
        gRenderThread = nullptr;
        gLink = nullptr;
        return false;
    }
    gRenderThread->SetProcessor(2);
    gRenderThread->SetName("RenderThread");
    return true;
}

platform::sys::WakeSignal& RenderHandOffSignal() {
    static platform::sys::WakeSignal signal;
    return signal;
}

void StopRenderThread() {
    if (gLink == nullptr) return;
    gLink->stopRequest.Set();
    RenderHandOffSignal().Signal();
    gLink->exited.Wait(platform::sys::kInfinite);
    // The thread has nothing left to do but return; let it end before its
    // objects go.
    gRenderThread->WaitForEnd();
    delete gRenderThread;
    delete gLink;
    gRenderThread = nullptr;
    gLink = nullptr;
    gRenderHandle = nullptr;
}

RenderThreadLink* GetRenderThreadLink() {
    return gLink;
}

bool IsMainThread() {
    return gMainThread != nullptr && GetThreadHandle() == gMainThread;
}

bool IsRenderThread() {
    return gRenderHandle != nullptr && GetThreadHandle() == gRenderHandle;
}

// --- start-up ------------------------------------------------------------------

bool HasSafeModeSwitch(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && strcasecmp(argv[i], "-safemode") == 0) return true;
    return false;
}

bool CheckSingleInstance(const char* exeName, const std::string& settingsFile) {
    constexpr int kSnapshots = 4;
    for (int i = 0; i < kSnapshots; ++i) {
        if (platform::sys::CountRunningCopies(exeName, settingsFile) <= 1) return true;
        if (i + 1 < kSnapshots && platform::sys::StopSignalReceived() == 0) platform::sys::SleepMs(1000);
    }
    return false;
}

const char* InitStepName(InitStep step) {
    const int i = int(step);
    return i >= 0 && i < int(InitStep::Count) ? kSteps[i].name : "?";
}

InitHook SetInitHook(InitStep step, InitHook hook) {
    const int i = int(step);
    if (i < 0 || i >= int(InitStep::Count)) return nullptr;
    InitHook old = gInitHooks[i];
    gInitHooks[i] = hook;
    return old;
}

void ClearInitHooks() {
    for (InitHook& h : gInitHooks)
        h = nullptr;
}

const char* GetSettingsKeyPath() {
    return "Software\\Tarmac";
}

bool RequireDataFile(GameStartup& startup, const char* gamePath) {
    if (startup.data == nullptr) {
        startup.error = MissingDataFileMessage(gamePath);
        return false;
    }
    std::string message;
    const DataFileState state = CheckDataFile(*startup.data, gamePath, message);
    if (state == DataFileState::Readable) return true;
    if (state == DataFileState::Missing) {
        // A bundle may come in its compressed form under the same name; when
        // that one is there but cannot be read, it is the one named.
        std::string packedMessage;
        const DataFileState packed =
            CheckDataFile(*startup.data, CompressedFormName(gamePath).c_str(), packedMessage);
        if (packed == DataFileState::Readable) return true;
        if (packed == DataFileState::Unreadable) message = packedMessage;
    }
    startup.error = message;
    return false;
}

void ReportWarning(const std::string& text) {
    std::fprintf(stderr, "tarmac: warning: %s\n", text.c_str());
}

void ReleaseFrontEndVault() {
    if (gFrontEndVaultBundle == nullptr) return;
    UnloadResourceFile(gFrontEndVaultBundle);
    gFrontEndVaultBundle = nullptr;
}

void ReleaseBootTextures() {
    if (gBootTexturesBundle == nullptr) return;
    UnloadResourceFile(gBootTexturesBundle);
    gBootTexturesBundle = nullptr;
}

bool InitGame(GameStartup& startup) {
    for (int i = 0; i < int(InitStep::Count); ++i) {
        // A stop signal ends start-up between two steps; shut-down follows.
        if (platform::sys::StopSignalReceived() != 0) {
            startup.stopped = true;
            return false;
        }
        // What the step's loaders say is kept (when the console keeps it) as
        // the detail of a failure.
        ClearConsoleCapture();
        const bool ok = (kSteps[i].own == nullptr || kSteps[i].own(startup)) &&
                        (gInitHooks[i] == nullptr || gInitHooks[i](startup));
        if (!ok) {
            if (startup.error.empty()) startup.error = std::string("start-up step failed: ") + kSteps[i].name;
            startup.detail = ConsoleCaptured();
            ConsolePrintf("InitGame: %s\n", startup.error.c_str());
            return false;
        }
    }
    return true;
}

void SetShutdownRenderServices(void (*shutdown)()) {
    gShutdownRenderServices = shutdown;
}

void ShutdownGame() {
    StopRenderThread();
    if (gShutdownRenderServices != nullptr) gShutdownRenderServices();
    TheGameFlowManager().EndProcess();
    Joylog::Stop();
}

int GameMain(GameStartup& startup) {
    if (!CheckSingleInstance(kExecutableName, startup.settingsFile) &&
        platform::sys::StopSignalReceived() == 0) {
        startup.error =
            "another copy of the game is running with the same settings (" + startup.settingsFile + ")";
        ShutdownGame();
        return 1;
    }
    if (!InitGame(startup)) {
        ShutdownGame();
        return 1;
    }
    // A frame limit ("--frames") runs that many frames at the fixed step.
    const uint32_t frameLimit = startup.options != nullptr ? startup.options->frameLimit : 0;
    const LoopClock* clock = MainLoop::RunClock();
    if (frameLimit != 0) {
        MainLoop::Start(clock != nullptr ? clock : &MainLoop::FixedStepClock());
        MainLoop::RunFrames(frameLimit);
    } else {
        MainLoop::Start(clock);
        MainLoop::Run();
    }
    ShutdownGame();
    return 0;
}

int ProgramMain(int argc, char** argv, const CommandLineOptions& options,
                const platform::Backends& backends) {
    MarkProgramStart();
    if (HasSafeModeSwitch(argc, argv)) SafeModeFlag = true;
    // Without the hand-shake events or the render thread nothing can be
    // drawn: the program ends at once, before the game is started, and says
    // why (with a failure code, not a success).
    if (!StartRenderThread()) {
        ConsolePrintf("ProgramMain: the render thread could not be started\n");
        std::fprintf(stderr, "tarmac: the render thread could not be started\n");
        return 1;
    }
    // --verbose keeps the diagnostics, to show a failure's detail.
    SetConsoleCapture(options.verbose);
    const std::string folder = options.dataFolder.empty() ? std::string(".") : options.dataFolder;
    platform::fs::Root data(folder);
    bSetDataFolder(folder.c_str()); // the file layer reads the same folder
    GameStartup startup;
    startup.options = &options;
    startup.backends = &backends;
    startup.data = &data;
    // The settings file two copies of this person's would share.
    if (const auto* file = dynamic_cast<const platform::settings::FileSettingsStore*>(backends.settings))
        startup.settingsFile = file->Path();
    int code = GameMain(startup);
    // Stopped by Ctrl-C or SIGTERM, at whatever moment: the shut-down has run
    // and the status says which signal it was.
    const int signal = platform::sys::StopSignalReceived();
    if (signal != 0) {
        code = platform::sys::StopSignalExitStatus(signal);
    } else if (code != 0 && !startup.error.empty()) {
        std::fprintf(stderr, "tarmac: %s\n", startup.error.c_str());
        // The detail, one indented line each, under the message.
        for (size_t at = 0; at < startup.detail.size();) {
            size_t end = startup.detail.find('\n', at);
            if (end == std::string::npos) end = startup.detail.size();
            if (end > at) std::fprintf(stderr, "  %.*s\n", int(end - at), startup.detail.c_str() + at);
            at = end + 1;
        }
    }
    if (options.summary) {
        const RunSummary summary = CollectRunSummary();
        std::printf("%s\n", FormatRunSummary(summary).c_str());
        const std::string drawing = FormatDrawingSummary(summary);
        if (!drawing.empty()) std::printf("%s\n", drawing.c_str());
    }
    return code;
}
