#pragma once
// How the rest of the game asks about and steers a car's driver. The chassis
// reads the driver's place across the road, the road's bend ahead and the
// road navigator, and hands the driver every step it takes.
#include "core/UCOM.h"

namespace Attrib {
class Instance;
}
class WRoadNav;

class IVehicleAI : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IVehicleAI"; }
    explicit IVehicleAI(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IVehicleAI>()) {}

    // The car's place across the navigator's current cross-section in
    // half-widths (2 x distance from the centre / width), signed by the side
    // of the navigator's direction; 0 on the line.
    virtual float GetLaneOffset() const = 0;
    // Signed radius of the road ahead; its sign is the side of the bend.
    virtual float GetRoadRadiusAhead() const = 0;
    // The driver's road navigator; null without one.
    virtual const WRoadNav* GetRoadNav() const = 0;
    // Run by the chassis every step (the human driver's assist uses it).
    virtual void OnChassisStep(const Attrib::Instance& chassis, bool flag, float previousSpeed, float dt) = 0;

protected:
    ~IVehicleAI() override = default;
};
