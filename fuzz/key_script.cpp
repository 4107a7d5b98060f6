// Reads arbitrary bytes as a timed key script: it is taken or refused with a
// line number, never read past; a taken script applied over rising frames
// (and once backwards) agrees with its own answer of which keys are down,
// and reading the same bytes again gives the same.
#include "platform/input/KeyScript.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > platform::input::KeyScript::kMaxFileBytes) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::input::KeyScript script;
    std::string error;
    const bool ok = script.Parse(text, error);
    platform::input::KeyScript again;
    std::string againError;
    if (again.Parse(text, againError) != ok || againError != error) std::abort();
    if (!ok) {
        if (error.rfind("line ", 0) != 0 || !script.Presses().empty()) std::abort();
        return 0;
    }
    platform::input::ScriptedInput input;
    const uint32_t keyboard = input.AddKeyboard();
    platform::input::DeviceInfo info;
    input.Open(keyboard, info);
    // The frames around the first press's start and end, in rising order,
    // then one from before.
    std::vector<uint32_t> frames{0, 1, 2, 3};
    if (!script.Presses().empty()) {
        const auto& p = script.Presses().front();
        const uint64_t end = uint64_t(p.frame) + p.heldFrames;
        for (uint64_t f : {uint64_t(p.frame), uint64_t(p.frame) + 1, end - 1, end})
            frames.push_back(uint32_t(f > 0xFFFFFFFFu ? 0xFFFFFFFFu : f));
    }
    std::sort(frames.begin(), frames.end());
    frames.push_back(1);
    for (uint32_t frame : frames) {
        script.Apply(frame, input, keyboard);
        uint8_t keys[256];
        input.ReadKeyboard(keyboard, keys);
        for (const auto& p : script.Presses())
            if ((keys[p.scanCode] != 0) != script.IsDown(p.scanCode, frame)) std::abort();
    }
    return 0;
}
