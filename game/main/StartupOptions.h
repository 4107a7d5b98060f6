#pragma once
// Start-up option words read by many parts. They all start off (0); the
// program's switches set the boot-to-race and recorder words, development
// code or tests the others, before start-up.
#include <cstdint>
#include <string>

struct BootToRaceOptions {
    bool active = false;      // a game started straight into a race is running
    bool keep = false;        // keep `active` when the track unloads
    bool beginCareer = false; // begin the career directly
    int opponentCount = 0;
    char trackName[64] = {}; // the boot track
};
// Cleared when the track unloads unless `keep` is set; recording and ghost
// playback are skipped while it is active.
extern BootToRaceOptions TheBootToRace;

struct GameSwitchWords {
    bool cinematicPlaying = false;
    bool bootToRace = false;
    int32_t driverAids[6] = {}; // the boot race's configured driver aids
};
extern GameSwitchWords TheGameSwitches;

struct StartupWordSet {
    int32_t bootRaceValue = 0;       // default of data id 5037
    int32_t negatedDefault5054 = 0;  // its negation is the default of data id 5054
    int32_t playerCountOverride = 0; // 2 or more forces the player count
    bool unlockAll = false;
    bool secondSwitch = false;    // the hub unlock test
    bool recorderReplay = false;  // replay a recording from start-up
    bool recorderCapture = false; // capture one from start-up
    // The recording: a file, or a folder that holds "ReplayJoylog.jlg" or
    // receives "CaptureJoylog.jlg"; empty: that name in the data folder.
    std::string recorderPath;
    bool skipBootFlow = false; // captured and replayed by the recorder
    bool ghostSwitch = false;
    uint32_t bootLanguage = 0;
};
extern StartupWordSet TheStartupWords;

struct StartupOptionDefaultSet {
    bool zeroDefault5054 = false;       // the default of 5054 becomes 0 instead of 1
    int32_t presetControllerConfig = 0; // for data id 5037, 0 when none
    uint8_t careerByte6004 = 0;
    bool extraStartingMoney = false; // adds 10,000 to the starting career money
};
extern StartupOptionDefaultSet TheStartupOptionDefaults;

// The safe-mode flag ("-safemode", "/s") and the start-up flag that "/n" clears.
extern bool SafeModeFlag;
extern bool StartupFlag;

// Restores every word to its start-up value (tests).
void ResetStartupOptions();
