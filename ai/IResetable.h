#pragma once
// The vehicle's reset behaviour: puts a car that left the road, got stuck or
// flipped back onto the road at one of its recent safe placements.
#include "core/UCOM.h"
#include "core/Vector.h"

class IResetable : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IResetable"; }
    explicit IResetable(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IResetable>()) {}

    // Whether a safe placement is remembered.
    virtual bool HasResetPoint() const = 0;
    // Resets the car (manual: asked for by a player, a script or the AI);
    // whether it was placed.
    virtual bool ResetVehicle(bool manual) = 0;
    // The one placement a reset will use from now on.
    virtual bool SetResetPoint(const Vector3& position, const Vector3& direction) = 0;
    virtual void ClearResetPoints() = 0;

protected:
    ~IResetable() override = default;
};
