// The room that creating vehicles needs: the car memory the live presented
// vehicles hold against the car loader's budget, and the places of the
// vehicle lists.
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/assembly/VehicleManagement.h"
#include "vehicle/assembly/VehicleServices.h"

#include <vector>

namespace VehicleManagement {

namespace {

constexpr unsigned kMaxVehicles = 12;

// The live vehicles of the vehicle chain as physics vehicles.
std::vector<PVehicle*> LiveVehicles() {
    // The result is a copy of the list, so deleting a vehicle does not shift the entries a caller
    // is looping over.
    std::vector<PVehicle*> out;
    for (unsigned i = 0; i < IVehicle::Count(VEHICLE_ALL); ++i)
        if (auto* p = dynamic_cast<PVehicle*>(IVehicle::Get(VEHICLE_ALL, i))) out.push_back(p);
    return out;
}

bool SharesOneModel(uint32_t carType) {
    const int kind = VehicleCarTypesService::Get().GetCarTypeClass(carType);
    return kind == 1 || kind == 2;
}

} // namespace

void DeleteDeadVehicles() {
    for (PVehicle* v : LiveVehicles())
        if (v->IsDead()) delete v;
}

uint32_t MemoryInUse() {
    uint32_t total = 0;
    std::vector<uint32_t> counted;
    for (PVehicle* v : LiveVehicles()) {
        if (v->HasNoPresentation()) continue;
        const CarMemoryRequest& r = v->GetMemoryRequest();
        bool seen = false;
        for (uint32_t type : counted)
            seen = seen || type == r.carType;
        // Only a repeated type that shares its model is skipped; repeats of other types each add
        // their memory.
        if (seen && SharesOneModel(r.carType)) continue;
        counted.push_back(r.carType);
        total += r.memory;
    }
    return total;
}

// Works out how far the requests exceed the memory budget and the vehicle limit, leaving the
// choice of what to remove to the caller. Dead vehicles are deleted first so that they count
// towards neither.
VehicleRoomNeeded FindRoomNeeded(const CarMemoryRequest* requests, unsigned count) {
    DeleteDeadVehicles();
    uint64_t demand = 0;
    for (unsigned i = 0; requests != nullptr && i < count; ++i) {
        const CarMemoryRequest& r = requests[i];
        bool present = false;
        // Only a sharing type can be covered by a presented live vehicle; other types add their
        // full memory.
        if (SharesOneModel(r.carType))
            for (PVehicle* v : LiveVehicles())
                present = present || (!v->HasNoPresentation() && v->GetMemoryRequest().carType == r.carType);
        if (!present) demand += r.memory;
    }
    VehicleRoomNeeded needed;
    const uint64_t wanted = demand + MemoryInUse();
    const uint64_t budget = VehicleCarTypesService::Get().GetCarMemoryBudget();
    // Testing first keeps the unsigned subtraction from wrapping, and an excess beyond 32 bits is
    // capped.
    if (wanted > budget)
        needed.memory = uint32_t(wanted - budget > 0xFFFFFFFFu ? 0xFFFFFFFFu : wanted - budget);
    // A null request array adds no vehicles whatever count says. With 10 live and 4 requested, 14
    // - 12 = 2 places are lacking.
    const unsigned vehicles = IVehicle::Count(VEHICLE_ALL) + (requests != nullptr ? count : 0);
    if (vehicles > kMaxVehicles) needed.vehicles = vehicles - kMaxVehicles;
    return needed;
}

} // namespace VehicleManagement
