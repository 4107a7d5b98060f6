/*
 * Builds a car out of small parts whose answers come straight from public fields, so a test writes
 * a value and the next query returns it with no simulation step between. Each part is given the
 * owning object and hands it to its interface base; the car passes itself as that owner. Queries
 * without a field behind them answer zero, false or null. Apart from the light and glass bits and
 * the car's active flag, calls that would change a part are ignored, so its state moves only when
 * the test writes it. Chassis, bounds and AI are held by pointer and may be absent, while the
 * other parts exist for the car's whole life.
 */
#pragma once
// A least vehicle for the drawing behaviours' tests: a physics object with a
// scripted vehicle interface, chassis (per-wheel values), engine, gearbox,
// driver input, light damage, tyres and engine damage, each answering the
// plain fields the test sets.
#include "ai/IInput.h"
#include "physics/damage/IDamageableVehicle.h"
#include "physics/damage/ISpikeable.h"
#include "physics/damage/IWheelDamage.h"
#include "physics/dynamics/Boundable.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/behavior/tests/support/StubVehicle.h"
#include "vehicle/behavior/tests/support/StubVehicleAI.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <cstdint>
#include <memory>

namespace DrawTest {

// The per-wheel arrays have four entries and the getters index them unchecked, so a wheel index
// must lie in 0 to 3. Lowering the wheel count is fine, but raising it above four would send a
// loop over the wheels past the arrays.
class TestChassis : public IChassis {
public:
    explicit TestChassis(UCOM::Object* owner) : IChassis(owner) {}
    int wheels = 4;
    bool onGround[4] = {true, true, true, true};
    // A quarter turn, 90 degrees, is 0.25 here, so a value in radians or degrees would be far off.
    float steer[4] = {}; // turns
    // Wheels 0 and 1 differ in size from wheels 2 and 3, so a result that mixes up the two pairs
    // shows in the numbers.
    float radius[4] = {0.3f, 0.3f, 0.35f, 0.35f};
    float compression[4] = {};
    float rideHeight[4] = {};
    float spin[4] = {};
    float load[4] = {};
    float slip[4] = {};
    float slipAngle[4] = {};
    float lateral[4] = {};
    float target[4] = {};
    float motionScale = 1.0f;
    float lean = 0.0f;
    // One instance serves all the wheels, and it is returned by reference: assigning to it changes
    // the surface under the whole car at once, also for a caller still holding the reference.
    Attrib::Instance surface;
    // Storage for the getters that must return a vector by reference, where a temporary would
    // dangle. Position, local position, ground normal and velocity share it, so writing to it
    // changes all four for every wheel.
    Vector3 zero{0, 0, 0};

    int GetNumWheels() const override { return wheels; }
    bool IsWheelOnGround(int i) const override { return onGround[i]; }
    float GetWheelSteer(int i) const override { return steer[i]; }
    float GetWheelRadius(int i) const override { return radius[i]; }
    float GetWheelCompression(int i) const override { return compression[i]; }
    float GetRideHeight(int i) const override { return rideHeight[i]; }
    // The spin is independent of the car's speed: a rolling wheel needs both fields set to agree.
    float GetWheelAngularVelocity(int i) const override { return spin[i]; }
    float GetWheelLoad(int i) const override { return load[i]; }
    float GetWheelSlip(int i) const override { return slip[i]; }
    float GetWheelSlipAngle(int i) const override { return slipAngle[i]; }
    // Skid angle and skid factor stay zero even when slip or slip angle is set, so drawing that
    // depends on them can't be driven through this chassis.
    float GetWheelSkidAngle(int) const override { return 0.0f; }
    float GetWheelSkidFactor(int) const override { return 0.0f; }
    float GetWheelTargetSlip(int i) const override { return target[i]; }
    float GetWheelLateralSpeed(int i) const override { return lateral[i]; }
    const Attrib::Instance& GetWheelSurface(int) const override { return surface; }
    float GetBodyMotionScale() const override { return motionScale; }
    float GetBodyLean() const override { return lean; }
    float GetWheelTraction(int) const override { return 0.0f; }
    float GetLaunchReadiness() const override { return 0.0f; }
    const Vector3& GetWheelPosition(int) const override { return zero; }
    const Vector3& GetWheelLocalPosition(int) const override { return zero; }
    // The output vector is left untouched, so a caller sees whatever it held before the call.
    void GetWheelCentrePosition(Vector3&, int) const override {}
    float GetWheelRoadTorque(int) const override { return 0.0f; }
    float GetWheelBrakeTorque(int) const override { return 0.0f; }
    float GetWheelProbeCompression(int) const override { return 0.0f; }
    float GetStaticCompression(int, float) const override { return 0.0f; }
    // The override is dropped, and GetWheelCompression goes on answering the compression field.
    void SetWheelCompressionOverride(int, float) override {}
    float GetWheelSlipSpeed(int) const override { return 0.0f; }
    // This is the zero vector by default, not a unit normal, so it gives no direction to project
    // on or to normalise.
    const Vector3& GetWheelGroundNormal(int) const override { return zero; }
    const Vector3& GetWheelVelocity(int) const override { return zero; }
    // The empty braces give zero. The count isn't taken from onGround: with all four wheels down
    // by default it is still 0, while IsWheelOnGround answers true for each.
    int GetNumWheelsOnGround() const override { return {}; }
    int GetNumWheelsOnListedSurfaces() const override { return {}; }
    void SetWheelDriveSpeed(int, float) override {}
    void SetWheelSpeedLimit(int, float) override {}
    // Not derived from the steer array: wheels may be turned while the command reads zero.
    float GetSteeringCommand() const override { return 0.0f; }
    float GetWheelDamperOverspeed(int) const override { return 0.0f; }
    float GetWheelLateralForce(int) const override { return 0.0f; }
    float GetCounterSteer() const override { return 0.0f; }
    float GetRearSlide() const override { return 0.0f; }
    float GetSteeringWheelAngle() const override { return 0.0f; }
    void MatchSpeed(float) override {}
    float GetEngineShake() const override { return 0.0f; }
    float GetShakeReference() const override { return 0.0f; }
    int GetHandlingSetting() const override { return {}; }
    float GetWheelMaxTraction(int) const override { return 0.0f; }
    void SetWheelForceDisabled(int, bool) override {}
    void SetWheelTractionControl(int, float) override {}
    bool IsAbsActive() const override { return false; }
    uint32_t GetAbsLevel() const override { return {}; }
    // A level set here is lost: setting 2 and reading back gives 0. The stability control and the
    // numbered assists below behave the same way.
    void SetAbsLevel(uint32_t) override {}
    bool IsStabilityControlActive() const override { return false; }
    int GetStabilityControl() const override { return {}; }
    void SetStabilityControl(int) override {}
    bool IsAssist1() const override { return false; }
    int GetAssist1() const override { return {}; }
    void SetAssist1(int) override {}
    bool IsAssist2() const override { return false; }
    int GetAssist2() const override { return {}; }
    void SetAssist2(int) override {}
    bool IsAssist3() const override { return false; }
    int GetAssist3() const override { return {}; }
    void SetAssist3(int) override {}
    bool IsAssist4() const override { return false; }
    int GetAssist4() const override { return {}; }
    void SetAssist4(int) override {}
    bool IsAssist5() const override { return false; }
    int GetAssist5() const override { return {}; }
    void SetAssist5(int) override {}
    bool IsAssist6() const override { return false; }
    int GetAssist6() const override { return {}; }
    void SetAssist6(int) override {}
    float GetSteerLimitLow() const override { return 0.0f; }
    float GetSteerLimitHigh() const override { return 0.0f; }
    float GetSteerRate() const override { return 0.0f; }
    float GetSteerDamping() const override { return 0.0f; }
    float GetGripAtSpeed(float) const override { return 0.0f; }
    void SetClutchKick(float) override {}
    float GetDownforceScale() const override { return 0.0f; }
    void SetAuxiliaryValue(float) override {}
    bool IsAuxiliaryFlagSet() const override { return false; }
    float GetTiltAngle() const override { return 0.0f; }
    bool IsUpsideDownAtRest() const override { return false; }
    void SetWind(float, float, float) override {}
    void SetJoltOverride(bool) override {}
    // New tuning leaves the fields as they are, so radii and ride heights must be changed by hand
    // if a test needs them to follow.
    void OnTuningChanged(const Attrib::Instance&) override {}
};

// The speeds and powers are independent numbers. Nothing keeps rpm between idle and redline or
// ties power to throttle, so a test has to set a consistent group itself.
class TestEngine : public IEngine {
public:
    explicit TestEngine(UCOM::Object* owner) : IEngine(owner) {}
    // The engine starts exactly at idle. The span up to redline is 6000, so an rpm of 4000 lies
    // halfway: (4000 - 1000) / 6000 = 0.5.
    float rpm = 1000.0f, idle = 1000.0f, redline = 7000.0f;
    // The starting power of 0 lies below the idle figure of 50. To land inside the idle to peak
    // span a test must raise it; 150 is the middle.
    float power = 0.0f, idlePower = 50.0f, peakPower = 250.0f;
    float throttle = 0.0f;
    float GetRPM() const override { return rpm; }
    float GetIdleRPM() const override { return idle; }
    float GetRedline() const override { return redline; }
    float GetHorsepower() const override { return power; }
    float GetIdleHorsepower() const override { return idlePower; }
    float GetPeakHorsepower() const override { return peakPower; }
    float GetThrottle() const override { return throttle; }
    float GetBog() const override { return 0.0f; }
    // Zero even though redline is 7000, so this must not serve as a divisor or upper limit for
    // rpm.
    float GetMaxRPM() const override { return 0.0f; }
    float GetPeakTorqueRPM() const override { return 0.0f; }
    float GetPerfectShiftLow(int) const override { return 0.0f; }
    float GetPerfectShiftHigh(int) const override { return 0.0f; }
    float GetTractionRatio() const override { return 0.0f; }
    // The rpm field keeps its value; matching a speed does not spin the engine up.
    void MatchSpeed(float) override {}
    float GetNOSCharge() const override { return 0.0f; }
    bool IsNOSEngaged() const override { return false; }
    float GetNOSRecharge() const override { return 0.0f; }
    float GetNOSValue() const override { return 0.0f; }
    float GetNOSMultiplier() const override { return 0.0f; }
    bool HasNOS() const override { return false; }
    void RefillNOS() override {}
    int GetNOSBottles() const override { return {}; }
    void Retune(uint32_t) override {}
    bool IsTractionControlActive() const override { return false; }
    int GetTractionControl() const override { return {}; }
    void SetTractionControl(int) override {}
    float GetEngineHeat() const override { return 0.0f; }
};

// Only the gear and the shift decision can be set. They do not influence each other: a non-zero
// decision leaves the gear alone until the test writes a new one.
class TestGearbox : public ITransmission {
public:
    explicit TestGearbox(UCOM::Object* owner) : ITransmission(owner) {}
    int gear = 1;
    int decision = 0;
    int GetGear() const override { return gear; }
    int GetShiftDecision() const override { return decision; }
    // Zero whatever the gear, so with the starting gear of 1 the current gear is already above the
    // reported top one.
    int GetTopGear() const override { return {}; }
    // Reports failure and leaves the gear unchanged; a test changes gear by writing the field.
    bool Shift(int) override { return false; }
    bool IsClutchEngaged() const override { return false; }
    bool IsShifting() const override { return false; }
    // Stays false for every value of gear, so reversing can't be shown by the gear alone.
    bool IsReversing() const override { return false; }
    float GetDriveSpeed() const override { return 0.0f; }
    float GetMaxSpeed() const override { return 0.0f; }
    float GetEngineTorque() const override { return 0.0f; }
    float GetDriveTorque() const override { return 0.0f; }
    float GetUnlimitedDriveTorque() const override { return 0.0f; }
    float GetShiftPoint(int, int) const override { return 0.0f; }
    int GetShiftConfirmation() const override { return {}; }
    bool ClutchKick(float) override { return false; }
    float GetDriveSplit() const override { return 0.0f; }
    float GetShiftDuration() const override { return 0.0f; }
    uint32_t GetClutchState() const override { return {}; }
    float GetClutchTimer() const override { return 0.0f; }
    float GetClutchEngagement() const override { return 0.0f; }
    float GetGearGrind() const override { return 0.0f; }
    void SetShiftLock(int) override {}
    int GetShiftLock() const override { return {}; }
    float GetLaunchQuality() const override { return 0.0f; }
};

// Steering is the one live control. Pedals, handbrake and clutch read zero whatever is set.
class TestInput : public IInput {
public:
    explicit TestInput(UCOM::Object* owner) : IInput(owner) {}
    float steering = 0.0f;
    float GetSteering() const override { return steering; }
    // Steering survives a clear, so a test that wants the wheel centred must write 0 to the field.
    void ClearInput() override {}
    float GetBrake() const override { return 0.0f; }
    float GetGas() const override { return 0.0f; }
    bool QueryFalse5() const override { return false; }
    float GetOversteer() const override { return 0.0f; }
    bool IsNitrousOn() const override { return false; }
    float GetHandbrake() const override { return 0.0f; }
    float GetClutch() const override { return 0.0f; }
    // Ignored, unlike a write to the steering field, so code under test that steers through the
    // interface doesn't disturb the test's value.
    void SetSteering(float) override {}
    void SetOversteer(float) override {}
    void SetGas(float) override {}
    void SetBrake(float) override {}
    void SetNitrous(bool) override {}
    void SetHandbrake(float) override {}
    void IgnoredSetter(uint32_t) override {}
    void SetClutch(float) override {}
    bool IsLookingBack() const override { return false; }
    bool IsPullingBack() const override { return false; }
    float GetCameraRotation() const override { return 0.0f; }
    bool HasCameraInput() const override { return false; }
    bool IsAutomaticTransmission() const override { return false; }
    bool UsesClutch() const override { return false; }
    int GetTractionControl() const override { return {}; }
    int GetStabilityControl() const override { return {}; }
    int GetAntiLockBrakes() const override { return {}; }
    int GetInputProfile() const override { return {}; }
};

// The blown flag is the only state. Blow and Repair don't touch it, so a test blows or mends the
// engine by writing the flag.
class TestEngineDamage : public IEngineDamage {
public:
    explicit TestEngineDamage(UCOM::Object* owner) : IEngineDamage(owner) {}
    bool blown = false;
    bool IsBlown() const override { return blown; }
    void Blow() override {}
    // No countdown is started: IsBlowPending stays false afterwards and the flag does not change
    // later.
    void BlowIn(float) override {}
    bool IsBlowPending() const override { return false; }
    void Repair() override {}
};

// Holds four separate 32-bit words, two for lights and two for glass, so setting a bit in one
// leaves the others as they were. The tests answer true if at least one bit of the mask is set:
// with broken at 4, a mask of 6 gives true and a mask of 3 gives false. A zero mask gives false.
class TestLights : public IDamageableVehicle {
public:
    explicit TestLights(UCOM::Object* owner) : IDamageableVehicle(owner) {}
    uint32_t broken = 0, cracked = 0, zonesA = 0, zonesB = 0;
    bool TestLightBitsA(uint32_t mask) const override { return (broken & mask) != 0; }
    // Only the bits in the mask change. From 5, switching mask 2 on gives 7, and switching mask 4
    // off then gives 3. The other three setters work alike.
    void SetLightBitsA(uint32_t mask, bool on) override { broken = on ? broken | mask : broken & ~mask; }
    bool TestLightBitsB(uint32_t mask) const override { return (cracked & mask) != 0; }
    void SetLightBitsB(uint32_t mask, bool on) override { cracked = on ? cracked | mask : cracked & ~mask; }
    // The argument is a mask, not a bit number: passing 3 asks about bits 0 and 1 together.
    bool TestGlassBitsA(uint32_t bit) const override { return (zonesA & bit) != 0; }
    void SetGlassBitsA(uint32_t mask, bool on) override { zonesA = on ? zonesA | mask : zonesA & ~mask; }
    bool TestGlassBitsB(uint32_t bit) const override { return (zonesB & bit) != 0; }
    void SetGlassBitsB(uint32_t mask, bool on) override { zonesB = on ? zonesB | mask : zonesB & ~mask; }
    void SetAuxValue(float) override {}
};

class TestTyres : public ISpikeable {
public:
    explicit TestTyres(UCOM::Object* owner) : ISpikeable(owner) {}
    int state[4] = {};
    // An index outside 0 to 3 answers 0 instead of reading past the array, which the wheel damage
    // part below does not do.
    int GetTireState(int i) const override { return i >= 0 && i < 4 ? state[i] : 0; }
    // Not counted from the states: it stays 0 even when a test has marked tyres.
    int CountFlatTires() const override { return 0; }
    void Puncture(int) override {}
};

class TestWheelDamage : public IWheelDamage {
public:
    explicit TestWheelDamage(UCOM::Object* owner) : IWheelDamage(owner) {}
    int state[4] = {};
    // The index is used unchecked and must lie in 0 to 3.
    int GetWheelState(int i) const override { return state[i]; }
    // Independent of the state array, so the total reads 0 even with a wheel marked as damaged.
    int CountDamagedWheels() const override { return 0; }
    void DamageWheel(int) override {}
};

class TestAI : public StubVehicleAI {
public:
    explicit TestAI(UCOM::Object* owner) : StubVehicleAI(owner) {}
    UCrc32 goal;
    // Returned by reference to the member, so a later write to goal is visible to a caller that
    // kept the reference, which is valid only while this object lives.
    const UCrc32& GetGoalKey() const override { return goal; }
};

class TestBoundable : public CollisionGeometry::IBoundable {
public:
    TestBoundable(UCOM::Object* owner, const CollisionGeometry::Collection* c)
        : IBoundable(owner), collection(c) {}
    // Borrowed, not owned: the test must keep the collection alive for as long as the car may be
    // asked for it.
    const CollisionGeometry::Collection* collection;
    const CollisionGeometry::Collection* GetCollection() const override { return collection; }
    // Added bounds and meshes are dropped, so the collection answered is the one given at
    // construction.
    void AddBounds(const CollisionGeometry::BoundsDescription&) override {}
    void AddMesh(uint32_t, const bVector3*, unsigned, uint32_t, const Attrib::Collection*, bool) override {}
};

// The vehicle. `withChassis` false leaves the chassis out.
class TestCar : public PhysicsObject, public StubVehicle {
public:
    // The physics and vehicle bases are built before the parts, so each part receives an owner
    // whose bases exist. On destruction the parts go first, again while those bases are alive. The
    // world ID is a parameter so that two cars in one test can be told apart.
    explicit TestCar(bool withChassis = true, uint32_t worldId = 0x3001,
                     const CollisionGeometry::Collection* bounds = nullptr)
        : PhysicsObject(Attrib::Instance(), 1, worldId, 16), StubVehicle(this), engine(this), gearbox(this),
          input(this), engineDamage(this), lights(this), tyres(this), wheelDamage(this) {
        // Without this the pointer stays empty, and test code must not reach through it.
        if (withChassis) chassis = std::make_unique<TestChassis>(this);
        if (bounds != nullptr) boundable = std::make_unique<TestBoundable>(this, bounds);
    }
    std::unique_ptr<TestBoundable> boundable;

    std::unique_ptr<TestChassis> chassis;
    TestEngine engine;
    TestGearbox gearbox;
    TestInput input;
    TestEngineDamage engineDamage;
    TestLights lights;
    TestTyres tyres;
    TestWheelDamage wheelDamage;
    // Empty after construction, so GetAI answers null until a test creates one with this car as
    // its owner.
    std::unique_ptr<TestAI> ai;
    DriverClass driverClass = DRIVER_RACER;
    int raceMode = RACE_MODE_GRIP;
    // Separate from the chassis's per-wheel slip angles; setting one does not change the other.
    float slipTurns = 0.0f;
    // Not computed from the physics body, so a car given a speed here does not move.
    float speed = 0.0f;
    bool staged = false;
    bool active = true;
    uint32_t lightsOn = 0;
    // Only the pointer is kept, so a replacement string must outlive its use by the car.
    const char* name = "TESTCAR";
    const FEBlueprint* blueprint = nullptr;

    // The car is its own simable, so code that starts from the vehicle side arrives back at the
    // same object.
    ISimable* GetSimable() override { return this; }
    const ISimable* GetSimable() const override { return this; }
    // The position comes from the physics object, not a field. The qualified name is needed: a
    // plain GetPosition() here would call this override again without end.
    const Vector3& GetPosition() const override { return PhysicsObject::GetPosition(); }
    const Attrib::Instance& GetVehicleAttributes() const override { return GetAttributes(); }
    const char* GetVehicleName() const override { return name; }
    const FEBlueprint* GetBlueprint() const override { return blueprint; }
    DriverClass GetDriverClass() const override { return driverClass; }
    int GetRaceMode() const override { return raceMode; }
    float GetSlip() const override { return slipTurns; }
    float GetSpeed() const override { return speed; }
    bool IsStaged() const override { return staged; }
    bool IsActive() const override { return active; }
    void Activate() override { active = true; }
    void Deactivate() override { active = false; }
    // Lends the pointer; the car keeps ownership.
    IVehicleAI* GetAI() const override { return ai.get(); }
    // True when at least one light of the mask is on: with lightsOn at 2, a mask of 3 answers
    // true.
    bool IsLightOn(uint32_t mask) const override { return (lightsOn & mask) != 0; }
    // Time passing changes nothing, so the fields hold between frames.
    void OnTaskUpdate(float) override {}
    ICauseHolder* GetCauseHolder() override { return nullptr; }
    const ICauseHolder* GetCauseHolder() const override { return nullptr; }
};

} // namespace DrawTest
