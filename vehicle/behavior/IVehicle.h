#pragma once
// The interface of a vehicle: how gameplay, AI, cameras, sound, the front end,
// online play and cinematics talk to a car. The physics vehicle is its only
// implementation; other parts reach it through the vehicle's interface list
// or the vehicle lists and never hold the class.
#include "core/Hash.h"
#include "core/Listable.h"
#include "core/UCOM.h"
#include "core/Vector.h"

#include <cstdint>

class FEBlueprint;
class ISimable;
class IVehicleAI;
struct HSIMABLE__;
using HSIMABLE = HSIMABLE__*;
namespace Attrib {
class Instance;
}
namespace Physics {
namespace Info {
struct CorrectedPerformance;
}
} // namespace Physics

// Who drives a vehicle.
enum DriverClass : int {
    DRIVER_HUMAN = 0,
    DRIVER_TRAFFIC = 1,
    DRIVER_COP = 2,
    DRIVER_RACER = 3,
    DRIVER_NONE = 4,
    DRIVER_REMOTE = 6,       // a remote human
    DRIVER_REMOTE_GHOST = 7, // a remote ghost
    DRIVER_GHOST = 8,
};

// The twelve global vehicle lists, each of at most twelve vehicles in order
// of joining.
enum eVehicleList : int {
    VEHICLE_ALL = 0, // every vehicle, from construction to destruction
    VEHICLE_PLAYERS = 1,
    VEHICLE_AI = 2,
    VEHICLE_AIRACERS = 3,
    VEHICLE_COPS = 4,
    VEHICLE_TRAFFIC = 5,
    VEHICLE_RACERS = 6,
    VEHICLE_REMOTE = 7,
    VEHICLE_INACTIVE = 8,
    VEHICLE_TRAILERS = 9,
    VEHICLE_ACTIVE_RACERS = 10,
    VEHICLE_GHOSTS = 11,
    VEHICLE_MAX = 12,
};

class IVehicle : public UCOM::IUnknown, public UTL::ListableSet<IVehicle, 12, eVehicleList, VEHICLE_MAX> {
public:
    static const char* IdName() { return "IVehicle"; }
    explicit IVehicle(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IVehicle>()) {}

    // The vehicle's race mode: 0 grip (or no race), 1 drag, 2 drift, 3 speed
    // challenge.
    enum RaceMode : int { RACE_MODE_GRIP = 0, RACE_MODE_DRAG = 1, RACE_MODE_DRIFT = 2, RACE_MODE_SPEED = 3 };
    // Activity states: 0 inactive, 1 active, 2 held.
    enum ActivityState : int { STATE_INACTIVE = 0, STATE_ACTIVE = 1, STATE_HELD = 2 };
    // The number of driver-aid types (0 in the engine, 1..8 in the chassis).
    static constexpr int kNumAids = 9;

    // A part of the vehicle's model.
    struct PartId {
        uint32_t words[3];
    };

    // What GetState fills: the extra word of each vector is 0 for points and
    // directions and 1 for velocities.
    struct State {
        float position[4];
        float forward[4];
        float linearVelocity[4];
        float angularVelocity[4];
        HSIMABLE handle;
        uint32_t worldId;
        uint32_t modelKey;
    };

    virtual ISimable* GetSimable() = 0;
    virtual const ISimable* GetSimable() const = 0;
    virtual const Vector3& GetPosition() const = 0;
    // Behaviour overrides: the class to load for a mechanic instead of the
    // usual one, applied at the next commit (and at every vehicle step).
    virtual void SetBehaviorOverride(const UCrc32& mechanic, const UCrc32& signature) = 0;
    virtual void ClearBehaviorOverride(const UCrc32& mechanic) = 0;
    virtual void CommitBehaviorOverrides() = 0;
    virtual void UnloadAudio() = 0;
    virtual void SetForceStopped(bool stopped) = 0;
    virtual bool IsForceStopped() const = 0;
    // The hold flag, as the cameras and cinematics ask it: the force-stop
    // flag, whose setting also stops the vehicle.
    bool IsHeldStopped() const { return IsForceStopped(); }
    virtual void SetStaged(bool staged) = 0;
    virtual bool IsStaged() const = 0;
    virtual void SetUserFlag(bool flag) = 0;
    virtual bool GetUserFlag() const = 0;
    virtual void StartHold() = 0;
    virtual float GetHoldValue() const = 0;
    virtual void SetRaceMode(int mode) = 0;
    virtual int GetRaceMode() const = 0;
    virtual void SetActivityState(int state) = 0;
    virtual int GetActivityState() const = 0;
    virtual void SetUserScale(float scale) = 0;
    virtual float GetUserScale() const = 0;
    virtual uint32_t GetCarType() const = 0;
    virtual bool GetRequestFlag1() const = 0;
    virtual bool GetRequestFlag3() const = 0;
    virtual UCrc32 GetVehicleClass() const = 0;
    virtual const Attrib::Instance& GetVehicleAttributes() const = 0;
    virtual const char* GetVehicleName() const = 0;
    virtual uint32_t GetCollectionKey() const = 0;
    virtual uint32_t GetVehicleKey() const = 0;
    virtual void SetDriverClass(DriverClass driverClass) = 0;
    virtual DriverClass GetDriverClass() const = 0;
    // True while the vehicle's drawing or sound is not ready.
    virtual bool IsLoading() const = 0;
    virtual float GetOffScreenTime() const = 0;
    virtual float GetOnScreenTime() const = 0;
    // Puts the vehicle on the ground at a position facing a direction; false
    // when there is no ground under it.
    virtual bool Place(const Vector3& position, const Vector3& forward, bool reset) = 0;
    virtual void SetLockMask(uint8_t mask) = 0;
    virtual void ClearLockMask(uint8_t mask) = 0;
    virtual uint8_t GetLockMask() const = 0;
    virtual bool IsDamaged() const = 0;
    virtual bool IsWrecked() const = 0;
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    virtual bool IsActive() const = 0;
    // Speeds in m/s; GetSpeed is the signed forward speed.
    virtual float GetSpeedometer() const = 0;
    virtual float GetSpeed() const = 0;
    virtual void SetSpeed(float speed) = 0;
    virtual void SetVelocity(float speed, float pitchDegrees, float yawDegrees) = 0;
    virtual float GetAbsoluteSpeed() const = 0;
    virtual bool TestStatusFlags(uint32_t mask) const = 0;
    virtual void SetStatusFlags(uint32_t mask) = 0;
    virtual void ClearStatusFlags(uint32_t mask) = 0;
    virtual bool IsRemote() const = 0;
    virtual IVehicleAI* GetAI() const = 0;
    // Slip angle in turns.
    virtual float GetSlip() const = 0;
    virtual Vector3 GetLocalVelocity() const = 0;
    virtual Vector3 GetHeading() const = 0;
    virtual bool IsHumanPhysics() const = 0;
    virtual void SetHumanPhysics(bool human) = 0;
    virtual bool IsOffWorld() const = 0;
    virtual const FEBlueprint* GetBlueprint() const = 0;
    virtual void SetBlueprint(const FEBlueprint* blueprint) = 0;
    virtual void* GetReserved() const = 0;
    virtual void Reserved(uint32_t value) = 0;
    // Copies the vehicle's corrected performance; whether it was computed.
    virtual bool GetPerformance(Physics::Info::CorrectedPerformance& out) const = 0;
    virtual uint32_t GetOwnerValue() const = 0;
    // Fills the state record; false, leaving it untouched, for a dead vehicle.
    virtual bool GetState(State& out) const = 0;
    // Driver aids 0..8: the current value, setting (optionally remembered),
    // the default and the number of levels.
    virtual int GetAid(int type) const = 0;
    virtual void SetAid(int type, int value, bool remember) = 0;
    virtual int GetAidDefault(int type) const = 0;
    virtual int GetAidLevelCount(int type) const = 0;
    virtual void ReapplyAids() = 0;
    virtual void ReapplyAid(int type) = 0;
    // Breaks a part off as a prop of its own; null when it cannot.
    virtual ISimable* BreakOffPart(const PartId& part) = 0;
    virtual void HidePart(const PartId& part) = 0;
    virtual void ShowPart(const PartId& part) = 0;
    // Whether the car light of the mask (car light bits) is switched on.
    virtual bool IsLightOn(uint32_t) const { return false; }

protected:
    ~IVehicle() override = default;

    // Joins the list of every vehicle; false when it is full, and a vehicle
    // that cannot join it must not be made.
    bool JoinAllVehicles() { return AddToList(VEHICLE_ALL); }
    // Leaves lists 1 to 11 and joins those whose bits (by list index) are set.
    void JoinLists(uint32_t lists) {
        for (int i = VEHICLE_PLAYERS; i < VEHICLE_MAX; ++i)
            RemoveFromList(static_cast<eVehicleList>(i));
        for (int i = VEHICLE_PLAYERS; i < VEHICLE_MAX; ++i)
            if (lists & (1u << i)) AddToList(static_cast<eVehicleList>(i));
    }
};
