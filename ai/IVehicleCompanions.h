#pragma once
// Interfaces a driver looks for on its vehicle beside its own: the traffic
// and pursuit drivers' interfaces and the damage reset; the articulated
// vehicle (a towed trailer) and the explosion that tells the causes it
// reaches its time are the vehicle's own. A driver uses each only when the
// vehicle carries it.
#include "core/UCOM.h"
#include "physics/damage/IDamageReset.h"
#include "vehicle/behavior/IExplodeable.h"  // IExplosion
#include "vehicle/behavior/IVehicleParts.h" // IArticulatedVehicle

class AITarget;
class ISimable;

class ITrafficAI : public UCOM::IUnknown {
public:
    static const char* IdName() { return "ITrafficAI"; }
    explicit ITrafficAI(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ITrafficAI>()) {}
    virtual void StartTraffic(float speed) = 0;

protected:
    ~ITrafficAI() override = default;
};

class IPursuitAI : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IPursuitAI"; }
    explicit IPursuitAI(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IPursuitAI>()) {}
    virtual void StopPursuit() = 0;
    // True while the pursuit asks its car to stop short.
    virtual bool IsStopShortRequested() const { return false; }

protected:
    ~IPursuitAI() override = default;
};
