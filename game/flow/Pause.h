#pragma once
// Pausing by counting requests. A request made while nothing is paused waits
// in a pending counter that the main loop folds in once per frame, so that a
// pause starts on a frame boundary; while paused, requests count at once.
// While a request is active the running simulation is held, so the frame
// runs no simulation steps.
// Game thread only.
#include "core/Service.h"

#include <cstdint>

// What CanPauseGame asks of the libraries above the game flow, in the order
// it asks: each answers whether its test lets the player pause. Until the
// program entry installs the front end's object every test lets the player
// pause.
class PauseChecks {
public:
    virtual ~PauseChecks() = default;
    // No in-game cinematic is playing.
    virtual bool NoCinematicPlaying() = 0;
    // The cinematic flasher overlay is not in its cinematic mode (4).
    virtual bool NoCinematicFlasher() = 0;
    // The first local player's HUD is neither fading nor counting down; a
    // player without a HUD may pause only in a hub-type state or while the
    // pause package is loaded; no local player: false.
    virtual bool HudAllowsPause() = 0;
    // Neither the pre-race matchup screen nor a memory-card flow is up.
    virtual bool NoModalScreen() = 0;
    // The streamer-loading package is not loaded.
    virtual bool NoStreamerLoading() = 0;
    // Outside the front end's race code (event id 3013 not answered), or one
    // of the two players' cars can be driven (vehicle id 2022).
    virtual bool APlayerCanDrive() = 0;
    // The front end is not in a post-race state.
    virtual bool NotPostRace() = 0;
};
class NullPauseChecks : public PauseChecks {
public:
    bool NoCinematicPlaying() override { return true; }
    bool NoCinematicFlasher() override { return true; }
    bool HudAllowsPause() override { return true; }
    bool NoModalScreen() override { return true; }
    bool NoStreamerLoading() override { return true; }
    bool APlayerCanDrive() override { return true; }
    bool NotPostRace() override { return true; }
};
using PauseChecksService = Service<PauseChecks, NullPauseChecks>;

// True while at least one request is active.
bool IsPauseRequested();
// Adds a request. An unforced request asks CanPauseGame first and answers
// false, changing nothing, when it says no.
bool RequestPause(bool forced);
// Removes a request; the last one unpauses and drops pending requests. With
// nothing active it cancels every pending request.
void ReleasePause();
// Folds the pending requests into the active ones (once per frame).
void ApplyPendingPauses();
// Whether the player may pause now, false at the first test that fails:
// offline, in a race, the installed checks in their order, and nothing
// paused yet.
bool CanPauseGame();

int32_t ActivePauseRequests();
int32_t PendingPauseRequests();
void ResetPauseRequests();

// Written by the photo-mode screen (8001 entering, 8000 leaving); read by nothing.
extern int32_t PauseStateWord;
