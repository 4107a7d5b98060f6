/*
 * Keeps the single online race record and drives it from the clocks and the game that online play
 * supplies. Once a frame Update checks the time limit, advances the race clock by the session time
 * that has passed, and starts a scheduled race when the online clock reaches its start time. That
 * start posts the handicap notices, switches to racing and restarts the clock with a fresh
 * deadline.
 */
#include "online/play/race/OnlineRaceState.h"

#include "online/play/race/OnlinePlayHooks.h"

#include <cmath>
#include <cstdint>

namespace {
OnlineRaceState gOnlineRaceState;
bool gVoluntaryExit = false;
} // namespace

void SetOnlineVoluntaryExit(bool on) {
    gVoluntaryExit = on;
}

bool IsOnlineVoluntaryExit() {
    return gVoluntaryExit;
}

OnlineRaceState& OnlineRaceState::Get() {
    return gOnlineRaceState;
}

int32_t SecondsToTicks(float seconds) {
    // The added half tick makes truncation round positive times: 0.0004 s is 1.6 ticks, 2.1 with
    // the half, so 2.
    const float ticks = seconds * OnlineRaceState::kTicksPerSecond + 0.5f;
    // A NaN fails both range checks below and would reach the integer conversion, which is
    // undefined for it.
    if (std::isnan(ticks)) return 0;
    // 2^31 is the first float past the largest 32-bit value.
    if (ticks >= 2147483648.0f) return INT32_MAX;
    if (ticks <= -2147483648.0f) return INT32_MIN;
    return int32_t(ticks);
}

void OnlineRaceState::SetState(int32_t s) {
    if (state != s) state = s;
}

void OnlineRaceState::SetStartTime(float seconds) {
    startTime = seconds;
    startTimeValid = 1;
}

void OnlineRaceState::EndRace(int) {
    state = kOver;
    startTimeValid = 0;
}

void OnlineRaceState::RestartClock() {
    OnlineClock& clocks = OnlineClockService::Get();
    deadline = 0.0f;
    clock = SecondsToTicks(clocks.GetSessionSeconds());
    lastSessionTime = clocks.GetSessionSeconds();
    // A session reading of 100 s gives a clock of 400,000 ticks and a deadline of 1,900 s.
    deadline = ClockSeconds() + kTimeLimit;
}

void OnlineRaceState::CheckTimeLimit() {
    OnlineGame& game = OnlineGameService::Get();
    if (!game.IsOnlineRaceActive()) return;
    if (!(deadline > 0.0f) || !(ClockSeconds() > deadline)) return;
    if (state == kRacing) state = kOver;
    game.LeaveActiveGame();
    EndRace();
    game.ReportGameEnded(-1);
    // Zero stands for no deadline, so the next frames do not end the race again.
    deadline = 0.0f;
}

void OnlineRaceState::Reset() {
    state = kIdle;
    heatRandom = 0.0f;
    raceTiming = 0.0f;
    startTime = 0.0f;
    startTimeValid = 0;
    clock = 0;
    deadline = 0.0f + kTimeLimit;
    lastSessionTime = 0.0f;
}

void OnlineRaceState::BeginRacing() {
    OnlineRaceHost& race = OnlineRaceHostService::Get();
    // The count is read again after every slot: a post may change it.
    for (int i = 0; i < race.RacerCount(); ++i)
        if (race.RacerState(i) == 6) race.PostInitiateHandicap(i);
    state = kRacing;
}

void OnlineRaceState::Update() {
    OnlineClock& clocks = OnlineClockService::Get();
    if (OnlineGameService::Get().IsOnlineRaceActive()) {
        CheckTimeLimit();
        const float a = ClockSeconds();
        const float n = clocks.GetSessionSeconds();
        clock = SecondsToTicks(n - lastSessionTime + a);
        lastSessionTime = clocks.GetSessionSeconds();
    }
    if (state == kStartScheduled) {
        const float remaining = startTime - clocks.GetOnlineClockSeconds();
        if (remaining <= 0.0f) {
            BeginRacing();
            RestartClock();
        }
    }
}

void EndActiveOnlineGame() {
    // Set before leaving, so code that runs during the leave already sees a voluntary exit.
    gVoluntaryExit = true;
    OnlineGameService::Get().LeaveActiveGame();
    OnlineRaceState::Get().EndRace();
}
