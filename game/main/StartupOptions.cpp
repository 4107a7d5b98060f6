/*
 * Defines the start-up option globals and restores them from freshly built structs, so the
 * header's member initialisers set the defaults.
 */
#include "game/main/StartupOptions.h"

BootToRaceOptions TheBootToRace;
GameSwitchWords TheGameSwitches;
StartupWordSet TheStartupWords;
StartupOptionDefaultSet TheStartupOptionDefaults;
bool SafeModeFlag = false;
bool StartupFlag = true;

void ResetStartupOptions() {
    TheBootToRace = BootToRaceOptions{};
    TheGameSwitches = GameSwitchWords{};
    TheStartupWords = StartupWordSet{};
    TheStartupOptionDefaults = StartupOptionDefaultSet{};
    // These two must match their definitions above.
    SafeModeFlag = false;
    StartupFlag = true;
}
