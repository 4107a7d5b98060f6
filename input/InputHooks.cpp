/*
 * Keeps four replaceable function pointers and routes each public call through the matching one.
 * Every slot starts on a default function and a null install puts that default back, so the calls
 * need no null check.
 */
#include "input/InputHooks.h"

namespace {

bool NotMinimised() {
    return false;
}
void NoPause(int) {}
void* NoWindow() {
    return nullptr;
}
bool NoText(uint32_t, char* buffer, int capacity) {
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return false;
}

WindowMinimisedHook sMinimised = &NotMinimised;
PlatformPauseHook sPause = &NoPause;
GameWindowHandleHook sWindow = &NoWindow;
LocalizedTextHook sText = &NoText;

// Returns the replaced hook, which may be the default itself, so a caller can put it back later.
template <class F> F Swap(F& slot, F hook, F fallback) {
    F old = slot;
    slot = hook != nullptr ? hook : fallback;
    return old;
}

} // namespace

WindowMinimisedHook SetWindowMinimisedHook(WindowMinimisedHook hook) {
    return Swap(sMinimised, hook, &NotMinimised);
}
PlatformPauseHook SetPlatformPauseHook(PlatformPauseHook hook) {
    return Swap(sPause, hook, &NoPause);
}
GameWindowHandleHook SetGameWindowHandleHook(GameWindowHandleHook hook) {
    return Swap(sWindow, hook, &NoWindow);
}
LocalizedTextHook SetLocalizedTextHook(LocalizedTextHook hook) {
    return Swap(sText, hook, &NoText);
}

bool IsWindowMinimised() {
    return sMinimised();
}
void RequestPlatformPause(int request) {
    sPause(request);
}
void* GameWindowHandle() {
    return sWindow();
}
bool GetLocalizedText(uint32_t key, char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return false;
    buffer[0] = '\0';
    bool ok = sText(key, buffer, capacity);
    // Ends the text even if the hook filled the whole buffer.
    buffer[capacity - 1] = '\0';
    return ok;
}
