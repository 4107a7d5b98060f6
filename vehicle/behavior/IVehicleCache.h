#pragma once
// An object that keeps vehicle pointers (a race, a traffic manager, a debug
// selection). Vehicle management asks every cache before it deletes a
// vehicle to make room and tells them when it does; the cache that asks for a
// new vehicle gives it its owner value.
#include <cstdint>

class IVehicle;

class IVehicleCache {
public:
    virtual ~IVehicleCache() = default;
    // The value a vehicle created for this cache keeps.
    virtual uint32_t GetOwnerValue() const = 0;
    // Whether the vehicle may be deleted to make room for the requester's.
    virtual bool CanDeleteVehicle(const IVehicle& vehicle, const IVehicleCache* requester) const = 0;
    // The vehicle is about to be deleted.
    virtual void OnRemovedVehicle(const IVehicle& vehicle) = 0;
};
