#include "game/flow/Pause.h"

#include "game/flow/GameFlowManager.h"
#include "game/flow/GameMode.h"

int32_t PauseStateWord = 0;

namespace {
int32_t gActive = 0;
int32_t gPending = 0;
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
    if (--gActive == 0) gPending = 0;
}

void ApplyPendingPauses() {
    gActive += gPending;
    gPending = 0;
}

bool CanPauseGame() {
    if (IsOnlineGame()) return false;
    if (GetGameFlowState() != kGameFlowState_Racing) return false;
    PauseChecks& checks = PauseChecksService::Get();
    if (!checks.NoCinematicPlaying() || !checks.NoCinematicFlasher() || !checks.HudAllowsPause() ||
        !checks.NoModalScreen() || !checks.NoStreamerLoading() || !checks.APlayerCanDrive() ||
        !checks.NotPostRace())
        return false;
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
}
