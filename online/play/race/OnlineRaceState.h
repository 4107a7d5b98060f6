#pragma once
// The one record of where the online race stands, with the race clock in
// ticks of 1/4000 s and the race's time limit. Online play moves the state
// as the session's messages arrive; the race flow resets it when a track is
// unloaded, starts the race at the agreed time and advances the clock once a
// frame. Game thread only.
#include <cstdint>

struct OnlineRaceState {
    enum State : int32_t {
        kIdle = 0,
        kInHub = 1,
        kLoadingEvent = 3,
        kStartScheduled = 5,
        kRacing = 6,
        kOver = 7,
    };
    // The race is ended this many race-clock seconds after its clock was
    // last restarted.
    static constexpr float kTimeLimit = 1800.0f;
    static constexpr float kSecondsPerTick = 0.00025f;
    static constexpr float kTicksPerSecond = 4000.0f;

    int32_t state = kIdle;
    // The heat's shared random value, and a second value of the online race
    // timing.
    float heatRandom = 0.0f;
    float raceTiming = 0.0f;
    // Online-clock seconds at which the race starts.
    float startTime = 0.0f;
    uint8_t startTimeValid = 0;
    // The race clock, ticks of 1/4000 s.
    int32_t clock = 0;
    // Race-clock seconds after which the race is ended; 0 none.
    float deadline = kTimeLimit;
    // The session clock's reading at the last clock advance.
    float lastSessionTime = 0.0f;

    static OnlineRaceState& Get();

    // Stores the state (nothing when equal).
    void SetState(int32_t s);
    // Stores the agreed start time.
    void SetStartTime(float seconds);
    // State 7 and no valid start time.
    void EndRace(int unused = 0);
    // Restarts the race clock from the session clock and sets the deadline
    // to the new reading + the time limit.
    void RestartClock();
    // While an online race is active: past a deadline the race is ended
    // once (state 6 becomes 7, the session leaves, the monitor hears -1) and
    // the deadline cleared.
    void CheckTimeLimit();
    // Everything back to 0, the deadline to the time limit (track unload).
    void Reset();
    // Posts MNotifyInitiateHandicap for every racer ready on the grid, then
    // state 6.
    void BeginRacing();
    // Once a frame: the time limit and the clock advance while an online race
    // is active; in state 5, the start once the online clock reaches it.
    void Update();

    // The race clock in seconds, single precision.
    float ClockSeconds() const { return float(clock) * kSecondsPerTick; }
};

// Leaves the active online game and ends the online race (an escape from
// the race flow); the exit is then the player's own choice.
void EndActiveOnlineGame();

// The race flow announces that the player leaves the online game of their
// own accord: the game's end then does not break the race off. Cleared when
// the next game is joined.
void SetOnlineVoluntaryExit(bool on);
bool IsOnlineVoluntaryExit();

// Seconds to ticks: truncate(seconds x 4000 + 0.5) in single precision,
// saturated at the 32-bit limits (0 for a NaN).
int32_t SecondsToTicks(float seconds);
