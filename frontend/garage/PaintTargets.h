#pragma once
// What the paint screens paint: the target table (a target key's swatch and
// paint-group slots), the finishes each paint screen offers, and the body
// paint targets a car offers (carbon panels and an unpaintable or missing
// spoiler are left out).
#include <cstdint>

namespace Garage {

inline constexpr uint32_t kTargetBody = 0x7F964B70;
inline constexpr uint32_t kTargetHood = 0x7F99970C;
inline constexpr uint32_t kTargetSpoiler = 0xA8E69AE0;
inline constexpr uint32_t kTargetBumperFront = 0x56BA4A95;
inline constexpr uint32_t kTargetBumperRear = 0x8C1F4FB6;
inline constexpr uint32_t kTargetSkirts = 0xA6B463A6;
inline constexpr uint32_t kTargetSpokesFront = 0x72A9EE4B;
inline constexpr uint32_t kTargetSpokesRear = 0x7F9EE68C;
inline constexpr uint32_t kTargetSpokesAll = 0x3F1B5300;
inline constexpr uint32_t kTargetWindowTint = 0x19A3B1D7;

// The three kinds of paint screen.
enum PaintScreenKind : int { kPaintBody = 0, kPaintRim = 1, kPaintWindow = 2 };

struct PaintTarget {
    uint32_t mKey;
    int mSwatchSlot;
    int mPaintSlot;
};
// The target of a key; false (out unchanged) for a key the table lacks.
bool FindPaintTarget(uint32_t key, PaintTarget* out);
// The group key a target's paint is gathered under; 0 for window tint (and
// keys the table lacks): that paint is previewed on its own.
uint32_t GetPaintTargetGroupKey(uint32_t key);

// The finish keys a paint screen offers and their count.
const uint32_t* GetPaintFinishes(int kind, int* count);

// What decides the body paint targets.
struct BodyPaintPanels {
    bool mHoodCarbon = false;
    bool mSpoilerPaintable = false; // present, its model loaded, not "KITNOTPAINT"
    bool mBumperFrontCarbon = false;
    bool mBumperRearCarbon = false;
    bool mSkirtsCarbon = false;
};
// The targets of a paint screen, in toggle order; returns the count (at most
// 6, the size out must have).
int BuildPaintTargets(int kind, const BodyPaintPanels& panels, uint32_t* out);
// The panels of the car the customise session edits.
BodyPaintPanels ReadBodyPaintPanels();

} // namespace Garage
