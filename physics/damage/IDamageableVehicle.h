#pragma once
// A vehicle's light damage: which lights (car light bits) are broken, and
// breaking or mending them.
#include "core/UCOM.h"

#include <cstdint>

class IDamageableVehicle : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IDamageableVehicle"; }
    explicit IDamageableVehicle(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IDamageableVehicle>()) {}

    virtual bool IsLightDamaged(uint32_t mask) const = 0;
    virtual void DamageLight(uint32_t mask, bool damaged) = 0;
    // What the drawn car shows of the damage: a light whose glass is cracked
    // (still lit), and the two damage states of a damage zone bit.
    virtual bool IsLightCracked(uint32_t) const { return false; }
    virtual bool IsZoneDamaged(uint32_t) const { return false; }
    virtual bool IsZoneCrushed(uint32_t) const { return false; }

protected:
    ~IDamageableVehicle() override = default;
};
