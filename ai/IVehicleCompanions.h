#pragma once
// Interfaces a driver looks for on its vehicle beside its own: the traffic
// and pursuit drivers' interfaces and the damage reset; the articulated
// vehicle (a towed trailer) and the explosion that tells the causes it
// reaches its time are the vehicle's own. A driver uses each only when the
// vehicle carries it.
#include "core/Hash.h"
#include "core/UCOM.h"
#include "core/Vector.h"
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

// What the ghost playback hands a ghost driver with each record it applies.
class IAIVehicleGhost : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IAIVehicleGhost"; }
    explicit IAIVehicleGhost(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IAIVehicleGhost>()) {}
    virtual void SetRecordedSteer(float steer) = 0;
    virtual void SetRecordedGas(float gas) = 0;
    virtual void SetRecordedBrake(float brake) = 0;
    virtual void SetRecordedHandbrake(float handbrake) = 0;

protected:
    ~IAIVehicleGhost() override = default;
};

class IPursuitAI : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IPursuitAI"; }
    explicit IPursuitAI(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IPursuitAI>()) {}
    virtual void StartPatrol() = 0;
    virtual void StartRoadBlock() = 0;
    virtual void StartFlee() = 0;
    virtual void SetPursuing(bool pursuing) = 0;
    virtual bool IsPursuing() const = 0;
    virtual void StartPursuit(AITarget* target, ISimable* simable) = 0;
    virtual void ActivateStoredGoal() = 0;
    virtual void StopPursuit() = 0;
    virtual AITarget* GetPursuitTarget() const = 0;
    virtual bool ActivateNextGoal() = 0;
    virtual AITarget* GetPendingTarget() const = 0;
    virtual void SetOptionC(bool on) = 0;
    virtual bool GetOptionC() const = 0;
    virtual void SetOptionD(bool on) = 0;
    virtual bool GetOptionD() const = 0;
    virtual void SetStoredGoal(const UCrc32& key) = 0;
    virtual const UCrc32* GetStoredGoal() const = 0;
    virtual void SetPointB(const Vector3& point) = 0;
    virtual const Vector3* GetPointB() const = 0;
    virtual void SetOptionA(bool on) = 0;
    virtual bool GetOptionA() const = 0;
    virtual void SetOptionB(bool on) = 0;
    virtual bool GetOptionB() const = 0;
    virtual int32_t GetCounter() const = 0;
    virtual float GetSinceConfirmed() const = 0;
    virtual void ClearSinceConfirmed() = 0;
    virtual bool CanTarget(AITarget* target) = 0;
    virtual const UCrc32* GetNextGoal() const = 0;
    virtual void SetNextGoal(const UCrc32& key) = 0;
    virtual void Latch() = 0;
    virtual bool IsLatched() const = 0;
    // True while the pursuit asks its car to stop short.
    virtual bool IsStopShortRequested() const { return false; }

protected:
    ~IPursuitAI() override = default;
};
