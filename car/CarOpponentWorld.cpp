/*
 * Looks up an opponent's preset ride by key and reads from it the car name, the race mode and the
 * blueprint. Both methods find the collection through the same helper, and loading reuses the info
 * query to fill in the name.
 */
#include "car/CarOpponentWorld.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "car/FEBlueprintRide.h"
#include "core/String.h"
#include "frontend/dal/blueprint/FEBlueprint.h"

#include <cstring>

namespace {

// The race mode of a preset ride (0 grip, 1 drift, 2 drag, 3 speed).
constexpr uint32_t kPresetMode = Attrib::StringToKey("Mode");

// Key 0 means no preset and is answered without a search.
const Attrib::Collection* Preset(uint32_t key) {
    return key != 0 ? Attrib::FindCollection(FEBlueprintRide::kPresetRideClassKey, key) : nullptr;
}

// An attribute whose elements are too small for the value reads as absent.
template <class T> T Value(const Attrib::Instance& preset, uint32_t key, T fallback) {
    const Attrib::Attribute a = preset.Get(key);
    if (!a.IsValid() || a.mNode->mDefinition->GetElementSize() < sizeof(T)) return fallback;
    const void* p = a.GetElementPointer(0);
    if (p == nullptr) return fallback;
    T value;
    // Copying the bytes avoids relying on the element's alignment, but T must be plain data. A
    // pointer takes 8 bytes in a 64-bit build, so a 4-byte element would give the fallback there.
    std::memcpy(&value, p, sizeof(T));
    return value;
}

} // namespace

// Either output may be null. The name buffer needs room for 32 bytes, and an unknown key leaves
// both outputs untouched.
bool CarOpponentWorld::PresetRideInfo(uint32_t presetKey, char* vehicleName32, int* discipline) {
    const Attrib::Collection* c = Preset(presetKey);
    if (c == nullptr) return false;
    const Attrib::Instance preset(c);
    if (vehicleName32 != nullptr)
    {
        const char* name = Value<const char*>(preset, FEBlueprintRide::kPresetCarNameKey, nullptr);
        StrCpyTruncate(vehicleName32, name != nullptr ? name : "", 32);
    }
    if (discipline != nullptr) *discipline = Value<int32_t>(preset, kPresetMode, 0);
    return true;
}

bool CarOpponentWorld::LoadPresetRide(uint32_t presetKey, FEBlueprint* out, char* vehicleName32) {
    const Attrib::Collection* c = Preset(presetKey);
    // The name is written before the blueprint is read, so it may be set even when the result is
    // false. With a null blueprint the call only checks the preset and fetches its name.
    if (c == nullptr || !PresetRideInfo(presetKey, vehicleName32, nullptr)) return false;
    return out == nullptr || FEBlueprintRide::LoadFromPresetRide(out, c);
}

OpponentWorld& CarOpponentWorldForGameplay() {
    static CarOpponentWorld world;
    return world;
}
