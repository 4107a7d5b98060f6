#pragma once
// Services the input library takes from the libraries above it, one typed
// interface per owner. The program entry installs each owner's object; until
// then the null implementations answer: the window is not minimised, a pause
// request and a screenshot request do nothing, there is no game window, and
// a localised text lookup finds nothing (empty text).
#include "core/Service.h"

#include <cstdint>

// The game window, as the renderer's window procedure keeps it.
class InputWindow {
public:
    virtual ~InputWindow() = default;
    virtual bool IsMinimised() = 0;
    // The pause row of the controls held (1) or let go (0).
    virtual void RequestPause(int request) = 0;
    // The native window the devices attach to; null when there is none.
    virtual void* NativeHandle() = 0;
    // The keyboard's screenshot action: the renderer saves the next frame.
    virtual void RequestScreenshot() = 0;
};
class NullInputWindow final : public InputWindow {
public:
    bool IsMinimised() override { return false; }
    void RequestPause(int) override {}
    void* NativeHandle() override { return nullptr; }
    void RequestScreenshot() override {}
};
using InputWindowService = Service<InputWindow, NullInputWindow>;

// The front end's localised texts.
class LocalizedTexts {
public:
    virtual ~LocalizedTexts() = default;
    // Writes the text of a key into the buffer (capacity bytes, terminated);
    // false, with the buffer empty, when there is none.
    virtual bool Text(uint32_t key, char* buffer, int capacity) = 0;
};
class NullLocalizedTexts final : public LocalizedTexts {
public:
    bool Text(uint32_t, char*, int) override { return false; }
};
using LocalizedTextsService = Service<LocalizedTexts, NullLocalizedTexts>;

// The text of a key from the installed texts, always terminated; empty and
// false when there is none or the buffer has no room.
bool GetLocalizedText(uint32_t key, char* buffer, int capacity);
