// Binding tables as a profile restores them: arbitrary words for the row,
// slot, type, key and code of bindings must evaluate and display without
// reading outside a state record or the table, and every text shown ends
// inside its buffer.
#include "input/ControllerConfig.h"
#include "input/InputSystem.h"
#include "input/dinput/InputLayer.h"
#include "platform/input/ScriptedInput.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Built once, on the first call, and reused by later inputs; the devices are added and the
// platform set before CreateDevices runs, so they are there for it to find.
platform::input::ScriptedInput& Platform() {
    static platform::input::ScriptedInput* input = [] {
        auto* p = new platform::input::ScriptedInput();
        p->AddKeyboard();
        p->AddMouse();
        p->AddController("pad", 6, 32, 1);
        p->AddController("stick", 3, 8, 0);
        SetInputLayerPlatform(p, p);
        InputSystem::Get().SetEnabled(true);
        InputSystem::Get().CreateDevices();
        return p;
    }();
    return *input;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::input::ScriptedInput& input = Platform();
    namespace CC = ControllerConfig;
    // Bindings written by an earlier input would otherwise carry over into this run.
    CC::RestoreDefaultBindings();
    for (int j = 0; j < CC::GetGameControllerCount(); ++j)
        CC::BuildDefaultControllerMapping(j);

    const size_t count = size / 4;
    // The index wraps, so a 4-byte input (count 1) gives the same word for 0, 1 and 2. Count must
    // not be zero: the loop needs five words and the tail tests for it.
    auto word = [&](size_t i) {
        int32_t w;
        std::memcpy(&w, data + 4 * (i % count), 4);
        return w;
    };
    char text[260];
    for (size_t i = 0; i + 5 <= count; i += 5) {
        const int32_t row = word(i), slot = word(i + 1);
        const ControllerBinding b{word(i + 2), word(i + 3), word(i + 4)};
        // Slots 0 and 1 are the keyboard's primary and secondary; slot 5 gives controller 1,
        // secondary. Negative slots fall to controller 0.
        const int kind = slot == 0 || slot == 1 ? CC::kDeviceKeyboard : CC::kDeviceController;
        const bool primary = (slot & 1) == 0;
        const int controller = slot >= 2 ? (slot - 2) / 2 : 0;
        // A null target stores nothing, but the binding is still displayed below.
        if (ControllerBinding* target = CC::GetBinding(kind, row, primary, controller)) *target = b;
        (void)CC::GetBindingValue(row, slot);
        // Keeps the length check meaningful if the call writes no text.
        text[0] = '\0';
        CC::GetRowBindingText(text, kind, row, primary, controller);
        if (strnlen(text, sizeof text) == sizeof text) std::abort();
        CC::GetBindingDisplayName(text, sizeof text, kind, b);
        if (strnlen(text, sizeof text) == sizeof text) std::abort();
        (void)CC::GetDeviceKind(kind, controller);
    }
    if (count > 0) {
        platform::input::JoystickState s;
        s.axes[0] = word(0);
        s.hats[0] = static_cast<uint32_t>(word(1));
        s.sliders[1] = word(2);
        input.SetJoystick(2, s);
    }
    InputSystem::Get().Update();
    return 0;
}
