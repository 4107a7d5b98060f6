#pragma once
// Process start-up, the game main and shutdown.
//
// The program main creates the render thread's three manual-reset events
// (stop request, exited, started), starts the render thread "RenderThread" on
// ideal processor 2 and runs the game main. The game main checks that no
// other copy of the program runs, initialises the game through an ordered
// table of steps, enters the game flow and runs the main loop until the quit
// flag is set; then it asks the render thread to stop, waits until it has
// exited and shuts down what remains.
#include "game/CommandLine.h"
#include "platform/sys/Event.h"
#include "platform/sys/WakeSignal.h"

#include <string>

namespace platform {
struct Backends;
namespace fs {
class Root;
}
namespace settings {
class ISettingsStore;
}
} // namespace platform

// The render thread's hand-shake with the game thread.
struct RenderThreadLink {
    platform::sys::Event stopRequest{true, false}; // set by the game main when the loop ends
    platform::sys::Event exited{true, false};      // set by the render thread as its last act
    platform::sys::Event started{true, false};     // set by the render thread as its first act
};

// The render thread's work between "started" and "exited", installed by the
// renderer; it returns once the stop request is set. Without one the thread
// only waits for the stop request.
using RenderThreadBody = void (*)(RenderThreadLink& link);
void SetRenderThreadBody(RenderThreadBody body);

// Creates the hand-shake events and starts the render thread. False, with
// nothing left behind, when either cannot be made.
bool StartRenderThread();
// Makes the next starts fail as a refused thread would (tests of that path).
void RefuseRenderThreadStart(bool refuse);
// Sets the stop request and waits until the render thread reports that it
// has exited. Does nothing when no render thread runs.
void StopRenderThread();
// The wake-up call of the render thread's waits: its stop request and the
// renderer's hand-off words signal it when they change.
platform::sys::WakeSignal& RenderHandOffSignal();
RenderThreadLink* GetRenderThreadLink();
bool IsMainThread();
bool IsRenderThread();

// True when an argument after the program name is "-safemode", compared
// without regard to case.
bool HasSafeModeSwitch(int argc, const char* const* argv);

// The program's name in the single-instance check's mark.
constexpr const char* kExecutableName = "tarmac";
// The game's name, the title of its window.
constexpr const char* kGameTitle = "tarmac";
// Counts the running copies of the program that share the settings file
// (platform::sys::CountRunningCopies), up to four times one second apart;
// false when more than one still runs after the last count.
bool CheckSingleInstance(const char* exeName, const std::string& settingsFile);

// What start-up works with.
struct GameStartup {
    const CommandLineOptions* options = nullptr;
    const platform::Backends* backends = nullptr;
    platform::fs::Root* data = nullptr; // the data folder
    std::string error;                  // why start-up failed
    bool stopped = false;               // a stop signal ended start-up
    std::string detail;                 // the diagnostics of the failed step, while they are kept
    std::string settingsFile;           // where the settings live; empty when kept in memory
};

// The initialisation steps, in order.
enum class InitStep : int {
    TimersAndPools,
    PlatformSettings, // "/s", "/n", settings, locale, processors, job threads
    DataAccess,
    BuildRegion,
    DiscEmulation,
    Online,
    Recorder,
    Window,
    EventSlotPools,
    Renderer,
    Audio,
    GlobalBundles, // the global and boot bundles with the attribute vaults
    Languages,
    EventQueues,
    Input,
    FrontEndVault,
    Gameplay, // "GLOBAL\GAMEPLAY.BIN" and the gameplay singletons
    CarAndRenderPools,
    CinematicCameras,
    BootTextures,  // "GLOBAL\UNIQUEBOOTTEXTURES.BIN"
    EnterGameFlow, // straight into a race, or "LoadingFrontEnd"
    Count
};

// The file names start-up loads (game paths below the data folder).
constexpr const char* kGlobalBundle = "GLOBAL\\GLOBAL.BUN";
// The front-end vault travels in a bundle of its own, so that it can be
// released while the rest of the global data stays.
constexpr const char* kFrontEndVaultBundle = "FRONTEND\\FRONTEND.BUN";
constexpr const char* kFrontEndVaultName = "frontend.vlt"; // over "frontend.bin"
constexpr const char* kGameplayBundle = "GLOBAL\\GAMEPLAY.BIN";
constexpr const char* kBootTexturesBundle = "GLOBAL\\UNIQUEBOOTTEXTURES.BIN";

// A step's own part (the library that owns the work installs it). It returns
// false, with a reason in startup.error, to stop start-up.
using InitHook = bool (*)(GameStartup& startup);
const char* InitStepName(InitStep step);
InitHook SetInitHook(InitStep step, InitHook hook);
void ClearInitHooks();

// The settings read by the platform-settings step.
struct PlatformSettings {
    std::string installDir;
    uint32_t firstTime = 0;
    uint32_t cacheSize = 0;
    uint32_t swapSize = 0;
    std::string language; // the user's locale
    std::string country;
    int processorCount = 1;
    // The drive the game was installed from ("CD Drive"): where a movie
    // missing from the data folder is looked for again; empty when unset.
    std::string cdDrive;
};
extern PlatformSettings ThePlatformSettings;
// Reads the values of the game's settings key into the platform settings;
// values the key does not hold keep what they had.
void ReadPlatformSettings(platform::settings::ISettingsStore& store, PlatformSettings& settings);
// The settings key of the game.
const char* GetSettingsKeyPath();

// Checks that a data file can be read (a bundle also as its compressed
// ".LZC" form); false with "missing data file: <name>" or "cannot read
// <name>: <reason>" otherwise.
bool RequireDataFile(GameStartup& startup, const char* gamePath);

// One warning line for the player on standard error ("tarmac: warning:
// <text>"), for a problem the game goes on after.
void ReportWarning(const std::string& text);

// Unloads the front-end attribute vault (its bundle) when it is loaded; does
// nothing otherwise.
void ReleaseFrontEndVault();

// Runs the initialisation table in order; stops at the first failing step.
bool InitGame(GameStartup& startup);
// The game main: the single-instance check, start-up, the main loop and
// shutdown. Returns the process exit code.
int GameMain(GameStartup& startup);
// Shutdown after the loop: the render thread is stopped and waited for, the
// render services, the process-end functions and the recorder are closed.
void ShutdownGame();
// The services shut down after the render thread has exited (installed by
// the renderer).
void SetShutdownRenderServices(void (*shutdown)());

// The program main: safe-mode switch, render-thread start, game main. Returns
// the exit code for the process: 0 after a quit, 1 when start-up failed, and
// 130 or 143 when Ctrl-C or SIGTERM stopped the game (the shut-down has run).
int ProgramMain(int argc, char** argv, const CommandLineOptions& options, const platform::Backends& backends);
