#pragma once
// The nine driver-aid types of a vehicle and their presets. Type 0 is the
// engine's traction control; types 1 to 8 live in the chassis (1 anti-lock
// brakes, 2 stability control, 3 to 8 the further assists). A type is read
// through the unit's "active" query, set through its setter, and its default
// is the level the unit holds.
#include <cstddef>
#include <cstdint>

class IChassis;
class IEngine;
class IInput;

namespace VehicleAids {

inline constexpr int kNumTypes = 9;

// Levels of a type; -1 for a type outside 0..8.
int LevelCount(int type);

// The aid through the unit that serves it; a missing unit or a type outside
// 0..8 answers 0 (GetDefault: -1) and takes no setting. A value outside the
// type's levels is brought to the nearest level.
int Get(const IEngine* engine, const IChassis* chassis, int type);
void Set(IEngine* engine, IChassis* chassis, int type, int value);
int GetDefault(const IEngine* engine, const IChassis* chassis, int type);

// The preset class and the collection chosen by an input profile (0..2) and
// a race mode (0 grip or no race, 1 drag, 2 drift, 3 speed challenge); 0 for
// a profile or mode out of range.
inline constexpr uint32_t kPresetClassKey = 0x4B5CF5C4u;
uint32_t PresetKey(int inputProfile, int raceMode);

// What a preset row sets, in the order the settings are applied.
struct Setting {
    int type;
    int value;
};
struct PresetSettings {
    Setting settings[kNumTypes];
};

// Reads a preset row: traction control, anti-lock brakes and stability
// control take the row's level only where the driver has that aid switched
// on. False (nothing to apply) for a row under nine bytes.
bool ReadPreset(const uint8_t* row, size_t size, const IInput& driver, PresetSettings& out);

} // namespace VehicleAids
