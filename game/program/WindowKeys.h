#pragma once
// "--keys FILE" with the window's backends: the key script presses the keys
// of a scripted keyboard that takes the place of the window's own devices,
// as headless, so a scripted run in the real window drives the same way
// (the window still shows the game and hears its close request). With the
// headless backends, their own scripted keyboard is used.
#include <string>

struct CommandLineOptions;
namespace platform {
struct Backends;
}

// Reads and installs the key script (InstallKeyScript); false, with a
// message naming the file (and line), for a script that cannot be read.
bool InstallKeyScriptInAnyWindow(const CommandLineOptions& options, const platform::Backends& backends,
                                 std::string& error);
