/*
 * Checks the lists through which AI classes are found and created by name. A name is hashed to a
 * key, the key is looked up in one family's list, and the class found is created with the caller's
 * argument. The first tests use probe classes to show that the argument arrives unchanged and that
 * unknown names give null. The later ones walk each family's whole list against a table of names,
 * then insist that the main driving classes are present. The lists are shared by the whole test
 * program, so classes registered by other tests appear in them too.
 */
#include "ai/AIFactories.h"
#include "ai/tests/support/ProbeRegistrations.h"
#include "ai/tests/support/RaceLineGoal.h"
#include "game/sim/Activity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

TEST(AIFactories, RegistrationFromAnotherUnitIsCreatedWithTheCallersArgument) {
    // The storage only supplies a distinct address and is not a real simable. The probe hands its
    // argument back as the created object, so equal pointers prove the argument passed through.
    // The result must not be used or deleted as a goal.
    int simableStorage = 0;
    ISimable* simable = reinterpret_cast<ISimable*>(&simableStorage);
    EXPECT_EQ(AI::Create<AIGoalFactory>(AITest::kProbeGoalName, simable), reinterpret_cast<AIGoal*>(simable));

    // A reference argument reaches the create function as the same object.
    AIVehicleControlParams params;
    // Getting the address of params back shows that the reference was forwarded without a copy on
    // the way.
    EXPECT_EQ(AI::Create<AIVehicleControlFactory>(AITest::kProbeControlName, params),
              reinterpret_cast<AIVehicleControl*>(&params));

    // Families are separate lists: a goal's name means nothing to actions.
    AIActionParams actionParams;
    // Asked both ways, since creating and finding are separate entry points and each must stay
    // within its own family.
    EXPECT_EQ(AI::Create<AIActionFactory>(AITest::kProbeGoalName, &actionParams), nullptr);
    EXPECT_EQ(AIActionFactory::Find(AI::ClassKey(AITest::kProbeGoalName)), nullptr);
}

// Empty and null names share key zero, and no class may be found under it. Any other name gets a
// key from its exact bytes, so case and trailing spaces count.
TEST(AIFactories, NamesWithoutRegistrationCreateNothing) {
    EXPECT_EQ(AI::ClassKey(""), UCrc32(0));
    EXPECT_EQ(AI::ClassKey(nullptr), UCrc32(0));
    // The key is the lookup2 key of the bytes without the terminator.
    EXPECT_EQ(AI::ClassKey("AIGoalRacer").GetValue(), HashBytes32("AIGoalRacer", 11));

    int simableStorage = 0;
    ISimable* simable = reinterpret_cast<ISimable*>(&simableStorage);
    // Goals the drivers ask for that no class provides, a near miss of a
    // registered name, and the empty and null names.
    const char* const kNoGoal[] = {"AIGoalTraffic",
                                   "AIGoalPatrol",
                                   "AIGoalPursuit",
                                   "AIGoalFleePursuit",
                                   "AIGoalHeliPursuit",
                                   "AIGoalHeliExit",
                                   "AIGoalHeliRoadBlock",
                                   "AIGoalStaticRoadBlock",
                                   "AIGoalTougeRace",
                                   "aigoalracer",
                                   "AIGoalRacer ",
                                   "",
                                   nullptr};
    // "aigoalracer" and "AIGoalRacer " differ from a registered goal just in case or in one space,
    // so they fail if keys are ever made from folded or trimmed names. A goal in this list that
    // gains a class must be taken out of it.
    for (const char* name : kNoGoal)
        EXPECT_EQ(AI::Create<AIGoalFactory>(name, simable), nullptr) << (name ? name : "(null)");

    // Driver classes that exist without a registration.
    for (const char* name : {"AIVehiclePursuit", "AIPerpVehicle", "AIVehicleHelicopter", ""})
        EXPECT_EQ(AIBehaviorFactory::Find(AI::ClassKey(name)), nullptr) << name;

    // Families take their arguments differently, here by reference, as a pointer and as a
    // Sim::Param value, and in each an empty or null name must still give null.
    AIVehicleControlParams params;
    EXPECT_EQ(AI::Create<AIVehicleControlFactory>("", params), nullptr);
    EXPECT_EQ(AI::Create<AIVehicleControllerFactory>(nullptr, nullptr), nullptr);
    EXPECT_EQ(AI::Create<Sim::ActivityFactory>("", Sim::Param()), nullptr);
}

// The classes each family must provide. They register themselves as they
// are written, so a name may still be missing here; the check covers what
// is registered now: keys that cannot clash, and no family holding a class
// outside its list.
struct FamilyNames {
    // Used in failure messages to tell which list went wrong.
    const char* family;
    std::vector<const char*> names;
    // Each family has its own node type, so the functions pass nodes as untyped pointers to let
    // one table hold them all.
    const void* (*find)(UCrc32 key);
    const void* (*head)();
    // The node must come from this same entry's head or next, because it is cast back to that
    // family's type.
    const void* (*next)(const void* node);
    UCrc32 (*key)(const void* node);
    bool closed; // no other class may register in this family
};

// Fills the table entry for one factory type. The lambdas capture nothing, which is what lets them
// convert to plain function pointers; each instantiation has its own set bound to F.
template <class F> FamilyNames Family(const char* family, std::vector<const char*> names, bool closed) {
    using Node = typename F::Prototype;
    return {
        family,
        std::move(names),
        [](UCrc32 key) { return static_cast<const void*>(F::Find(key)); },
        [] { return static_cast<const void*>(F::GetHead()); },
        [](const void* node) { return static_cast<const void*>(static_cast<const Node*>(node)->GetNext()); },
        [](const void* node) { return static_cast<const Node*>(node)->GetKey(); },
        closed};
}

// The table to edit when a class is added. In a closed family a class missing here fails the test,
// and so the probes and other test classes linked into this program are listed beside the real
// ones. Activities and drivers are open, so further classes may register there. A listed name
// without a class does not fail the table check.
std::vector<FamilyNames> RequiredNames() {
    return {
        Family<Sim::ActivityFactory>("activities", {"AvoidableManager", "Gps", "AStarSearch"}, false),
        Family<AIActionFactory>("actions",
                                {"AIActionNone", "AIActionStunned", "AIActionTooDamaged",
                                 "AIActionGetUnstuck", "AIActionStopShort", "AIActionAirborne",
                                 "AIActionStaticRoadBlock", "AIActionRace", "AIActionDragRaceStage",
                                 "AIActionSteeringTest"},
                                true),
        Family<AIVehicleControllerFactory>("controllers",
                                           {"AIVehicleControllerNone", "AIVehicleControllerSimple",
                                            "AIVehicleControllerPid", "AIVehicleControllerDrift",
                                            "AITestController"}, // the driver tests' own
                                           true),
        Family<AIBehaviorFactory>("drivers",
                                  {"AIVehicleEmpty", "AIVehicle", "AIVehicleGhost", "AIVehicleCopCar",
                                   "AIVehicleHuman", "AIVehicleRacecar", "AIVehicleTraffic"},
                                  false),
        Family<AIVehicleControlFactory>("controls",
                                        {"AIVehicleControlNone", "AIVehicleControlReverse",
                                         "AIVehicleControlSteering", "AIVehicleControlThrottle",
                                         "AIVehicleControlSteeringPid", "AIVehicleControlThrottlePid",
                                         AITest::kProbeControlName},
                                        true),
        Family<AIGoalFactory>("goals",
                              {"AIGoalNone", "AIGoalStopShort", "AIGoalRacer", "AIGoalDragRaceStage",
                               "AIGoalSteeringTest", AITest::kProbeGoalName, DriveTest::kRaceLineGoalName},
                              true),
        Family<AIStrategyFactory>("strategies", {"AIDragStrategy", "AIGripStrategy"}, true),
        Family<AITacticFactory>(
            "tactics", {"AIDragTactic", "AIRaceTactic", "AIDraftTactic", "AIBlockTactic", "AIPassTactic"},
            true),
        Family<AIMistakeContainerFactory>("mistake containers",
                                          {"AIGripMistakeContainer", "AIDragMistakeContainer"}, true),
        Family<AIMistakeFactory>("mistakes",
                                 {"AILateBrakeMistake", "AISideBumpingMistake", "AIBackBumpingMistake",
                                  "AIDragStagingMistake", "AIBrakeTooMuchMistake"},
                                 true),
    };
}

TEST(AIFactories, RegisteredClassesMatchTheRequiredNames) {
    for (const FamilyNames& f : RequiredNames()) {
        // Made anew for each family, so keys need to be distinct within a family but not across
        // families.
        std::set<uint32_t> keys;
        for (const char* name : f.names) {
            const UCrc32 key = AI::ClassKey(name);
            // Zero is the key of empty and null names, so a class with that key would be created
            // for them.
            EXPECT_NE(key.GetValue(), 0u) << f.family << ": " << name;
            // Inserting fails if an earlier name in this family has the same key, which also
            // catches a name listed twice.
            EXPECT_TRUE(keys.insert(key.GetValue()).second) << f.family << ": key of " << name << " clashes";
            // Still to be written when not found; once found it must be the
            // class of that name, which its own tests check.
        }
        // Collects the keys actually registered, apart from the required ones above. Two nodes
        // with one key could not be told apart by a lookup.
        std::set<uint32_t> seen;
        for (const void* node = f.head(); node != nullptr; node = f.next(node)) {
            const uint32_t key = f.key(node).GetValue();
            EXPECT_TRUE(seen.insert(key).second) << f.family << ": key " << key << " registered twice";
            if (f.closed) {
                // Walking the list instead of looking up names is what reveals classes nobody
                // listed. The message can give just the key, as nodes are asked for nothing else
                // here.
                EXPECT_EQ(keys.count(key), 1u) << f.family << ": unexpected class with key " << key;
            }
        }
    }
}

// The goals, actions, controllers and controls the drivers run are there
// once the library is linked.
TEST(AIFactories, TheDrivingClassesAreRegistered) {
    // Unlike the table check, a missing class fails here. Only goals, actions, controllers and
    // controls are covered, so absent strategies, tactics or mistakes go unnoticed by this test.
    for (const char* name :
         {"AIGoalNone", "AIGoalStopShort", "AIGoalRacer", "AIGoalDragRaceStage", "AIGoalSteeringTest"})
        EXPECT_NE(AIGoalFactory::Find(AI::ClassKey(name)), nullptr) << name;
    for (const char* name : {"AIActionNone", "AIActionStunned", "AIActionTooDamaged", "AIActionGetUnstuck",
                             "AIActionStopShort", "AIActionAirborne", "AIActionStaticRoadBlock",
                             "AIActionRace", "AIActionDragRaceStage", "AIActionSteeringTest"})
        EXPECT_NE(AIActionFactory::Find(AI::ClassKey(name)), nullptr) << name;
    // Three controllers are demanded, fewer than the table lists; AIVehicleControllerDrift may be
    // absent without a failure.
    for (const char* name :
         {"AIVehicleControllerNone", "AIVehicleControllerSimple", "AIVehicleControllerPid"})
        EXPECT_NE(AIVehicleControllerFactory::Find(AI::ClassKey(name)), nullptr) << name;
    // The table's control names except the probe, which the first test already creates.
    for (const char* name :
         {"AIVehicleControlNone", "AIVehicleControlReverse", "AIVehicleControlSteering",
          "AIVehicleControlThrottle", "AIVehicleControlSteeringPid", "AIVehicleControlThrottlePid"})
        EXPECT_NE(AIVehicleControlFactory::Find(AI::ClassKey(name)), nullptr) << name;
}

} // namespace
