#pragma once
// What the behaviour and physics-object tests share: a vault whose objects
// carry a BEHAVIOR_ORDER, behaviour classes that log what they are asked to
// do, a rigid body over the shared plain-field stub, and a physics object
// that logs its own step.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "game/events/EventSys.h"
#include "game/sim/Scheduler.h"
#include "game/sim/SimClock.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/dynamics/tests/support/StubRigidBody.h"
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
class TestRigidBody : public LoggingBehavior, public StubRigidBody {
public:
    TestRigidBody(const BehaviorParams& params, std::string name);

    ISimable* GetOwner() const override { return GetOwnerSimable(); }
    void Debug() override { Log().push_back(name + ":debug"); }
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
