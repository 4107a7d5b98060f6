#pragma once
// Pad directions and the focus navigation rule between a package's buttons.
#include "frontend/engine/fe/FEGameInterface.h"
#include "frontend/engine/fe/FEPackage.h"

#include <cstdint>

struct FEDirection {
    uint32_t message;
    float x, y; // unit vector, y growing downwards
};

// Indexed by direction: up, up-right, right, down-right, down, down-left,
// left, up-left.
extern const FEDirection kFEDirections[8];

enum FEPadBit : uint32_t {
    FEPad_Up = 0x1,
    FEPad_Down = 0x2,
    FEPad_Left = 0x4,
    FEPad_Right = 0x8,
};

// Navigation entries in the order they are tested: pad bits and direction.
struct FENavigationEntry {
    uint32_t padBits;
    int direction;
};
extern const FENavigationEntry kFENavigation[8];

namespace FEButtonList {
inline constexpr float kNoScore = 1500.0f;
// The button to move the focus to from the focused one in a direction, or
// null; wrap bit 0 lets the search wrap horizontally, bit 1 vertically.
FEObject* FindNext(const FEPackage* package, const FEObject* focused, int direction, FEGameInterface* game,
                   uint32_t wrap);
} // namespace FEButtonList
