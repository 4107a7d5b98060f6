#pragma once
// The mouse as the front end reads it: a position in a 640 x 480 virtual
// screen (854 wide on a wide display), its change since the last sample, the
// wheel and per-button edges. Written by the render thread after every frame;
// readers take the values of the last completed sample.
#include <cstdint>

struct MouseButtonState {
    uint8_t down;
    uint8_t pressed;  // went down this frame
    uint8_t released; // went up this frame
};

class MouseState {
public:
    int32_t x = 0, y = 0;
    int32_t previousX = 0, previousY = 0;
    int32_t dx = 0, dy = 0;
    int32_t wheel = 0;
    MouseButtonState buttons[3] = {};

    // Position from the cursor and the window's rectangles.
    void Sample();
    // Sample, then the wheel and the buttons from the mouse device.
    void Update();
    bool HasActivity() const;
};

extern MouseState TheMouseState;
