#pragma once
// The vehicle's reset behaviour: puts a car that left the road, got stuck or
// flipped back onto the road.
#include "core/UCOM.h"

class IResetable : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IResetable"; }
    explicit IResetable(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IResetable>()) {}

    // Resets the car to the road; whether it was placed.
    virtual bool ResetVehicle(bool toRoad) = 0;

protected:
    ~IResetable() override = default;
};
