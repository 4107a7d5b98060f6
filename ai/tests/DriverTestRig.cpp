/*
 * Builds the world the driver tests run in. SetUp resets the simulation's shared state and loads a
 * vault of attributes, which must happen before a TestCar is made, because the car binds a
 * collection by name. LoadDriver then gives the car a body of plain fields and a driver, and Tick
 * runs both through the scheduler's lists. Forces given to the body are summed on the car, where a
 * test reads them. Cars have to be gone before TearDown drops the vault.
 */
#include "ai/tests/DriverTestRig.h"

#include "ai/AIPerpVehicle.h"
#include "ai/AIVehicleControlThrottlePid.h"
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "core/Random.h"
#include "game/events/Collision.h"
#include "game/events/EventSys.h"
#include "game/sim/Scheduler.h"
#include "game/sim/SimClock.h"

namespace DriverTest {
namespace {

// Must be the key of the class name that TestCar passes to PhysicsObject, or the collections below
// would not be the car's.
constexpr uint32_t kCarClass = Attrib::StringToKey("simobject");

// A rigid body behaviour over plain fields.
class TestBody : public Behavior, public StubRigidBody {
public:
    // The owner also goes to the stub, which puts the body on the car's interface list, where
    // Body() finds it.
    explicit TestBody(const BehaviorParams& params) : Behavior(params, 1), StubRigidBody(params.owner) {}
    void Reset() override {}
    ISimable* GetOwner() const override { return GetOwnerSimable(); }
    // Forces and torques add up on the car for the test to read.
    void ResolveForce(const Vector3& f) override {
        if (TestCar* car = dynamic_cast<TestCar*>(GetOwnerSimable()))
            car->force = Vector3{car->force.x + f.x, car->force.y + f.y, car->force.z + f.z};
    }
    void ResolveTorque(const Vector3& t) override {
        // The sum is not cleared here: torques of 2 and then 3 about y leave 5. With an owner that
        // is not a TestCar the torque is dropped.
        if (TestCar* car = dynamic_cast<TestCar*>(GetOwnerSimable()))
            car->torque = Vector3{car->torque.x + t.x, car->torque.y + t.y, car->torque.z + t.z};
    }

    static Behavior* Construct(const BehaviorParams& params) { return new TestBody(params); }
};
// Registers the behaviour during static initialisation, under the name that LoadDriver asks for;
// the two strings must stay equal.
BehaviorFactory::Prototype sBody(UCrc32("AITestRigidBody"), &TestBody::Construct);

} // namespace

TestCar::TestCar(DriverClass d, const char* collection)
    : PhysicsObject("simobject", collection, 1, nullptr, 0), StubVehicle(this), driver(d) {
    JoinAllVehicles();
}

TestCar::~TestCar() {
    // Has to happen here, while the car is still whole. After this body the fields and the vehicle
    // part are destroyed, and a behaviour unloaded later would find no TestCar.
    UnloadAllBehaviors();
}

AIVehicle* TestCar::LoadDriver(const char* className) {
    // The body comes first, so that it is on the car when the driver is built.
    LoadBehavior(BEHAVIOR_MECHANIC_RIGIDBODY, UCrc32("AITestRigidBody"), Sim::Param());
    // Null when no driver of that class could be loaded. The car unloads the driver itself, so the
    // caller must not delete it.
    return dynamic_cast<AIVehicle*>(LoadBehavior(BEHAVIOR_MECHANIC_AI, UCrc32(className), Sim::Param()));
}

StubRigidBody* TestCar::Body() const {
    return dynamic_cast<StubRigidBody*>(Find<IRigidBody>());
}

void TestCar::SetRaceMode(int mode) {
    raceMode = mode;
    // The mode is stored before the driver hears of it, so GetRaceMode already answers with the
    // new one. Without a driver it is just stored.
    if (IVehicleAI* ai = GetAI()) ai->ApplyRaceMode(mode);
}

bool TestCar::Place(const Vector3& position, const Vector3&, bool) {
    // Counts refused attempts too. On success just the position is taken over; the direction and
    // the reset flag are ignored.
    ++places;
    if (placeSucceeds)
        if (StubRigidBody* body = Body()) body->position = position;
    return placeSucceeds;
}

IVehicleAI* TestCar::GetAI() const {
    return Find<IVehicleAI>();
}

int ScriptedRace::GetRacerAttributeInt(const GRacerInfo*, uint32_t key, int fallback) {
    if (key == AIPerpVehicle::kTuningColumnKey) return tuningColumn;
    if (key == AIPerpVehicle::kTuningColumn2Key) return tuningColumn2;
    return fallback;
}

void Fixture::SetUp() {
    Sim::ResetScheduler();
    ResetTimeCounters();
    EventSys::InitQueues();
    Sim::Collision::ResetListeners();
    AIPerpVehicle::ResetTaskPhase();
    // Random draws start afresh for every test, so its outcome does not depend on which tests ran
    // before.
    ResetRandom();

    using Attrib::Test::VaultWriter;
    VaultWriter w("drivers");
    w.AddClass(kCarClass, 0);
    w.Define(kCarClass, kBehaviorOrderKey, Attrib::StringToKey("QZ::Reflection::UInt32"), 4, true);
    w.AddCollection(kCarClass, Attrib::StringToKey(kCarCollection));
    // The driver's mechanic comes last in the order.
    const uint32_t order[] = {BEHAVIOR_MECHANIC_RIGIDBODY.GetValue(), BEHAVIOR_MECHANIC_SUSPENSION.GetValue(),
                              BEHAVIOR_MECHANIC_ENGINE.GetValue(), BEHAVIOR_MECHANIC_AI.GetValue()};
    w.SetArray(kCarClass, Attrib::StringToKey(kCarCollection), kBehaviorOrderKey, 4, 4, order);
    // A car whose AI-attribute reference is stored too short to be one, and
    // whose steering answers quickly.
    const uint32_t damaged = Attrib::StringToKey(kDamagedCarCollection);
    w.Define(kCarClass, AIVehicle::kAIAttributesKey, Attrib::StringToKey("QZ::Reflection::UInt32"), 4);
    w.Define(kCarClass, AIVehicle::kSteeringResponseKey, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.AddCollection(kCarClass, damaged);
    w.Set(kCarClass, damaged, AIVehicle::kAIAttributesKey, uint32_t{0x12345678});
    w.Set(kCarClass, damaged, AIVehicle::kSteeringResponseKey, int32_t{2});
    // Both tuning classes get the same collections. ScriptedRace's defaults, race mode 1 and
    // column 1, lead to row 0, column 1, which is among them.
    for (uint32_t tuningClass : {AIVehicle::kTuningAClass, AIVehicle::kTuningBClass}) {
        w.AddClass(tuningClass, 0);
        w.AddCollection(tuningClass, AIVehicle::kDefaultTuning);
        w.AddCollection(tuningClass, AIVehicle::kTuningA[0][1]); // row 0, column 1 of both tables
        w.AddCollection(tuningClass, AIVehicle::kTuningA[0][0]);
        w.AddCollection(tuningClass, AIVehicle::kTuningB[0][0]);
    }
    // The default tuning's bounds of a drag shift's delay: 0.3 to 0.5 s.
    const uint32_t floatType = Attrib::StringToKey("QZ::Reflection::Float");
    for (uint32_t key : {AIVehicleControlThrottlePid::kShiftLow, AIVehicleControlThrottlePid::kShiftHigh})
        w.Define(AIVehicle::kTuningAClass, key, floatType, 4);
    w.Set(AIVehicle::kTuningAClass, AIVehicle::kDefaultTuning, AIVehicleControlThrottlePid::kShiftLow, 0.3f);
    w.Set(AIVehicle::kTuningAClass, AIVehicle::kDefaultTuning, AIVehicleControlThrottlePid::kShiftHigh, 0.5f);
    mVault = std::make_unique<Attrib::Test::LoadedVault>("drivers", w.Build());
    ASSERT_NE(mVault->Get(), nullptr);
}

void Fixture::TearDown() {
    // Objects go first, while the attributes they refer to are still loaded; then the vault, and
    // last what the database can free once the vault is gone.
    PhysicsObject::CollectGarbage();
    Sim::ResetScheduler();
    Sim::Collision::ResetListeners();
    mVault.reset();
    Attrib::Database::Get().CollectGarbage();
    ResetTimeCounters();
}

void Fixture::Tick(float dt) {
    Sim::AdvanceTime(dt);
    Sim::BeginTaskTick();
    // The drivers run before the physics objects, so the objects' tasks see the commands of this
    // tick and not of the last.
    Sim::RunTaskList(AIVehicle::kTaskList, dt);
    Sim::RunTaskList(PhysicsObject::kTaskList, dt);
}

} // namespace DriverTest
