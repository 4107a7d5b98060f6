#pragma once
// The catch-up help an AI driver gives its car: the engine scales its
// nitrous burn and drive torque by it, the simplified chassis its cornering
// drag. Implemented by the AI drivers; every driver's value is 0 today.
#include "core/UCOM.h"

class ICheater : public UCOM::IUnknown {
public:
    static const char* IdName() { return "ICheater"; }
    explicit ICheater(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ICheater>()) {}

    virtual float GetCatchUp() const = 0;
    virtual void SetCatchUp(float value) = 0;

protected:
    ~ICheater() override = default;
};
