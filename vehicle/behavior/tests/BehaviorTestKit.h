#pragma once
// What the behaviour and physics-object tests share: a vault whose objects
// carry a BEHAVIOR_ORDER, behaviour classes that log what they are asked to
// do, a rigid body that keeps its state in plain fields, and a physics object
// that logs its own step.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "game/events/EventSys.h"
#include "game/sim/Scheduler.h"
#include "game/sim/SimClock.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/Behavior.h"
#include "vehicle/behavior/PhysicsObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace BehaviorTest {

constexpr uint32_t kObjectClass = Attrib::StringToKey("simobject");
constexpr const char* kOrdered = "ordered";     // BEHAVIOR_ORDER: RIGIDBODY, SUSPENSION, ENGINE, AI
constexpr const char* kUnordered = "unordered"; // no BEHAVIOR_ORDER

std::vector<std::string>& Log();

// The name of a mechanic key for the log ("RIGIDBODY" ...).
std::string MechanicName(const UCrc32& mechanic);

// A behaviour that logs its step, notices, pause, reset and destruction under
// its class name; a hook may act during its step.
class LoggingBehavior : public Behavior {
public:
    LoggingBehavior(const BehaviorParams& params, std::string name, unsigned extraInterfaces = 0);
    ~LoggingBehavior() override;
    void Reset() override;
    void OnTaskSimulate(float dt) override;
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void OnPause() override;
    void OnUnPause() override;
    void OnOwnerAttached(IAttachable*) override;
    void OnOwnerDetached(IAttachable*) override;

    std::string name;
    std::function<void(LoggingBehavior&)> onStep;
};

// A rigid body behaviour: IRigidBody over plain fields.
class TestRigidBody : public LoggingBehavior, public IRigidBody {
public:
    TestRigidBody(const BehaviorParams& params, std::string name);

    ISimable* GetOwner() const override { return GetOwnerSimable(); }
    bool IsSimple() const override { return simple; }
    unsigned GetIndex() const override { return 0; }
    int GetOwnerType() const override { return 1; }
    float GetRadius() const override { return 1.0f; }
    float GetMass() const override { return 1000.0f; }
    float GetInverseMass() const override { return 0.001f; }
    const Vector3& GetPosition() const override { return position; }
    const Vector3& GetLinearVelocity() const override { return velocity; }
    const Vector3& GetAngularVelocity() const override { return spin; }
    float GetSpeed() const override { return Vector3Length(velocity); }
    float GetSpeedXZ() const override { return 0.0f; }
    Vector3 GetForwardVector() const override { return Row(2); }
    Vector3 GetRightVector() const override { return Row(0); }
    Vector3 GetUpVector() const override { return Row(1); }
    Matrix4 GetMatrix4() const override { return matrix; }
    const Quaternion& GetOrientation() const override { return orientation; }
    Vector3 GetDimension() const override { return dimension; }
    Vector3 GetExtents() const override { return dimension; }
    uint32_t GetPresenceMask() const override { return 0x40; }
    WCollider* GetCollider() const override { return nullptr; }
    void GetPointVelocity(const Vector3&, Vector3& out) const override { out = velocity; }
    void SetPosition(const Vector3& p) override { position = p; }
    void SetLinearVelocity(const Vector3& v) override { velocity = v; }
    void SetAngularVelocity(const Vector3& v) override { spin = v; }
    void SetRadius(float) override {}
    void SetMass(float) override {}
    void SetOrientation(const Matrix4& m) override { matrix = m; }
    void SetQuaternion(const Quaternion& q) override { orientation = q; }
    void ModifyXPos(float d) override { position.x += d; }
    void ModifyYPos(float d) override { position.y += d; }
    void ModifyZPos(float d) override { position.z += d; }
    bool IsDynamic() const override { return true; }
    void SetKinematic() override {}
    void SetDynamic() override {}
    bool IsActive() const override { return true; }
    void SetActive(bool) override {}
    void Resolve(const Vector3&, const Vector3&) override {}
    void ResolveForceAtPoint(const Vector3&, const Vector3&) override {}
    void ResolveForce(const Vector3&) override {}
    void ResolveTorqueAtPoint(const Vector3&, const Vector3&) override {}
    void ResolveTorque(const Vector3&) override {}
    void ResetTo(const Matrix4& m, const Vector3& p) override {
        matrix = m;
        position = p;
    }
    void AddVelocity(const Vector3&, float) override {}
    void ConvertLocalToWorld(Vector3&, bool) const override {}
    void ConvertWorldToLocal(Vector3&, bool) const override {}
    void Debug() override { Log().push_back(name + ":debug"); }

    Vector3 Row(int r) const { return Vector3{matrix.m[r][0], matrix.m[r][1], matrix.m[r][2]}; }

    bool simple = false;
    Vector3 position{};
    Vector3 velocity{};
    Vector3 spin{};
    Vector3 dimension{1.0f, 0.5f, 2.0f};
    Quaternion orientation{0, 0, 0, 1};
    Matrix4 matrix = Matrix4Identity();
};

// Class names registered by the kit.
constexpr const char* kBehaviorA = "TestBehaviorA";
constexpr const char* kBehaviorB = "TestBehaviorB";
constexpr const char* kBehaviorC = "TestBehaviorC";
constexpr const char* kRigidBodyA = "TestRigidBodyA";
constexpr const char* kRigidBodyB = "TestRigidBodyB";

// The behaviour the last creation of a kit class made.
LoggingBehavior* LastCreated();

// A physics object that logs its own step.
class TestObject : public PhysicsObject, public ICauseHolder {
public:
    explicit TestObject(const char* collection = kOrdered, uint32_t worldId = 0, HSIMABLE owner = nullptr)
        : PhysicsObject("simobject", collection, 1, owner, worldId) {}
    ~TestObject() override;
    void OnTaskUpdate(float dt) override;
    ICauseHolder* GetCauseHolder() override { return this; }
    const ICauseHolder* GetCauseHolder() const override { return this; }
    void SetCause(HCAUSE c, float t) override {
        cause = c;
        causeTime = t;
    }
    HCAUSE GetCause() const override { return cause; }
    float GetCauseTime() const override { return causeTime; }

    Behavior* Load(const UCrc32& mechanic, const char* className) {
        return LoadBehavior(mechanic, UCrc32(className), Sim::Param());
    }

    HCAUSE cause = nullptr;
    float causeTime = 0.0f;
    std::string name = "object";
};

// A clean simulation and the object vault for every test.
class Fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // One simulation step of the physics objects' task list.
    static void Step(float dt = 1.0f / 60.0f);

    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
};

} // namespace BehaviorTest
