#include "game/program/WindowKeys.h"

#include "game/CommandLine.h"
#include "game/main/Frame.h"
#include "game/program/RaceCar.h"
#include "input/dinput/InputLayer.h"
#include "platform/Backends.h"
#include "platform/input/ScriptedInput.h"
#include "platform/window/Window.h"
#include "render/device/RenderWindow.h"

namespace {

platform::input::ScriptedInput* gTyping = nullptr;
uint32_t gTypingKeyboard = 0;
FrameHook gTypingNext = nullptr;

constexpr uint32_t kLeftShift = 42, kRightShift = 54;

// Each key the script put down this frame reaches the game window as a
// keyboard's press does: its key message, then the character it types with
// the shift keys as they are once the frame's keys are all set.
void TypeScriptedPresses(const FrameContext& frame) {
    if (gTypingNext != nullptr) gTypingNext(frame);
    if (gTyping == nullptr) return;
    const bool shift =
        gTyping->IsKeyDown(gTypingKeyboard, kLeftShift) || gTyping->IsKeyDown(gTypingKeyboard, kRightShift);
    for (uint32_t scan : gTyping->TakePresses()) {
        const uint32_t vk = gTyping->ScanToVirtualKey(scan);
        if (vk == 0) continue;
        uint32_t lp = 1 | ((scan & 0x7F) << 16);
        if ((scan & 0x80) != 0) lp |= 1u << 24;
        RenderPlatform::QueueKeyMessage(platform::window::WM_KEYDOWN, vk, int32_t(lp));
        const int c = KeyPressCharacter(int(scan), int(vk), shift, gTyping->CapsLock(), gTyping->NumLock());
        if (c != 0) RenderPlatform::QueueKeyMessage(platform::window::WM_CHAR, uint32_t(c), int32_t(lp));
    }
}

void TypeInto(platform::input::ScriptedInput& input, uint32_t keyboard) {
    gTyping = &input;
    gTypingKeyboard = keyboard;
    input.RecordPresses(true);
    // After the key script's own step, which sets the frame's keys.
    gTypingNext = SetFrameHook(FrameStep::Input, &TypeScriptedPresses);
}

} // namespace

bool InstallKeyScriptInAnyWindow(const CommandLineOptions& options, const platform::Backends& backends,
                                 std::string& error) {
    if (options.keysFile.empty()) return true;
    if (backends.scriptedInput != nullptr) {
        if (!InstallKeyScript(options, backends, error)) return false;
        TypeInto(*backends.scriptedInput, backends.scriptedKeyboard);
        return true;
    }
    // Lives to the process's end: the input layer reads it until then.
    static platform::input::ScriptedInput scripted;
    static const uint32_t keyboard = scripted.AddKeyboard();
    platform::Backends withKeys = backends;
    withKeys.scriptedInput = &scripted;
    withKeys.scriptedKeyboard = keyboard;
    if (!InstallKeyScript(options, withKeys, error)) return false;
    SetInputLayerPlatform(&scripted, &scripted);
    TypeInto(scripted, keyboard);
    return true;
}
