#pragma once
// A vehicle's wheel damage: per wheel (chassis order) 0 intact, 1 damaged.
#include "core/Listable.h"
#include "core/UCOM.h"

// Every live one is listed (at most 12).
class IWheelDamage : public UCOM::IUnknown, public UTL::Listable<IWheelDamage, 12> {
public:
    static const char* IdName() { return "IWheelDamage"; }
    explicit IWheelDamage(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IWheelDamage>()) {}

    // 0 for an index of 4 or more.
    virtual int GetWheelState(int wheel) const = 0;
    virtual int CountDamagedWheels() const = 0;
    // Ignored for an index of 4 or more.
    virtual void DamageWheel(int wheel) = 0;

protected:
    ~IWheelDamage() override = default;
};
