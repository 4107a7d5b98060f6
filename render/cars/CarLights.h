#pragma once
// The car light bits: every light of a car is one bit of a 32-bit mask, and
// the table names each bit (and the groups of bits), with the attribute key
// of the name and the key of the breakable part behind it. Also the list of
// damage-zone bits and the two vehicle-damage slot pools.
#include <cstdint>

struct SlotPool;
class EDamageLights;
namespace UCOM {
class IUnknown;
}

namespace render {

struct CarLightEntry {
    uint32_t mask;
    uint32_t nameKey; // attribute key of the name
    const char* name;
    uint32_t damageKey; // StringHash of the breakable part's name; 0: not broken one by one
};

constexpr int kCarLightEntryCount = 22;

// The first of the 22 entries; the last has mask 0 and an empty name and
// ends every scan.
const CarLightEntry* GetCarLightTable();
// The mask of the first entry whose name key matches; 0 when the scan
// reaches the end entry.
uint32_t GetCarLightBit(uint32_t nameKey);
// The damage-zone bits, ended by 0.
const uint32_t* GetDamageZoneBits();

// At game initialisation (a repeated call keeps the pools made first): "VehicleDamagePartSlotPool" (240 slots
// of 112 bytes) and "VehiclePartDamageZoneSlotPool" (100 slots of 24 bytes).
void CreateVehicleDamagePools();
SlotPool* VehicleDamagePartSlotPool();
SlotPool* VehiclePartDamageZoneSlotPool();
// Tests and exit: both pools deleted.
void DeleteVehicleDamagePools();

// The damage-lights event: the light named by the event's attribute key is
// broken on the vehicle's damage interface; a name that is no light, or a
// vehicle without light damage, changes nothing.
void BreakNamedLight(const UCOM::IUnknown* vehicle, uint32_t lightKey);
void HearDamageLights(EDamageLights& event);
// Makes HearDamageLights the event's action (once, at game initialisation).
void InstallDamageLightsAction();

} // namespace render
