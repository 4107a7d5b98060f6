#pragma once
// Services the input library takes from higher subsystems. Each is a hook the
// owning library installs at start-up; until then the default answers:
// the window is not minimised, a pause request does nothing, there is no game
// window, and a localized text lookup finds nothing (empty text).
#include <cstdint>

using WindowMinimisedHook = bool (*)();
using PlatformPauseHook = void (*)(int request);
using GameWindowHandleHook = void* (*)();
// Writes the text of a key into the buffer (capacity bytes, terminated);
// false, with the buffer empty, when there is none.
using LocalizedTextHook = bool (*)(uint32_t key, char* buffer, int capacity);

// Each setter installs a hook (null restores the default) and returns the
// previous one.
WindowMinimisedHook SetWindowMinimisedHook(WindowMinimisedHook hook);
PlatformPauseHook SetPlatformPauseHook(PlatformPauseHook hook);
GameWindowHandleHook SetGameWindowHandleHook(GameWindowHandleHook hook);
LocalizedTextHook SetLocalizedTextHook(LocalizedTextHook hook);

bool IsWindowMinimised();
void RequestPlatformPause(int request);
void* GameWindowHandle();
bool GetLocalizedText(uint32_t key, char* buffer, int capacity);
