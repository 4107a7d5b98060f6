/*
 * Routes nine numbered driver aids to the engine or the chassis and turns preset rows into
 * settings for them. Get, Set and GetDefault share one dispatch: type 0 needs only the engine, the
 * others only the chassis, so a missing unit affects just its own types. PresetKey picks the
 * collection, and ReadPreset turns a row of bytes into an ordered list of type and value pairs
 * that fit Set. No state is kept here; the levels live in the units.
 */
#include "vehicle/VehicleAids.h"

#include "ai/IInput.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <algorithm>
#include <iterator>

namespace VehicleAids {

namespace {

// Indexed by type. These are counts, so the highest level is one less: type 3 takes 0 to 9.
constexpr int kLevels[kNumTypes] = {4, 3, 3, 10, 20, 20, 3, 20, 20};

// Preset collections by input profile, then race mode.
constexpr uint32_t kPresets[3][4] = {
    {0xE4422FEAu, 0x2A153FD6u, 0xB733C373u, 0x4D6AAE96u},
    {0x256E86BBu, 0x13DBE647u, 0x7FEFC9CFu, 0x73D98378u},
    {0x8892B515u, 0x4BE3D6D8u, 0x4221E309u, 0xC9F3E440u},
};

bool ValidType(int type) {
    return type >= 0 && type < kNumTypes;
}

} // namespace

int LevelCount(int type) {
    return ValidType(type) ? kLevels[type] : -1;
}

// Reports what is active now, not the level held; GetDefault gives that. Traction control is
// reduced to 0 or 1, while the chassis answers are passed on as they come.
int Get(const IEngine* engine, const IChassis* chassis, int type) {
    if (type == 0) return engine != nullptr && engine->IsTractionControlActive() ? 1 : 0;
    if (!ValidType(type) || chassis == nullptr) return 0;
    switch (type) {
    case 1:
        return chassis->IsAbsActive();
    case 2:
        return chassis->IsStabilityControlActive();
    case 3:
        return chassis->IsAssist1();
    case 4:
        return chassis->IsAssist2();
    case 5:
        return chassis->IsAssist3();
    case 6:
        return chassis->IsAssist4();
    case 7:
        return chassis->IsAssist5();
    // Only type 8 can arrive here, since other values were turned away above; the same holds for
    // the defaults in Set and GetDefault. A tenth type would need its own case in all three.
    default:
        return chassis->IsAssist6();
    }
}

void Set(IEngine* engine, IChassis* chassis, int type, int value) {
    if (!ValidType(type)) return;
    // The type must be checked before this line because it indexes the table. A value of 5 for
    // type 2, which has three levels, becomes 2, and a negative value becomes 0, so the unsigned
    // cast below cannot wrap.
    value = std::clamp(value, 0, kLevels[type] - 1);
    if (type == 0) {
        if (engine != nullptr) engine->SetTractionControl(value);
        return;
    }
    if (chassis == nullptr) return;
    switch (type) {
    case 1:
        chassis->SetAbsLevel(static_cast<uint32_t>(value));
        break;
    case 2:
        chassis->SetStabilityControl(value);
        break;
    case 3:
        chassis->SetAssist1(value);
        break;
    case 4:
        chassis->SetAssist2(value);
        break;
    case 5:
        chassis->SetAssist3(value);
        break;
    case 6:
        chassis->SetAssist4(value);
        break;
    case 7:
        chassis->SetAssist5(value);
        break;
    default:
        chassis->SetAssist6(value);
        break;
    }
}

// Only a bad type answers -1; a missing unit answers 0, which looks the same as a held level of 0.
int GetDefault(const IEngine* engine, const IChassis* chassis, int type) {
    if (!ValidType(type)) return -1;
    if (type == 0) return engine != nullptr ? engine->GetTractionControl() : 0;
    if (chassis == nullptr) return 0;
    switch (type) {
    case 1:
        return static_cast<int>(chassis->GetAbsLevel());
    case 2:
        return chassis->GetStabilityControl();
    case 3:
        return chassis->GetAssist1();
    case 4:
        return chassis->GetAssist2();
    case 5:
        return chassis->GetAssist3();
    case 6:
        return chassis->GetAssist4();
    case 7:
        return chassis->GetAssist5();
    default:
        return chassis->GetAssist6();
    }
}

uint32_t PresetKey(int inputProfile, int raceMode) {
    if (inputProfile < 0 || inputProfile > 2 || raceMode < 0 || raceMode > 3) return 0;
    return kPresets[inputProfile][raceMode];
}

bool ReadPreset(const uint8_t* row, size_t size, const IInput& driver, PresetSettings& out) {
    // Nine bytes are needed because the highest column read is row[8]. On failure the output is
    // left untouched.
    if (row == nullptr || size < 9) return false;
    // Column and type numbers differ: type 8 reads row[7], type 7 row[1] and type 1 row[8]. An aid
    // the driver has switched off is still listed, with level 0, so all nine entries are filled.
    // Levels are copied unclamped; Set does the limiting.
    const Setting order[kNumTypes] = {
        {0, driver.GetTractionControl() != 0 ? row[0] : 0},
        {1, driver.GetAntiLockBrakes() != 0 ? row[8] : 0},
        {2, driver.GetStabilityControl() != 0 ? row[2] : 0},
        {8, row[7]},
        {7, row[1]},
        {3, row[3]},
        {4, row[5]},
        {5, row[6]},
        {6, row[4]},
    };
    std::copy(std::begin(order), std::end(order), out.settings);
    return true;
}

} // namespace VehicleAids
