#pragma once
// The host functions module code calls: arithmetic, random choices, timers,
// envelopes, tables, Vrisk events, variables and child instances, and the
// sound-control step. Each takes one pointer to a record laid out inside the
// module instance and returns a 32-bit value; they run on the audio thread
// once per 10 ms tick, under the audio-core lock.
#include "platform/code/CodeExecutor.h"

#include <cstdint>

// The module update tick in milliseconds.
constexpr float kUlmaTickMs = 10.0f;

// What the host functions need of the legacy library that runs them: its
// random numbers and its quarter-wave sine (one period is 1024 steps,
// amplitude 65535). Null members: random 0, sine 0.
struct UlmaHostServices {
    uint32_t (*random)();
    int32_t (*sine)(uint32_t phase);
};
void UlmaSetHostServices(const UlmaHostServices& services);

// The host function of the given table index (0-39), or null.
platform::code::HostFunction UlmaBuiltInHostFunction(uint32_t index);
// Puts all 40 entries into the loader's host table.
void UlmaInstallHostFunctions();
