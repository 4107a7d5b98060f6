#pragma once
// Repairs a vehicle's visible damage: its damage rig returns to intact and
// tells the vehicle's damage state to reset. Drivers and the race runtime
// call it on a car reset or a repair.
#include "core/UCOM.h"

class IDamageReset : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IDamageReset"; }
    explicit IDamageReset(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IDamageReset>()) {}
    virtual void ResetDamage() = 0;

protected:
    ~IDamageReset() override = default;
};
