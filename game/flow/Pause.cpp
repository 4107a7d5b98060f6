/*
 * Counts pause requests and holds the simulation while the active count is above zero. Requests
 * gather in the pending count until ApplyPendingPauses folds them in; releases lower the active
 * count, and the last one lets the simulation go.
 */
#include "game/flow/Pause.h"

#include "game/flow/GameFlowManager.h"
#include "game/flow/GameMode.h"
#include "game/sim/SimSystem.h"

int32_t PauseStateWord = 0;

namespace {
int32_t gActive = 0;
int32_t gPending = 0;
// Whether this counter holds the simulation (a loading simulation cannot be
// held, and one held by someone else is not let go here).
bool gHeldSimulation = false;

// The world stands still while a request is active.
void HoldWorld(bool hold) {
    if (hold && !gHeldSimulation && Sim::GetState() == Sim::STATE_RUNNING) {
        gHeldSimulation = Sim::Hold(true);
    } else if (!hold && gHeldSimulation) {
        gHeldSimulation = false;
        // The state may have changed since the hold, so only a simulation still held is resumed.
        if (Sim::GetState() == Sim::STATE_HELD) Sim::Hold(false);
    }
}
} // namespace

bool IsPauseRequested() {
    return gActive > 0;
}

bool RequestPause(bool forced) {
    if (!forced && !CanPauseGame()) return false;
    if (gActive > 0)
        ++gActive;
    else
        ++gPending;
    return true;
}

void ReleasePause() {
    if (gActive <= 0) {
        gActive = 0;
        gPending = 0;
        return;
    }
    // Requests nest: two folded in together need two releases, and only the second resumes the
    // world.
    if (--gActive == 0) {
        gPending = 0;
        HoldWorld(false);
    }
}

void ApplyPendingPauses() {
    gActive += gPending;
    gPending = 0;
    // Repeated on each call while paused, so a hold that was impossible during loading is taken
    // once the simulation runs.
    if (gActive > 0) HoldWorld(true);
}

bool CanPauseGame() {
    if (IsOnlineGame()) return false;
    if (GetGameFlowState() != kGameFlowState_Racing) return false;
    PauseChecks& checks = PauseChecksService::Get();
    if (!checks.NoCinematicPlaying() || !checks.NoCinematicFlasher() || !checks.HudAllowsPause() ||
        !checks.NoModalScreen() || !checks.NoStreamerLoading() || !checks.APlayerCanDrive() ||
        !checks.NotPostRace())
        return false;
    // An unforced request is therefore refused during a pause; only forced ones nest.
    return gActive == 0;
}

int32_t ActivePauseRequests() {
    return gActive;
}

int32_t PendingPauseRequests() {
    return gPending;
}

void ResetPauseRequests() {
    gActive = gPending = 0;
    PauseStateWord = 0;
    HoldWorld(false);
}
