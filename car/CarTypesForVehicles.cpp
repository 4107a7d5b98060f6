/*
 * Answers the vehicle code's car-type questions by hashing a name, with null treated as an empty
 * string, and searching CarTypeDatabase through one stateless object built on first use.
 */
#include "car/CarTypesForVehicles.h"

#include "car/CarTypeDatabase.h"
#include "core/Hash.h"

namespace {

class CarTypes final : public VehicleCarTypes {
public:
    uint32_t GetCarTypeKey(const char* name) override {
        return CarTypeDatabase::GetCarTypeKey(StringHash(name != nullptr ? name : ""));
    }
    const char* GetMemoryClass(uint32_t carType) override {
        const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfo(carType);
        return info != nullptr ? info->mMemoryClass : nullptr;
    }
};

} // namespace

VehicleCarTypes& CarTypesForVehicles() {
    static CarTypes types;
    return types;
}
