// A computer racer driven headless on the flat test ground: a complete car
// of driver class 3 whose goal follows a closed race line.
#include "ai/IVehicleAI.h"
#include "ai/tests/support/DriveRig.h"
#include "ai/tests/support/RaceLineGoal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using DriveTest::Rig;

constexpr int kPerSecond = 60;

struct LineScope {
    explicit LineScope(const DriveTest::RaceLine& line) {
        DriveTest::SetRaceLine(&line);
        DriveTest::ResetRaceLineGoalSteps();
    }
    ~LineScope() { DriveTest::SetRaceLine(nullptr); }
};

// The racer's own step runs every other simulation step; its goal drives
// it up to the line's speed, along the first straight on the line and round
// the far end.
TEST(RacerDrive, AClassThreeCarDrivesItsGoalsLineSteppingItsAIEveryOtherTick) {
    Rig rig(DriveTest::CarFigures{}, DriveTest::kPedals, false);
    const DriveTest::RaceLine line = DriveTest::Oval(300.0f, 400.0f, 60.0f);
    LineScope scope(line);
    PVehicle* car = rig.AddRacer(Vector3{60.0f, 1.0f, 300.0f}, Vector3{0.0f, 0.0f, 1.0f});
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->GetAI(), nullptr);
    car->GetAI()->SetGoal(DriveTest::kRaceLineGoal);
    ASSERT_TRUE(car->GetAI()->IsGoalActive());

    const int straight = int(400.0f / line.speed * kPerSecond);
    float worst = 0.0f;
    DriveTest::Sample s;
    for (int i = 0; i < straight; ++i) {
        s = rig.Frame();
        ASSERT_TRUE(std::isfinite(s.position.x) && std::isfinite(s.position.z)) << "frame " << i;
        worst = std::fmax(worst, line.Distance(s.position));
    }
    EXPECT_LT(worst, 1.0f) << "off the line on the straight";
    EXPECT_NEAR(s.speed, line.speed, 0.5f);
    EXPECT_NEAR(DriveTest::RaceLineGoalSteps(), straight / 2, 1) << "the AI steps every other tick";

    // Steering turns the car: round the far end it comes back the other way.
    for (int i = 0; i < 25 * kPerSecond; ++i)
        s = rig.Frame();
    EXPECT_LT(s.velocity.z, -0.5f * line.speed) << "never came round the far end";
}

} // namespace

namespace {

// Two whole laps of the oval: the racer keeps within 3 m of its line all the
// way round, straights and ends alike.
TEST(RacerDrive, AClassThreeCarKeepsItsLineForTwoLaps) {
    // A car whose rear tyres grip a little more than its fronts: with the
    // fixture's default (fronts stronger) it breaks away in the bends.
    DriveTest::CarFigures figures;
    figures.spec.bandGrip.assign(12, {1.0f, 1.1f});
    Rig rig(figures, DriveTest::kPedals, false);
    DriveTest::RaceLine line = DriveTest::Oval(300.0f, 400.0f, 80.0f);
    line.speed = 15.0f;
    LineScope scope(line);
    PVehicle* car = rig.AddRacer(Vector3{80.0f, 1.0f, 300.0f}, Vector3{0.0f, 0.0f, 1.0f});
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->GetAI(), nullptr);
    car->GetAI()->SetGoal(DriveTest::kRaceLineGoal);

    // Laps are counted at the start line (z = 300 on the +x side), crossed
    // heading +z.
    int laps = 0;
    float worst = 0.0f, travelled = 0.0f;
    DriveTest::Sample last = rig.Frame();
    for (int i = 0; laps < 2; ++i) {
        ASSERT_LT(i, 300 * kPerSecond) << "two laps not done";
        const DriveTest::Sample s = rig.Frame();
        ASSERT_TRUE(std::isfinite(s.position.x) && std::isfinite(s.position.z)) << "frame " << i;
        worst = std::fmax(worst, line.Distance(s.position));
        travelled += std::hypot(s.position.x - last.position.x, s.position.z - last.position.z);
        // (The start itself, where the car settles on its springs, is no lap.)
        if (s.position.x > 0.0f && last.position.z < 300.0f && s.position.z >= 300.0f &&
            travelled > (float(laps) + 0.5f) * line.Length())
            ++laps;
        last = s;
    }
    EXPECT_LT(worst, 3.0f) << "strayed from the line";
    EXPECT_NEAR(travelled, 2.0f * line.Length(), 0.05f * line.Length());
}

} // namespace

namespace {

// Over the world's no-surface marker the racer drives kinematically from
// its next AI step. While it drives so its suspension rests and the world's
// height query, which finds the marked ground, decides whether it is off the
// world: so a second after it went kinematic it is placed back on the
// ground, its wheels under it.
TEST(RacerDrive, OverTheNoSurfaceMarkerTheRacerTurnsKinematicAndIsPlacedBackASecondLater) {
    DriveTest::CarFigures figures;
    figures.spec.bandGrip.assign(12, {1.0f, 1.1f});
    DriveTest::Ground ground;
    ground.markerSquare = 3; // z from 500 to 700
    Rig rig(figures, DriveTest::kPedals, false, ground);
    DriveTest::RaceLine line = DriveTest::Oval(300.0f, 400.0f, 80.0f);
    line.speed = 15.0f;
    LineScope scope(line);
    PVehicle* car = rig.AddRacer(Vector3{80.0f, 1.0f, 300.0f}, Vector3{0.0f, 0.0f, 1.0f});
    ASSERT_NE(car, nullptr);
    IVehicleAI* ai = car->GetAI();
    ASSERT_NE(ai, nullptr);
    ai->SetGoal(DriveTest::kRaceLineGoal);

    int offFrom = -1, kinematicFrom = -1, kinematicUntil = -1;
    DriveTest::Sample s;
    for (int i = 0; i < 30 * kPerSecond && kinematicUntil < 0; ++i) {
        s = rig.Frame();
        ASSERT_TRUE(std::isfinite(s.position.x) && std::isfinite(s.position.y)) << "frame " << i;
        if (car->IsOffWorld() && offFrom < 0) offFrom = i;
        if (offFrom < 0) {
            ASSERT_FALSE(ai->IsKinematic()) << "kinematic on the road, frame " << i;
        }
        if (ai->IsKinematic() && kinematicFrom < 0) kinematicFrom = i;
        if (kinematicFrom >= 0 && !ai->IsKinematic()) kinematicUntil = i;
    }
    ASSERT_GE(offFrom, 0) << "never over the marker";
    EXPECT_GE(s.position.z, 500.0f);
    ASSERT_GE(kinematicFrom, 0) << "never kinematic";
    EXPECT_LE(kinematicFrom - offFrom, 2) << "not at the next AI step";
    ASSERT_GE(kinematicUntil, 0) << "never placed back";
    EXPECT_GE(kinematicUntil - kinematicFrom, kPerSecond) << "placed back within a second";
    EXPECT_LE(kinematicUntil - kinematicFrom, kPerSecond + 2);
    // Placed: level at its rest height over the marked ground.
    EXPECT_NEAR(s.position.y, 0.76f, 0.1f);
    EXPECT_GT(car->GetRigidBody()->GetUpVector().y, 0.99f);
}

} // namespace
