#pragma once
// What the root screen manager reaches in the front-end parts above it and
// in game parts not reachable from here:
//  - the flows it creates (boot, main, hub, pause, post race, movies,
//    memory card, demo prompts) come from a table of named factories that
//    the screen libraries fill at start-up; a name without a row creates
//    nothing;
//  - the unplug-allowed list: objects that may forbid the unplugged-
//    controller prompt for a while;
//  - the game hooks (garage scene, wheel forces, movie player, chyrons,
//    keyboard, sound pauses, data-access commands, shadow cars), each doing
//    nothing until its owner installs its own.
#include "core/Service.h"

#include <cstdint>

class FEStateManager;
class FEKeyboardInput;

// --- the flow table ----------------------------------------------------------

// What a flow is made with. A bundle manager gets its bundle and the name of
// the child it starts once the bundle is in (the child's entry value and
// movie come along); the other flows read the parent, the entry value and
// the flag.
struct FEFlowRequest {
    FEStateManager* parent = nullptr;
    int entryValue = 0;
    const char* bundle = nullptr;
    const char* child = nullptr;
    const char* movie = nullptr;
    bool flag = false;
    int variant = 0; // a second value: the garage's camera variant, photo mode's car
};
using FEFlowCreate = FEStateManager* (*)(const FEFlowRequest& request);

namespace FEFlows {
// The names the root creates flows by.
inline constexpr const char* kBundle = "FEBundleStateManager";
inline constexpr const char* kBootFlow = "FEDemoBootFlowStateManager";
inline constexpr const char* kOnlineMain = "FEOnlineMainStateManager";
inline constexpr const char* kDemoMain = "FEDemoMainStateManager";
inline constexpr const char* kMemcard = "FEMemcardStateManager";
inline constexpr const char* kHubRoot = "FEHubRootStateManager";
inline constexpr const char* kDemoPause = "FEDemoPauseStateManager";
inline constexpr const char* kRaceResult = "FERaceResultStateManager";
inline constexpr const char* kSeriesPostRace = "SeriesPostRaceStateManager";
inline constexpr const char* kSinglePostRace = "SinglePlayerPostRaceStateManager";
inline constexpr const char* kSplitPostRace = "SplitPostRaceStateManager";
inline constexpr const char* kOnlinePostRace = "OnlinePostRaceStateManager";
inline constexpr const char* kPracticePostRace = "PracticePostRaceStateManager";
inline constexpr const char* kDemoPostRace = "FEDemoPostRaceStateManager";
inline constexpr const char* kPreRaceMatchup = "FEPreRaceMatchupStateManager";
inline constexpr const char* kMovies = "FEMoviesStateManager";
// The ghost upload after a race, single-player and online alike.
inline constexpr const char* kUploadShadow = "UploadShadowStateManager";
inline constexpr const char* kCrashFlow = "CrashFlowStateManager";
inline constexpr const char* kDemoQuit = "FEDemoQuitStateManager";
inline constexpr const char* kDemoExit = "FEDemoExitStateManager";

// Adds or replaces the row of a name; returns the factory it replaces.
FEFlowCreate Register(const char* name, FEFlowCreate create);
FEFlowCreate Find(const char* name);
// The flow made by the name's row, or null when the name has none.
FEStateManager* Create(const char* name, const FEFlowRequest& request);

// Tests: a row for the life of the object, the previous one restored.
class ScopedRow {
public:
    ScopedRow(const char* name, FEFlowCreate create) : mName(name), mPrevious(Register(name, create)) {}
    ~ScopedRow() { Register(mName, mPrevious); }
    ScopedRow(const ScopedRow&) = delete;
    ScopedRow& operator=(const ScopedRow&) = delete;

private:
    const char* mName;
    FEFlowCreate mPrevious;
};

// Tests: the whole table as it was, put back when the object goes, whatever
// rows were registered or removed meanwhile.
class ScopedTable {
public:
    ScopedTable();
    ~ScopedTable();
    ScopedTable(const ScopedTable&) = delete;
    ScopedTable& operator=(const ScopedTable&) = delete;

private:
    struct Rows;
    Rows* mRows;
};
} // namespace FEFlows

// --- the unplug-allowed list -------------------------------------------------

// An object that may keep the unplugged-controller prompt away: while one
// registered object answers false, the prompt is not raised.
class FEUnplugErrorAllowable {
public:
    virtual ~FEUnplugErrorAllowable() = default;
    virtual bool IsUnplugErrorAllowable() = 0;
};

namespace FEUnplugAllowList {
void Add(FEUnplugErrorAllowable* object);
void Remove(FEUnplugErrorAllowable* object);
// False when a registered object answers false.
bool Allowed();
int Count();
} // namespace FEUnplugAllowList

// --- the game hooks ----------------------------------------------------------

class FERootHooks {
public:
    virtual ~FERootHooks() = default;

    // The garage scene (the package "FeGarageMain.fng"): refreshed when a
    // screen is pushed or the controller comes back, updated every frame.
    virtual void GarageRefresh() {}
    virtual void GarageUpdate() {}

    // A race simulation runs with no in-game cinematic playing.
    virtual bool RaceRunsWithoutCinematic() { return false; }
    // The force effects of both steering-wheel slots stopped and a
    // centring force (offset, saturation, coefficient) set on each.
    virtual void CentreWheels(int, int, int) {}
    // Every connected device's force effects stopped.
    virtual void StopDeviceForces() {}
    // The device at the port offers the steering-wheel interface.
    virtual bool DeviceOffersWheel(int) { return false; }
    // The device at the port lacks a capability the player's control
    // configuration requires.
    virtual bool DeviceLacksPlayerCapabilities(int, int) { return false; }
    // The player's control record is told the player's new port.
    virtual void SetPlayerControlPort(int, int) {}

    // The on-screen keyboard is active; its text-entry object.
    virtual bool KeyboardActive() { return false; }
    virtual FEKeyboardInput* KeyboardInput() { return nullptr; }

    // The front-end movie player: exists, its state (5 playing), the state
    // its own update reports, one pass of the wait for the reported state.
    virtual bool MovieExists() { return false; }
    virtual int MovieState() { return 0; }
    virtual void SetMovieState(int) {}
    virtual int MovieReportedState() { return 0; }
    virtual void MovieWaitPass() {}
    // The player's per-frame update; its current frame.
    virtual void UpdateMoviePlayer() {}
    virtual int MovieFrame() { return 0; }
    // Shuts the player down (refreshing the track streamer's zone first
    // when asked) and posts the black curtain.
    virtual void StopFEMovie(bool) {}
    // Starts the next movie of the playlist.
    virtual void StartNextPlaylistMovie() {}
    // A movie that ended and loops starts again: true when it did.
    virtual bool RestartLoopingMovie() { return false; }

    // The in-race packages of the chyrons; the music bar started once its
    // package is in.
    virtual void UnloadChyronPackage() {}
    virtual void UnloadMusicBarPackage() {}
    virtual void StartMusicBar() {}

    // Sound: the sound manager's paused flag cleared; an audio pause reason
    // cleared.
    virtual void ClearSoundPaused() {}
    virtual void ClearAudioPauseReason(int) {}

    // Data-access commands: the player's car input switched; the post-race
    // kind; the crash mode request's answer.
    virtual void TogglePlayerCarInput(bool) {}
    virtual int GetPostRaceInfo() { return 0; }
    virtual bool RequestCrashMode() { return false; }

    // An online race may be paused for this player's menu (no race set up,
    // no cinematic in its state 1, no human racer past 90 per cent).
    virtual bool CanPauseOnline() { return true; }

    // The shadow (ghost) car recordings released on leaving a race.
    virtual void ReleaseShadowCarRecordings() {}
    // Start-up of the front-end parts above: the chyrons, the front-end
    // data, the memory-card manager, the data-access layer's front-end part.
    virtual void StartUpFrontEndParts() {}
};

class NullFERootHooks final : public FERootHooks {};
using FERootHooksService = Service<FERootHooks, NullFERootHooks>;
