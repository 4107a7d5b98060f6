// The police car: its registration, the spread of its AI steps, the pursuit
// states and stored values, the target confirmation and the target-behind
// test.
#include "ai/AIFactories.h"
#include "ai/AITarget.h"
#include "ai/AIVehiclePursuit.h"
#include "ai/tests/DriverTestRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace DriverTest {
namespace {

using PursuitDriverTest = Fixture;

// Gives null when the loaded driver is not an AIVehicleCopCar, so each test asserts on the result
// before using it.
AIVehicleCopCar* LoadCop(TestCar& car) {
    return dynamic_cast<AIVehicleCopCar*>(car.LoadDriver("AIVehicleCopCar"));
}

TEST_F(PursuitDriverTest, IsRegisteredAndSpreadsItsStepsOverTheTaskPeriod) {
    EXPECT_NE(AIBehaviorFactory::Find(AI::ClassKey("AIVehicleCopCar")), nullptr);
    // The phase is shared by the whole class, so cars loaded by earlier tests would shift it.
    // Without the reset the expected sequence would not start at 0.
    AIVehiclePursuit::ResetPhase();
    std::vector<std::unique_ptr<TestCar>> cars;
    for (int i = 0; i < 9; ++i) {
        // One pass of the loop moves the phase on by an eighth: i = 3 expects 0.375, and i = 8
        // expects 0 again rather than 1.0, so the ninth car shares the first one's phase.
        EXPECT_FLOAT_EQ(AIVehiclePursuit::NextPhase(), i == 8 ? 0.0f : 0.125f * float(i)) << i;
        // The vector keeps the earlier cars alive while later ones load.
        cars.push_back(std::make_unique<TestCar>(DRIVER_COP));
        AIVehicleCopCar* cop = LoadCop(*cars.back());
        ASSERT_NE(cop, nullptr);
        EXPECT_EQ(cars.back()->Find<IPursuitAI>(), static_cast<IPursuitAI*>(cop));
    }
}

TEST_F(PursuitDriverTest, PursuitStatesGoalsAndStoredValues) {
    TestCar car(DRIVER_COP);
    AIVehicleCopCar* cop = LoadCop(car);
    ASSERT_NE(cop, nullptr);
    IPursuitAI& pursuit = *cop;
    EXPECT_EQ(pursuit.GetSinceConfirmed(), 99.0f);
    EXPECT_EQ(pursuit.GetCounter(), -1);
    EXPECT_EQ(cop->GetSkillBase(), 1.0f);
    EXPECT_EQ(cop->GetClampedSkill(), 1.0f);
    EXPECT_EQ(cop->GetSkill(), 0.0f);

    // Flight: a goal key already the flight's changes nothing.
    pursuit.StartFlee();
    EXPECT_TRUE(cop->IsGoal(UCrc32("AIGoalFleePursuit")));
    // With a default-constructed key as the next goal, activation reports false and the flight
    // goal stays in place.
    pursuit.SetNextGoal(UCrc32());
    EXPECT_FALSE(pursuit.ActivateNextGoal());
    EXPECT_TRUE(cop->IsGoal(UCrc32("AIGoalFleePursuit")));
    pursuit.StartFlee();
    EXPECT_TRUE(cop->IsGoal(UCrc32("AIGoalFleePursuit")));
    pursuit.SetNextGoal(UCrc32("AIGoalPatrol"));
    EXPECT_TRUE(pursuit.ActivateNextGoal());
    EXPECT_TRUE(cop->IsGoal(UCrc32("AIGoalPatrol")));

    // A pursuit of a point: the target is pending only while not pursuing.
    AITarget point(nullptr);
    point.SetTargetPoint(Vector3{0.0f, 0.0f, 30.0f});
    // A pursuit is started with either a target or a vehicle, the other argument being null; the
    // later tests pass the vehicle.
    pursuit.StartPursuit(&point, nullptr);
    EXPECT_TRUE(pursuit.IsPursuing());
    EXPECT_TRUE(cop->IsGoal(UCrc32("AIGoalPursuit")));
    // The pursuit target is the driver's own target object, not the caller's `point`.
    EXPECT_EQ(pursuit.GetPursuitTarget(), cop->GetTarget());
    EXPECT_EQ(pursuit.GetPendingTarget(), nullptr);
    // Held by reference, so the checks after StopPursuit read what the stop did to the same hint.
    const AIRaceLineHint& hint = *cop->GetRaceLineHint();
    EXPECT_EQ(hint.values[0], 70.0f);
    EXPECT_EQ(hint.values[1], -2.0f);
    EXPECT_EQ(hint.values[2], 2.0f);
    pursuit.StopPursuit();
    EXPECT_FALSE(pursuit.IsPursuing());
    // Stopping does not drop the target: the same object is now reported as pending instead.
    EXPECT_EQ(pursuit.GetPendingTarget(), cop->GetTarget());
    EXPECT_EQ(hint.current, 0);
    EXPECT_EQ(hint.previous, 1);
    pursuit.StartPatrol();
    EXPECT_EQ(pursuit.GetPursuitTarget(), nullptr);

    // Stored values are kept for the callers.
    pursuit.SetPointB(Vector3{1.0f, 2.0f, 3.0f});
    pursuit.SetOptionA(true);
    pursuit.SetOptionD(true);
    pursuit.Latch();
    EXPECT_EQ(pursuit.GetPointB()->y, 2.0f);
    EXPECT_TRUE(pursuit.GetOptionA());
    // Option B was never set, which shows that setting A and D leaves it alone.
    EXPECT_FALSE(pursuit.GetOptionB());
    EXPECT_TRUE(pursuit.GetOptionD());
    EXPECT_TRUE(pursuit.IsLatched());
}

TEST_F(PursuitDriverTest, APursuitConfirmsItsTargetEveryQuarterSecond) {
    TestCar car(DRIVER_COP);
    TestCar other(DRIVER_RACER);
    AIVehicleCopCar* cop = LoadCop(car);
    ASSERT_NE(cop, nullptr);
    other.LoadDriver("AIVehicleRacecar");
    cop->Update(0.1f);
    // The initial 99 does not carry over: without a pursuit the update leaves the count at exactly
    // 0.25, so the first step of a pursuit already confirms.
    EXPECT_EQ(cop->GetSinceConfirmed(), 0.25f); // no pursuit
    cop->StartPursuit(nullptr, &other);
    cop->Update(0.1f); // 0.35: confirmed
    // Confirming restarts the count at -0.25, not at zero, so the next 0.1 step brings it to
    // -0.15.
    EXPECT_EQ(cop->GetSinceConfirmed(), -0.25f);
    EXPECT_FLOAT_EQ(cop->GetConfirmTimer(), 0.1f);
    cop->Update(0.1f);
    EXPECT_FLOAT_EQ(cop->GetSinceConfirmed(), -0.15f);
    // A lock holds only against a perpetrator whose flag A is set; any
    // other target is taken and the lock released.
    cop->SetTargetLock(true);
    // CanTarget is more than a query: this call releases the lock, so HasTargetLock has to be
    // checked after it.
    EXPECT_TRUE(cop->CanTarget(cop->GetTarget()));
    EXPECT_FALSE(cop->HasTargetLock());
}

TEST_F(PursuitDriverTest, ATargetCountsAsBehindFromFiftyMilesAnHourWithinFiftyMetres) {
    struct Case {
        float speed, behind;
        bool result;
    } cases[] = {
        {22.36f, 50.0f, true}, {22.35f, 50.0f, false}, {22.36f, 51.0f, false}, {30.0f, -20.0f, false}};
    // Fifty miles an hour is about 22.352 m/s, so 22.36 lies just above the threshold and 22.35
    // just below. Fifty metres still counts, 51 does not.
    for (const Case& c : cases) {
        TestCar car(DRIVER_COP);
        TestCar other(DRIVER_RACER);
        AIVehicleCopCar* cop = LoadCop(car);
        ASSERT_NE(cop, nullptr);
        other.LoadDriver("AIVehicleEmpty");
        car.Body()->velocity = Vector3{0.0f, 0.0f, c.speed};
        // The car moves along +z, so a positive `behind` puts the other car at its back. The last
        // case, -20, places it at z = +20, ahead, and fails despite the higher speed.
        other.Body()->position = Vector3{0.0f, 0.0f, -c.behind};
        cop->StartPursuit(nullptr, &other);
        EXPECT_EQ(cop->IsTargetBehind(nullptr), c.result) << c.speed << " " << c.behind;
        EXPECT_FALSE(cop->IsTargetBehind(&other)); // the target itself
    }
}

} // namespace
} // namespace DriverTest
