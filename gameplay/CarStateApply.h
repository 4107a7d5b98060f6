#pragma once
// Drives a vehicle's rigid body and controls toward a car-state record: the
// last step of every ghost and remote car's update.
#include "gameplay/carstate/QuantizedCarState.h"

class IAIVehicleGhost;

// The vehicle as the record is applied to it: its rigid body, whether it is
// held to the ground, the road fit and its controls.
class CarBody {
public:
    virtual ~CarBody() = default;
    virtual Vector3 Position() = 0;
    virtual Quaternion Orientation() = 0;
    virtual Vector3 Velocity() = 0;
    virtual Vector3 AngularVelocity() = 0;
    virtual void SetPosition(const Vector3& p) = 0; // placement when the body has one
    virtual void SetOrientation(const Quaternion& q) = 0;
    virtual void SetVelocity(const Vector3& v) = 0;
    virtual void SetAngularVelocity(const Vector3& w) = 0;
    // Has an IVehicle in a physics mode other than 2, a chassis, and a wheel
    // on the ground.
    virtual bool HeldToGround() = 0;
    // Moves the position onto the road for the record (unchanged without one).
    virtual void GroundFit(const QuantizedCarState& state, Vector3& position) = 0;
    virtual void SetControls(float steering, float gas, float brake, float handbrake, bool nitrous) = 0;
    virtual int Gear() = 0; // 0 reverse, 1 neutral, 2 and up forward
    virtual void SetGear(int gear) = 0;
    // The vehicle's ghost driver, which takes the recorded controls too;
    // null when the vehicle has none.
    virtual IAIVehicleGhost* GhostDriver() = 0;
};

// Half a position step: closer than this the body keeps its place.
constexpr float kApplyPositionTolerance = 0.0076294f;

// Applies the record to the body; an online racer's record (kind 6) first
// moves a quarter of the way from the body's state toward its own.
void ApplyToVehicle(QuantizedCarState& state, CarBody& body, int kind);
