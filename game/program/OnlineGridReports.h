#pragma once
// An online game's event on its grid tells the game's host, once, that its
// heat is loaded and its racers are ready: the host starts the heat on the
// first report and the race on the second. A race intro that entered its
// pre-race matchup reported the heat loaded already (and waits there for
// the host's start of the heat), so the grid then reports its racers only.
// An intro still waiting at its matchup once the online game has ended is
// answered here, as the host would have, so that it plays on and hands the
// grid back.
#include <cstdint>

class OnlineGridReports {
public:
    // A new race: nothing reported yet.
    void Reset();
    // Each frame the race stands on its grid. introAtMatchup: the race's
    // intro waits at its pre-race matchup; released: no cinematic holds the
    // grid; onlineState: the online race state (OnlineRaceState).
    void Step(bool introAtMatchup, bool released, int32_t onlineState);
    bool Reported() const { return reported_; }

private:
    bool introEnteredMatchup_ = false;
    bool reported_ = false;
    bool matchupAnswered_ = false;
};
