#pragma once
// What the chassis reads of a car's driver: its lateral offset on the road,
// its place across the road navigator's current cross-line, the navigator
// itself, and the drift update it runs every step in drift mode.
#include "core/UCOM.h"

namespace Attrib {
class Instance;
}
class WRoadNav;

class IVehicleAI : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IVehicleAI"; }
    explicit IVehicleAI(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IVehicleAI>()) {}

    // Signed lateral offset; its sign is the side.
    virtual float GetLateralOffset() const = 0;
    // 2 x the distance from the cross-line's midpoint / its length, signed
    // by the side of the line; +-1 at its ends.
    virtual float GetLanePosition() const = 0;
    // The driver's road navigator; null without one.
    virtual const WRoadNav* GetRoadNav() const = 0;
    // Run by the human chassis every step in drift mode.
    virtual void UpdateDrift(const Attrib::Instance& tuning, bool drifting, float previousSpeed,
                             float dt) = 0;

protected:
    ~IVehicleAI() override = default;
};
