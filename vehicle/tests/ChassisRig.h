/*
 * Gives a car whose parts answer interface calls from plain public fields, so a test can set an
 * input, run a chassis against it and read back what the chassis wrote. The car is the owner:
 * body, controls, engine, driver and tyres each take a pointer to it on construction, so the car
 * has to be built first and must outlive them. Queries with no field behind them return fixed
 * values, and commands with no field do nothing. The parts do not update one another: setting the
 * body's velocity, for example, leaves the car's speed field as it was.
 */
#pragma once
// A car for the chassis tests: a physics object that is a vehicle, with a
// rigid body, a driver's controls, an engine and tyres whose readings the
// tests set in plain fields.
#include "ai/IHumanAI.h"
#include "ai/IInput.h"
#include "ai/roadnav/WRoadNav.h"
#include "physics/damage/ISpikeable.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/dynamics/tests/support/StubRigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/behavior/tests/support/StubVehicle.h"
#include "vehicle/behavior/tests/support/StubVehicleAI.h"
#include "vehicle/engine/EngineInterfaces.h"

namespace ChassisRig {

// A trail sample of a navigator: its centre and the corridor's two edges.
inline WRoadNavCookie TrailSample(const Vector3& centre, const Vector3& left, const Vector3& right) {
    // The braces start the sample at its default state, so a member that is not assigned below
    // holds no garbage. The heights of the two edges, left.y and right.y, are not carried over.
    WRoadNavCookie s{};
    s.centreX = centre.x;
    s.centreY = centre.y;
    s.centreZ = centre.z;
    s.leftX = left.x;
    s.leftZ = left.z;
    s.rightX = right.x;
    s.rightZ = right.z;
    return s;
}

// PhysicsObject has to stay the first base. Bases are built in the order they are declared, and
// StubVehicle receives this as its owner, so the object part must already exist by then.
class Car : public PhysicsObject, public StubVehicle {
public:
    explicit Car(const Attrib::Instance& attributes, uint32_t worldId)
        : PhysicsObject(attributes, 1, worldId, 8), StubVehicle(this) {}

    // These fields are the whole state behind the vehicle queries below. A test may change them
    // between steps, and the next query sees the new value.
    int raceMode = RACE_MODE_GRIP;
    bool staged = false;       // for a drag start
    bool forceStopped = false; // held in place while staging
    bool wrecked = false;
    DriverClass driverClass = DRIVER_HUMAN;
    // Set by hand and not worked out from the rigid body, so a test that moves the body must set
    // this too if the code under test reads GetSpeed.
    float forwardSpeed = 0.0f;
    // A full circle is 1, so 0.09 means 32.4 degrees.
    float slip = 0.0f; // turns

    ISimable* GetSimable() override { return this; }
    const ISimable* GetSimable() const override { return this; }
    // The call names its class because a bare GetPosition() would pick this override again and
    // recurse without end.
    const Vector3& GetPosition() const override { return PhysicsObject::GetPosition(); }
    const Attrib::Instance& GetVehicleAttributes() const override { return GetAttributes(); }
    int GetRaceMode() const override { return raceMode; }
    bool IsStaged() const override { return staged; }
    bool IsForceStopped() const override { return forceStopped; }
    bool IsWrecked() const override { return wrecked; }
    DriverClass GetDriverClass() const override { return driverClass; }
    float GetSpeed() const override { return forwardSpeed; }
    float GetSlip() const override { return slip; }
    void OnTaskUpdate(float) override {}
    // Both forms return null, so code that asks this car for a cause holder has to cope with
    // having none.
    ICauseHolder* GetCauseHolder() override { return nullptr; }
    const ICauseHolder* GetCauseHolder() const override { return nullptr; }
};

// The rigid body and its collision side over plain fields.
class Body : public StubRigidBody, public ICollisionBody {
public:
    explicit Body(UCOM::Object* owner) : StubRigidBody(owner), ICollisionBody(owner) {
        mass = 1400.0f;
        // Expected values in the tests rest on these numbers: the wheel mounts sit at y = -0.6,
        // and a wall hit must lie more than 0.75 x 2.2 = 1.65 ahead to count. Changing them means
        // reworking those figures.
        dimension = {0.9f, 0.6f, 2.2f};
    }

    // Both interfaces ask these; the stub's fields answer.
    const Vector3& GetPosition() const override { return position; }
    const Vector3& GetLinearVelocity() const override { return velocity; }
    const Vector3& GetAngularVelocity() const override { return spin; }
    Vector3 GetDimension() const override { return dimension; }

    // Projects v on the body's three axes, which undoes the rotation as long as the rows are
    // orthonormal. With a quarter turn from +z toward +x the rows are (0,0,-1), (0,1,0) and
    // (1,0,0), so world (5,0,0) becomes local (0,0,5). The new vector is complete before it is
    // assigned, so all three products read the old v. The flag is ignored and the body's position
    // is never subtracted.
    void ConvertWorldToLocal(Vector3& v, bool) const override {
        v = Vector3{Vector3Dot(v, Row(0)), Vector3Dot(v, Row(1)), Vector3Dot(v, Row(2))};
    }

    // The collision side.
    void Damp(float) override {}
    void SetExclusive(bool) override {}
    // The body reports itself as modelled, present and awake whatever is called: Hide,
    // DisableModeling and the other switches here do not alter these answers.
    bool IsModeling() const override { return true; }
    void DisableModeling() override {}
    void EnableModeling() override {}
    bool IsPresent() const override { return true; }
    void Hide() override {}
    void Show() override {}
    bool IsSleeping() const override { return false; }
    // Kept so that a test can read back the centre a chassis chose.
    void SetCenterOfMass(const Vector3& c) override { centre = c; }
    const Vector3& GetCenterOfMass() const override { return centre; }
    // One switch answers both this and the world contact, while body contact stays false. A
    // contact set by a test is therefore with the world and never with another car.
    bool HasContact() const override { return contact; }
    bool HasWorldContact() const override { return contact; }
    bool HasBodyContact() const override { return false; }
    bool HasTriangleTest() const override { return false; }
    void EnableCollisionWith(uint32_t, bool) override {}
    bool ComputeCenterOfMass() override { return false; }
    // There is no specs record, so callers must handle null.
    const RigidBodySpecs* GetSpecs() const override { return nullptr; }
    const Vector3& GetTriangleInertiaScale() const override { return inertia; }
    bool IsAnchored() const override { return false; }
    void SetAnchored(bool, float) override {}
    bool IsLinearLocked() const override { return false; }
    void SetLinearLocked(bool) override {}
    void SetInertia(const Vector3& m) override { inertia = m; }
    const Vector3& GetInertia() const override { return inertia; }
    float GetUprightness() const override { return 1.0f; }
    bool HasGroundContacts() const override { return false; }
    int GetGroundContactCount() const override { return 0; }
    // The pointer is followed without a check, so a test may aim it at its own ground but must
    // never set it to null, and that ground has to live as long as it is in use.
    const RigidBodyGround& GetGround() const override { return *ground; }
    void SetForce(const Vector3&) override {}
    void SetTorque(const Vector3&) override {}
    // A returned reference needs an object that lives as long as the body, and centre serves for
    // this, the torque and the three row queries. What they read is the centre of mass, zero until
    // it is set, so tests should take the axes from the matrix.
    const Vector3& GetForce() const override { return centre; }
    const Vector3& GetTorque() const override { return centre; }
    float GetGravity() const override { return 9.81f; }
    const Vector3& GetForwardRow() const override { return centre; }
    const Vector3& GetRightRow() const override { return centre; }
    const Vector3& GetUpRow() const override { return centre; }
    const Matrix4& GetWorldMatrix() const override { return matrix; }
    uint32_t SetExclusionMask(uint32_t) override { return 0; }
    // Never runs the callback and reports no primitives.
    int ForEachPrimitive(PrimitiveCallback, void*) const override { return 0; }
    // Leaves the output arguments untouched, so they hold nothing useful after this false.
    bool GetPrimitive(uint32_t, Matrix4*, uint32_t*, Vector3*, uint32_t*) const override { return false; }
    void BeginPrimitiveEdit() override {}
    void SetPrimitive(uint32_t, const Matrix4*, const Vector3*) override {}
    void EndPrimitiveEdit() override {}

    Vector3 centre{};
    // One vector serves both the inertia and the triangle scale. Its three parts differ, so a
    // mix-up of axes changes the result.
    Vector3 inertia{1.0f, 2.0f, 3.0f};
    bool contact = false;
    // Level ground: the normal points straight up. A static constexpr member is implicitly inline,
    // so it has an address for the pointer below without a separate definition.
    static constexpr RigidBodyGround kLevel{{0.0f, 1.0f, 0.0f}, 0.0f, {}, nullptr};
    const RigidBodyGround* ground = &kLevel;
};

// The driver's controls.
class Controls : public IInput {
public:
    explicit Controls(UCOM::Object* owner) : IInput(owner) {}
    // Zeroes the six analogue controls but leaves nitrous and the automatic gearbox flag as they
    // are, so a test that switched nitrous on has to switch it off itself.
    void ClearInput() override { gas = brake = steering = oversteer = clutch = handbrake = 0.0f; }
    float GetBrake() const override { return brake; }
    float GetGas() const override { return gas; }
    float GetSteering() const override { return steering; }
    bool QueryFalse5() const override { return false; }
    float GetOversteer() const override { return oversteer; }
    bool IsNitrousOn() const override { return nos; }
    float GetHandbrake() const override { return handbrake; }
    float GetClutch() const override { return clutch; }
    // The setters store the value as given, without clamping. A test can thus read back exactly
    // what a chassis wrote, as the cinematic tests do with the gas and the handbrake.
    void SetSteering(float v) override { steering = v; }
    void SetOversteer(float v) override { oversteer = v; }
    void SetGas(float v) override { gas = v; }
    void SetBrake(float v) override { brake = v; }
    void SetNitrous(bool on) override { nos = on; }
    void SetHandbrake(float v) override { handbrake = v; }
    void IgnoredSetter(uint32_t) override {}
    void SetClutch(float v) override { clutch = v; }
    bool IsLookingBack() const override { return false; }
    bool IsPullingBack() const override { return false; }
    float GetCameraRotation() const override { return 0.0f; }
    bool HasCameraInput() const override { return false; }
    bool IsAutomaticTransmission() const override { return automatic; }
    bool UsesClutch() const override { return false; }
    int GetTractionControl() const override { return 0; }
    int GetStabilityControl() const override { return 0; }
    int GetAntiLockBrakes() const override { return 0; }
    int GetInputProfile() const override { return 0; }

    float gas = 0.0f, brake = 0.0f, steering = 0.0f, oversteer = 0.0f, clutch = 0.0f, handbrake = 0.0f;
    bool nos = false;
    bool automatic = true;
};

// A player's driver: the human and vehicle AI interfaces of a driver at
// rest, the player at the wheel until the computer takes over.
class PlayerDriver : public IHumanAI, public StubVehicleAI {
public:
    explicit PlayerDriver(UCOM::Object* owner) : IHumanAI(owner), StubVehicleAI(owner) {}
    // This answer and the next come from one flag, so exactly one of them is true at any time.
    // SetAIControl(true) clears the flag and SetAIControl(false) hands the wheel back.
    bool IsPlayerControlled() const override { return player; }
    bool IsAIControlled() const override { return !player; }
    void SetAIControl(bool on) override { player = !on; }
    // A point set here is dropped, and GetReferencePoint goes on returning null.
    void SetReferencePoint(const Vector3&, float) override {}
    const Vector3* GetReferencePoint() const override { return nullptr; }
    float GetReferenceValue() const override { return 0.0f; }
    void ClearReferenceValue() override {}
    bool IsWrongWay() const override { return false; }
    void ResetCar() override {}
    void ComputeRaceLineSpeeds() override {}
    const AIRaceLineSpeeds* GetRaceLineSpeeds() const override { return nullptr; }
    bool player = true;
};

// Tyre states for the spike strips.
class Tyres : public ISpikeable {
public:
    explicit Tyres(UCOM::Object* owner) : ISpikeable(owner) {}
    // An index outside 0 to 3 gives 0, the same value an untouched tyre has, so a wrong index does
    // not show up as an error.
    int GetTireState(int i) const override { return i >= 0 && i < 4 ? state[i] : 0; }
    // Counts only entries equal to TIRE_FLAT, each comparison adding 0 or 1. Puncture writes
    // TIRE_PUNCTURED and nothing here moves a tyre on from that, so a test writes the flat state
    // itself.
    int CountFlatTires() const override {
        int n = 0;
        for (int s : state)
            n += s == TIRE_FLAT;
        return n;
    }
    // Overwrites whatever state the tyre had, and ignores an index outside 0 to 3.
    void Puncture(int i) override {
        if (i >= 0 && i < 4) state[i] = TIRE_PUNCTURED;
    }
    int state[4] = {};
};

// The engine's readings the chassis takes.
class Drivetrain : public ITransmission, public IEngine, public IEngineDamage {
public:
    // One object serves all three interfaces, so whichever of them a chassis asks for, it reads
    // the same set of fields.
    explicit Drivetrain(UCOM::Object* owner) : ITransmission(owner), IEngine(owner), IEngineDamage(owner) {}
    int GetGear() const override { return gear; }
    int GetTopGear() const override { return 0; }
    // Refuses every shift. The gear changes only when a test writes the field.
    bool Shift(int) override { return false; }
    bool IsClutchEngaged() const override { return clutch; }
    bool IsShifting() const override { return false; }
    bool IsReversing() const override { return false; }
    float GetDriveSpeed() const override { return 0.0f; }
    float GetMaxSpeed() const override { return 0.0f; }
    float GetEngineTorque() const override { return 0.0f; }
    // The two torques are separate fields with no link between them, so a test that needs both has
    // to set both.
    float GetDriveTorque() const override { return driveTorque; }
    float GetUnlimitedDriveTorque() const override { return unlimitedTorque; }
    float GetShiftPoint(int, int) const override { return 0.0f; }
    int GetShiftConfirmation() const override { return 0; }
    int GetShiftDecision() const override { return 0; }
    bool ClutchKick(float) override { return false; }
    float GetDriveSplit() const override { return driveSplit; }
    float GetShiftDuration() const override { return 0.0f; }
    uint32_t GetClutchState() const override { return 0; }
    float GetClutchTimer() const override { return 0.0f; }
    float GetClutchEngagement() const override { return 0.0f; }
    float GetGearGrind() const override { return 0.0f; }
    void SetShiftLock(int) override {}
    int GetShiftLock() const override { return 0; }
    float GetLaunchQuality() const override { return launchQuality; }
    float GetRPM() const override { return rpm; }
    float GetBog() const override { return 0.0f; }
    float GetRedline() const override { return redline; }
    float GetMaxRPM() const override { return 0.0f; }
    float GetIdleRPM() const override { return idle; }
    float GetPeakTorqueRPM() const override { return 0.0f; }
    float GetPerfectShiftLow(int) const override { return 0.0f; }
    float GetPerfectShiftHigh(int) const override { return 0.0f; }
    float GetTractionRatio() const override { return 0.0f; }
    void MatchSpeed(float) override {}
    float GetNOSCharge() const override { return 0.0f; }
    bool IsNOSEngaged() const override { return false; }
    float GetNOSRecharge() const override { return 0.0f; }
    float GetNOSValue() const override { return 0.0f; }
    float GetNOSMultiplier() const override { return nosMultiplier; }
    bool HasNOS() const override { return false; }
    void RefillNOS() override {}
    int GetNOSBottles() const override { return 0; }
    void Retune(uint32_t) override {}
    float GetPeakHorsepower() const override { return 0.0f; }
    float GetIdleHorsepower() const override { return 0.0f; }
    float GetHorsepower() const override { return 0.0f; }
    float GetThrottle() const override { return throttle; }
    bool IsTractionControlActive() const override { return false; }
    int GetTractionControl() const override { return 0; }
    void SetTractionControl(int) override {}
    float GetEngineHeat() const override { return 0.0f; }
    bool IsBlown() const override { return blown; }
    // Neither this nor BlowIn sets the blown flag, and Repair does not clear it. The test owns
    // that flag.
    void Blow() override {}
    void BlowIn(float) override {}
    bool IsBlowPending() const override { return false; }
    void Repair() override {}
    // First gear, by the numbering the engine shake test uses.
    int gear = 2;
    // The neutral factor: a torque multiplied by 1 stays unchanged.
    float nosMultiplier = 1.0f;
    float driveSplit = 0.0f;
    bool clutch = true;
    float driveTorque = 0.0f;
    float unlimitedTorque = 0.0f;
    float launchQuality = 0.0f;
    float throttle = 0.0f;
    bool blown = false;
    // Idle and redline both start at 0, a range with no width, so a test of code that divides by
    // that range should set them first.
    float rpm = 0.0f, idle = 0.0f, redline = 0.0f;
};

} // namespace ChassisRig
