#pragma once
// Vehicle management: the car-loader memory a new vehicle needs and the
// decision whether it may be created. Vehicles that take no car model
// (created without presentation) skip both.
#include "attrib/Instance.h"

#include <cstdint>

class IVehicleCache;

// The memory a vehicle's car model needs, kept by the vehicle.
struct CarMemoryRequest {
    enum : uint32_t {
        kSized = 1u << 0,       // the memory size was found
        kCreateFlag0 = 1u << 1, // creation flag bit 0 was set
        kDisciplineFlag = 1u << 2,
        kCreateFlag5 = 1u << 3, // creation flag bit 5 was set
    };
    uint32_t carType = 0;
    uint32_t memory = 0;
    uint32_t flags = 0;
};
static_assert(sizeof(CarMemoryRequest) == 12);

namespace VehicleManagement {

// The byte flag of the discipline's collection that sets kDisciplineFlag.
inline constexpr uint32_t kDisciplineListKey = 0xA5B543B7u;
inline constexpr uint32_t kDisciplineFlagKey = 0xD9102C65u;

// Kilobytes of car-loader memory of a memory class; 0 for an unknown class.
uint32_t MemoryClassSize(const char* memoryClass);

// The request of a vehicle: its car type (the car-type name in the
// attributes' layout word 1), the memory of its class ("Player" for a human
// driver, "RacingLite" with creation flag bit 5, else the car type's own),
// and its flags. An unknown car type gives flags 0.
CarMemoryRequest BuildMemoryRequest(const Attrib::Instance& vehicleAttributes, bool flag0, bool isHuman,
                                    bool flag5, int discipline);

// Whether the requested vehicles may be created: when the car loader's
// memory or the twelve vehicles would be exceeded, removable vehicles (that
// neither the requester nor another owner's cache keeps) are chosen and
// deleted at once, after every cache has been told; nothing is deleted when
// not enough can be freed. Dead vehicles are deleted first.
bool ManageVehicles(IVehicleCache* requester, const CarMemoryRequest* requests, unsigned count);
// Bytes of car memory the live vehicles with a car model hold; car types that
// share one model count once.
uint32_t MemoryInUse();
// Deletes at once every vehicle killed and not yet collected.
void DeleteDeadVehicles();

// Word `index` of an instance's layout; false when the layout is shorter.
bool LayoutWord(const Attrib::Instance& instance, unsigned index, uint32_t& out);
// The text a layout word points at; empty when absent.
const char* LayoutText(const Attrib::Instance& instance, unsigned index);

} // namespace VehicleManagement
