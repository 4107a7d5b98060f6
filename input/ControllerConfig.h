#pragma once
// The PC binding table: for each of the game device's 68 channel rows, the
// keyboard and every enumerated game controller each give a primary and a
// secondary binding to one physical input. Also the built-in defaults, the
// per-model default layouts, the remap capture the options screens start,
// and the bindings' display names.
#include "input/dinput/InputLayer.h"

#include <cstdint>

struct ControllerBinding {
    enum Type : int32_t {
        kNone = 0,
        kKey = 1,
        kButton = 2,
        kHat = 3,
        kAxisLow = 4,
        kAxisHigh = 5,
        kRotationLow = 6,
        kRotationHigh = 7,
        kSliderLow = 8,
        kSliderHigh = 9,
    };
    int32_t type;
    int32_t key;
    int32_t code;

    friend bool operator==(const ControllerBinding& a, const ControllerBinding& b) {
        return a.type == b.type && a.key == b.key && a.code == b.code;
    }
    bool IsEmpty() const { return type == kNone; }
};
static_assert(sizeof(ControllerBinding) == 12);

struct DefaultBindingRow {
    const char* name;
    ControllerBinding keyboardPrimary;
    ControllerBinding keyboardSecondary;
    ControllerBinding controllerPrimary;
    ControllerBinding controllerSecondary;
};

namespace ControllerConfig {

constexpr int kRowCount = 68;
constexpr int kMaxControllers = 8;
constexpr int kSlotsPerRow = 2 + 2 * kMaxControllers;
constexpr int kRemappableRows = 26; // rows 0..25: restored by defaults, kept unique by remapping
constexpr int kDeviceKeyboard = 1;
constexpr int kDeviceController = 3;

// Channel rows named in code.
enum Row : int {
    kRowGas = 0,
    kRowShiftFirst = 9,
    kRowShiftReverse = 15,
    kRowShiftNeutral = 16,
    kRowPauseRequest = 24,
    kRowLastLayout = 43, // default layouts cover rows 0..43
};

// Product-name keys with a meaning in code.
constexpr uint32_t kShifterWheelKey = 0x4992B52Fu;
constexpr uint32_t kFullScalePedalsKey = 0x5FB6CCBAu;

extern const DefaultBindingRow kDefaultBindings[kRowCount];

// Localized-text keys of the display names.
uint32_t KeyNameTextKey(int scanCode); // 0 for a scan code without one
uint32_t ButtonNameTextKey();          // a format given the button number + 1
uint32_t HatNameTextKey(int direction);
uint32_t AxisNameTextKey(int axis);
uint32_t RotationNameTextKey(int axis);
uint32_t SliderNameTextKey();

// ---- the shared state of the PC controls (created with the first game device)

// Enumerates the controllers through the device layer and builds the table
// from the defaults. Nothing when already done.
void Open();
// Releases the table and the device layer.
void Close();
bool IsOpen();

InputLayerManager* GetLayer();
InputLayerDevice* GetKeyboardDevice();
InputLayerMouse* GetMouseDevice();
InputLayerController* GetController(int index); // null past the count
int GetGameControllerCount();

// The rest-state snapshot (taken at the game device's Init).
void TakeRestSnapshot();
const ControllerState* GetRestState(int controller);

// ---- operations

float GetBindingValue(int row, int slot);
const char* GetRowName(int row);
int GetSlotCount();
// Slot of a binding: kind 1 slots 0/1, otherwise 2 + 2 * index / 3 + 2 * index.
int SlotOf(int deviceKind, bool primary, int controller);
ControllerBinding* GetBinding(int deviceKind, int row, bool primary, int controller);
// A binding whose type, key or code is out of range counts as empty.
bool IsUsableBinding(const ControllerBinding& binding);
void ClearBinding(int deviceKind, int row, bool primary, int controller);
void RestoreDefaultBindings();
void BuildDefaultControllerMapping(int controller);
bool HasHat(int controller);

const char* GetControllerName(int deviceKind, int index);
uint32_t GetControllerNameKey(int deviceKind, int index);
int GetDeviceKind(int deviceKind, int index);

void StartRemap(int deviceKind, int row, bool primary, int controller);
bool IsRemapActive();
// One frame of the capture: polls the layer and handles its events. True when
// row 24 was assigned (the pause latch is to be cleared).
bool ProcessRemapCapture();
void CancelRemap();

void GetBindingDisplayName(char* buffer, int size, int deviceKind, const ControllerBinding& binding);
void GetRowBindingText(char* buffer, int deviceKind, int row, bool primary, int controller);
uint32_t GetRowLabelKey(int row);

// True when a text holds exactly one integer conversion (and nothing else
// taking an argument): the only form used as the button-name format.
bool IsSingleIntegerFormat(const char* format);

} // namespace ControllerConfig
