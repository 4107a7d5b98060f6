#pragma once
// An object that keeps vehicle pointers (a race, a traffic manager, the
// ghost cars, a trailer link). Before vehicles are destroyed to make room,
// every live cache may veto the release of a vehicle it still needs, and
// every cache is told of each vehicle released so that it drops its
// pointers. A cache is an interface of its owner ("IVehicleCache"); the
// cache that asks for a new vehicle gives it its owner value. At most 20
// caches are alive at once; a 21st is left out of the list (with a
// diagnostic) and is never asked.
#include "core/Listable.h"
#include "core/UCOM.h"

#include <cstdint>

class IVehicle;

class IVehicleCache : public UCOM::IUnknown, public UTL::Listable<IVehicleCache, 20> {
public:
    static const char* IdName() { return "IVehicleCache"; }
    // Registers on the owner's interface list (none for a null owner).
    explicit IVehicleCache(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IVehicleCache>()) {}
    ~IVehicleCache() override = default;
    // A constant name of the holder.
    virtual const char* GetCacheName() const = 0;
    // False while this holder still needs the vehicle.
    virtual bool CanRelease(const IVehicle& vehicle, const IVehicleCache* requester) const = 0;
    // The vehicle is about to be destroyed.
    virtual void OnVehicleReleased(const IVehicle& vehicle) = 0;
    // The value a vehicle created for this cache keeps.
    virtual uint32_t GetOwnerValue() const = 0;

    // The release protocol: a vehicle may go when no cache vetoes it but the
    // requester's (caches of the requester's owning object are not asked);
    // every cache hears of each vehicle released.
    static bool MayRelease(const IVehicle& vehicle, const IVehicleCache* requester) {
        for (IVehicleCache* cache : List)
            if (!cache->IsOnSideOf(requester) && !cache->CanRelease(vehicle, requester)) return false;
        return true;
    }
    static void NotifyReleased(const IVehicle& vehicle) {
        for (IVehicleCache* cache : List)
            cache->OnVehicleReleased(vehicle);
    }

    // True when this cache speaks for the requester: it is the requester,
    // shares its owning object, or keeps the same non-zero owner value. An
    // owner value of 0 names no owner, so caches that keep none still answer
    // each other's requests.
    bool IsOnSideOf(const IVehicleCache* requester) const {
        if (requester == nullptr) return false;
        if (requester == this || (GetOwner() != nullptr && GetOwner() == requester->GetOwner())) return true;
        return GetOwnerValue() != 0 && GetOwnerValue() == requester->GetOwnerValue();
    }
};
