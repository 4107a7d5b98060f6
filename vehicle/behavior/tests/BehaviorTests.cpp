/*
 * Drives physics objects through loading, replacing, pausing, resetting, stepping and unloading
 * behaviours, and checks the registry of behaviour classes. The test behaviours write lines such
 * as "TestBehaviorA:step" to one shared log, and most tests compare that log with the exact
 * sequence expected. Because loading writes to the log too, a test clears it just before the part
 * it measures. Step runs the object's own update first and then its behaviours.
 */
#include "BehaviorTestKit.h"

#include <set>

namespace BehaviorTest {
namespace {

using Strings = std::vector<std::string>;

// The names of the behaviours of an object in priority order.
Strings PriorityOrder(const PhysicsObject& object) {
    Strings names;
    // The loop has no count to go by: it ends at the first null, which is what an index past the
    // last behaviour gives. The cast to LoggingBehavior is unchecked, so this helper is only for
    // objects whose behaviours all derive from that class.
    for (unsigned i = 0; Behavior* b = object.GetInPriorityOrder(i); ++i)
        names.push_back(static_cast<LoggingBehavior*>(b)->name + "@" + std::to_string(b->GetPriority()));
    return names;
}

// In the first row RIGIDBODY and AI have places 0 and 3 in the order. DRAW and AUDIO are not
// listed and share priority 4, so the tie falls back to load order and DRAW, loaded first, runs
// first. In the second row all priorities tie at 0 and load order decides alone.
TEST_F(Fixture, BehavioursRunInTheOrderTheirObjectsAttributesGive) {
    struct Load {
        UCrc32 mechanic;
        const char* className;
    };
    struct Row {
        const char* what;
        const char* collection;
        std::vector<Load> loads;
        Strings order; // class@priority, first to last
    } rows[] = {
        {"listed mechanics by their index, unlisted ones after all of them in load order",
         kOrdered,
         {{BEHAVIOR_MECHANIC_DRAW, kBehaviorA},
          {BEHAVIOR_MECHANIC_AI, kBehaviorB},
          {BEHAVIOR_MECHANIC_AUDIO, kBehaviorC},
          {BEHAVIOR_MECHANIC_RIGIDBODY, kRigidBodyA}},
         {"TestRigidBodyA@0", "TestBehaviorB@3", "TestBehaviorA@4", "TestBehaviorC@4"}},
        {"without BEHAVIOR_ORDER every priority is 0: load order",
         kUnordered,
         {{BEHAVIOR_MECHANIC_AI, kBehaviorB},
          {BEHAVIOR_MECHANIC_RIGIDBODY, kRigidBodyA},
          {BEHAVIOR_MECHANIC_ENGINE, kBehaviorA}},
         {"TestBehaviorB@0", "TestRigidBodyA@0", "TestBehaviorA@0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestObject object(row.collection);
        // A failed load ends the whole test here, since the order of an incomplete set would say
        // nothing.
        for (const Load& l : row.loads)
            ASSERT_NE(object.Load(l.mechanic, l.className), nullptr);
        EXPECT_EQ(PriorityOrder(object), row.order);
        // Loading has logged change notices; dropping them leaves just the lines of the step.
        Log().clear();
        Step();
        Strings expected{"object:update"};
        // The expected log is derived from the same row: "TestBehaviorB@3" is cut at the @ and
        // becomes "TestBehaviorB:step". This ties the order in which behaviours run to the order
        // the object reports.
        for (const std::string& o : row.order)
            expected.push_back(o.substr(0, o.find('@')) + ":step");
        EXPECT_EQ(Log(), expected);
    }
}

TEST_F(Fixture, LoadingNotifiesEveryBehaviourAndKeepsAClassThatIsAlreadyThere) {
    TestObject object(kOrdered);
    Behavior* engine = object.Load(BEHAVIOR_MECHANIC_ENGINE, kBehaviorA);
    ASSERT_NE(engine, nullptr);
    // A behaviour hears of its own arrival, even when it is the only one loaded.
    EXPECT_EQ(Log(), (Strings{"TestBehaviorA:change:ENGINE"}));
    EXPECT_EQ(engine->GetMechanic(), BEHAVIOR_MECHANIC_ENGINE);
    EXPECT_EQ(engine->GetSignature(), UCrc32(kBehaviorA));
    EXPECT_EQ(engine->GetOwnerObject(), &object);
    EXPECT_EQ(engine->GetOwnerSimable(), static_cast<ISimable*>(&object));

    Log().clear();
    ASSERT_NE(object.Load(BEHAVIOR_MECHANIC_AI, kBehaviorB), nullptr);
    EXPECT_EQ(Log(), (Strings{"TestBehaviorA:change:AI", "TestBehaviorB:change:AI"}));

    // The same class again: the loaded one, untouched and unannounced.
    Log().clear();
    EXPECT_EQ(object.Load(BEHAVIOR_MECHANIC_ENGINE, kBehaviorA), engine);
    EXPECT_TRUE(Log().empty());

    // Another class replaces it: the old one goes (everyone hears), then the
    // new one comes (everyone hears).
    Log().clear();
    ASSERT_NE(object.Load(BEHAVIOR_MECHANIC_ENGINE, kBehaviorC), nullptr);
    // The destroyed behaviour gets no notice of its own removal. On arrival TestBehaviorC hears
    // before TestBehaviorB although it was loaded later, because ENGINE comes before AI in this
    // object's order.
    EXPECT_EQ(Log(), (Strings{"TestBehaviorA:dtor", "TestBehaviorB:change:ENGINE",
                              "TestBehaviorC:change:ENGINE", "TestBehaviorB:change:ENGINE"}));

    // A class nobody registered, the null class and a helicopter driver (named
    // by the vehicle rules, registered by nobody) leave the mechanic empty.
    Log().clear();
    for (const char* name : {"AIVehicleHelicopter", "NoSuchBehavior"}) {
        EXPECT_EQ(object.Load(BEHAVIOR_MECHANIC_AI, name), nullptr) << name;
        EXPECT_EQ(object.FindBehavior(BEHAVIOR_MECHANIC_AI), nullptr) << name;
    }
    EXPECT_EQ(object.LoadBehavior(BEHAVIOR_MECHANIC_DRAW, UCrc32(), Sim::Param()), nullptr);
    // Only the first name finds something to remove: TestBehaviorB goes and TestBehaviorC hears of
    // it. The second name and the null class meet empty mechanics, so they add no lines.
    EXPECT_EQ(Log(), (Strings{"TestBehaviorB:dtor", "TestBehaviorC:change:AI"}));

    Log().clear();
    object.UnloadBehavior(BEHAVIOR_MECHANIC_AUDIO); // nothing loaded: nothing happens
    object.UnloadBehavior(BEHAVIOR_MECHANIC_ENGINE);
    // TestBehaviorC was the last one loaded, so nobody is left to hear a change notice.
    EXPECT_EQ(Log(), (Strings{"TestBehaviorC:dtor"}));
    EXPECT_EQ(object.GetBehaviorCount(), 0u);
}

TEST_F(Fixture, UnloadingEverythingGoesInMechanicKeyOrder) {
    TestObject object(kUnordered);
    const std::pair<UCrc32, const char*> loads[] = {{BEHAVIOR_MECHANIC_AI, kBehaviorA},
                                                    {BEHAVIOR_MECHANIC_ENGINE, kBehaviorB},
                                                    {BEHAVIOR_MECHANIC_DRAW, kBehaviorC},
                                                    {BEHAVIOR_MECHANIC_RIGIDBODY, kRigidBodyA}};
    // The expected order is computed from the numeric mechanic keys instead of being written out.
    // The keys differ, so the class name in the pair does not decide the sort.
    std::vector<std::pair<uint32_t, std::string>> byKey;
    for (const auto& l : loads) {
        object.Load(l.first, l.second);
        byKey.push_back({l.first.GetValue(), l.second});
    }
    std::sort(byKey.begin(), byKey.end());
    Log().clear();
    object.UnloadAllBehaviors();
    Strings dtors;
    // Behaviours still loaded hear of each removal, so change notices can stand between the
    // destructor lines. Only the latter are kept, cut at the colon to the class name.
    for (const std::string& entry : Log())
        if (entry.ends_with(":dtor")) dtors.push_back(entry.substr(0, entry.find(':')));
    Strings expected;
    for (const auto& k : byKey)
        expected.push_back(k.second);
    EXPECT_EQ(dtors, expected);
    EXPECT_EQ(object.GetBehaviorCount(), 0u);
    EXPECT_EQ(object.GetInCreationOrder(0), nullptr);
}

// Pausing acts on a change of state only: the second identical call logs nothing, and neither does
// pausing an empty mechanic. The paused behaviour stays loaded and can still be found, but the
// first step passes over it; after the unpause the second step runs it again.
TEST_F(Fixture, PausedBehavioursAreSkippedAndHearOfTheirPauseOnce) {
    TestObject object(kOrdered);
    object.Load(BEHAVIOR_MECHANIC_RIGIDBODY, kRigidBodyA);
    object.Load(BEHAVIOR_MECHANIC_ENGINE, kBehaviorA);
    Log().clear();
    object.PauseBehavior(BEHAVIOR_MECHANIC_ENGINE, true);
    object.PauseBehavior(BEHAVIOR_MECHANIC_ENGINE, true);
    object.PauseBehavior(BEHAVIOR_MECHANIC_AI, true); // nothing loaded
    EXPECT_TRUE(object.FindBehavior(BEHAVIOR_MECHANIC_ENGINE)->IsPaused());
    Step();
    object.PauseBehavior(BEHAVIOR_MECHANIC_ENGINE, false);
    object.PauseBehavior(BEHAVIOR_MECHANIC_ENGINE, false);
    Step();
    EXPECT_EQ(Log(),
              (Strings{"TestBehaviorA:pause", "object:update", "TestRigidBodyA:step", "TestBehaviorA:unpause",
                       "object:update", "TestRigidBodyA:step", "TestBehaviorA:step"}));

    Log().clear();
    EXPECT_TRUE(object.ResetBehavior(BEHAVIOR_MECHANIC_ENGINE));
    EXPECT_FALSE(object.ResetBehavior(BEHAVIOR_MECHANIC_AI));
    object.Reset();
    // The first line comes from ResetBehavior on ENGINE alone, the other two from Reset on the
    // object, which goes through both behaviours with the rigid body first.
    EXPECT_EQ(Log(), (Strings{"TestBehaviorA:reset", "TestRigidBodyA:reset", "TestBehaviorA:reset"}));
}

// Guards the step against a list that shrinks while it is being walked, both ahead of the current
// behaviour and at the current one.
TEST_F(Fixture, ABehaviourUnloadedDuringTheStepIsNotTouchedAndTheStepGoesOn) {
    TestObject object(kOrdered);
    // A mechanic is only a slot here: a plain behaviour sits in RIGIDBODY and a rigid body class
    // in AI, so the log names stay distinct.
    LoggingBehavior* first =
        static_cast<LoggingBehavior*>(object.Load(BEHAVIOR_MECHANIC_RIGIDBODY, kBehaviorA));
    object.Load(BEHAVIOR_MECHANIC_SUSPENSION, kBehaviorB);
    object.Load(BEHAVIOR_MECHANIC_ENGINE, kBehaviorC);
    LoggingBehavior* last = static_cast<LoggingBehavior*>(object.Load(BEHAVIOR_MECHANIC_AI, kRigidBodyA));
    // The first unloads the next one; the last unloads itself.
    first->onStep = [&object](LoggingBehavior&) { object.UnloadBehavior(BEHAVIOR_MECHANIC_SUSPENSION); };
    // This callback belongs to the behaviour it destroys, so the unload must be the last thing it
    // does. The pointer last dangles once Step has returned.
    last->onStep = [&object](LoggingBehavior&) { object.UnloadBehavior(BEHAVIOR_MECHANIC_AI); };
    Log().clear();
    Step();
    // The unloading happens at once, inside the first behaviour's step: the destructor and the
    // change notices appear before TestBehaviorC steps. TestBehaviorB has no step line, as it was
    // gone before its turn.
    EXPECT_EQ(Log(), (Strings{"object:update", "TestBehaviorA:step", "TestBehaviorB:dtor",
                              "TestBehaviorA:change:SUSPENSION", "TestBehaviorC:change:SUSPENSION",
                              "TestRigidBodyA:change:SUSPENSION", "TestBehaviorC:step", "TestRigidBodyA:step",
                              "TestRigidBodyA:dtor", "TestBehaviorA:change:AI", "TestBehaviorC:change:AI"}));
}

// The behaviour classes the game registers, by the mechanic they serve.
// Each registers with the Part that builds it; a class still missing here is
// one not written yet, and one found must not clash with the others.
TEST(BehaviorClasses, RegisteredClassesAreTheGamesOwnAndTheirKeysDoNotClash) {
    const char* const kClasses[] = {
        "AIVehicle",       "AIVehicleEmpty",   "AIVehicleHuman",  "AIVehicleRacecar", "AIVehicleTraffic",
        "AIVehicleCopCar", "AIVehicleGhost",   "RigidBody",       "SimpleRigidBody",  "RBVehicle",
        "RBTractor",       "RBTrailer",        "RBCop",           "RBGhost",          "RBSmackable",
        "ChassisSimple",   "ChassisSpline",    "ChassisHuman",    "Engine",           "DamageVehicle",
        "DamageRacer",     "DamageCopCar",     "DamagePhysics",   "DrawTraffic",      "DrawNISCar",
        "DrawCopCar",      "DrawRaceCar",      "SoundRacer",      "EffectsVehicle",   "EffectsCar",
        "EffectsPlayer",   "EffectsSmackable", "EffectsFragment", "ResetCar",         "Dynometer",
        "SpikeStrip",
    };
    static_assert(std::size(kClasses) == 36);
    // Classes are found by a 32-bit hash of their name, so two names with one hash would be
    // indistinguishable. The insert reports false for such a pair and the test names the second of
    // them.
    std::set<uint32_t> keys;
    for (const char* name : kClasses)
        EXPECT_TRUE(keys.insert(UCrc32(name).GetValue()).second) << name;
    // The test classes register with the same factory, so their keys must be known too. A new test
    // class linked into this program has to be added here, or the loop below reports it as
    // unexpected.
    for (const char* name : {kBehaviorA, kBehaviorB, kBehaviorC, kRigidBodyA, kRigidBodyB, "TestWheels"})
        keys.insert(UCrc32(name).GetValue());
    // The check runs one way: each registered key must be in the set, while a listed name without
    // a registration passes.
    for (const auto* p = BehaviorFactory::GetHead(); p != nullptr; p = p->GetNext())
        EXPECT_EQ(keys.count(p->GetKey().GetValue()), 1u)
            << "unexpected behaviour class " << p->GetKey().GetValue();
    EXPECT_EQ(BehaviorFactory::Find(UCrc32("AIVehicleHelicopter")), nullptr);
}

} // namespace
} // namespace BehaviorTest
