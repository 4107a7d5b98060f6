#pragma once
// A vehicle's light and glass damage as bit masks over its lights and its six
// windows (0x01 the windscreen ... 0x20 the rear window): broken lights (A), a
// second light word (B), shattered glass (A) and cracked glass (B). The damage
// rig sets them as zones are hit; the drawn car reads them. Setting acts only
// while the vehicle's damage is enabled.
#include "core/UCOM.h"

#include <cstdint>

class IDamageableVehicle : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IDamageableVehicle"; }
    explicit IDamageableVehicle(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IDamageableVehicle>()) {}

    // True when any bit of the mask is set (the light tests also when the
    // vehicle is destroyed).
    virtual bool TestLightBitsA(uint32_t mask) const = 0;
    virtual void SetLightBitsA(uint32_t mask, bool on) = 0;
    virtual bool TestLightBitsB(uint32_t mask) const = 0;
    virtual void SetLightBitsB(uint32_t mask, bool on) = 0;
    virtual bool TestGlassBitsA(uint32_t mask) const = 0;
    virtual void SetGlassBitsA(uint32_t mask, bool on) = 0;
    virtual bool TestGlassBitsB(uint32_t mask) const = 0;
    virtual void SetGlassBitsB(uint32_t mask, bool on) = 0;
    virtual void SetAuxValue(float value) = 0;

protected:
    ~IDamageableVehicle() override = default;
};
