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
