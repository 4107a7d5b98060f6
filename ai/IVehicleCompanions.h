#pragma once
// Interfaces a driver looks for on its vehicle beside its own: the traffic
// and pursuit drivers' interfaces, the damage reset and the articulated
// vehicle (a towed trailer). A driver uses each only when the vehicle
// carries it. An explosion tells the causes it reaches its time.
#include "core/UCOM.h"

class AITarget;
class ISimable;
class IVehicle;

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

protected:
    ~IPursuitAI() override = default;
};

class IDamageReset : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IDamageReset"; }
    explicit IDamageReset(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IDamageReset>()) {}
    virtual void ResetDamage() = 0;

protected:
    ~IDamageReset() override = default;
};

class IArticulatedVehicle : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IArticulatedVehicle"; }
    explicit IArticulatedVehicle(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IArticulatedVehicle>()) {}
    // The towed vehicle; null without one.
    virtual IVehicle* GetTrailer() const = 0;

protected:
    ~IArticulatedVehicle() override = default;
};

class IExplosion : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IExplosion"; }
    explicit IExplosion(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IExplosion>()) {}
    // The simulation time at which it went off.
    virtual float GetEventTime() const = 0;

protected:
    ~IExplosion() override = default;
};
