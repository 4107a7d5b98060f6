#pragma once
// The shell's wiring in the program: the screen flows and their screens
// installed into the front end, the shell's services (settings reset, the
// hub a menu chose becoming the next race, the music message), and the
// line of the stages a run reached ("--summary"; with "--verbose" each stage's
// frame is told as it is reached).
#include <string>

void InstallShellFlows(bool verbose = false);
// "tarmac: reached boot flow, splash, map, race SAMPLE, pause, menu" in the
// order first reached; "tarmac: reached nothing" before the front end.
std::string FormatReachedStages();
// Records a stage of the run (the first time only).
void ReachShellStage(const std::string& stage);
// "tarmac: results shown: 1 RACER 1 2:48.78, 2 TESTCAR 2:49.13, ..." the
// results screen's rows (place, name, time) as last drawn, then
// "tarmac: statistics shown: Race time 2:49.13, ..." the statistics
// screen's (label, value); "... none" for a screen not shown.
std::string FormatResultsShown();

// The file streams (the movies) read the data folder the game reads.
void UseDataFolderForStreams(const std::string& folder);
