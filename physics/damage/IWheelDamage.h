#pragma once
// A vehicle's wheel damage: per wheel (chassis order) 0 intact, 1 damaged.
#include "core/UCOM.h"

class IWheelDamage : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IWheelDamage"; }
    explicit IWheelDamage(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IWheelDamage>()) {}

    virtual int GetWheelState(int wheel) const = 0;

protected:
    ~IWheelDamage() override = default;
};
