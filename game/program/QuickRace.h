#pragma once
// The race's lines of the run's summary ("--summary"), read from the race
// status as the race's scripts run it: the finish order with each racer's
// laps and race time, the player's lap times, and the states the race's
// intro cinematic went through. With "--verbose", where the player's car
// is once a second of the race.
#include <string>
#include <vector>

// The frame step that reads the race.
void InstallQuickRace(bool verbose = false);

struct QuickRaceResult {
    struct Racer {
        std::string name;
        bool human = false;
        int laps = 0;
        bool finished = false; // crossed the finish line
        float raceTime = 0.0f; // from the start to the finish, once finished
        std::vector<float> lapTimes;
        // The race-time estimate of its lap, taken when the race was set up
        // (0 when none was made).
        float estimatedLap = 0.0f;
    };
    std::vector<Racer> order; // finish order (unfinished racers after, by laps)
    bool ran = false;
    bool ended = false; // every racer has its finish reason
    // The road segments the race route was marked on, of all.
    int routeSegments = 0;
    int roadSegments = 0;
};
const QuickRaceResult& LastQuickRaceResult();

// The race's intro: the scene the cinematic played and the states it went
// through (1 waiting, 2 loading, 3 loaded, 5 the pre-race matchup, 6
// playing, 8 over).
struct QuickRaceIntro {
    bool asked = false;
    std::string scene;
    std::vector<int> states;
};
const QuickRaceIntro& LastQuickRaceIntro();
// "tarmac: race intro Intro01: states 1 2 3 5 6 8" (or "tarmac: no race
// intro", or "...: never started").
std::string FormatQuickRaceIntro(const QuickRaceIntro& intro);
// "tarmac: race finish order: 1 RAVEN (2 laps, 61.25 s), 2 Driver (2 laps,
// 63.10 s), ..., 4 NOVA (1 lap, not finished)", "tarmac: player's lap
// times: 31.20 30.05", "tarmac: computer racers finished 3 of 3",
// "tarmac: race-time estimates: 3 of 3 computer racers", "tarmac: race
// route: 90 of 90 road segments" (or "tarmac: no race").
std::string FormatQuickRaceSummary(const QuickRaceResult& result);
