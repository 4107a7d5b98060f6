#pragma once
// The interface of a driver the police pursue: its current heat level.
#include "core/UCOM.h"

class IPerpetrator : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IPerpetrator"; }
    explicit IPerpetrator(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IPerpetrator>()) {}

    virtual float GetHeat() const = 0;
};
