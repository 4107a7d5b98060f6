#pragma once
// The debug selection of vehicles: the pvehicle collections a debugging
// player may swap the player's car for, and the swap itself. One instance,
// made on request; while it exists it is a vehicle cache that keeps every
// vehicle it made.
#include "core/UCOM.h"
#include "vehicle/behavior/IVehicleCache.h"

#include <cstdint>
#include <vector>

class RideInfo;

class DebugVehicleSelection : public UCOM::Object, public IVehicleCache {
public:
    // The byte attribute of a pvehicle collection that lists it.
    static constexpr uint32_t kListedKey = 0xF099B6AC;

    DebugVehicleSelection();
    ~DebugVehicleSelection() override;

    const char* GetCacheName() const override { return "DebugVehicleSelection"; }
    bool CanRelease(const IVehicle&, const IVehicleCache*) const override { return false; }
    void OnVehicleReleased(const IVehicle&) override {}
    uint32_t GetOwnerValue() const override { return 0; }

    // A vehicle of the key for the local player, at the player's car's place;
    // true when it was made (the player moves to it, the old car is killed).
    bool SpawnVehicle(uint32_t key, const RideInfo* ride, uint32_t value);

    // Moves to the next listed vehicle (the first after the last, and at
    // the start) and spawns it; false for an empty list or when nothing was
    // made (the selection has moved on all the same).
    bool SelectNext();
    // The index of the vehicle selected last; -1 before the first.
    int Current() const { return mCurrent; }

    const std::vector<uint32_t>& Vehicles() const { return mVehicles; }
    static DebugVehicleSelection* Get();
    // Whether a debug selection exists.
    static bool IsPresent();

private:
    std::vector<uint32_t> mVehicles;
    int mCurrent = -1;
};

// Creates the single instance when there is none.
DebugVehicleSelection* CreateDebugVehicleSelection();
