#pragma once
// Key numbers for SDL's scan codes: the virtual-key codes the game's window
// procedure reads from WM_KEYDOWN, and the keyboard scan codes (set-1
// numbering, 128 and above for extended keys) of the keyboard state. The
// tables are the project's own and follow the US layout by key position.
#include <cstdint>

namespace platform::window {

// Virtual key of an SDL scan code; 0 for keys without one.
uint32_t SdlScancodeToVirtualKey(int scancode);
// Set-1 scan code of an SDL scan code; 0 for keys without one.
uint32_t SdlScancodeToScanCode(int scancode);
// The SDL scan code of a set-1 scan code; 0 (unknown) when none maps to it.
int ScanCodeToSdlScancode(uint32_t scanCode);

} // namespace platform::window
