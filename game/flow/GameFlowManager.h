#pragma once
// The game-flow manager: moves the game between the front end and a race.
// A change is asked for by naming where to go (LoadFrontEnd, UnloadFrontEnd,
// StartRace, QuitRace, LoadRegion); the manager then passes through the
// states on the way, one state per frame (Service), and on entering each one
// calls the functions registered for it, in registration order. The parts
// that load and unload things (car loader, audio, world, front end,
// languages, cinematics) register those functions at start-up.
#include "game/flow/GameFlowState.h"

#include <cstdint>
#include <initializer_list>
#include <string>

// The moments the manager calls registered functions at.
enum class GameFlowHook : int {
    EnterFrontEnd, // loading the front end (state 1)
    LeaveFrontEnd, // unloading the front end (state 2)
    LoadRegion,    // loading the region (state 4)
    LoadTrack,     // loading the track (state 5)
    TrackLoaded,   // the track has loaded; racing begins (state 6)
    UnloadTrack,   // unloading the track (state 7)
    UnloadRegion,  // unloading the region (state 8)
    DemoScreen,    // the demonstration's marketing screen (state 9)
    Restart,       // the race restarts (no change of state)
    ProcessEnd,    // the process is ending
    Count
};

class GameFlowManager {
public:
    static constexpr int kMaxHooks = 32; // per moment
    static constexpr const char* kDemoMarketingBundle = "GLOBAL\\DEMO_MARKETING.BUN";
    static constexpr const char* kTrackBundleFormat = "TRACKS\\STREAM%s.BUN";

    using Function = void (*)(void* user);

    // Registers a function for a moment. False when the moment already has
    // kMaxHooks functions or the arguments are bad.
    bool AddHook(GameFlowHook moment, const char* name, Function function, void* user = nullptr);
    void ClearHooks();

    GameFlowState GetState() const { return mState; }
    // The state the manager is heading for next (None when settled).
    GameFlowState GetPendingState() const;
    bool IsSettled() const { return mRouteLength == mRouteIndex; }

    // Enter the front end (start-up, or after a race).
    void LoadFrontEnd();
    // Makes "UnloadingFrontEnd" the pending state; when a race was picked
    // with SetPendingTrack, its region and track are loaded next and the
    // race begins.
    void UnloadFrontEnd();
    // The track the next race loads ("TRACKS\STREAM<name>.BUN") and its region
    // key. False, with nothing changed, when the name is not a plain track
    // name (see MakeTrackBundleName).
    bool SetPendingTrack(const char* name, uint32_t regionKey);
    const std::string& PendingTrack() const { return mTrack; }
    // The track bundle name of the pending track.
    std::string TrackBundleName() const;
    // Boots straight into the pending race (no front end).
    void BootIntoRace();
    // Unloads the track and the region, then loads the front end (in the
    // demonstration: shows the marketing screen instead).
    void QuitRace();
    // Loads another region while in the front end (the career changes hubs).
    void LoadRegion(uint32_t regionKey);
    // Calls the restart functions at once.
    void RestartRace();
    // Calls the process-end functions at once.
    void EndProcess();

    // The region key read when a region loads.
    uint32_t CurrentRegion() const { return mRegion; }

    // Takes one step towards the pending state: enters it and calls its
    // functions. Nothing happens when settled.
    void Service();

    // The demonstration build's switch (quitting a race shows the marketing screen).
    bool demoDisc = false;

    void Reset();

private:
    struct Hook {
        const char* name;
        Function function;
        void* user;
    };
    void Route(std::initializer_list<GameFlowState> states);
    void Call(GameFlowHook moment);

    GameFlowState mState = kGameFlowState_None;
    GameFlowState mRoute[8] = {};
    int mRouteLength = 0;
    int mRouteIndex = 0;
    std::string mTrack;
    uint32_t mRegion = 0;
    uint32_t mPendingRegion = 0;
    Hook mHooks[int(GameFlowHook::Count)][kMaxHooks] = {};
    int mHookCount[int(GameFlowHook::Count)] = {};
};

// Longest track bundle path, terminator included: the track streamer keeps its
// stream file names in buffers of this size.
constexpr int kTrackBundleNameSize = 64;

// Writes "TRACKS\STREAM<name>.BUN" into out (capacity bytes). The name comes
// from outside (a region record, a race choice) and becomes a path, so only a
// plain name is taken: not empty, no path separator, no "..", no drive colon,
// no control character, and the whole path must fit. False, with out empty,
// otherwise.
bool MakeTrackBundleName(const char* name, char* out, int capacity);

GameFlowManager& TheGameFlowManager();
// The current game-flow state (shorthand for the manager's).
GameFlowState GetGameFlowState();
