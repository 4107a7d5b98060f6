#pragma once
// Timer callbacks of the core package, run once per frame by RunCoreTimers
// (and by the audio's wait loops). A timer is due when at least its period
// has passed on the tick count since it last ran (or was added). Game thread
// only.
#include <cstdint>

using CoreTimerCallback = void (*)(void* argument);

constexpr int kMaxCoreTimers = 32;

// Adds a timer; its id, or -1 when the callback is null or the table is full.
int AddCoreTimer(CoreTimerCallback callback, void* argument, uint32_t periodMs);
// Removes a timer; nothing for an unknown id. A timer may remove itself or
// another from its callback.
void RemoveCoreTimer(int id);
// Runs every due timer once (in table order; a removed timer's slot is
// reused).
void RunCoreTimers();
