#pragma once
// What the rigid-body tests, benchmarks and fuzz targets share: specs
// collections written in code, owners of each simulated-object type (a car
// with a scripted vehicle and chassis among them), bodies made through the
// behaviour factory, tracks built from the world's test writers, and a step
// that runs the passes as the simulation does.
#include "attrib/tests/support/VaultWriter.h"
#include "game/sim/Simable.h"
#include "physics/RigidBody.h"
#include "physics/SimpleRigidBody.h"
#include "physics/dynamics/RigidBodySpecs.h"
#include "physics/writers/RigidBodySpecsWriter.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/behavior/tests/support/StubVehicle.h"
#include "vehicle/chassis/IChassis.h"
#include "world/collision/tests/support/CollisionFixture.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace EventSequencer {
class IEngine;
}

namespace PhysicsTest {

using RigidBodySpecsWriter::Specs;

// The owners' attribute class: each collection names a specs collection.
inline constexpr uint32_t kOwnerClass = Attrib::StringToKey("physicsowner");
// A class of contact tuning records (four 24-byte entries).
inline constexpr uint32_t kContactClass = Attrib::StringToKey("contactspecs");

// The attributes of a test. Specs collections are named; an owner
// collection of the same name refers to each. The surface class carries the
// default surface with both friction multipliers 1.
class Vault {
public:
    Vault();
    // Adds specs under a name (an owner collection too, unless refused).
    void AddSpecs(const char* name, const Specs& specs);
    // An owner collection that names specs the vault lacks.
    void AddOwnerWithoutSpecs(const char* name);
    // A one-element float attribute on the owner collection of a name.
    void SetOwnerValue(const char* name, uint32_t key, float value);
    // A contact tuning record; `bytes` of layout (96 for a whole record).
    void AddContactSpecs(const char* name, const float (&entries)[4][6], uint32_t bytes = 96);
    // A further collection of the surface class ("unknown" is the empty
    // surface the world reports where it has none).
    void AddSurface(const char* name);
    // Builds and loads the vault; false when it was refused.
    bool Load();
    void Unload();

private:
    Attrib::Test::VaultWriter mWriter;
    std::unique_ptr<Attrib::Test::LoadedVault> mLoaded;
    bool mShortContactClass = false;
    std::set<uint32_t> mDefinedValues;
};

// A physics object of a simulated-object type (1 car, 2 prop, 3 explosion)
// whose attributes are the owner collection of a specs name.
class Owner : public PhysicsObject, public ICauseHolder {
public:
    Owner(const char* specs, int type);
    ~Owner() override;
    void OnTaskUpdate(float) override {}
    ICauseHolder* GetCauseHolder() override { return this; }
    const ICauseHolder* GetCauseHolder() const override { return this; }
    void SetCause(HCAUSE, float) override {}
    HCAUSE GetCause() const override { return nullptr; }
    float GetCauseTime() const override { return 0.0f; }
    EventSequencer::IEngine* GetEventSequencer() override { return sequencer; }
    bool IsPlayer() const override { return player || PhysicsObject::IsPlayer(); }

    // The body of the RIGIDBODY mechanic, as each kind sees it.
    RigidBody* Body() const;
    SimpleRigidBody* Simple() const;

    EventSequencer::IEngine* sequencer = nullptr;
    bool player = false;
};

// A car: an owner of type 1 with a scripted vehicle and chassis.
class CarOwner : public Owner, public StubVehicle, public IChassis {
public:
    explicit CarOwner(const char* specs);

    // Scripted answers.
    bool staging = false;      // IsForceStopped
    bool humanPhysics = false; // IsHumanPhysics
    bool wrecked = false;      // IsWrecked
    DriverClass driverClass = DRIVER_RACER;
    int wheels = 4;
    int wheelsOnGround = 0;
    Attrib::Instance attributes;

    // ---- IVehicle: the scripted answers; the rest stay at rest.
    ISimable* GetSimable() override { return this; }
    const ISimable* GetSimable() const override { return this; }
    const Vector3& GetPosition() const override { return PhysicsObject::GetPosition(); }
    void SetForceStopped(bool on) override { staging = on; }
    bool IsForceStopped() const override { return staging; }
    const Attrib::Instance& GetVehicleAttributes() const override { return attributes; }
    const char* GetVehicleName() const override { return "test car"; }
    void SetDriverClass(DriverClass c) override { driverClass = c; }
    DriverClass GetDriverClass() const override { return driverClass; }
    bool IsDamaged() const override { return wrecked; }
    bool IsWrecked() const override { return wrecked; }
    bool IsHumanPhysics() const override { return humanPhysics; }
    void SetHumanPhysics(bool on) override { humanPhysics = on; }

    // ---- IChassis: the wheel counts are scripted, the rest is at rest.
    float GetWheelTraction(int) const override { return 1.0f; }
    float GetWheelSkidAngle(int) const override { return 0.0f; }
    float GetWheelSlip(int) const override { return 0.0f; }
    float GetLaunchReadiness() const override { return 0.0f; }
    int GetNumWheels() const override { return wheels; }
    const Vector3& GetWheelPosition(int) const override { return mZero; }
    const Vector3& GetWheelLocalPosition(int) const override { return mZero; }
    void GetWheelCentrePosition(Vector3& out, int) const override { out = mZero; }
    float GetWheelRoadTorque(int) const override { return 0.0f; }
    float GetWheelBrakeTorque(int) const override { return 0.0f; }
    float GetWheelLoad(int) const override { return 0.0f; }
    float GetWheelProbeCompression(int) const override { return 0.0f; }
    bool IsWheelOnGround(int i) const override { return i < wheelsOnGround; }
    float GetWheelCompression(int) const override { return 0.0f; }
    float GetStaticCompression(int, float) const override { return 0.0f; }
    void SetWheelCompressionOverride(int, float) override {}
    float GetWheelSlipSpeed(int) const override { return 0.0f; }
    float GetWheelSkidFactor(int) const override { return 0.5f; }
    float GetWheelLateralSpeed(int) const override { return 0.0f; }
    float GetWheelSlipAngle(int) const override { return 0.0f; }
    const Vector3& GetWheelGroundNormal(int) const override { return mUp; }
    const Attrib::Instance& GetWheelSurface(int) const override { return attributes; }
    const Vector3& GetWheelVelocity(int) const override { return mZero; }
    int GetNumWheelsOnGround() const override { return wheelsOnGround; }
    int GetNumWheelsOnListedSurfaces() const override { return 0; }
    float GetWheelAngularVelocity(int) const override { return 0.0f; }
    void SetWheelDriveSpeed(int, float) override {}
    void SetWheelSpeedLimit(int, float) override {}
    float GetWheelSteer(int) const override { return 0.0f; }
    float GetSteeringCommand() const override { return 0.0f; }
    float GetWheelDamperOverspeed(int) const override { return 0.0f; }
    float GetWheelLateralForce(int) const override { return 0.0f; }
    float GetCounterSteer() const override { return 0.0f; }
    float GetRearSlide() const override { return 0.0f; }
    float GetRideHeight(int) const override { return 0.0f; }
    float GetWheelRadius(int) const override { return 0.3f; }
    float GetSteeringWheelAngle() const override { return 0.0f; }
    void MatchSpeed(float) override {}
    float GetEngineShake() const override { return 0.0f; }
    float GetShakeReference() const override { return 0.0f; }
    int GetHandlingSetting() const override { return 0; }
    float GetWheelTargetSlip(int) const override { return 0.0f; }
    float GetWheelMaxTraction(int) const override { return 0.0f; }
    void SetWheelForceDisabled(int, bool) override {}
    void SetWheelTractionControl(int, float) override {}
    bool IsAbsActive() const override { return false; }
    uint32_t GetAbsLevel() const override { return 2; }
    void SetAbsLevel(uint32_t) override {}
    bool IsStabilityControlActive() const override { return false; }
    int GetStabilityControl() const override { return 0; }
    void SetStabilityControl(int) override {}
    bool IsAssist1() const override { return false; }
    int GetAssist1() const override { return 0; }
    void SetAssist1(int) override {}
    bool IsAssist2() const override { return false; }
    int GetAssist2() const override { return 0; }
    void SetAssist2(int) override {}
    bool IsAssist3() const override { return false; }
    int GetAssist3() const override { return 0; }
    void SetAssist3(int) override {}
    bool IsAssist4() const override { return false; }
    int GetAssist4() const override { return 0; }
    void SetAssist4(int) override {}
    bool IsAssist5() const override { return false; }
    int GetAssist5() const override { return 0; }
    void SetAssist5(int) override {}
    bool IsAssist6() const override { return false; }
    int GetAssist6() const override { return 0; }
    void SetAssist6(int) override {}
    float GetSteerLimitLow() const override { return 0.0f; }
    float GetSteerLimitHigh() const override { return 0.0f; }
    float GetSteerRate() const override { return 0.0f; }
    float GetSteerDamping() const override { return 0.15f; }
    float GetGripAtSpeed(float) const override { return 0.8f; }
    void SetClutchKick(float) override {}
    float GetDownforceScale() const override { return 0.0f; }
    void SetAuxiliaryValue(float) override {}
    bool IsAuxiliaryFlagSet() const override { return false; }
    float GetTiltAngle() const override { return 0.0f; }
    bool IsUpsideDownAtRest() const override { return false; }
    void SetWind(float, float, float) override {}
    void SetJoltOverride(bool) override {}
    void OnTuningChanged(const Attrib::Instance&) override {}

private:
    Vector3 mZero{};
    Vector3 mUp{0, 1, 0};
};

// How a complex body starts.
struct BodySpec {
    Vector3 position{};
    Vector3 velocity{};
    Vector3 spin{};
    Matrix4 orientation = Matrix4Identity();
    float mass = 100.0f;
    Vector3 half{0.5f, 0.5f, 0.5f};
    Vector3 inertia{}; // zero: the solid box of the half extents
    bool hasVelocity = true;
    uint32_t exclusionMask = 0;
    const CollisionGeometry::Collection* bounds = nullptr;
};

// Loads the RIGIDBODY behaviour of a class ("RigidBody", "RBVehicle" ...)
// from a complex record; null when the factory refused it.
RigidBody* LoadBody(Owner& owner, const BodySpec& spec, const char* className = "RigidBody");
SimpleRigidBody* LoadSimple(Owner& owner, const Vector3& position, float radius,
                            const Vector3& velocity = Vector3{}, float mass = 1.0f);

// The rotation of `turns` about a unit axis, as a matrix.
Matrix4 AxisRotation(const Vector3& axis, float turns);

// Ground over x, z in [-half, half] (a multiple of 10 up to 200) at height
// 0, tilted about the z axis by `degrees` (rising with x), with optional
// walls.
std::unique_ptr<WorldTest::Track> MakeTrack(float half = 100.0f, float degrees = 0.0f,
                                            std::vector<WCollisionBarrier> walls = {});

// A clean simulation for every test: scheduler, clock, event queues and
// listeners reset, the specs vault loaded by the test.
class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // One simulation step: the simple-body pass, the collision pass (with
    // its reports delivered), then the physics objects' behaviours.
    void Step(float dt = 1.0f / 60.0f);
    void Steps(int count, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < count; ++i)
            Step(dt);
    }
    // Deletes killed objects.
    static void CollectGarbage();

    Vault vault;
};

} // namespace PhysicsTest
