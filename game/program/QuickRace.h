#pragma once
// The quick race of a race the game boots into (and of the hub's race, which
// goes the same way): once the player's car stands at the start, three
// computer racers (in a race booted into: as many as the boot options' count
// of opponents, none by default) take the grid beside and behind it, the race status holds
// the four racers in the racing state under the sample circuit's race record
// (a circuit race of kQuickRaceLaps laps), and each frame counts the laps
// where a racer crosses the start/finish line, keeps the lap times in the
// race status and the finish order. The race ends when the player has done
// its laps and the computer racers have finished (or a grace time has
// passed); a race booted into then ends the program.
#include <string>
#include <vector>

struct ISimable;

constexpr int kQuickRaceLaps = 2;
constexpr int kQuickRaceOpponents = 3;

// The frame step that counts the laps.
void InstallQuickRace();

// Enters the player's car and makes the computer racers (the player's car
// hook calls it once the car stands at the start); the stop removes them and
// the race's racers before the player's car goes.
void StartQuickRace(ISimable* playerCar);
void StopQuickRace();

struct QuickRaceResult {
    struct Racer {
        std::string name;
        bool human = false;
        int laps = 0;
        bool finished = false;
        std::vector<float> lapTimes;
    };
    std::vector<Racer> order; // finish order (unfinished racers after, by laps)
    bool ran = false;
    bool ended = false;
};
QuickRaceResult LastQuickRaceResult();
// "tarmac: race finish order: 1 RACER 2 (2 laps), 2 TESTCAR (2 laps), ...", "tarmac: player's
// lap times: 31.20 30.05", "tarmac: computer racers finished 3 of 3" (or
// "tarmac: no race").
std::string FormatQuickRaceSummary(const QuickRaceResult& result);
