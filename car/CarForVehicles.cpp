/*
 * Answers the physics vehicle's questions about cars by passing them on to the car-type table, the
 * car loader and the preset-ride code. Three stateless adapters do this, each handed out by
 * reference from a function at the end. Applying a preset or a ride fills the blueprint first and
 * then derives the physics attributes from the ride record.
 */
#include "car/CarForVehicles.h"

#include "attrib/Database.h"
#include "car/CarTypeDatabase.h"
#include "car/FEBlueprintRide.h"
#include "car/PhysicsFromRideInfo.h"
#include "car/RideInfo.h"
#include "car/loader/CarLoader.h"
#include "core/Hash.h"
#include "frontend/dal/blueprint/FEBlueprint.h"

#include <memory>

namespace {

class CarTypes final : public VehicleCarTypes {
public:
    // A null name is looked up as the empty string, so the hash function never receives null.
    uint32_t GetCarTypeKey(const char* name) override {
        return CarTypeDatabase::GetCarTypeKey(StringHash(name != nullptr ? name : ""));
    }
    // Null when either the car type or its memory class is unknown.
    const char* GetMemoryClass(uint32_t carType) override {
        const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfo(carType);
        const CarMemoryClass* memoryClass =
            info != nullptr ? FindCarMemoryClass(info->mMemoryClassHash) : nullptr;
        return memoryClass != nullptr ? memoryClass->mName : nullptr;
    }
};

// The car memory the game flow gave the car loader is the budget; the car
// kind is the class word.
class CarMemory final : public VehicleCarMemory {
public:
    uint32_t GetMemoryBudget() override {
        const int size = TheCarLoader().GetMemoryBudget();
        // A negative size must become 0 before the cast; -1 would otherwise turn into a budget of
        // 4294967295 bytes.
        return size > 0 ? uint32_t(size) : 0;
    }
    int GetCarTypeClass(uint32_t carType) override {
        const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfo(carType);
        // An unknown car type gives 0, which a caller can't tell from a real kind 0.
        return info != nullptr ? info->mCarKind : 0;
    }
};

class CarConfig final : public VehicleCarConfig {
public:
    // The steps run in order and stop at the first failure, so on false the blueprint may already
    // be filled while the physics attributes are not.
    bool ApplyPreset(const char* presetName, int driverClass, Attrib::Instance& attributes,
                     FEBlueprint& out) override {
        if (presetName == nullptr) return false;
        const Attrib::Collection* preset =
            Attrib::FindCollection(FEBlueprintRide::kPresetRideClassKey, Attrib::StringToKey(presetName));
        if (preset == nullptr || !FEBlueprintRide::LoadFromPresetRide(&out, preset)) return false;
        // The ride record is large: it lives on the heap for the call.
        auto ride = std::make_unique<RideInfo>();
        if (!SetRideFromPresetRide(ride.get(), preset, static_cast<uint32_t>(driverClass))) return false;
        return PhysicsFromRideInfo(*ride, &attributes, true);
    }
    bool ApplyRide(const RideInfo& ride, Attrib::Instance& attributes, FEBlueprint& out) override {
        if (!FEBlueprintRide::ReadFromRideInfo(&out, ride)) return false;
        return PhysicsFromRideInfo(ride, &attributes, true);
    }
};

} // namespace

// The object is built on the first call and lasts until the program ends, so the reference can be
// kept.
VehicleCarTypes& CarTypesForVehicles() {
    static CarTypes types;
    return types;
}

VehicleCarMemory& CarMemoryForVehicles() {
    static CarMemory memory;
    return memory;
}

VehicleCarConfig& CarConfigForVehicles() {
    static CarConfig config;
    return config;
}
