/*
 * Ties game, HUD, menu and debug actions to keyboard and controller inputs through one table with
 * a row per action and a primary/secondary slot pair per device. Open takes the input layer,
 * collects its controllers and fills the table from kDefaultBindings;
 * BuildDefaultControllerMapping can then replace a controller's part with a layout picked by
 * product name. GetBindingValue turns a slot into an analog value, while StartRemap followed by
 * ProcessRemapCapture writes new inputs into the table. The text functions turn bindings into
 * display names. Everything works on the single static sPc, which Close resets, so Open has to
 * come first.
 */
#include "input/ControllerConfig.h"

#include "core/Hash.h"
#include "input/InputServices.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace ControllerConfig {

namespace {

// Binding fields are type, key, code. This constant is the empty slot, and it is also what layouts
// use to erase a binding set earlier.
constexpr ControllerBinding kNone{ControllerBinding::kNone, 0, 0};
// A keyboard binding carries its scan code in the key field and leaves code at 0. The controller
// helpers below do the reverse: they put the input number in code, and ApplyLayout later fills key
// with the controller index.
constexpr ControllerBinding Key(int scan) {
    return {ControllerBinding::kKey, scan, 0};
}
constexpr ControllerBinding Button(int n) {
    return {ControllerBinding::kButton, 0, n};
}
// Hat directions run clockwise from up, so direction times 9000 is the angle in hundredths of a
// degree: right is 1 * 9000, left is 3 * 9000. HatMatches and the hat capture both rely on this
// numbering.
constexpr ControllerBinding kHatUp{ControllerBinding::kHat, 0, 0};
constexpr ControllerBinding kHatRight{ControllerBinding::kHat, 0, 1};
constexpr ControllerBinding kHatDown{ControllerBinding::kHat, 0, 2};
constexpr ControllerBinding kHatLeft{ControllerBinding::kHat, 0, 3};
// An axis gives two separate inputs, one for each side of its centre. The number is an offset from
// ControllerState::kX and must lie in 0..2.
constexpr ControllerBinding AxisLow(int axis) {
    return {ControllerBinding::kAxisLow, 0, axis};
}
constexpr ControllerBinding AxisHigh(int axis) {
    return {ControllerBinding::kAxisHigh, 0, axis};
}
// Same scheme as the axes, but counted from ControllerState::kRx.
constexpr ControllerBinding RotLow(int axis) {
    return {ControllerBinding::kRotationLow, 0, axis};
}
constexpr ControllerBinding RotHigh(int axis) {
    return {ControllerBinding::kRotationHigh, 0, axis};
}
// Sliders are numbered 0 and 1; IsUsableBinding rejects higher codes.
constexpr ControllerBinding SliderLow(int slider) {
    return {ControllerBinding::kSliderLow, 0, slider};
}
[[maybe_unused]] constexpr ControllerBinding SliderHigh(int slider) {
    return {ControllerBinding::kSliderHigh, 0, slider};
}

// One row of a default layout: the controller's primary and secondary
// binding of that row.
struct LayoutEntry {
    // Index into both kDefaultBindings and sPc.table. It is a plain number, so moving a row in
    // kDefaultBindings means renumbering the layouts.
    int row;
    ControllerBinding primary;
    // kNone here is written to the table as well, so it removes a secondary binding that an
    // earlier layout put in the same row.
    ControllerBinding secondary;
};

// Connects a layout to the controllers that use it. FindLayout compares the keys with the
// case-insensitive hash of the product name.
struct ModelLayout {
    // Up to three product names can share one layout. Places that are not listed are zero-filled.
    uint32_t keys[3];
    // Has to equal the number of keys listed, because it is what keeps the zero-filled places out
    // of the comparison.
    int keyCount;
    const LayoutEntry* entries;
    size_t entryCount;
};

} // namespace

// Row order matters: the position here is the row number used by the layouts, by sPc.table and by
// constants such as kRowPauseRequest. The columns are name, keyboard primary and secondary, then
// controller primary and secondary. One input may serve several rows, as Key(203) does for
// steering left and for menu left. New rows also need kRowCount to grow, and inserting one in the
// middle shifts the ones after it.
const DefaultBindingRow kDefaultBindings[kRowCount] = {
    {"GAME_ACTION_GAS", Key(200), Key(30), kNone, kNone},
    {"GAME_ACTION_BRAKE", Key(208), Key(44), kNone, kNone},
    {"GAME_ACTION_STEERLEFT", Key(203), kNone, kNone, kNone},
    {"GAME_ACTION_STEERRIGHT", Key(205), kNone, kNone, kNone},
    {"GAME_ACTION_HANDBRAKE", Key(82), kNone, kNone, kNone},
    {"GAME_ACTION_NOS", Key(49), kNone, kNone, kNone},
    {"GAME_ACTION_SHIFTDOWN", Key(29), kNone, kNone, kNone},
    {"GAME_ACTION_SHIFTUP", Key(42), kNone, kNone, kNone},
    {"GAME_ACTION_CLUTCH", Key(57), kNone, kNone, kNone},
    {"GAME_ACTION_SHIFTFIRST", kNone, kNone, kNone, kNone},
    {"GAME_ACTION_SHIFTSECOND", kNone, kNone, kNone, kNone},
    {"GAME_ACTION_SHIFTTHIRD", kNone, kNone, kNone, kNone},
    {"GAME_ACTION_SHIFTFOURTH", kNone, kNone, kNone, kNone},
    {"GAME_ACTION_SHIFTFIFTH", kNone, kNone, kNone, kNone},
    {"GAME_ACTION_SHIFTSIXTH", kNone, kNone, kNone, kNone},
    {"GAME_ACTION_SHIFTREVERSE", kNone, kNone, kNone, kNone},
    {"GAME_ACTION_SHIFTNEUTRAL", kNone, kNone, kNone, kNone},
    {"GAME_ACTION_RESET", Key(19), kNone, kNone, kNone},
    {"HUD_ACTION_TOGGLE_LEADERBOARD", Key(5), kNone, kNone, kNone},
    {"HUD_ACTION_TOGGLE_MINIMAP", Key(4), kNone, kNone, kNone},
    {"HUD_ACTION_TOGGLE_BESTLINE", Key(3), kNone, kNone, kNone},
    {"HUD_ACTION_TOGGLE_ARROWS", Key(2), kNone, kNone, kNone},
    {"CAM_ACTION_CHANGE", Key(46), kNone, kNone, kNone},
    {"CAM_ACTION_LOOKBACK", Key(48), kNone, kNone, kNone},
    {"HUD_ACTION_PAUSEREQUEST", Key(1), kNone, kNone, kNone},
    {"FE_ACTION_LEFT", Key(203), kNone, kHatLeft, kNone},
    {"FE_ACTION_RIGHT", Key(205), kNone, kHatRight, kNone},
    {"FE_ACTION_UP", Key(200), kNone, kHatUp, kNone},
    {"FE_ACTION_DOWN", Key(208), kNone, kHatDown, kNone},
    {"FE_ACTION_RLEFT", Key(75), kNone, kNone, kNone},
    {"FE_ACTION_RRIGHT", Key(77), kNone, kNone, kNone},
    {"FE_ACTION_RUP", Key(72), kNone, kNone, kNone},
    {"FE_ACTION_RDOWN", Key(80), kNone, kNone, kNone},
    {"FE_ACTION_ACCEPT", Key(28), kNone, Button(1), kNone},
    {"FE_ACTION_CANCEL", Key(1), kNone, Button(2), kNone},
    {"FE_ACTION_START", Key(57), kNone, Button(9), kNone},
    {"FE_ACTION_LTRIG", Key(10), kNone, Button(4), kNone},
    {"FE_ACTION_RTRIG", Key(11), kNone, Button(5), kNone},
    {"FE_ACTION_B0", Key(4), kNone, kNone, kNone},
    {"FE_ACTION_B1", Key(5), kNone, kNone, kNone},
    {"FE_ACTION_B3", Key(50), kNone, kNone, kNone},
    {"FE_ACTION_B4", Key(3), kNone, kNone, kNone},
    {"FE_ACTION_B5", Key(2), kNone, Button(0), kNone},
    {"HUD_ACTION_SKIPNIS", Key(28), kNone, kNone, kNone},
    {"HUD_ACTION_NEXTSONG", Key(20), kNone, kNone, kNone},
    {"SC_W", Key(17), kNone, kNone, kNone},
    {"SC_A", Key(30), kNone, kNone, kNone},
    {"SC_S", Key(31), kNone, kNone, kNone},
    {"SC_D", Key(32), kNone, kNone, kNone},
    {"FE_ACTION_RTRIGGER", Key(59), kNone, kNone, kNone},
    {"FE_ACTION_LTRIGGER", Key(60), kNone, kNone, kNone},
    {"SC_BACKSLASH", Key(43), kNone, kNone, kNone},
    {"DEBUG_ACTION_TOGGLECAM", Key(24), kNone, kNone, kNone},
    {"DEBUG_ACTION_TOGGLECARCOLOR", Key(23), kNone, kNone, kNone},
    {"SC_BACK", Key(14), kNone, kNone, kNone},
    {"SC_NUMPAD1", Key(79), kNone, Button(6), kNone},
    {"SC_NUMPAD2", Key(80), kNone, AxisHigh(1), kNone},
    {"SC_NUMPAD3", Key(81), kNone, RotHigh(2), kNone},
    {"SC_NUMPAD4", Key(75), kNone, AxisLow(0), kNone},
    {"SC_NUMPAD5", Key(76), kNone, kNone, kNone},
    {"SC_NUMPAD6", Key(77), kNone, AxisHigh(0), kNone},
    {"SC_NUMPAD7", Key(71), kNone, Button(4), kNone},
    {"SC_NUMPAD8", Key(72), kNone, AxisLow(1), kNone},
    {"SC_NUMPAD9", Key(73), kNone, RotLow(2), kNone},
    {"SC_NUMPAD0", Key(82), kNone, AxisLow(2), kNone},
    {"SC_DECIMAL", Key(83), kNone, AxisHigh(2), kNone},
    {"SC_SUBTRACT", Key(74), kNone, kNone, kNone},
    {"SC_ADD", Key(78), kNone, kNone, kNone},
};

namespace {

// Every controller starts from this layout; a model's own layout (or the
// generic one) then changes what differs.
const LayoutEntry kCommonLayout[] = {
    {2, AxisLow(0), kNone},       // GAME_ACTION_STEERLEFT
    {3, AxisHigh(0), kNone},      // GAME_ACTION_STEERRIGHT
    {18, kHatLeft, kNone},        // HUD_ACTION_TOGGLE_LEADERBOARD
    {19, kHatRight, kNone},       // HUD_ACTION_TOGGLE_MINIMAP
    {20, kHatDown, kNone},        // HUD_ACTION_TOGGLE_BESTLINE
    {21, kHatUp, kNone},          // HUD_ACTION_TOGGLE_ARROWS
    {24, Button(9), kNone},       // HUD_ACTION_PAUSEREQUEST
    {25, kHatLeft, AxisLow(0)},   // FE_ACTION_LEFT
    {26, kHatRight, AxisHigh(0)}, // FE_ACTION_RIGHT
    {27, kHatUp, AxisLow(1)},     // FE_ACTION_UP
    {28, kHatDown, AxisHigh(1)},  // FE_ACTION_DOWN
    {33, Button(1), kNone},       // FE_ACTION_ACCEPT
    {34, Button(2), kNone},       // FE_ACTION_CANCEL
    {35, Button(9), kNone},       // FE_ACTION_START
    {36, Button(4), kNone},       // FE_ACTION_LTRIG
    {37, Button(5), kNone},       // FE_ACTION_RTRIG
    {42, Button(0), kNone},       // FE_ACTION_B5
};
// Rows missing from a model layout keep what kCommonLayout gave them. Here steering stays on axis
// 0 and menu accept on button 1.
const LayoutEntry kLayout09BC2740[] = {
    {0, Button(0), kNone},  // GAME_ACTION_GAS
    {1, Button(2), kNone},  // GAME_ACTION_BRAKE
    {4, Button(1), kNone},  // GAME_ACTION_HANDBRAKE
    {5, Button(6), kNone},  // GAME_ACTION_NOS
    {6, Button(8), kNone},  // GAME_ACTION_SHIFTDOWN
    {7, Button(9), kNone},  // GAME_ACTION_SHIFTUP
    {17, Button(5), kNone}, // GAME_ACTION_RESET
    {23, Button(4), kNone}, // CAM_ACTION_LOOKBACK
    {24, Button(7), kNone}, // HUD_ACTION_PAUSEREQUEST
};
// The menu directions are listed again just to drop their secondary: kCommonLayout has the hat
// plus an axis, and this leaves the hat alone. Without that, the low side of axis 1, which is the
// gas here, would also move the menu up.
const LayoutEntry kLayout17300A97[] = {
    {0, AxisLow(1), kNone}, // GAME_ACTION_GAS
    {1, RotLow(2), kNone},  // GAME_ACTION_BRAKE
    {4, Button(0), kNone},  // GAME_ACTION_HANDBRAKE
    {5, Button(2), kNone},  // GAME_ACTION_NOS
    {6, Button(5), kNone},  // GAME_ACTION_SHIFTDOWN
    {7, Button(4), kNone},  // GAME_ACTION_SHIFTUP
    {8, Button(7), kNone},  // GAME_ACTION_CLUTCH
    {17, Button(8), kNone}, // GAME_ACTION_RESET
    {22, Button(6), kNone}, // CAM_ACTION_CHANGE
    {23, Button(3), kNone}, // CAM_ACTION_LOOKBACK
    {25, kHatLeft, kNone},  // FE_ACTION_LEFT
    {26, kHatRight, kNone}, // FE_ACTION_RIGHT
    {27, kHatUp, kNone},    // FE_ACTION_UP
    {28, kHatDown, kNone},  // FE_ACTION_DOWN
    {33, Button(0), kNone}, // FE_ACTION_ACCEPT
    {36, Button(5), kNone}, // FE_ACTION_LTRIG
    {37, Button(4), kNone}, // FE_ACTION_RTRIG
};
// The pause row is absent, so it stays on button 9 from kCommonLayout.
const LayoutEntry kLayout195BD1DE[] = {
    {0, Button(1), kNone},  // GAME_ACTION_GAS
    {1, Button(0), kNone},  // GAME_ACTION_BRAKE
    {4, Button(2), kNone},  // GAME_ACTION_HANDBRAKE
    {5, Button(8), kNone},  // GAME_ACTION_NOS
    {6, Button(6), kNone},  // GAME_ACTION_SHIFTDOWN
    {7, Button(7), kNone},  // GAME_ACTION_SHIFTUP
    {17, Button(4), kNone}, // GAME_ACTION_RESET
    {23, Button(5), kNone}, // CAM_ACTION_LOOKBACK
};
// Neither this table nor kCommonLayout has rows 22 and 23, so the two camera actions end up
// without a controller binding.
const LayoutEntry kLayout2829B425[] = {
    {0, Button(1), kNone},  // GAME_ACTION_GAS
    {1, Button(0), kNone},  // GAME_ACTION_BRAKE
    {4, Button(6), kNone},  // GAME_ACTION_HANDBRAKE
    {5, Button(7), kNone},  // GAME_ACTION_NOS
    {6, Button(2), kNone},  // GAME_ACTION_SHIFTDOWN
    {7, Button(5), kNone},  // GAME_ACTION_SHIFTUP
    {17, Button(3), kNone}, // GAME_ACTION_RESET
    {24, Button(8), kNone}, // HUD_ACTION_PAUSEREQUEST
};
// Gas and brake are the two sides of axis 2. HalfRange gives zero for one side whenever the other
// is positive, so they cannot both be pressed at once. Shifting shares rotation axis 1 in the same
// way.
const LayoutEntry kLayout2A5E19E0[] = {
    {0, AxisLow(2), kNone},   // GAME_ACTION_GAS
    {1, AxisHigh(2), kNone},  // GAME_ACTION_BRAKE
    {4, Button(0), kNone},    // GAME_ACTION_HANDBRAKE
    {5, Button(1), kNone},    // GAME_ACTION_NOS
    {6, RotHigh(1), kNone},   // GAME_ACTION_SHIFTDOWN
    {7, RotLow(1), kNone},    // GAME_ACTION_SHIFTUP
    {8, Button(4), kNone},    // GAME_ACTION_CLUTCH
    {17, Button(6), kNone},   // GAME_ACTION_RESET
    {22, Button(2), kNone},   // CAM_ACTION_CHANGE
    {23, Button(3), kNone},   // CAM_ACTION_LOOKBACK
    {24, Button(7), kNone},   // HUD_ACTION_PAUSEREQUEST
    {33, Button(0), kNone},   // FE_ACTION_ACCEPT
    {34, Button(1), kNone},   // FE_ACTION_CANCEL
    {35, Button(7), kNone},   // FE_ACTION_START
    {36, AxisHigh(2), kNone}, // FE_ACTION_LTRIG
    {37, AxisLow(2), kNone},  // FE_ACTION_RTRIG
    {38, Button(5), kNone},   // FE_ACTION_B0
    {39, Button(4), kNone},   // FE_ACTION_B1
    {40, Button(9), kNone},   // FE_ACTION_B3
    {41, Button(2), kNone},   // FE_ACTION_B4
    {42, Button(3), kNone},   // FE_ACTION_B5
};
// Gas and brake are opposite sides of rotation axis 2, so a single stick or lever drives both.
const LayoutEntry kLayout2E19C5A5[] = {
    {0, RotLow(2), kNone},  // GAME_ACTION_GAS
    {1, RotHigh(2), kNone}, // GAME_ACTION_BRAKE
    {4, Button(1), kNone},  // GAME_ACTION_HANDBRAKE
    {5, Button(4), kNone},  // GAME_ACTION_NOS
    {6, Button(5), kNone},  // GAME_ACTION_SHIFTDOWN
    {7, Button(7), kNone},  // GAME_ACTION_SHIFTUP
    {8, Button(6), kNone},  // GAME_ACTION_CLUTCH
    {17, Button(8), kNone}, // GAME_ACTION_RESET
    {22, Button(0), kNone}, // CAM_ACTION_CHANGE
    {23, Button(3), kNone}, // CAM_ACTION_LOOKBACK
    {38, Button(6), kNone}, // FE_ACTION_B0
    {39, Button(7), kNone}, // FE_ACTION_B1
    {41, Button(0), kNone}, // FE_ACTION_B4
    {42, Button(2), kNone}, // FE_ACTION_B5
};
// Matches kLayout17300A97 except for the shift rows, which gain buttons 13 and 12 as secondary
// bindings.
const LayoutEntry kLayout4128808B[] = {
    {0, AxisLow(1), kNone},     // GAME_ACTION_GAS
    {1, RotLow(2), kNone},      // GAME_ACTION_BRAKE
    {4, Button(0), kNone},      // GAME_ACTION_HANDBRAKE
    {5, Button(2), kNone},      // GAME_ACTION_NOS
    {6, Button(5), Button(13)}, // GAME_ACTION_SHIFTDOWN
    {7, Button(4), Button(12)}, // GAME_ACTION_SHIFTUP
    {8, Button(7), kNone},      // GAME_ACTION_CLUTCH
    {17, Button(8), kNone},     // GAME_ACTION_RESET
    {22, Button(6), kNone},     // CAM_ACTION_CHANGE
    {23, Button(3), kNone},     // CAM_ACTION_LOOKBACK
    {25, kHatLeft, kNone},      // FE_ACTION_LEFT
    {26, kHatRight, kNone},     // FE_ACTION_RIGHT
    {27, kHatUp, kNone},        // FE_ACTION_UP
    {28, kHatDown, kNone},      // FE_ACTION_DOWN
    {33, Button(0), kNone},     // FE_ACTION_ACCEPT
    {36, Button(5), kNone},     // FE_ACTION_LTRIG
    {37, Button(4), kNone},     // FE_ACTION_RTRIG
};
// The kNone pairs in rows 18 to 21 take away the hat bindings from kCommonLayout. The menu rows
// lose their hat primary too and keep the axis in the secondary slot.
const LayoutEntry kLayout48C6C364[] = {
    {0, Button(0), kNone},    // GAME_ACTION_GAS
    {1, Button(2), kNone},    // GAME_ACTION_BRAKE
    {4, Button(4), kNone},    // GAME_ACTION_HANDBRAKE
    {5, Button(5), kNone},    // GAME_ACTION_NOS
    {18, kNone, kNone},       // HUD_ACTION_TOGGLE_LEADERBOARD
    {19, kNone, kNone},       // HUD_ACTION_TOGGLE_MINIMAP
    {20, kNone, kNone},       // HUD_ACTION_TOGGLE_BESTLINE
    {21, kNone, kNone},       // HUD_ACTION_TOGGLE_ARROWS
    {24, Button(3), kNone},   // HUD_ACTION_PAUSEREQUEST
    {25, kNone, AxisLow(0)},  // FE_ACTION_LEFT
    {26, kNone, AxisHigh(0)}, // FE_ACTION_RIGHT
    {27, kNone, AxisLow(1)},  // FE_ACTION_UP
    {28, kNone, AxisHigh(1)}, // FE_ACTION_DOWN
};
// Buttons 8 to 14 select the gears from first to reverse directly. Neutral, row 16, is not listed
// and so has no controller binding.
const LayoutEntry kLayout4992B52F[] = {
    {0, AxisLow(1), kNone},   // GAME_ACTION_GAS
    {1, RotLow(2), kNone},    // GAME_ACTION_BRAKE
    {4, Button(7), kNone},    // GAME_ACTION_HANDBRAKE
    {5, Button(6), kNone},    // GAME_ACTION_NOS
    {6, Button(5), kNone},    // GAME_ACTION_SHIFTDOWN
    {7, Button(4), kNone},    // GAME_ACTION_SHIFTUP
    {8, SliderLow(1), kNone}, // GAME_ACTION_CLUTCH
    {9, Button(8), kNone},    // GAME_ACTION_SHIFTFIRST
    {10, Button(9), kNone},   // GAME_ACTION_SHIFTSECOND
    {11, Button(10), kNone},  // GAME_ACTION_SHIFTTHIRD
    {12, Button(11), kNone},  // GAME_ACTION_SHIFTFOURTH
    {13, Button(12), kNone},  // GAME_ACTION_SHIFTFIFTH
    {14, Button(13), kNone},  // GAME_ACTION_SHIFTSIXTH
    {15, Button(14), kNone},  // GAME_ACTION_SHIFTREVERSE
    {17, Button(1), kNone},   // GAME_ACTION_RESET
    {22, Button(18), kNone},  // CAM_ACTION_CHANGE
    {23, Button(15), kNone},  // CAM_ACTION_LOOKBACK
    {24, Button(2), kNone},   // HUD_ACTION_PAUSEREQUEST
    {25, kHatLeft, kNone},    // FE_ACTION_LEFT
    {26, kHatRight, kNone},   // FE_ACTION_RIGHT
    {27, kHatUp, kNone},      // FE_ACTION_UP
    {28, kHatDown, kNone},    // FE_ACTION_DOWN
    {33, Button(17), kNone},  // FE_ACTION_ACCEPT
    {34, Button(18), kNone},  // FE_ACTION_CANCEL
    {35, Button(2), kNone},   // FE_ACTION_START
    {36, Button(5), kNone},   // FE_ACTION_LTRIG
    {37, Button(4), kNone},   // FE_ACTION_RTRIG
    {38, Button(6), kNone},   // FE_ACTION_B0
    {39, Button(7), kNone},   // FE_ACTION_B1
    {41, Button(16), kNone},  // FE_ACTION_B4
    {42, Button(18), kNone},  // FE_ACTION_B5
};
// Row 22 is in neither layout, so changing the camera has no controller binding here; row 23 is on
// button 10.
const LayoutEntry kLayout523DAB90[] = {
    {0, Button(2), kNone},   // GAME_ACTION_GAS
    {1, Button(0), kNone},   // GAME_ACTION_BRAKE
    {4, Button(3), kNone},   // GAME_ACTION_HANDBRAKE
    {5, Button(5), kNone},   // GAME_ACTION_NOS
    {6, Button(6), kNone},   // GAME_ACTION_SHIFTDOWN
    {7, Button(7), kNone},   // GAME_ACTION_SHIFTUP
    {17, Button(4), kNone},  // GAME_ACTION_RESET
    {23, Button(10), kNone}, // CAM_ACTION_LOOKBACK
    {24, Button(8), kNone},  // HUD_ACTION_PAUSEREQUEST
};
// Axis 1 serves gas and brake as well as menu up and down. The menu rows name the axes as primary,
// which replaces the hat that kCommonLayout had put there.
const LayoutEntry kLayout78A45BBE[] = {
    {0, AxisLow(1), kNone},   // GAME_ACTION_GAS
    {1, AxisHigh(1), kNone},  // GAME_ACTION_BRAKE
    {4, Button(3), kNone},    // GAME_ACTION_HANDBRAKE
    {5, Button(5), kNone},    // GAME_ACTION_NOS
    {6, Button(0), kNone},    // GAME_ACTION_SHIFTDOWN
    {7, Button(1), kNone},    // GAME_ACTION_SHIFTUP
    {17, Button(6), kNone},   // GAME_ACTION_RESET
    {22, Button(8), kNone},   // CAM_ACTION_CHANGE
    {23, Button(4), kNone},   // CAM_ACTION_LOOKBACK
    {25, AxisLow(0), kNone},  // FE_ACTION_LEFT
    {26, AxisHigh(0), kNone}, // FE_ACTION_RIGHT
    {27, AxisLow(1), kNone},  // FE_ACTION_UP
    {28, AxisHigh(1), kNone}, // FE_ACTION_DOWN
};
// Both pedals share rotation axis 2. The menu rows are not repeated, so they keep the hat and axis
// pairs of kCommonLayout.
const LayoutEntry kLayout79046F57[] = {
    {0, RotLow(2), kNone},  // GAME_ACTION_GAS
    {1, RotHigh(2), kNone}, // GAME_ACTION_BRAKE
    {4, Button(7), kNone},  // GAME_ACTION_HANDBRAKE
    {5, Button(10), kNone}, // GAME_ACTION_NOS
    {6, Button(9), kNone},  // GAME_ACTION_SHIFTDOWN
    {7, Button(6), kNone},  // GAME_ACTION_SHIFTUP
    {17, Button(3), kNone}, // GAME_ACTION_RESET
    {23, Button(4), kNone}, // CAM_ACTION_LOOKBACK
    {24, Button(8), kNone}, // HUD_ACTION_PAUSEREQUEST
};
// Differs from kLayout78A45BBE in two rows: brake and menu down read the low side of axis 2
// instead of the high side of axis 1, so gas and brake are independent here.
const LayoutEntry kLayout8106559D[] = {
    {0, AxisLow(1), kNone},   // GAME_ACTION_GAS
    {1, AxisLow(2), kNone},   // GAME_ACTION_BRAKE
    {4, Button(3), kNone},    // GAME_ACTION_HANDBRAKE
    {5, Button(5), kNone},    // GAME_ACTION_NOS
    {6, Button(0), kNone},    // GAME_ACTION_SHIFTDOWN
    {7, Button(1), kNone},    // GAME_ACTION_SHIFTUP
    {17, Button(6), kNone},   // GAME_ACTION_RESET
    {22, Button(8), kNone},   // CAM_ACTION_CHANGE
    {23, Button(4), kNone},   // CAM_ACTION_LOOKBACK
    {25, AxisLow(0), kNone},  // FE_ACTION_LEFT
    {26, AxisHigh(0), kNone}, // FE_ACTION_RIGHT
    {27, AxisLow(1), kNone},  // FE_ACTION_UP
    {28, AxisLow(2), kNone},  // FE_ACTION_DOWN
};
// The pause row is emptied because kCommonLayout has it on button 9, which is the secondary
// shift-down input here. Menu start moves off button 9 for the same reason, to button 4, and menu
// up and down follow the gas and brake inputs.
const LayoutEntry kLayoutADDE9F04[] = {
    {0, AxisLow(1), kNone},    // GAME_ACTION_GAS
    {1, RotLow(2), kNone},     // GAME_ACTION_BRAKE
    {4, Button(5), kNone},     // GAME_ACTION_HANDBRAKE
    {5, Button(3), kNone},     // GAME_ACTION_NOS
    {6, Button(0), Button(9)}, // GAME_ACTION_SHIFTDOWN
    {7, Button(1), Button(8)}, // GAME_ACTION_SHIFTUP
    {8, Button(2), kNone},     // GAME_ACTION_CLUTCH
    {17, Button(7), kNone},    // GAME_ACTION_RESET
    {18, kNone, kNone},        // HUD_ACTION_TOGGLE_LEADERBOARD
    {19, kNone, kNone},        // HUD_ACTION_TOGGLE_MINIMAP
    {20, kNone, kNone},        // HUD_ACTION_TOGGLE_BESTLINE
    {21, kNone, kNone},        // HUD_ACTION_TOGGLE_ARROWS
    {22, Button(6), kNone},    // CAM_ACTION_CHANGE
    {23, Button(4), kNone},    // CAM_ACTION_LOOKBACK
    {24, kNone, kNone},        // HUD_ACTION_PAUSEREQUEST
    {25, AxisLow(0), kNone},   // FE_ACTION_LEFT
    {26, AxisHigh(0), kNone},  // FE_ACTION_RIGHT
    {27, AxisLow(1), kNone},   // FE_ACTION_UP
    {28, RotLow(2), kNone},    // FE_ACTION_DOWN
    {33, Button(5), kNone},    // FE_ACTION_ACCEPT
    {34, Button(3), kNone},    // FE_ACTION_CANCEL
    {35, Button(4), kNone},    // FE_ACTION_START
    {36, Button(0), kNone},    // FE_ACTION_LTRIG
    {37, Button(1), kNone},    // FE_ACTION_RTRIG
};
// Steering moves to hat left and right, so the HUD toggles in rows 18 to 21 have to be emptied;
// otherwise steering would also switch the leaderboard and the minimap.
const LayoutEntry kLayoutB7C24363[] = {
    {0, Button(1), kNone},  // GAME_ACTION_GAS
    {1, Button(0), kNone},  // GAME_ACTION_BRAKE
    {2, kHatLeft, kNone},   // GAME_ACTION_STEERLEFT
    {3, kHatRight, kNone},  // GAME_ACTION_STEERRIGHT
    {4, Button(6), kNone},  // GAME_ACTION_HANDBRAKE
    {5, Button(7), kNone},  // GAME_ACTION_NOS
    {6, Button(2), kNone},  // GAME_ACTION_SHIFTDOWN
    {7, Button(5), kNone},  // GAME_ACTION_SHIFTUP
    {17, Button(3), kNone}, // GAME_ACTION_RESET
    {18, kNone, kNone},     // HUD_ACTION_TOGGLE_LEADERBOARD
    {19, kNone, kNone},     // HUD_ACTION_TOGGLE_MINIMAP
    {20, kNone, kNone},     // HUD_ACTION_TOGGLE_BESTLINE
    {21, kNone, kNone},     // HUD_ACTION_TOGGLE_ARROWS
    {24, Button(8), kNone}, // HUD_ACTION_PAUSEREQUEST
};
// Menu up and down use the same inputs as gas and brake, axis 1 and rotation axis 2. The hat
// toggles of kCommonLayout are removed.
const LayoutEntry kLayoutB84BC4E5[] = {
    {0, AxisLow(1), kNone},   // GAME_ACTION_GAS
    {1, RotLow(2), kNone},    // GAME_ACTION_BRAKE
    {4, Button(3), kNone},    // GAME_ACTION_HANDBRAKE
    {5, Button(2), kNone},    // GAME_ACTION_NOS
    {6, Button(0), kNone},    // GAME_ACTION_SHIFTDOWN
    {7, Button(1), kNone},    // GAME_ACTION_SHIFTUP
    {8, Button(6), kNone},    // GAME_ACTION_CLUTCH
    {17, Button(4), kNone},   // GAME_ACTION_RESET
    {18, kNone, kNone},       // HUD_ACTION_TOGGLE_LEADERBOARD
    {19, kNone, kNone},       // HUD_ACTION_TOGGLE_MINIMAP
    {20, kNone, kNone},       // HUD_ACTION_TOGGLE_BESTLINE
    {21, kNone, kNone},       // HUD_ACTION_TOGGLE_ARROWS
    {23, Button(7), kNone},   // CAM_ACTION_LOOKBACK
    {24, Button(5), kNone},   // HUD_ACTION_PAUSEREQUEST
    {25, AxisLow(0), kNone},  // FE_ACTION_LEFT
    {26, AxisHigh(0), kNone}, // FE_ACTION_RIGHT
    {27, AxisLow(1), kNone},  // FE_ACTION_UP
    {28, RotLow(2), kNone},   // FE_ACTION_DOWN
};
// Pause is not listed and stays on button 9, which no row of this table uses.
const LayoutEntry kLayoutC7763445[] = {
    {0, Button(0), kNone},  // GAME_ACTION_GAS
    {1, Button(2), kNone},  // GAME_ACTION_BRAKE
    {4, Button(1), kNone},  // GAME_ACTION_HANDBRAKE
    {5, Button(6), kNone},  // GAME_ACTION_NOS
    {6, Button(5), kNone},  // GAME_ACTION_SHIFTDOWN
    {7, Button(7), kNone},  // GAME_ACTION_SHIFTUP
    {17, Button(8), kNone}, // GAME_ACTION_RESET
    {23, Button(4), kNone}, // CAM_ACTION_LOOKBACK
};
// Equal to kLayout09BC2740 without its two shift rows, so an unknown controller with a hat gets no
// shift buttons until the player assigns them.
const LayoutEntry kGenericWithHat[] = {
    {0, Button(0), kNone},  // GAME_ACTION_GAS
    {1, Button(2), kNone},  // GAME_ACTION_BRAKE
    {4, Button(1), kNone},  // GAME_ACTION_HANDBRAKE
    {5, Button(6), kNone},  // GAME_ACTION_NOS
    {17, Button(5), kNone}, // GAME_ACTION_RESET
    {23, Button(4), kNone}, // CAM_ACTION_LOOKBACK
    {24, Button(7), kNone}, // HUD_ACTION_PAUSEREQUEST
};
// With no hat to read, the HUD toggles are emptied and the menu directions go to axes 0 and 1.
// Shifting uses axis 1, which the steering on axis 0 leaves free.
const LayoutEntry kGenericWithoutHat[] = {
    {0, Button(0), kNone},    // GAME_ACTION_GAS
    {1, Button(2), kNone},    // GAME_ACTION_BRAKE
    {4, Button(1), kNone},    // GAME_ACTION_HANDBRAKE
    {5, Button(6), kNone},    // GAME_ACTION_NOS
    {6, AxisHigh(1), kNone},  // GAME_ACTION_SHIFTDOWN
    {7, AxisLow(1), kNone},   // GAME_ACTION_SHIFTUP
    {17, Button(5), kNone},   // GAME_ACTION_RESET
    {18, kNone, kNone},       // HUD_ACTION_TOGGLE_LEADERBOARD
    {19, kNone, kNone},       // HUD_ACTION_TOGGLE_MINIMAP
    {20, kNone, kNone},       // HUD_ACTION_TOGGLE_BESTLINE
    {21, kNone, kNone},       // HUD_ACTION_TOGGLE_ARROWS
    {25, AxisLow(0), kNone},  // FE_ACTION_LEFT
    {26, AxisHigh(0), kNone}, // FE_ACTION_RIGHT
    {27, AxisLow(1), kNone},  // FE_ACTION_UP
    {28, AxisHigh(1), kNone}, // FE_ACTION_DOWN
};
// Searched from the top, and the first matching key wins, so a key belongs in one entry. The count
// after the keys must be changed together with them.
const ModelLayout kModelLayouts[] = {
    {{0x09BC2740u, 0xA5B83417u}, 2, kLayout09BC2740, std::size(kLayout09BC2740)},
    {{0x17300A97u, 0x5FB6CCBAu}, 2, kLayout17300A97, std::size(kLayout17300A97)},
    {{0x195BD1DEu, 0x2C1753FFu, 0x5A766BC3u}, 3, kLayout195BD1DE, std::size(kLayout195BD1DE)},
    {{0x2829B425u}, 1, kLayout2829B425, std::size(kLayout2829B425)},
    {{0x2A5E19E0u, 0xEC5FACE3u}, 2, kLayout2A5E19E0, std::size(kLayout2A5E19E0)},
    {{0x2E19C5A5u, 0x6006C8BCu, 0x89E99E26u}, 3, kLayout2E19C5A5, std::size(kLayout2E19C5A5)},
    {{0x4128808Bu}, 1, kLayout4128808B, std::size(kLayout4128808B)},
    {{0x48C6C364u}, 1, kLayout48C6C364, std::size(kLayout48C6C364)},
    {{0x4992B52Fu}, 1, kLayout4992B52F, std::size(kLayout4992B52F)},
    {{0x523DAB90u, 0x5CCAEFE7u}, 2, kLayout523DAB90, std::size(kLayout523DAB90)},
    {{0x78A45BBEu}, 1, kLayout78A45BBE, std::size(kLayout78A45BBE)},
    {{0x79046F57u}, 1, kLayout79046F57, std::size(kLayout79046F57)},
    {{0x8106559Du}, 1, kLayout8106559D, std::size(kLayout8106559D)},
    {{0xADDE9F04u}, 1, kLayoutADDE9F04, std::size(kLayoutADDE9F04)},
    {{0xB7C24363u}, 1, kLayoutB7C24363, std::size(kLayoutB7C24363)},
    {{0xB84BC4E5u}, 1, kLayoutB84BC4E5, std::size(kLayoutB84BC4E5)},
    {{0xC7763445u, 0xE3EA7286u, 0xF02A5131u}, 3, kLayoutC7763445, std::size(kLayoutC7763445)},
};

} // namespace

namespace {

// Target of the running capture. StartRemap fills it, and ending the capture clears just the
// active flag, so the other fields still name the target for further events of the same poll.
struct RemapState {
    bool active = false;
    int kind = kDeviceKeyboard;
    int controller = 0;
    // Column in sPc.table as computed by SlotOf, so it already includes the device and the
    // primary/secondary choice.
    int slot = 0;
    int row = 0;
};

// The shared state of the PC controls.
struct PcControls {
    bool open = false;
    // Obtained in Open and given back with Release in Close. It stays null when the layer could
    // not be had, and the accessors below then return null.
    InputLayerManager* layer = nullptr;
    // Filled without gaps in the order the layer lists its devices. They are not released one by
    // one; Close releases the layer alone.
    InputLayerController* controllers[kMaxControllers] = {};
    int controllerCount = 0;
    // Slots 0 and 1 are keyboard primary and secondary; controller j uses 2 + 2 * j and 3 + 2 * j,
    // so controller 1 has slots 4 and 5. kSlotsPerRow must therefore be at least 2 + 2 *
    // kMaxControllers.
    ControllerBinding table[kRowCount][kSlotsPerRow] = {};
    // Untouched position of each controller. The capture compares with it so that an axis resting
    // at one end is not taken for input.
    ControllerState rest[kMaxControllers] = {};
    bool restTaken = false;
    RemapState remap;
};

PcControls sPc;

// Ignores its arguments and answers 1 for any device. Open does its own selection afterwards by
// device type.
int TakeEveryDevice(InputLayerDevice*, void*, InputLayerManager*) {
    return 1;
}

// Distance from the centre toward one side, scaled to 0..1 for raw values of 0..65535. Raw 65535
// gives 1 for the high side and 0 for the low side; raw 49151 gives about 0.5 high. The centre of
// 32767.5 lies between two integers, so there is no dead zone: raw 32767 already gives a tiny low
// value.
float HalfRange(int32_t raw, bool high) {
    const float v = high ? static_cast<float>(raw) - 32767.5f : 32767.5f - static_cast<float>(raw);
    return v > 0.0f ? v / 32767.5f : 0.0f;
}

// A direction also accepts the two diagonals beside it, so 4500 matches both up and right. An
// angle outside the eight listed positions matches nothing. The direction indexes the array
// unchecked; GetBindingValue has passed it through IsUsableBinding first.
bool HatMatches(int32_t angle, int direction) {
    static const int32_t kAngles[4][3] = {
        {31500, 0, 4500}, {4500, 9000, 13500}, {13500, 18000, 22500}, {22500, 27000, 31500}};
    for (int32_t a : kAngles[direction])
        if (angle == a) return true;
    return false;
}

// Returns a pointer into the static table, or nullptr for an unknown product name, which makes
// BuildDefaultControllerMapping choose a generic layout.
const ModelLayout* FindLayout(uint32_t key) {
    for (const ModelLayout& m : kModelLayouts)
        for (int i = 0; i < m.keyCount; ++i)
            if (m.keys[i] == key) return &m;
    return nullptr;
}

// Writes both slots of each listed row and leaves other rows alone, which is why layouts can be
// stacked and the last one applied wins. The controller index must be valid, since it is not
// checked here.
void ApplyLayout(int controller, const LayoutEntry* entries, size_t count) {
    const int p = 2 + 2 * controller;
    for (size_t i = 0; i < count; ++i) {
        ControllerBinding a = entries[i].primary;
        ControllerBinding b = entries[i].secondary;
        // The layouts are shared by all controllers and hold key 0, so the copy gets the real
        // index. That gives it the same form as a binding made by the capture, which
        // AssignCaptured compares it with.
        if (!a.IsEmpty()) a.key = controller;
        if (!b.IsEmpty()) b.key = controller;
        sPc.table[entries[i].row][p] = a;
        sPc.table[entries[i].row][p + 1] = b;
    }
}

// Puts a captured binding into the captured row and keeps rows 0..25 free of
// other uses of the same input on that device.
void AssignCaptured(const ControllerBinding& b, int primarySlot) {
    const int row = sPc.remap.row;
    const int edited = sPc.remap.slot;
    const int P = primarySlot;
    const int S = primarySlot + 1;
    ControllerBinding* r = sPc.table[row];
    // A row does not get a secondary without a primary: when the primary is empty, the captured
    // input goes there even though the secondary was being edited.
    if (edited == S && r[P].IsEmpty()) {
        r[P] = b;
    } else if (edited == S && r[P] == b) {
        // The input is already this row's primary, so repeating it as secondary would add nothing.
        // The secondary is emptied instead.
        r[S] = kNone;
    } else if (edited == P && r[S] == b) {
        // The input moves up from secondary to primary. Clearing the old place avoids having it
        // twice in the row, and the former primary is dropped.
        r[P] = b;
        r[S] = kNone;
    } else {
        r[edited] = b;
    }
    // Example with the keyboard defaults: capturing key 208 as primary of row 0 makes that row
    // 208/30. Row 1 held 208/44, so it loses 208 and its secondary moves up, leaving 44 and an
    // empty slot. Slots of other devices are not touched.
    for (int other = 0; other < kRemappableRows; ++other) {
        if (other == row) continue;
        ControllerBinding* o = sPc.table[other];
        if (o[P] == b) {
            o[P] = o[S];
            o[S] = kNone;
        } else if (o[S] == b) {
            o[S] = kNone;
        }
    }
}

// The binding a controller event of the capture stands for; false for none.
bool ClassifyControllerEvent(const InputLayerEvent& e, const InputLayerController& c, int index,
                             ControllerBinding& out) {
    // The event tells which group of inputs changed; the position itself is read from the
    // controller's current state.
    const int32_t* w = c.State().words;
    const ControllerState& rest = sPc.rest[index];
    // Looks at three neighbouring axis words and takes the first that is off its rest value and
    // close to an end. The event index is not used for axes, so the order 0, 1, 2 decides when
    // several qualify.
    auto axisBinding = [&](int base, int32_t lowType) {
        for (int a = 0; a < 3; ++a) {
            const int32_t raw = w[base + a];
            // An axis still at its rest value is skipped, even if that value is at an end of the
            // range, as with pedals resting at 65535.
            if (raw == rest.words[base + a]) continue;
            // The limits are symmetric: 512 from the bottom and 65535 - 512 = 65023 from the top.
            // A half-moved stick such as 40000 gives no binding, so the capture goes on waiting
            // for a clear movement.
            if (raw <= 512) {
                out = {lowType, index, a};
                return true;
            }
            if (raw >= 65023) {
                // Relies on each high type in the ControllerBinding enum directly following its
                // low type.
                out = {lowType + 1, index, a};
                return true;
            }
        }
        return false;
    };
    switch (e.cls) {
    case kClassButton:
        // Same limit of 128 buttons as in IsUsableBinding, so a captured button can be read back
        // later.
        if (e.index < 0 || e.index > 127) return false;
        out = {ControllerBinding::kButton, index, e.index};
        return true;
    case kClassAxes:
        return axisBinding(ControllerState::kX, ControllerBinding::kAxisLow);
    case kClassRotations:
        return axisBinding(ControllerState::kRx, ControllerBinding::kRotationLow);
    case kClassSlider: {
        if (e.index < 0 || e.index > 1) return false;
        const int32_t raw = w[ControllerState::kSliders + e.index];
        // Sliders use the same end limits as the axes but are not compared with the rest state.
        if (raw <= 512)
            out = {ControllerBinding::kSliderLow, index, e.index};
        else if (raw >= 65023)
            out = {ControllerBinding::kSliderHigh, index, e.index};
        else
            return false;
        return true;
    }
    case kClassHat: {
        if (e.index < 0 || e.index > 3) return false;
        const int32_t angle = w[ControllerState::kHats + e.index];
        for (int d = 0; d < 4; ++d) {
            // Capture takes the four straight directions alone. A diagonal such as 4500 is refused
            // because it would not say which of two directions is meant, whereas HatMatches
            // accepts it when reading.
            if (angle == d * 9000) {
                out = {ControllerBinding::kHat, index, d};
                return true;
            }
        }
        return false;
    }
    default:
        return false;
    }
}

// Builds a numbered text name and hashes it. The format must take exactly one int; the longest in
// use, INPUT_ROTATION_%d, stays well within 48 characters for any int.
uint32_t TextKey(const char* format, int n) {
    char name[48];
    std::snprintf(name, sizeof name, format, n);
    return StringHash(name);
}

} // namespace

// ---------------------------------------------------------------- state

void Open() {
    // A second call changes nothing, so edited bindings survive it. To start again from the
    // defaults, call Close first.
    if (sPc.open) return;
    InputLayerParams params;
    params.window = nullptr;
    params.deviceCreated = &TakeEveryDevice;
    params.eventCapacity = 32;
    params.effectSlots = 0;
    sPc.layer = InputLayerManager::Get(params);
    sPc.controllerCount = 0;
    // Without a layer the controller count stays 0, but the table is still filled and the module
    // counts as open.
    if (sPc.layer != nullptr) {
        // Controllers beyond kMaxControllers are left out, which keeps the arrays and the slots of
        // a row within bounds. Other device types are passed over.
        for (int i = 0; i < sPc.layer->GetDeviceCount() && sPc.controllerCount < kMaxControllers; ++i) {
            InputLayerDevice* d = sPc.layer->GetDevice(i);
            if (d->GetType() == kLayerController)
                sPc.controllers[sPc.controllerCount++] = static_cast<InputLayerController*>(d);
        }
    }
    // Has to come after the controllers are counted, since that number decides which slots receive
    // defaults.
    for (int r = 0; r < kRowCount; ++r) {
        ControllerBinding* row = sPc.table[r];
        // Empties the whole row first, so slots of controllers that are not present hold kNone.
        for (int s = 0; s < kSlotsPerRow; ++s)
            row[s] = kNone;
        row[0] = kDefaultBindings[r].keyboardPrimary;
        row[1] = kDefaultBindings[r].keyboardSecondary;
        for (int j = 0; j < sPc.controllerCount; ++j) {
            row[2 + 2 * j] = kDefaultBindings[r].controllerPrimary;
            row[3 + 2 * j] = kDefaultBindings[r].controllerSecondary;
        }
    }
    // Lets TakeRestSnapshot run again for the controllers just collected.
    sPc.restTaken = false;
    sPc.remap = RemapState{};
    sPc.open = true;
}

void Close() {
    // Makes a repeated Close harmless: the layer is released once for each successful Open.
    if (!sPc.open) return;
    if (sPc.layer != nullptr) sPc.layer->Release();
    // Resets bindings, rest states and the remap target together. Device pointers fetched through
    // the getters must not be used after this.
    sPc = PcControls{};
}

bool IsOpen() {
    return sPc.open;
}

InputLayerManager* GetLayer() {
    return sPc.layer;
}

// Null when there is no layer, so callers test the result, as GetBindingValue does.
InputLayerDevice* GetKeyboardDevice() {
    return sPc.layer != nullptr ? sPc.layer->GetKeyboard() : nullptr;
}

InputLayerMouse* GetMouseDevice() {
    return sPc.layer != nullptr ? static_cast<InputLayerMouse*>(sPc.layer->GetMouse()) : nullptr;
}

// Any index outside 0..count - 1 gives nullptr, -1 included. Several functions below use this as
// their range check.
InputLayerController* GetController(int index) {
    return index >= 0 && index < sPc.controllerCount ? sPc.controllers[index] : nullptr;
}

int GetGameControllerCount() {
    return sPc.controllerCount;
}

void TakeRestSnapshot() {
    if (sPc.restTaken) return; // taken once
    // Set before the loop and even when there are no controllers, so the snapshot is not repeated
    // until the next Open.
    sPc.restTaken = true;
    for (int j = 0; j < sPc.controllerCount; ++j) {
        InputLayerController* c = sPc.controllers[j];
        // Polling first makes the stored state current. The player should not be holding anything
        // at this moment, since whatever is read counts as rest.
        c->Poll();
        sPc.rest[j] = c->State();
        if (StringHashNoCase(c->GetProductName()) == kFullScalePedalsKey) {
            // That controller's pedals rest at full scale.
            sPc.rest[j].words[ControllerState::kY] = 0xFFFF;
            sPc.rest[j].words[ControllerState::kRz] = 0xFFFF;
        }
    }
}

// Points into the shared state: a later snapshot or Close changes what the caller sees through it.
const ControllerState* GetRestState(int controller) {
    return controller >= 0 && controller < sPc.controllerCount ? &sPc.rest[controller] : nullptr;
}

// ---------------------------------------------------------------- operations

// A controller binding reads the controller of the slot that holds it, so
// its key word is not looked at: only its input code must name an input.
bool IsUsableBinding(const ControllerBinding& b) {
    switch (b.type) {
    case ControllerBinding::kKey:
        // The 256 scan codes are the range GetBindingValue may pass to IsKeyDown.
        return b.key >= 0 && b.key < 256;
    case ControllerBinding::kButton:
        return b.code >= 0 && b.code < 128;
    case ControllerBinding::kHat:
        return b.code >= 0 && b.code <= 3;
    case ControllerBinding::kAxisLow:
    case ControllerBinding::kAxisHigh:
    case ControllerBinding::kRotationLow:
    case ControllerBinding::kRotationHigh:
        return b.code >= 0 && b.code <= 2;
    case ControllerBinding::kSliderLow:
    case ControllerBinding::kSliderHigh:
        return b.code >= 0 && b.code <= 1;
    // Empty bindings and unknown types end here, so callers need no separate test for an empty
    // slot.
    default:
        return false;
    }
}

// Gives 0 for no input and 1 for full input, with values between for axes, rotations and sliders.
// Anything that cannot be read, such as a closed module, a bad row, an empty slot or a missing
// device, also gives 0. It does not poll, so the result is as fresh as the last update of the
// layer.
float GetBindingValue(int row, int slot) {
    if (!sPc.open || row < 0 || row >= kRowCount || slot < 0 || slot >= GetSlotCount()) return 0.0f;
    const ControllerBinding& b = sPc.table[row][slot];
    if (!IsUsableBinding(b)) return 0.0f;
    if (b.type == ControllerBinding::kKey) {
        InputLayerDevice* kb = GetKeyboardDevice();
        // The high bit of the key state marks a key that is down; the other bits are ignored.
        return kb != nullptr && (kb->IsKeyDown(b.key) & 0x80) != 0 ? 1.0f : 0.0f;
    }
    // A controller binding reads the controller of its slot.
    const InputLayerController* c = slot >= 2 ? GetController((slot - 2) / 2) : nullptr;
    // Also reached when a controller binding sits in keyboard slot 0 or 1, because those slots
    // have no controller.
    if (c == nullptr) return 0.0f;
    const int32_t* w = c->State().words;
    switch (b.type) {
    case ControllerBinding::kButton:
        // A button word of 128 reads as 1.0 and 0 as 0.0.
        return static_cast<float>(w[ControllerState::kButtons + b.code]) / 128.0f;
    case ControllerBinding::kHat:
        return HatMatches(w[ControllerState::kHats], b.code) ? 1.0f : 0.0f;
    case ControllerBinding::kAxisLow:
    case ControllerBinding::kAxisHigh:
        // The code picks the word after kX, and the type picks the side of the centre.
        return HalfRange(w[ControllerState::kX + b.code], b.type == ControllerBinding::kAxisHigh);
    case ControllerBinding::kRotationLow:
    case ControllerBinding::kRotationHigh:
        return HalfRange(w[ControllerState::kRx + b.code], b.type == ControllerBinding::kRotationHigh);
    case ControllerBinding::kSliderLow:
    case ControllerBinding::kSliderHigh:
        return HalfRange(w[ControllerState::kSliders + b.code], b.type == ControllerBinding::kSliderHigh);
    default:
        return 0.0f;
    }
}

const char* GetRowName(int row) {
    return row >= 0 && row < kRowCount ? kDefaultBindings[row].name : nullptr;
}

int GetSlotCount() {
    return 2 + 2 * sPc.controllerCount;
}

// Does no range check. The controller number is ignored for the keyboard; the secondary of
// controller 1 is 3 + 2 * 1 = 5.
int SlotOf(int deviceKind, bool primary, int controller) {
    if (deviceKind == kDeviceKeyboard) return primary ? 0 : 1;
    return (primary ? 2 : 3) + 2 * controller;
}

// The pointer leads straight into the table, so writing through it changes the live binding.
// Controller numbers are checked just for non-keyboard kinds, which lets keyboard callers pass any
// value.
ControllerBinding* GetBinding(int deviceKind, int row, bool primary, int controller) {
    if (!sPc.open || row < 0 || row >= kRowCount) return nullptr;
    if (deviceKind != kDeviceKeyboard && (controller < 0 || controller >= sPc.controllerCount))
        return nullptr;
    return &sPc.table[row][SlotOf(deviceKind, primary, controller)];
}

// Clearing the primary moves the secondary up, so a row does not keep a secondary behind an empty
// primary: 200/30 becomes 30/empty. Clearing the secondary leaves the primary as it is.
void ClearBinding(int deviceKind, int row, bool primary, int controller) {
    ControllerBinding* p = GetBinding(deviceKind, row, true, controller);
    ControllerBinding* s = GetBinding(deviceKind, row, false, controller);
    if (p == nullptr || s == nullptr) return;
    if (primary) *p = *s;
    *s = kNone;
}

// Resets the two keyboard slots of the remappable rows. Controller slots are left alone;
// BuildDefaultControllerMapping is the function that rebuilds those.
void RestoreDefaultBindings() {
    if (!sPc.open) return;
    for (int r = 0; r < kRemappableRows; ++r) {
        sPc.table[r][0] = kDefaultBindings[r].keyboardPrimary;
        sPc.table[r][1] = kDefaultBindings[r].keyboardSecondary;
    }
}

bool HasHat(int controller) {
    const InputLayerController* c = GetController(controller);
    return c != nullptr && c->GetHatCount() > 0;
}

// Discards the controller's edited bindings in the rows it covers. Layers go from general to
// specific: empty, common, then either the model's layout or a generic one.
void BuildDefaultControllerMapping(int controller) {
    const InputLayerController* c = GetController(controller);
    if (c == nullptr) return;
    const int p = 2 + 2 * controller;
    // Clearing first removes bindings that no layout mentions. Rows after kRowLastLayout keep
    // their present contents.
    for (int r = 0; r <= kRowLastLayout; ++r)
        sPc.table[r][p] = sPc.table[r][p + 1] = kNone;
    ApplyLayout(controller, kCommonLayout, std::size(kCommonLayout));
    if (const ModelLayout* m = FindLayout(StringHashNoCase(c->GetProductName())))
        ApplyLayout(controller, m->entries, m->entryCount);
    else if (HasHat(controller))
        ApplyLayout(controller, kGenericWithHat, std::size(kGenericWithHat));
    else
        ApplyLayout(controller, kGenericWithoutHat, std::size(kGenericWithoutHat));
}

// A missing device or an unknown kind gives an empty string, not nullptr, so the result can be
// hashed or printed directly. The index is ignored for the keyboard.
const char* GetControllerName(int deviceKind, int index) {
    if (deviceKind == kDeviceKeyboard) {
        InputLayerDevice* kb = GetKeyboardDevice();
        return kb != nullptr ? kb->GetProductName() : "";
    }
    if (deviceKind == kDeviceController) {
        const InputLayerController* c = GetController(index);
        return c != nullptr ? c->GetProductName() : "";
    }
    return "";
}

uint32_t GetControllerNameKey(int deviceKind, int index) {
    return StringHashNoCase(GetControllerName(deviceKind, index));
}

// The order of the tests matters: the keyboard is decided before the index is looked at, and -1 is
// answered before a name lookup that would find no controller.
int GetDeviceKind(int deviceKind, int index) {
    if (deviceKind == kDeviceKeyboard) return 25;
    if (index == -1) return 26;
    if (GetControllerNameKey(deviceKind, index) == kShifterWheelKey) return 26;
    return 24;
}

// ---------------------------------------------------------------- remap

void StartRemap(int deviceKind, int row, bool primary, int controller) {
    if (!sPc.open || row < 0 || row >= kRowCount) return;
    if (deviceKind != kDeviceKeyboard && (controller < 0 || controller >= sPc.controllerCount)) return;
    sPc.remap.active = true;
    sPc.remap.kind = deviceKind;
    sPc.remap.controller = controller;
    sPc.remap.row = row;
    sPc.remap.slot = SlotOf(deviceKind, primary, controller);
}

bool IsRemapActive() {
    return sPc.remap.active;
}

// Lowers the flag and nothing else; the target and the bindings stay as they are.
void CancelRemap() {
    sPc.remap.active = false;
}

// Updates the layer and drains its event queue, so other readers of those events will not see
// them. The active flag is not tested here, so call this after StartRemap and while IsRemapActive
// holds. The result is true when an input was assigned to the pause row during this call.
bool ProcessRemapCapture() {
    if (sPc.layer == nullptr) return false;
    sPc.layer->Update();
    bool pauseRowAssigned = false;
    InputLayerDevice* keyboard = GetKeyboardDevice();
    // Every event of the poll is handled, even after the capture has ended,
    // so two inputs in one frame are both assigned.
    while (const InputLayerEvent* e = sPc.layer->NextEvent()) {
        if (e->device == nullptr) continue;
        // Tested before the device kinds split, so this key also ends a controller capture. It
        // follows that it cannot be captured itself, although the pause row has it as its default.
        if (e->device == keyboard && e->index == 1) {
            sPc.remap.active = false; // ESCAPE cancels
            continue;
        }
        ControllerBinding b;
        int primarySlot;
        if (sPc.remap.kind == kDeviceKeyboard) {
            // Only key presses count. A release, for instance of the key that opened the remap
            // screen, is passed over.
            if (e->device != keyboard || e->kind != kEventPressed || e->index < 0 || e->index > 255) continue;
            b = {ControllerBinding::kKey, e->index, 0};
            // First slot of the pair to edit; AssignCaptured finds the secondary at the next slot.
            primarySlot = 0;
        } else {
            if (e->device->GetType() != kLayerController || e->device->GetId() != sPc.remap.controller)
                continue;
            // Axes and hats report changes instead of presses, so both kinds of event are let
            // through.
            if (e->kind != kEventPressed && e->kind != kEventChanged) continue;
            const InputLayerController* c = GetController(sPc.remap.controller);
            if (c == nullptr || c != e->device) continue;
            // Movements that are too small or unclear are skipped and the capture stays active.
            if (!ClassifyControllerEvent(*e, *c, sPc.remap.controller, b)) continue;
            primarySlot = 2 + 2 * sPc.remap.controller;
        }
        AssignCaptured(b, primarySlot);
        sPc.remap.active = false;
        // The target row is still valid here, since ending the capture clears only the flag.
        if (sPc.remap.row == kRowPauseRequest) pauseRowAssigned = true;
    }
    return pauseRowAssigned;
}

// ---------------------------------------------------------------- names

uint32_t KeyNameTextKey(int scan) {
    // Scan codes that have a text of their own. The rest return 0, which GetBindingDisplayName
    // treats as no text: 28 gives the hash of INPUT_KEY_28, while 74 gives 0.
    const bool listed = scan == 14 || scan == 15 || scan == 28 || scan == 29 || scan == 42 || scan == 54 ||
                        scan == 56 || scan == 57 || scan == 58 || (scan >= 59 && scan <= 68) || scan == 69 ||
                        scan == 70 || (scan >= 71 && scan <= 73) || (scan >= 75 && scan <= 77) ||
                        (scan >= 79 && scan <= 83) || scan == 87 || scan == 88 ||
                        (scan >= 100 && scan <= 102) || scan == 156 || scan == 157 || scan == 181 ||
                        scan == 184 || scan == 197 || scan == 199 || scan == 200 || scan == 201 ||
                        scan == 203 || scan == 205 || (scan >= 207 && scan <= 211);
    return listed ? TextKey("INPUT_KEY_%d", scan) : 0;
}

// The text behind this key is a format with a place for the button number, so it must pass
// IsSingleIntegerFormat before use.
uint32_t ButtonNameTextKey() {
    return StringHash("INPUT_BUTTON_N");
}

uint32_t HatNameTextKey(int direction) {
    return TextKey("INPUT_HAT_%d", direction);
}

uint32_t AxisNameTextKey(int axis) {
    return TextKey("INPUT_AXIS_%d", axis);
}

uint32_t RotationNameTextKey(int axis) {
    return TextKey("INPUT_ROTATION_%d", axis);
}

uint32_t SliderNameTextKey() {
    return StringHash("INPUT_SLIDER");
}

// Decides whether a localized text may be used as a printf format with one int argument. A text
// asking for more arguments or another type would make snprintf read something that was not
// passed. "Button %d" and "%02d%%" pass; "%s", "%ld", "%d %d" and a text without a number fail.
bool IsSingleIntegerFormat(const char* format) {
    if (format == nullptr) return false;
    int conversions = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        // An escaped percent sign takes no argument. The loop's own step then moves past its
        // second character.
        if (*p == '%') continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        // A percent sign at the end of the text leaves p on the terminator, so returning here also
        // keeps the loop from running past the end.
        if (*p != 'd' && *p != 'i') return false; // any other conversion, a '*', a length or a bare '%'
        ++conversions;
    }
    return conversions == 1;
}

// Leaves an empty string when no name is found. Low and high sides of an axis get the same text,
// so the name alone does not tell them apart.
void GetBindingDisplayName(char* buffer, int size, int deviceKind, const ControllerBinding& b) {
    (void)deviceKind;
    if (buffer == nullptr || size <= 0) return;
    buffer[0] = '\0';
    if (b.type == ControllerBinding::kKey && b.key >= 0 && b.key < 256) {
        platform::input::IKeyboardServices* kb = GetInputLayerKeyboardServices();
        if (kb != nullptr) {
            char text[260] = {};
            const uint32_t vk = kb->ScanToVirtualKey(static_cast<uint32_t>(b.key));
            const int n = kb->VirtualKeyToText(vk, static_cast<uint32_t>(b.key), text, sizeof text);
            // Keys such as backspace, tab, enter and space yield characters that cannot be seen,
            // so they fall through to the localized name below.
            if (n > 0 && text[0] != '\b' && text[0] != '\t' && text[0] != '\r' && text[0] != ' ') {
                // The key text is passed as an argument, not as the format, because a key may
                // produce a percent sign. Longer text is cut to the buffer size.
                std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
                return;
            }
        }
    }
    uint32_t key = 0;
    switch (b.type) {
    case ControllerBinding::kKey:
        key = KeyNameTextKey(b.key);
        break;
    case ControllerBinding::kButton: {
        char format[260];
        // Buttons count from 0 inside and from 1 on screen, so code 0 is shown as 1. If the text
        // is missing or its format is refused, the buffer stays empty.
        if (GetLocalizedText(ButtonNameTextKey(), format, sizeof format) && IsSingleIntegerFormat(format))
            std::snprintf(buffer, static_cast<size_t>(size), format, b.code + 1);
        return;
    }
    case ControllerBinding::kHat:
        if (b.code >= 0 && b.code <= 3) key = HatNameTextKey(b.code);
        break;
    case ControllerBinding::kAxisLow:
    case ControllerBinding::kAxisHigh:
        if (b.code >= 0 && b.code <= 2) key = AxisNameTextKey(b.code);
        break;
    case ControllerBinding::kRotationLow:
    case ControllerBinding::kRotationHigh:
        if (b.code >= 0 && b.code <= 2) key = RotationNameTextKey(b.code);
        break;
    case ControllerBinding::kSliderLow:
    case ControllerBinding::kSliderHigh:
        key = SliderNameTextKey();
        break;
    default:
        break;
    }
    // Key 0 means no name was chosen, and the buffer keeps the empty string set at the start.
    if (key != 0) GetLocalizedText(key, buffer, size);
}

// The buffer must hold at least 260 characters; its size is not passed in. Empty slots, bad rows
// and absent controllers all show as "---".
void GetRowBindingText(char* buffer, int deviceKind, int row, bool primary, int controller) {
    if (buffer == nullptr) return;
    const ControllerBinding* b = GetBinding(deviceKind, row, primary, controller);
    if (b == nullptr || !IsUsableBinding(*b)) {
        std::snprintf(buffer, 260, "---");
        return;
    }
    GetBindingDisplayName(buffer, 260, deviceKind, *b);
}

uint32_t GetRowLabelKey(int row) {
    // The action name from kDefaultBindings serves as the label's text name, so renaming a row
    // there also changes which text is looked up. The row must be within the table, because
    // GetRowName returns nullptr outside it.
    return StringHash(GetRowName(row));
}

} // namespace ControllerConfig
