/*
 * Supplies behaviours and an object that write what happens to them into one shared log, which
 * tests can compare in order. Static prototypes register the behaviour classes by name, so
 * PhysicsObject::LoadBehavior can create them like any other. The fixture resets the global
 * simulation state and loads a small attribute vault before each test, then undoes both in an
 * order that lets killed objects be destroyed properly.
 */
#include "BehaviorTestKit.h"

#include "game/events/Collision.h"
#include "game/sim/Activity.h"

namespace BehaviorTest {

namespace {

// Not an owner; the behaviour's destructor clears it, so it does not outlive the object.
LoggingBehavior* gLast = nullptr;

template <class T> Behavior* Make(const BehaviorParams& params, const char* name) {
    auto* b = new T(params, name);
    gLast = b;
    return b;
}

Behavior* MakeA(const BehaviorParams& p) {
    return Make<LoggingBehavior>(p, kBehaviorA);
}
Behavior* MakeB(const BehaviorParams& p) {
    return Make<LoggingBehavior>(p, kBehaviorB);
}
Behavior* MakeC(const BehaviorParams& p) {
    return Make<LoggingBehavior>(p, kBehaviorC);
}
Behavior* MakeRigidA(const BehaviorParams& p) {
    return Make<TestRigidBody>(p, kRigidBodyA);
}
Behavior* MakeRigidB(const BehaviorParams& p) {
    return Make<TestRigidBody>(p, kRigidBodyB);
}

// Constructed during static initialization, under the same name the behaviour later logs with.
BehaviorFactory::Prototype gA(UCrc32(kBehaviorA), &MakeA);
BehaviorFactory::Prototype gB(UCrc32(kBehaviorB), &MakeB);
BehaviorFactory::Prototype gC(UCrc32(kBehaviorC), &MakeC);
BehaviorFactory::Prototype gRigidA(UCrc32(kRigidBodyA), &MakeRigidA);
BehaviorFactory::Prototype gRigidB(UCrc32(kRigidBodyB), &MakeRigidB);

} // namespace

std::vector<std::string>& Log() {
    // A local static is built at first use, so it is ready whenever a caller needs it; SetUp
    // empties it between tests.
    static std::vector<std::string> log;
    return log;
}

std::string MechanicName(const UCrc32& m) {
    static const std::pair<UCrc32, const char*> kNames[] = {
        {BEHAVIOR_MECHANIC_RIGIDBODY, "RIGIDBODY"},
        {BEHAVIOR_MECHANIC_ENGINE, "ENGINE"},
        {BEHAVIOR_MECHANIC_SUSPENSION, "SUSPENSION"},
        {BEHAVIOR_MECHANIC_DAMAGE, "DAMAGE"},
        {BEHAVIOR_MECHANIC_DRAW, "DRAW"},
        {BEHAVIOR_MECHANIC_AUDIO, "AUDIO"},
        {BEHAVIOR_MECHANIC_AI, "AI"},
        {BEHAVIOR_MECHANIC_EFFECTS, "EFFECTS"},
        {BEHAVIOR_MECHANIC_RESET, "RESET"},
    };
    for (const auto& n : kNames)
        if (n.first == m) return n.second;
    // Mechanics outside the table share this mark, so a log line cannot tell them apart.
    return "?";
}

LoggingBehavior* LastCreated() {
    return gLast;
}

LoggingBehavior::LoggingBehavior(const BehaviorParams& params, std::string n, unsigned extraInterfaces)
    : Behavior(params, extraInterfaces), name(std::move(n)) {}

LoggingBehavior::~LoggingBehavior() {
    Log().push_back(name + ":dtor");
    // Only the latest creation clears the pointer: if A is made, then B, deleting A still leaves B
    // as the last.
    if (gLast == this) gLast = nullptr;
}

void LoggingBehavior::Reset() {
    Log().push_back(name + ":reset");
}

void LoggingBehavior::OnTaskSimulate(float) {
    Log().push_back(name + ":step");
    // Runs after the entry is logged, so whatever the hook causes appears after the step.
    if (onStep) onStep(*this);
}

void LoggingBehavior::OnBehaviorChange(const UCrc32& mechanic) {
    Log().push_back(name + ":change:" + MechanicName(mechanic));
}

void LoggingBehavior::OnPause() {
    Log().push_back(name + ":pause");
}

void LoggingBehavior::OnUnPause() {
    Log().push_back(name + ":unpause");
}

void LoggingBehavior::OnOwnerAttached(IAttachable*) {
    Log().push_back(name + ":attached");
}

void LoggingBehavior::OnOwnerDetached(IAttachable*) {
    Log().push_back(name + ":detached");
}

// The 1 makes room for IRigidBody. The stub gets the physics object as its owner, where
// OnBehaviorChange looks for the interface.
TestRigidBody::TestRigidBody(const BehaviorParams& params, std::string n)
    : LoggingBehavior(params, std::move(n), 1), StubRigidBody(params.owner) {}

// Runs before the base destructor unloads the behaviours, so this entry precedes theirs.
TestObject::~TestObject() {
    Log().push_back(name + ":dtor");
}

// OnTask calls this before Simulate, so it is logged ahead of the behaviours' steps.
void TestObject::OnTaskUpdate(float) {
    Log().push_back(name + ":update");
}

void Fixture::SetUp() {
    Sim::ResetScheduler();
    ResetTimeCounters();
    EventSys::InitQueues();
    Sim::Collision::ResetListeners();
    Log().clear();

    using Attrib::Test::VaultWriter;
    VaultWriter w("behaviors");
    w.AddClass(kObjectClass, 0);
    w.Define(kObjectClass, kBehaviorOrderKey, Attrib::StringToKey("QZ::Reflection::UInt32"), 4, true);
    w.AddCollection(kObjectClass, Attrib::StringToKey(kOrdered));
    // Four keys of four bytes each; the count passed to SetArray must follow the length of this
    // list.
    const uint32_t order[] = {BEHAVIOR_MECHANIC_RIGIDBODY.GetValue(), BEHAVIOR_MECHANIC_SUSPENSION.GetValue(),
                              BEHAVIOR_MECHANIC_ENGINE.GetValue(), BEHAVIOR_MECHANIC_AI.GetValue()};
    w.SetArray(kObjectClass, Attrib::StringToKey(kOrdered), kBehaviorOrderKey, 4, 4, order);
    // Gets no order array, for objects that must manage without one.
    w.AddCollection(kObjectClass, Attrib::StringToKey(kUnordered));
    mVault = std::make_unique<Attrib::Test::LoadedVault>("behaviors", w.Build());
    // A fatal failure here makes gtest skip the test body, while TearDown still runs.
    ASSERT_NE(mVault->Get(), nullptr);
}

void Fixture::TearDown() {
    // First, because the destructors of killed objects still remove tasks and listeners and let go
    // of their collections.
    PhysicsObject::CollectGarbage();
    Sim::ResetScheduler();
    Sim::Collision::ResetListeners();
    mVault.reset();
    Attrib::Database::Get().CollectGarbage();
}

void Fixture::Step(float dt) {
    // Opens the tick before the list runs; garbage is not collected explicitly here, so a test
    // that needs a killed object gone asks for it.
    Sim::BeginTaskTick();
    Sim::RunTaskList(PhysicsObject::kTaskList, dt);
}

} // namespace BehaviorTest
