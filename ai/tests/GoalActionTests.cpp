// Goals and actions: which action a goal runs, the stunned driver's
// deactivation, reversing out against a wall, the air time of a car in the
// air, the racing action's start countdown, its drive target, look-ahead
// and desired speed, the wrecked and the finished racer, its task, and the
// targets a placed car updates at once.
#include "ai/AIAction.h"
#include "ai/AIActionRace.h"
#include "ai/AIGoal.h"
#include "ai/AITarget.h"
#include "ai/AIVehicleRacecar.h"
#include "ai/roadnav/PathRing.h"
#include "ai/tests/DriverTestRig.h"
#include "ai/tests/support/DriveRig.h"
#include "ai/tests/support/HumanCar.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimSystem.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/assembly/VehicleServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace DriverTest {
namespace {

// The same step as Fixture::Tick's default, so counts of calls below turn into seconds by dividing
// by 60.
constexpr float kDt = 1.0f / 60.0f;

// Gives every test a car with a plain AIVehicle driver. A test that needs another driver, or a
// part on the car before the driver, replaces the car and sets the driver pointer again.
class GoalTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // Made after the fixture's set-up, since the car's collection is in the vault loaded
        // there.
        car = std::make_unique<TestCar>();
        driver = car->LoadDriver("AIVehicle");
        ASSERT_NE(driver, nullptr);
    }
    void TearDown() override {
        // The car must go before the fixture collects the physics objects and drops the vault.
        car.reset();
        Fixture::TearDown();
    }
    // Creates an action by class name through the factory, as a goal does, and hands it over as T.
    // A name that yields no T is reported without stopping the test, and the result is then null.
    template <class T> std::unique_ptr<T> Make(const char* name) {
        AIActionParams params{car.get()};
        AIAction* action = AIActionFactory::CreateInstance(AI::ClassKey(name), &params);
        EXPECT_NE(dynamic_cast<T*>(action), nullptr) << name;
        return std::unique_ptr<T>(dynamic_cast<T*>(action));
    }

    std::unique_ptr<TestCar> car;
    // Owned by the car, so it dangles as soon as the car is reset or replaced.
    AIVehicle* driver = nullptr;
};

TEST_F(GoalTest, TheGoalRunsTheLaterOfEqualPrioritiesAndKeepsARunningHigherOne) {
    struct Row {
        std::vector<const char*> actions;
        const char* chosen;
    } rows[] = {
        {{"AIActionNone", "AIActionStopShort"}, "AIActionStopShort"},
        {{"AIActionStopShort", "AIActionNone"}, "AIActionNone"},
        {{"AIActionNoSuchAction", "AIActionNone"}, "AIActionNone"}, // an unknown name adds nothing
    };
    // The first two rows hold the same two actions in opposite order, so the choice can come from
    // nothing but the order of adding.
    for (const Row& r : rows) {
        AIGoal goal(car.get());
        for (const char* name : r.actions)
            goal.AddAction(name);
        goal.ChooseAction(kDt);
        EXPECT_EQ(goal.GetActionKey(), AI::ClassKey(r.chosen)) << r.chosen;
    }
    AIGoal none(car.get());
    EXPECT_EQ(none.GetActionKey(), UCrc32()) << "no action";

    // Stunned (priority 1) displaces the idle action and is not displaced by
    // it until its stun time has run out.
    AIGoal goal(car.get());
    goal.AddAction("AIActionStunned");
    goal.AddAction("AIActionNone");
    EXPECT_EQ(goal.GetActionCount(), 2);
    // The stunned action has the higher priority but no stun time yet, so it cannot be attempted
    // and the idle one is chosen.
    goal.ChooseAction(kDt);
    EXPECT_EQ(goal.GetActionKey(), AI::ClassKey("AIActionNone"));
    // The driver's goal value holds the seconds of stun left. 0.05 s is three steps of 1/60 s: the
    // Update below and the two in the loop.
    driver->SetGoalValue(0.05f);
    goal.Update(kDt);
    EXPECT_EQ(goal.GetActionKey(), AI::ClassKey("AIActionStunned"));
    for (int i = 0; i < 2; ++i) {
        goal.Update(kDt);
        EXPECT_EQ(goal.GetActionKey(), AI::ClassKey("AIActionStunned")) << i;
    }
    goal.Update(kDt); // 0.05 s is spent
    // One more step than the time needs, which leaves room for rounding and for the change back to
    // the idle action.
    goal.Update(kDt);
    EXPECT_EQ(goal.GetActionKey(), AI::ClassKey("AIActionNone"));
}

TEST_F(GoalTest, AStunnedCarNobodySeesIsTakenOutOnlyWhenStunnedForEver) {
    struct Row {
        float stun, offScreen;
        bool deactivated;
    } rows[] = {{700.0f, 6.0f, true}, {700.0f, 4.0f, false}, {500.0f, 60.0f, false}};
    // The rows bracket both limits. With 700 s of stun, 6 s off screen is enough and 4 s is not;
    // with 500 s of stun even a minute off screen leaves the car in.
    for (const Row& r : rows) {
        // An earlier row may have deactivated the car, which would make this row look deactivated
        // from the start.
        car->activity = IVehicle::STATE_ACTIVE;
        car->offScreen = r.offScreen;
        driver->SetGoalValue(r.stun);
        auto stunned = Make<AIActionStunned>("AIActionStunned");
        ASSERT_TRUE(stunned->CanBeAttempted(kDt));
        stunned->Execute(kDt);
        EXPECT_EQ(!car->IsActive(), r.deactivated) << r.stun << " s, off screen " << r.offScreen;
        // Execute takes its own step off the stun time, so the time runs down just while the
        // action is being executed.
        EXPECT_FLOAT_EQ(driver->GetGoalValue(), r.stun - kDt);
        EXPECT_EQ(driver->GetGas(), 0.0f);
    }
}

TEST_F(GoalTest, AgainstAWallTheCarReversesOutForASecondAndAHalf) {
    // There are two ways to be stuck: on the gas and in contact without moving, or off the gas and
    // rolling back fast. The second needs no contact, and its limit lies between 4 and 6. The
    // other rows each lack one condition.
    struct Row {
        const char* name;
        bool touching;
        float speed; // along +z
        float gas;
        bool reverses;
    } rows[] = {
        {"pushing against a wall", true, 0.0f, 1.0f, true},
        {"standing on an open road", false, 0.0f, 1.0f, false},
        {"rolling along a barrier", true, 3.0f, 1.0f, false},
        {"off the gas at the wall", true, 0.0f, 0.0f, false},
        {"rolling back off the gas", false, -6.0f, 0.0f, true},
        {"rolling back slowly off the gas", false, -4.0f, 0.0f, false},
    };
    // A gearbox to put into reverse (it leaves the car before the car goes).
    car.reset();
    car = std::make_unique<TestCar>();
    HumanTest::Gearbox gearbox(car.get());
    // Loaded with the gearbox already on the car, so that the driver can find it while it is being
    // set up.
    driver = car->LoadDriver("AIVehicle");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A row that reversed leaves the timer running, and the next row has to start without it.
        driver->StartReverseTimer(0.0f);
        gearbox.gear = 2;
        car->Body()->position = Vector3{};
        car->Body()->velocity = Vector3{0.0f, 0.0f, r.speed};
        auto unstuck = Make<AIActionGetUnstuck>("AIActionGetUnstuck");
        int at = -1;
        // Up to 150 steps, or 2.5 s. This must stay longer than kStuckTime, or the rows that
        // should reverse would run out of steps first.
        for (int i = 0; i < 150 && at < 0; ++i) {
            Sim::AdvanceTime(kDt);
            // No physics runs here, so the position is moved by hand to agree with the speed: at 3
            // m/s that is 5 cm a step. Without it a rolling car would seem to stand still.
            car->Body()->position.z += r.speed * kDt;
            driver->SetGas(r.gas);
            // A contact is reported anew in every step and before the question, as the action
            // weighs the contact together with the gas and the movement.
            if (r.touching) unstuck->OnCollision(Sim::Collision::Info{});
            if (unstuck->CanBeAttempted(kDt)) at = i;
        }
        EXPECT_EQ(at >= 0, r.reverses);
        if (at < 0) continue;
        EXPECT_NEAR(float(at) * kDt, AIActionGetUnstuck::kStuckTime, 2.0f * kDt);
        // Execute has not run yet: it is the successful CanBeAttempted that starts the reverse
        // timer. Asking is therefore not free of effects.
        EXPECT_EQ(driver->GetReverseTimer(), AIActionGetUnstuck::kReverseTime);
        EXPECT_FALSE(unstuck->IsFinished());
        unstuck->Execute(kDt);
        EXPECT_EQ(driver->GetSeekValue(), 3.0f) << "reverses slowly";
        // The car stands at x 0, so the target is one unit to its left or right; either side will
        // do, hence the absolute value.
        EXPECT_NEAR(std::fabs(driver->GetHomePosition().x), 1.0f, 1e-6f) << "the drive target is sideways";
        EXPECT_EQ(gearbox.gear, 0) << "in reverse";
    }
}

TEST_F(GoalTest, StoppingShortTheCarRollsOnAlongItsRoadForTwentyMetresThenWantsToStop) {
    car->Body()->position = Vector3{0.0f, 0.0f, 0.0f};
    // Made while the car stands at z 0, the point from which the distance rolled is measured.
    auto stop = Make<AIActionStopShort>("AIActionStopShort");
    EXPECT_TRUE(stop->CanBeAttempted(kDt));
    EXPECT_FALSE(stop->IsFinished()) << "without a pursuit it runs until replaced";
    // Up to 20 m the wanted speed is the car's own, 10 and then 8, so it neither brakes nor speeds
    // up. At 21 m it becomes 0. A car that already stands, as at 30 m, gets no orders.
    struct Row {
        float z, speed;
        float seek; // -1: left as it was
    } rows[] = {{5.0f, 10.0f, 10.0f}, {19.0f, 8.0f, 8.0f}, {21.0f, 8.0f, 0.0f}, {30.0f, 0.0f, -1.0f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.z);
        car->Body()->position.z = r.z;
        car->speed = r.speed;
        // The marker -1 tells a wanted speed of 0 that was written from a field that was left
        // alone.
        driver->SetSeekValue(-1.0f);
        driver->SetControlRequests(0);
        stop->Execute(kDt);
        EXPECT_EQ(driver->GetSeekValue(), r.seek);
        // 7 has the three lowest request bits set. They come together with a wanted speed, or not
        // at all.
        EXPECT_EQ(driver->GetControlRequests(), r.seek >= 0.0f ? 7u : 0u);
    }
}

TEST_F(GoalTest, ReadyTheRacerChangesLanesAfterThreeSecondsOfTaskTime) {
    auto race = Make<AIActionRace>("AIActionRace");
    // Another car's message changes nothing.
    TestCar other;
    // The action has to exist by now, since it is the one that listens. The message carries a
    // car's handle, and one that is not this car's must be passed over.
    Hermes::MNotifyRacerReady notOurs;
    notOurs.Racer = other.GetInstanceHandle();
    notOurs.Send(Hermes::Ports::kGameplay);
    EXPECT_FALSE(driver->UsesRaceLine());

    // Switched on beforehand, so that the ready message can be seen to switch it off.
    driver->SetLaneChangeAllowed(true);
    Hermes::MNotifyRacerReady ready;
    ready.Racer = car->GetInstanceHandle();
    ready.Send(Hermes::Ports::kGameplay);
    EXPECT_TRUE(driver->UsesRaceLine());
    EXPECT_FALSE(driver->IsLaneChangeAllowed());
    // Eleven calls of a quarter second make 2.75 s, and the twelfth reaches 3 s. The task is
    // called directly, so no simulation time has to pass.
    for (int i = 0; i < 11; ++i)
        race->OnTask(nullptr, AIActionRaceBase::kTaskRate);
    EXPECT_FALSE(driver->IsLaneChangeAllowed()) << "2.75 s";
    race->OnTask(nullptr, AIActionRaceBase::kTaskRate);
    EXPECT_TRUE(driver->IsLaneChangeAllowed()) << "3 s";

    // "started" lets it go at once.
    driver->SetLaneChangeAllowed(false);
    // The permission was taken away just above, so this message alone can have given it back,
    // without waiting for the countdown.
    Hermes::MNotifyRacerStarted started(car->GetInstanceHandle());
    started.Send(Hermes::Ports::kGameplay);
    EXPECT_TRUE(driver->IsLaneChangeAllowed());
    EXPECT_EQ(race->GetStartCountdown(), 0.0f);
}

TEST_F(GoalTest, WithoutAPlannedLineTheTargetIsTenMetresAheadAndTheTaskLivesWithTheAction) {
    car->Body()->position = Vector3{5.0f, 0.0f, 7.0f};
    auto race = Make<AIActionRace>("AIActionRace");
    // BeginAction creates the task and FinishAction ends it. An action must be finished for its
    // task to go, not just left unexecuted.
    race->BeginAction(kDt);
    EXPECT_NE(race->GetTask(), nullptr) << "its own task from the start";
    race->Execute(kDt);
    // The fallback target applies because no path has been planned; with nodes in the ring this
    // test would measure something else.
    ASSERT_EQ(driver->GetPathRing()->GetCount(), 0);
    const Vector3& target = driver->GetHomePosition();
    EXPECT_FLOAT_EQ(target.x, 5.0f);
    // The car faces along z, so ten metres ahead of z 7 is z 17, while x stays at 5.
    EXPECT_FLOAT_EQ(target.z, 17.0f);
    EXPECT_EQ(driver->GetControlRequests(), 7u);
    race->FinishAction(kDt);
    EXPECT_EQ(race->GetTask(), nullptr);
}

TEST(RaceAction, LookAheadAndProgressWindowFollowSpeedAndRaceLength) {
    struct Look {
        float speed;
        bool kinematic;
        float distance;
    } looks[] = {{100.0f, false, 45.0f}, {200.0f, false, 70.0f}, {1.0f, false, 2.0f}, {1.0f, true, 20.0f}};
    // From 100 to 200 the distance grows from 45 to 70, a quarter of a metre for each unit of
    // speed. Near standstill it shrinks to 2, but a kinematic car keeps 20.
    for (const Look& l : looks)
        EXPECT_EQ(AIActionRaceBase::LookAhead(l.speed, l.kinematic), l.distance) << l.speed;
    struct Window {
        float length, percent;
    } windows[] = {{1600.0f, 25.0f}, {4000.0f, 10.0f}, {0.0f, 25.0f}, {NAN, 25.0f}, {-50.0f, 25.0f}};
    // The window is 400 m as a percentage of the race: 400 / 1600 is 25 and 400 / 4000 is 10. A
    // length that is zero, negative or not a number cannot be divided by and gives 25.
    for (const Window& w : windows)
        EXPECT_EQ(AIActionRaceBase::ProgressWindow(w.length), w.percent) << w.length;
}

TEST_F(GoalTest, AFinishedDragRacerCoastsDownAndWantsNoSpeed) {
    car.reset();
    car = std::make_unique<TestCar>();
    auto* racer = static_cast<AIVehicleRacecar*>(car->LoadDriver("AIVehicleRacecar"));
    driver = racer;
    int storage = 0;
    // Just an address that stands for a racer record; the scripted race does not read through it.
    racer->SetRacerRecord(reinterpret_cast<GRacerInfo*>(&storage));
    ScriptedRace status;
    status.raceMode = 3;
    status.finishReasons = 0x2u;
    // Declared after the status, so it is taken out again before the status is destroyed.
    AI::RaceStatusService::Scoped installed(status);
    auto race = Make<AIActionRace>("AIActionRace");
    car->Body()->velocity = Vector3{10.0f, 0.0f, 20.0f};
    for (int i = 1; i <= 3; ++i) {
        race->Execute(kDt);
        // Each Execute keeps 97 % of the velocity: 20 becomes 19.4, 18.818 and then 18.254. Both
        // axes shrink alike, so the direction stays.
        EXPECT_NEAR(car->Body()->velocity.z, 20.0f * std::pow(0.97f, float(i)), 1e-4f);
        EXPECT_NEAR(car->Body()->velocity.x, 10.0f * std::pow(0.97f, float(i)), 1e-4f);
        EXPECT_EQ(driver->GetSeekValue(), 0.0f);
    }
    // Still racing: the speed is left alone.
    status.finishReasons = 0;
    // The same action goes on once the finish reasons are cleared, so the state is read in every
    // step and not remembered from the first.
    race->Execute(kDt);
    EXPECT_NEAR(car->Body()->velocity.z, 20.0f * std::pow(0.97f, 3.0f), 1e-4f);
}

TEST_F(GoalTest, AWreckedRacerWantsNoSpeedButStillAimsAhead) {
    car->Body()->position = Vector3{0.0f, 0.0f, 0.0f};
    car->speed = 12.0f;
    auto race = Make<AIActionRace>("AIActionRace");
    for (bool wrecked : {false, true}) {
        SCOPED_TRACE(wrecked ? "wrecked" : "whole");
        car->wrecked = wrecked;
        // Put back to the origin, so that the target found at z 10 must come from this row's
        // Execute.
        driver->SetHomePosition(Vector3{});
        race->Execute(kDt);
        // Without a planned path the racer wants the speed it already has, 12; being wrecked
        // replaces that with 0.
        EXPECT_EQ(driver->GetSeekValue(), wrecked ? 0.0f : 12.0f);
        EXPECT_FLOAT_EQ(driver->GetHomePosition().z, 10.0f);
        EXPECT_EQ(driver->GetControlRequests(), 7u);
    }
}

TEST_F(GoalTest, ARaceWithAFinishStopsTheRacerWithoutATargetOrARoute) {
    struct Row {
        const char* name;
        bool finish; // the race has a finish to find a path to
        bool target;
        uint32_t routeFlags;
        DriverClass driverClass;
        bool stops;
    } rows[] = {
        {"a target on the route", true, true, 0x2u, DRIVER_RACER, false},
        {"no target", true, false, 0u, DRIVER_RACER, true},
        {"a leg of the route without a road", true, true, 0x1u, DRIVER_RACER, true},
        {"a branch off the route", true, true, 0x8u, DRIVER_RACER, true},
        {"a ghost needs no target", true, false, 0u, DRIVER_GHOST, false},
        {"a race without a finish", false, false, 0u, DRIVER_RACER, false},
    };
    // With a finish, a racer needs a target and a usable route: flag 0x2 lets it go on, 0x1 and
    // 0x8 stop it even with a target. Ghosts and races without a finish skip the check, so they
    // keep their 12.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The old car goes before the new one is made, and the driver pointer is set again with
        // it.
        car.reset();
        car = std::make_unique<TestCar>(r.driverClass);
        driver = car->LoadDriver("AIVehicle");
        ASSERT_NE(driver, nullptr);
        car->speed = 12.0f;
        ScriptedRace status;
        status.hasFinish = r.finish;
        status.routeFlags = r.routeFlags;
        AI::RaceStatusService::Scoped installed(status);
        const Vector3 goal{0.0f, 0.0f, 300.0f};
        if (r.target) driver->GetTarget()->SetTargetPointDir(goal, Vector3{0.0f, 0.0f, 1.0f}, 0);
        auto race = Make<AIActionRace>("AIActionRace");
        race->Execute(kDt);
        // The rows that do not stop keep 12 because no path is planned, so the wanted speed is the
        // car's own.
        EXPECT_EQ(driver->GetSeekValue(), r.stops ? 0.0f : 12.0f);
        // A path is looked for toward a target that has moved.
        EXPECT_EQ(race->GetLastTargetPosition().z, r.target && !r.stops ? 300.0f : 0.0f);
    }
}

TEST_F(GoalTest, TheDesiredSpeedIsThePlansAFifthOfASecondAheadAndTellsWhenItSlows) {
    car->Body()->position = Vector3{};
    car->speed = 20.0f;
    auto race = Make<AIActionRace>("AIActionRace");
    struct Row {
        const char* name;
        float farSpeed;
        bool slows;
    } rows[] = {{"slowing ahead", 10.0f, true}, {"steady", 20.0f, false}, {"quickening", 30.0f, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PathRing* ring = driver->GetPathRing();
        // The nodes of the row before would otherwise still come first.
        ring->Clear();
        PathNode near, far;
        near.baseZ = 2.0f;
        near.speed = 20.0f;
        far.baseZ = 40.0f;
        far.speed = r.farSpeed;
        ring->Append(near);
        ring->Append(far);
        // Set to the opposite of what is expected, so that GetDesiredSpeed has to write the flag
        // both when slowing and when not.
        driver->SetAuxFlag(!r.slows);
        const float desired = race->GetDesiredSpeed();
        // 0.1 s to the first node, then 0.1 s of the 38 m toward the second.
        const float tau = 2.0f * 38.0f / (20.0f + r.farSpeed);
        // The first node is 2 m off at 20 m/s, which is 0.1 s. Slowing to 10 over 38 m takes 76 /
        // 30 = 2.53 s, so the other 0.1 s gives 20 - 10 * 0.1 / 2.53 = 19.6. Quickening to 30
        // takes 1.52 s and gives 20.66.
        EXPECT_NEAR(desired, 20.0f + (r.farSpeed - 20.0f) * (0.1f / tau), 1e-3f);
        EXPECT_EQ(driver->GetAuxFlag(), r.slows);
    }
}

TEST_F(GoalTest, TheSteeringTestFindsTheSteeringThatCostsAFifthOfTheSpeedThenMeasuresInTenths) {
    auto test = Make<AIActionSteeringTest>("AIActionSteeringTest");
    ASSERT_TRUE(test->CanBeAttempted(kDt));
    // Read before the first Execute, when no test speed has been chosen yet.
    EXPECT_EQ(test->GetDesiredSpeed(), 0.0f);
    // The first tick ends the first (empty) hold: the car is set off at the
    // first test speed with the first steering of the search.
    car->speed = 5.0f;
    test->Execute(kDt);
    EXPECT_EQ(car->places, 1);
    EXPECT_EQ(car->Body()->velocity.z, 5.0f);
    EXPECT_FLOAT_EQ(test->GetSteer(), 0.025f);
    EXPECT_TRUE(test->IsSearching());
    // 3 s straight on, the gas closing the gap to the test speed.
    car->speed = 4.5f;
    int settle = 0;
    // The run straight on ends when a steering other than 0 appears, so the loop counts its steps.
    // 3 s are 180 steps; the bound of 200 ends the loop should no steering come.
    for (; settle < 200; ++settle) {
        test->Execute(kDt);
        if (driver->GetSteering() != 0.0f) break;
        // The car is held half a unit below the test speed of 5, and that gap gives a steady 0.2.
        EXPECT_FLOAT_EQ(driver->GetGas(), 0.2f);
    }
    EXPECT_NEAR(float(settle) * kDt, 3.0f, 2.0f * kDt);
    EXPECT_FLOAT_EQ(driver->GetSteering(), 0.025f);
    // Losing a fifth of the speed ends the search: that steering is the
    // most, and the measuring steps by a tenth of it.
    car->speed = 3.9f;
    // A fifth of 5 is 1, so the limit is 4, and 3.9 has passed it.
    test->Execute(kDt);
    EXPECT_TRUE(test->IsMeasuring());
    EXPECT_FALSE(test->IsSearching());
    EXPECT_FLOAT_EQ(test->GetMaxSteer(), 0.025f);
    test->Execute(kDt); // the hold is over at once: the next run
    // A tenth of the most steering is 0.0025, so this run is at two tenths. The hold ended at once
    // because the car was still slow.
    EXPECT_FLOAT_EQ(test->GetSteer(), 0.005f);
    EXPECT_EQ(car->places, 2);
    // Past the most steering the next speed starts a new search.
    car->speed = 5.0f;
    // 12000 steps, or 200 s of test time, bound the loop in case the test speed should not move
    // on.
    for (int tick = 0; tick < 20 * 600 && test->GetTestSpeed() == 5.0f; ++tick)
        test->Execute(kDt);
    EXPECT_EQ(test->GetTestSpeed(), 10.0f);
    EXPECT_TRUE(test->IsSearching());
    EXPECT_FLOAT_EQ(test->GetSteer(), 0.025f);
    EXPECT_EQ(car->Body()->velocity.z, 10.0f);
    // The first search run, nine runs from 0.005 up to 0.025 in steps of 0.0025, and the first run
    // at the next speed make 11.
    EXPECT_GE(car->places, 11) << "a run for every tenth";
}

// A player of the race whose car a test places.
class RacePlayer final : public UCOM::Object, public IPlayer {
public:
    // Registers itself as a player for as long as it lives. The car is borrowed and has to outlive
    // it.
    explicit RacePlayer(ISimable* car) : IPlayer(this, true), mCar(car) {}
    ISimable* GetSimable() const override { return mCar; }
    bool IsLocal() const override { return true; }

private:
    ISimable* mCar;
};

// The finished racer's move to the road side, opened up for the test.
class FinishedRace : public AIActionRace {
public:
    using AIActionRace::AIActionRace;
    using AIActionRaceBase::HandleFinished;
};

TEST_F(GoalTest, AFinishedRacerLeavesTheRoadOnlyFromItsMiddleAndUnseen) {
    car.reset();
    car = std::make_unique<TestCar>();
    auto* racer = static_cast<AIVehicleRacecar*>(car->LoadDriver("AIVehicleRacecar"));
    driver = racer;
    // Two variables for the sake of two different addresses: the scripted race tells the racers'
    // records apart by pointer and uses them as keys of the completion map.
    int own = 0, theirs = 0;
    racer->SetRacerRecord(reinterpret_cast<GRacerInfo*>(&own));
    TestCar other;
    other.LoadDriver("AIVehicle");
    ScriptedRace status;
    status.raceMode = 1; // grip
    status.finishReasons = 0x2u | 0x8u;
    status.raceLength = 4000.0f; // 400 m make 10 %
    status.racers[car.get()] = reinterpret_cast<GRacerInfo*>(&own);
    status.racers[&other] = reinterpret_cast<GRacerInfo*>(&theirs);
    AI::RaceStatusService::Scoped installed(status);
    // The road across x from -5 to 5 at z 0; the car's line keeps to its low
    // side, so the car goes to the high one.
    PathNode node;
    node.minOffset = -5.0f;
    node.maxOffset = 5.0f;
    node.lineMid = 0.3f;
    AIActionParams params{car.get()};
    // Built directly and not through the factory, because the factory's own class does not open
    // HandleFinished to the test.
    FinishedRace race(&params);
    // The window is 10 % of the race. From 50, a player at 41 is 9 behind and holds the car back,
    // while one at 39 is 11 behind and does not. Across the line, 3 counts as 103 and is 8 from
    // 95. A player 300 away blocks the move whatever the percentages say.
    struct Row {
        const char* name;
        float x;              // the finished car across the road
        bool player;          // the other car is a player's
        float mine, their;    // percent of the race done
        float playerDistance; // how far the player's car is
        bool moved;
    } rows[] = {
        {"in the middle, nobody near", 0.0f, false, 50.0f, 0.0f, 0.0f, true},
        {"at the low edge", -4.2f, false, 50.0f, 0.0f, 0.0f, false},
        {"at the high edge", 4.2f, false, 50.0f, 0.0f, 0.0f, false},
        {"a player just behind in the race", 0.0f, true, 50.0f, 41.0f, 1000.0f, false},
        {"a player well behind in the race", 0.0f, true, 50.0f, 39.0f, 1000.0f, true},
        {"a player well behind but close by", 0.0f, true, 50.0f, 39.0f, 300.0f, false},
        {"a player just past the line (the window wraps)", 0.0f, true, 95.0f, 3.0f, 1000.0f, false},
        {"a player half a race away (the window wraps)", 0.0f, true, 95.0f, 50.0f, 1000.0f, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PathRing* ring = driver->GetPathRing();
        ring->Clear();
        ring->Append(node);
        car->Body()->position = Vector3{r.x, 0.0f, 0.0f};
        other.Body()->position = Vector3{0.0f, 0.0f, r.playerDistance};
        status.completion[reinterpret_cast<GRacerInfo*>(&own)] = r.mine;
        status.completion[reinterpret_cast<GRacerInfo*>(&theirs)] = r.their;
        // Lives for one row, so the next row does not still find this player.
        std::unique_ptr<RacePlayer> player = r.player ? std::make_unique<RacePlayer>(&other) : nullptr;
        // Placements add up over the rows, so each row is judged by the difference.
        const int places = car->places;
        race.HandleFinished();
        EXPECT_EQ(car->places - places, r.moved ? 1 : 0);
        if (r.moved) {
            // The high edge is the node's maxOffset, 5. The car is set down one unit above the
            // road.
            EXPECT_FLOAT_EQ(car->Body()->position.x, 5.0f);
            EXPECT_FLOAT_EQ(car->Body()->position.y, 1.0f);
        }
        // The racer wants no speed whether it was moved or had to stay on the road.
        EXPECT_EQ(driver->GetSeekValue(), 0.0f);
    }
}

TEST(Airborne, TheAirTimeAddsUpOverEverySpellOfTheActionsLife) {
    DriveTest::Rig rig(DriveTest::CarFigures{}, DriveTest::kPedals, true);
    PVehicle* car = rig.Car();
    ASSERT_NE(car, nullptr);
    AIActionParams params{car->GetSimable()};
    std::unique_ptr<AIAction> airborne(
        AIActionFactory::CreateInstance(AI::ClassKey("AIActionAirborne"), &params));
    ASSERT_NE(airborne, nullptr);
    const Vector3 ahead{0.0f, 0.0f, 1.0f};
    // Held 40 m up, a frame at a time: no wheel on the ground.
    auto fly = [&] {
        // Position and velocity are both set again before every frame, or gravity would bring the
        // car down during a spell.
        car->GetRigidBody()->SetPosition(Vector3{0.0f, 40.0f, 0.0f});
        car->GetRigidBody()->SetLinearVelocity(Vector3{});
        rig.Frame();
    };
    // A second on the ground must bring no air time, as the counts below start from 0.
    for (int i = 0; i < 60; ++i) {
        rig.Frame();
        EXPECT_FALSE(airborne->CanBeAttempted(kDt)) << "on the ground " << i;
    }
    // A first spell of a second leaves the controls to the driver.
    for (int i = 0; i < 60; ++i) {
        fly();
        EXPECT_FALSE(airborne->CanBeAttempted(kDt)) << "first spell " << i;
    }
    // Back on the road.
    ASSERT_TRUE(car->Place(Vector3{0.0f, 1.0f, 0.0f}, ahead, true));
    // Landing must not make the action available, nor does it wipe the second already gathered, as
    // the next loop shows.
    for (int i = 0; i < 90; ++i) {
        rig.Frame();
        EXPECT_FALSE(airborne->CanBeAttempted(kDt)) << "landed " << i;
    }
    // The second spell needs only the half second that is left.
    int at = -1;
    // About 30 more frames bring the total to a second and a half. Were the time counted afresh,
    // this spell would need about 90 frames and miss the upper bound of 35.
    for (int i = 0; i < 90 && at < 0; ++i) {
        fly();
        if (airborne->CanBeAttempted(kDt)) at = i;
    }
    EXPECT_GE(at, 25);
    EXPECT_LE(at, 35);
    EXPECT_GT(static_cast<AIActionAirborne*>(airborne.get())->GetAirTime(), AIActionAirborne::kAirTime);
}

// ---- targets ------------------------------------------------------------------------------

TEST_F(GoalTest, ATargetFollowsALiveObjectOrAPointAndMeasuresFromItsOwner) {
    TestCar other;
    other.LoadDriver("AIVehicle");
    // 3 across and 4 ahead of the owner make a distance of 5, and the direction is a unit vector,
    // so its z is 4 / 5 = 0.8.
    other.Body()->position = Vector3{3.0f, 0.0f, 4.0f};
    AITarget target(car.get());
    target.SetTargetSimable(&other);
    ASSERT_TRUE(target.IsSet());
    EXPECT_FLOAT_EQ(target.GetDistance(), 5.0f);
    EXPECT_FLOAT_EQ(target.GetToTarget().z, 0.8f);
    // The object already followed changes nothing, not even the distance.
    other.Body()->position = Vector3{0.0f, 0.0f, 10.0f};
    // Setting the same object again returns early, so the distance stays at 5 although the object
    // is now 10 away. It takes an update to measure anew.
    target.SetTargetSimable(&other);
    EXPECT_FLOAT_EQ(target.GetDistance(), 5.0f);
    AITarget::UpdateTargetsOf(&other);
    EXPECT_FLOAT_EQ(target.GetDistance(), 10.0f);

    // An object that is not alive leaves the target cleared.
    int storage[64] = {};
    // The address belongs to no object of the simulation, so the target has to find that out
    // without reading through it. The object followed until now is let go as well.
    target.SetTargetSimable(reinterpret_cast<ISimable*>(storage));
    EXPECT_FALSE(target.IsSet());
    EXPECT_EQ(target.GetTargetSimable(), nullptr);

    // Without an owner there is no distance.
    AITarget lone(nullptr);
    lone.SetTargetPointDir(Vector3{0.0f, 0.0f, 50.0f}, Vector3{0.0f, 0.0f, 1.0f}, 7);
    EXPECT_TRUE(lone.IsSet());
    // The point is 50 away from the origin, but with no owner there is nothing to measure from.
    // The position and tag are kept all the same.
    EXPECT_EQ(lone.GetDistance(), 0.0f);
    EXPECT_EQ(lone.GetTag(), 7);
    // Every target is on the global list until it goes.
    int listed = 0;
    // Drivers have targets of their own on the same list, so the walk counts just these two and
    // not its length.
    for (AITarget* t = AITarget::First(); t != nullptr; t = t->Next())
        listed += t == &target || t == &lone ? 1 : 0;
    EXPECT_EQ(listed, 2);
}

TEST(Targets, PlacingACarUpdatesTheTargetsOnItAndItsOwnAtOnce) {
    InstallAITargets();
    ASSERT_TRUE(VehicleTargetsService::Installed());
    {
        // The rig and the targets live in this inner block, so that they are gone before the
        // service and the hook are taken out below.
        DriveTest::Rig rig(DriveTest::CarFigures{}, DriveTest::kPedals, true);
        PVehicle* car = rig.Car();
        ASSERT_NE(car, nullptr);
        PVehicle* racer = rig.AddRacer(Vector3{20.0f, 1.0f, 0.0f}, Vector3{0.0f, 0.0f, 1.0f});
        ASSERT_NE(racer, nullptr);
        ISimable* a = car->GetSimable();
        ISimable* b = racer->GetSimable();
        AITarget onCar(b);
        onCar.SetTargetSimable(a);
        AITarget ofCar(a);
        ofCar.SetTargetPoint(Vector3{20.0f, 1.0f, 500.0f});
        const float before = onCar.GetDistance();
        // No frame runs between placing and checking, so the new values must come from Place
        // itself. The car's own target at z 500 is then 200 away.
        ASSERT_TRUE(car->Place(Vector3{20.0f, 1.0f, 300.0f}, Vector3{0.0f, 0.0f, 1.0f}, true));
        EXPECT_NEAR(onCar.GetPosition().z, 300.0f, 0.5f);
        EXPECT_GT(onCar.GetDistance(), before + 250.0f);
        EXPECT_NEAR(ofCar.GetDistance(), 200.0f, 0.5f);
        // The simulation's pass updates every target: the car moved by its
        // body alone is followed on the next frame.
        car->GetRigidBody()->SetPosition(Vector3{20.0f, 1.0f, 600.0f});
        rig.Frame();
        EXPECT_NEAR(onCar.GetPosition().z, 600.0f, 1.0f);
        // From z 600 the point at 500 lies behind the car, 100 away. The margin is wider here
        // because a frame of physics has moved the car a little.
        EXPECT_NEAR(ofCar.GetDistance(), 100.0f, 1.0f);
    }
    // Both are global, so they are removed for the tests that follow.
    VehicleTargetsService::Install(nullptr);
    Sim::SetHook(Sim::HOOK_TARGETS, nullptr);
}

} // namespace
} // namespace DriverTest
