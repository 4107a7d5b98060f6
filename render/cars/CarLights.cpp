/*
 * Maps light names to bits, breaks lights by name on a vehicle, and holds the two vehicle-damage
 * slot pools. An event passes from HearDamageLights to BreakNamedLight, which looks its key up in
 * the table and gives the resulting bits to the vehicle's damage interface.
 * InstallDamageLightsAction connects the event to that path. The pool getters return null before
 * the pools are created and again after they are deleted.
 */
#include "render/cars/CarLights.h"

#include "core/Hash.h"
#include "core/SlotPool.h"
#include "game/events/Events.h"
#include "game/sim/Simable.h"
#include "physics/damage/IDamageableVehicle.h"

namespace render {
namespace {

// Hashes the name at compile time, so the key cannot drift from the text beside it.
constexpr CarLightEntry Entry(uint32_t mask, const char* name, uint32_t damageKey) {
    return {mask, Attrib::StringToKey(name), name, damageKey};
}

// Constant-initialised, so the keys are in place before anything runs.
constinit const CarLightEntry kCarLights[kCarLightEntryCount] = {
    Entry(0x1, "LIGHT_LHEAD", StringHash("HEADLIGHT_LEFT")),
    Entry(0x2, "LIGHT_RHEAD", StringHash("HEADLIGHT_RIGHT")),
    Entry(0x4, "LIGHT_CHEAD", 0x2850CB49u),
    Entry(0x8, "LIGHT_LBRAKE", StringHash("BRAKELIGHT_LEFT")),
    Entry(0x10, "LIGHT_RBRAKE", StringHash("BRAKELIGHT_RIGHT")),
    Entry(0x20, "LIGHT_CBRAKE", 0x3617DCFCu),
    Entry(0x40, "LIGHT_LREVERSE", 0x5BB6BA05u),
    Entry(0x80, "LIGHT_RREVERSE", 0xD2FCC238u),
    Entry(0x100, "LIGHT_LRSIGNAL", 0),
    Entry(0x200, "LIGHT_RRSIGNAL", 0),
    Entry(0x400, "LIGHT_LFSIGNAL", 0),
    Entry(0x800, "LIGHT_RFSIGNAL", 0),
    Entry(0x1000, "LIGHT_COPRED", 0x1E4150B4u),
    Entry(0x2000, "LIGHT_COPBLUE", 0xE662C161u),
    Entry(0x4000, "LIGHT_COPWHITE", 0xB4348DBAu),
    Entry(0x7000, "LIGHT_COPS", 0),
    Entry(0x500, "LIGHT_LSIGNAL", 0),
    Entry(0xA00, "LIGHT_RSIGNAL", 0),
    Entry(0x7, "LIGHT_HEADLIGHTS", 0),
    Entry(0xC0, "LIGHT_REVERSE", 0),
    Entry(0x38, "LIGHT_BRAKELIGHTS", 0),
    Entry(0, "", 0),
};

constinit const uint32_t kDamageZoneBits[7] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0};

SlotPool* gPartPool = nullptr;
SlotPool* gZonePool = nullptr;

} // namespace

const CarLightEntry* GetCarLightTable() {
    return kCarLights;
}

// A group's name returns several bits at once: LIGHT_LSIGNAL gives 0x500, which is 0x100 | 0x400,
// the left signals of both ends. The loop stops on the zero mask before comparing that entry's
// key, so the end entry cannot match.
uint32_t GetCarLightBit(uint32_t nameKey) {
    for (const CarLightEntry* e = kCarLights; e->mask != 0; ++e)
        if (e->nameKey == nameKey) return e->mask;
    return 0;
}

const uint32_t* GetDamageZoneBits() {
    return kDamageZoneBits;
}

void CreateVehicleDamagePools() {
    // One pointer answers for both pools, since they are created and cleared together.
    if (gPartPool) return; // a second start-up in one process keeps the first pools
    gPartPool = NewSlotPool(112, 240, "VehicleDamagePartSlotPool", 0);
    gZonePool = NewSlotPool(24, 100, "VehiclePartDamageZoneSlotPool", 0);
}

SlotPool* VehicleDamagePartSlotPool() {
    return gPartPool;
}

SlotPool* VehiclePartDamageZoneSlotPool() {
    return gZonePool;
}

void DeleteVehicleDamagePools() {
    DeleteSlotPool(gPartPool);
    DeleteSlotPool(gZonePool);
    // Without the reset, a later CreateVehicleDamagePools would take the deleted pools for live
    // ones and return early.
    gPartPool = gZonePool = nullptr;
}

void BreakNamedLight(const UCOM::IUnknown* vehicle, uint32_t lightKey) {
    const uint32_t bit = GetCarLightBit(lightKey);
    if (bit == 0 || !vehicle) return;
    IDamageableVehicle* damage = nullptr;
    // The whole mask goes over in one call, so a group such as LIGHT_HEADLIGHTS (0x7) breaks
    // together.
    if (vehicle->QueryInterface(&damage)) damage->SetLightBitsA(bit, true);
}

void HearDamageLights(EDamageLights& event) {
    // The lookup's result goes on unchecked because BreakNamedLight itself turns a null vehicle
    // away.
    BreakNamedLight(ISimable::FindInstance(event.mVehicle), event.mLight);
}

void InstallDamageLightsAction() {
    EDamageLights::SetAction(HearDamageLights);
}

} // namespace render
