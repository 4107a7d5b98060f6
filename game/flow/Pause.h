#pragma once
// Pausing by counting requests. A request made while nothing is paused waits
// in a pending counter that the main loop folds in once per frame, so that a
// pause starts on a frame boundary; while paused, requests count at once.
// Game thread only.
#include <cstdint>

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
// Whether the player may pause now. Offline, racing and nothing paused are
// checked here; the front end and the race add their own tests through the
// installed check.
bool CanPauseGame();
void SetCanPauseCheck(bool (*check)());

int32_t ActivePauseRequests();
int32_t PendingPauseRequests();
void ResetPauseRequests();

// Written by the photo-mode screen (8001 entering, 8000 leaving); read by nothing.
extern int32_t PauseStateWord;
