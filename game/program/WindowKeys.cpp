#include "game/program/WindowKeys.h"

#include "game/CommandLine.h"
#include "game/program/RaceCar.h"
#include "input/dinput/InputLayer.h"
#include "platform/Backends.h"
#include "platform/input/ScriptedInput.h"

bool InstallKeyScriptInAnyWindow(const CommandLineOptions& options, const platform::Backends& backends,
                                 std::string& error) {
    if (options.keysFile.empty() || backends.scriptedInput != nullptr)
        return InstallKeyScript(options, backends, error);
    // Lives to the process's end: the input layer reads it until then.
    static platform::input::ScriptedInput scripted;
    static const uint32_t keyboard = scripted.AddKeyboard();
    platform::Backends withKeys = backends;
    withKeys.scriptedInput = &scripted;
    withKeys.scriptedKeyboard = keyboard;
    if (!InstallKeyScript(options, withKeys, error)) return false;
    SetInputLayerPlatform(&scripted, &scripted);
    return true;
}
