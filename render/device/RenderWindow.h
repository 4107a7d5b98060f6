#pragma once
// The render platform's window side: the shared state words, the game
// window's creation, its window procedure, the once-per-frame message pump,
// the accessibility keys and the keyboard queue that carries key presses
// from the window procedure to the game thread.
#include "platform/window/Window.h"

#include <cstddef>
#include <cstdint>

namespace RenderPlatform {

// Shared words, exchanged atomically.
extern volatile int32_t Minimised;
extern volatile int32_t ResetRequested;
extern volatile int32_t ResourcesUsable;
extern volatile int32_t BuildingFrame;
extern volatile int32_t BlockingPumpAllowed;
// Set when the window's picture was lost or must be drawn again (a paint
// request: exposed, resized); the game thread takes it and draws the next
// frame whole.
extern volatile int32_t RepaintRequested;
// 1 when the last activation change was a focus loss reported to audio.
extern int32_t LostFocus;
// Set by the input layer while its pause row is held.
extern volatile int32_t PauseRequested;
// 0 = full screen (the default).
extern int32_t Windowed;
extern bool SafeMode;
// 1 when the system's major version is not 4; set at window creation.
extern uint8_t KeepAwakeInput;

// The window backend; the headless window until one is installed.
platform::window::IWindow& Window();
void SetWindow(platform::window::IWindow* window);

// Keeps a copy of the title for the window created later.
void SetWindowTitle(const char* title);
const char* WindowTitle();

void CreateGameWindow();
void DestroyGameWindow();
platform::window::Rect RecordedWindowRect();
platform::window::Rect RecordedClientRect();

// Posts the game window a close request, as its close button would; callable
// from any thread. A stop asked from outside the game (Ctrl-C, SIGTERM) ends
// with it the pump's wait for a message while the window is minimised.
void PostCloseRequest();

// Returns the wParam of the last message looked at; at most one message is
// dispatched, and WM_QUIT is left in the queue.
uint32_t PumpMessages();

void SetAccessibilityShortcuts(bool restore);
// Returns the previous Minimised value.
int32_t SetInactive(int32_t flag);
bool IsMinimised();
void SetPauseRequest(int request);

void QueueKeyMessage(uint32_t message, uint32_t wParam, int32_t lParam);
void ProcessQueuedKeys();
size_t QueuedKeyCount();

// Back to the state at load (tests).
void ResetWindowState();

} // namespace RenderPlatform

class InputWindow;

namespace render {
// The game window as the input library sees it (minimised state, pause
// requests, the native window), for the program entry to install.
InputWindow& WindowForInput();
} // namespace render

int32_t WindowProc(platform::window::IWindow& window, uint32_t message, uint32_t wParam, int32_t lParam);
