#pragma once
// Online play's side of the race flow: the online clock synchronised with the
// host of the peer game, the hooks through which gameplay reaches the session
// (clocks, the active game, login, telemetry), and the online race state's per-frame
// update and the peer message queue's clearing at logout, both run through
// the online object slots.
#include <cstdint>

// The clock synchronised with the host. Times are seconds; ticks are
// milliseconds since the online start tick.
struct OnlineClockState {
    float base = 0.0f;     // the host's clock at synchronisation, corrected
    uint32_t syncTick = 0; // ticks at which the base was taken
    bool synced = false;
    float last = 0.0f;  // the clock at the last UpdateOnlineClock
    float delta = 0.0f; // its advance between the last two updates
};
OnlineClockState& TheOnlineClock();

// Milliseconds since the online start tick.
uint32_t GetOnlineTicks();

// base + (ticks - sync tick) x 0.001; before any synchronisation the seconds
// since the online start tick.
float OnlineClockSecondsAt(uint32_t ticks);
float GetOnlineClockSeconds();
// Applies the host's answer: base = its clock + half the time the request
// took; the sync tick is now; then UpdateOnlineClock.
void ApplyOnlineClockSync(float hostClock, uint32_t sendTime, uint32_t ticks);
// delta = the clock now - last; last = the clock now.
void UpdateOnlineClockAt(uint32_t ticks);
void UpdateOnlineClock();
float GetOnlineClockDelta();
bool IsOnlineClockSynced();
// The active game is gone: the clock is no longer synchronised.
void ClearOnlineClockSync();

// Installs online play's clocks and game into the race flow's hooks, and the
// race state and message queue objects into their slots when empty.
void InstallOnlineRaceFlow();
