/*
 * Runs the game's top-level flow as a queue of states with callbacks. A request such as
 * LoadFrontEnd or QuitRace only writes a route; the current state stays as it is until Service is
 * called, which enters one state per call and runs the hooks registered for it. Hooks therefore
 * have to be added before the state they serve is entered. RestartRace and EndProcess bypass the
 * route and run their hooks at once. A track set through SetPendingTrack decides whether leaving
 * the front end goes on into a race.
 */
#include "game/flow/GameFlowManager.h"

#include "core/Console.h"
#include "game/main/StartupOptions.h"

#include <cstdio>
#include <cstring>

const char* GameFlowStateName(GameFlowState state) {
    switch (state) {
    case kGameFlowState_None:
        return "None";
    case kGameFlowState_LoadingFrontEnd:
        return "LoadingFrontEnd";
    case kGameFlowState_UnloadingFrontEnd:
        return "UnloadingFrontEnd";
    case kGameFlowState_InFrontEnd:
        return "InFrontEnd";
    case kGameFlowState_LoadingRegion:
        return "LoadingRegion";
    case kGameFlowState_LoadingTrack:
        return "LoadingTrack";
    case kGameFlowState_Racing:
        return "Racing";
    case kGameFlowState_UnloadingTrack:
        return "UnloadingTrack";
    case kGameFlowState_UnloadingRegion:
        return "UnloadingRegion";
    case kGameFlowState_DemoScreen:
        return "DemoScreen";
    }
    // Reached only for a value outside the enumeration, since each case above returns.
    return "?";
}

GameFlowManager& TheGameFlowManager() {
    static GameFlowManager manager;
    return manager;
}

GameFlowState GetGameFlowState() {
    return TheGameFlowManager().GetState();
}

// Hooks run in the order they were added. Duplicates are not detected, so a function added twice
// for one moment is called twice.
bool GameFlowManager::AddHook(GameFlowHook moment, const char* name, Function function, void* user) {
    const int m = int(moment);
    if (m < 0 || m >= int(GameFlowHook::Count) || function == nullptr) return false;
    if (mHookCount[m] >= kMaxHooks) {
        ConsolePrintf("GameFlowManager: too many functions for moment %d\n", m);
        return false;
    }
    mHooks[m][mHookCount[m]++] = Hook{name != nullptr ? name : "", function, user};
    return true;
}

void GameFlowManager::ClearHooks() {
    for (int& n : mHookCount)
        n = 0;
}

// Drops the registered hooks as well as the route, without running any, so owners must add theirs
// again afterwards.
void GameFlowManager::Reset() {
    ClearHooks();
    mState = kGameFlowState_None;
    mRouteLength = mRouteIndex = 0;
    mTrack.clear();
    mRegion = mPendingRegion = 0;
    demoDisc = false;
}

GameFlowState GameFlowManager::GetPendingState() const {
    return IsSettled() ? kGameFlowState_None : mRoute[mRouteIndex];
}

// Replaces whatever was still pending instead of appending to it. States beyond the size of mRoute
// are dropped.
void GameFlowManager::Route(std::initializer_list<GameFlowState> states) {
    mRouteLength = 0;
    mRouteIndex = 0;
    for (GameFlowState s : states)
        if (mRouteLength < int(sizeof mRoute / sizeof mRoute[0])) mRoute[mRouteLength++] = s;
}

void GameFlowManager::LoadFrontEnd() {
    Route({kGameFlowState_LoadingFrontEnd, kGameFlowState_InFrontEnd});
}

void GameFlowManager::UnloadFrontEnd() {
    if (mTrack.empty())
        Route({kGameFlowState_UnloadingFrontEnd});
    else
        Route({kGameFlowState_UnloadingFrontEnd, kGameFlowState_LoadingRegion, kGameFlowState_LoadingTrack,
               kGameFlowState_Racing});
}

bool MakeTrackBundleName(const char* name, char* out, int capacity) {
    if (out == nullptr || capacity <= 0) return false;
    out[0] = '\0';
    if (name == nullptr || name[0] == '\0' || std::strstr(name, "..") != nullptr) return false;
    for (const char* c = name; *c != '\0'; ++c) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the control
        // character test; the cast lets them through.
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u < 0x20 || u == 0x7F || u == '\\' || u == '/' || u == ':') return false;
    }
    const int n =
        std::snprintf(out, static_cast<size_t>(capacity), GameFlowManager::kTrackBundleFormat, name);
    // snprintf returns the full length without the terminator, so n equal to capacity already
    // means a cut name: 32 characters need a capacity of 33.
    if (n < 0 || n >= capacity) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// The path is built only to test the name and its length. A refused name leaves the earlier track
// and region in place.
bool GameFlowManager::SetPendingTrack(const char* name, uint32_t regionKey) {
    char path[kTrackBundleNameSize];
    if (!MakeTrackBundleName(name, path, sizeof path)) {
        ConsolePrintf("GameFlowManager: track name refused\n");
        return false;
    }
    mTrack = name;
    mPendingRegion = regionKey;
    return true;
}

std::string GameFlowManager::TrackBundleName() const {
    return "TRACKS\\STREAM" + mTrack + ".BUN";
}

void GameFlowManager::BootIntoRace() {
    Route({kGameFlowState_LoadingRegion, kGameFlowState_LoadingTrack, kGameFlowState_Racing});
}

void GameFlowManager::QuitRace() {
    if (demoDisc)
        Route({kGameFlowState_UnloadingTrack, kGameFlowState_UnloadingRegion, kGameFlowState_DemoScreen});
    else
        Route({kGameFlowState_UnloadingTrack, kGameFlowState_UnloadingRegion, kGameFlowState_LoadingFrontEnd,
               kGameFlowState_InFrontEnd});
}

// Goes straight to InFrontEnd without LoadingFrontEnd, so the EnterFrontEnd hooks do not run
// again.
void GameFlowManager::LoadRegion(uint32_t regionKey) {
    mPendingRegion = regionKey;
    Route({kGameFlowState_LoadingRegion, kGameFlowState_InFrontEnd});
}

void GameFlowManager::RestartRace() {
    Call(GameFlowHook::Restart);
}

void GameFlowManager::EndProcess() {
    Call(GameFlowHook::ProcessEnd);
}

void GameFlowManager::Call(GameFlowHook moment) {
    const int m = int(moment);
    // A function may register another for the same moment; it runs next time.
    const int n = mHookCount[m];
    for (int i = 0; i < n; ++i)
        mHooks[m][i].function(mHooks[m][i].user);
}

void GameFlowManager::Service() {
    if (IsSettled()) return;
    // The index moves on before any hook runs, so a hook may request a new route; its first state
    // is then entered on the next call.
    mState = mRoute[mRouteIndex++];
    switch (mState) {
    case kGameFlowState_LoadingFrontEnd:
        Call(GameFlowHook::EnterFrontEnd);
        break;
    case kGameFlowState_UnloadingFrontEnd:
        Call(GameFlowHook::LeaveFrontEnd);
        break;
    case kGameFlowState_LoadingRegion:
        // Taken over before the hooks run, so they already see the new region.
        mRegion = mPendingRegion;
        Call(GameFlowHook::LoadRegion);
        break;
    case kGameFlowState_LoadingTrack:
        Call(GameFlowHook::LoadTrack);
        break;
    case kGameFlowState_Racing:
        Call(GameFlowHook::TrackLoaded);
        break;
    case kGameFlowState_UnloadingTrack:
        Call(GameFlowHook::UnloadTrack);
        // Cleared after the hooks, which still see the boot request as it was.
        if (!TheBootToRace.keep) TheBootToRace.active = false;
        break;
    case kGameFlowState_UnloadingRegion:
        Call(GameFlowHook::UnloadRegion);
        break;
    case kGameFlowState_DemoScreen:
        Call(GameFlowHook::DemoScreen);
        break;
    case kGameFlowState_InFrontEnd:
    case kGameFlowState_None:
        break;
    }
}
