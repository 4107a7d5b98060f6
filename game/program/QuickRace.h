#pragma once
// The quick race of a race the game boots into (and of the hub's race, which
// goes the same way): once the player's car stands at the start, the race's
// record is read from the quick race's collection in the gameplay data (a
// circuit race of two laps on the sample track), as many computer racers as
// its opponent list holds (in a race booted into: as many as the boot
// options' count of opponents, none by default) take the grid in a column
// beside the player's car, the race status holds the racers in the racing
// state under that record with the race's route round the track's roads,
// and each frame runs the race
// status's update, which measures each racer's lap progress along that
// route; a racer's lap ends where its progress starts again from the
// start/finish line: its lap time (its lap timer) goes into the race's lap
// table, and after its laps it finishes. The race ends when every racer is
// in, a grace time after the player is in, or a shorter one after the
// computer racers are in without the player; a race booted into then ends
// the program.
#include <string>
#include <vector>

struct ISimable;

// The grid's places for computer racers.
constexpr int kQuickRaceGridPlaces = 3;

// The frame step that counts the laps; verbose, it also tells where the
// player's car is once a second of the race ("--verbose").
void InstallQuickRace(bool verbose = false);

// Enters the player's car and makes the computer racers (the player's car
// hook calls it once the car stands at the start); the stop removes them and
// the race's racers before the player's car goes.
void StartQuickRace(ISimable* playerCar);

// A racer's passes of the start/finish line, from its share of the lap along
// the race's route (0 to 100): it crosses the line where the share falls from
// above kLapShareBefore to below kLapShareAfter. A crossing ends a lap only
// when the racer has been between the two since its last crossing (not when
// it went back over the line and forward again) and not when it started
// behind the line (its first crossing starts its first lap).
constexpr float kLapShareBefore = 75.0f;
constexpr float kLapShareAfter = 25.0f;
struct LapLineWatch {
    float lastShare = -1.0f; // the share a frame ago (< 0: not yet seen)
    bool behindLine = false;
    bool midway = false; // between the two shares since the last crossing
};
// True where this share (the next frame's) ends a lap.
bool WatchLapLine(LapLineWatch& watch, float share);
void StopQuickRace();

struct QuickRaceResult {
    struct Racer {
        std::string name;
        bool human = false;
        int laps = 0;
        bool finished = false;
        float raceTime = 0.0f; // from the start to the finish, once finished
        std::vector<float> lapTimes;
    };
    std::vector<Racer> order; // finish order (unfinished racers after, by laps)
    bool ran = false;
    bool ended = false;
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
// "tarmac: race finish order: 1 RACER 2 (2 laps, 61.25 s), 2 TESTCAR (2 laps,
// 63.10 s), ..., 4 RACER 3 (1 lap, not finished)", "tarmac: player's lap
// times: 31.20 30.05", "tarmac: computer racers finished 3 of 3" (or
// "tarmac: no race").
std::string FormatQuickRaceSummary(const QuickRaceResult& result);
