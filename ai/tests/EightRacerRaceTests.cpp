// Eight computer racers race each other on the circuit: each its whole
// driver (strategy, tactics, mistakes, traffic tracking and avoidance) over
// the car's physics, in the racing state, on the circuit's race line loaded
// through its table chunk and file, the circuit's road marked as the race
// route and the start line each racer's goal. Gridded slowest first; every
// racer completes three laps, and the lap times and places gained are
// printed.
#include "ai/tests/support/CircuitRace.h"
#include "ai/tests/support/DriveRig.h"
#include "vehicle/assembly/PVehicle.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using DriveTest::CircuitRaceResult;
using DriveTest::Rig;

// The rig's own race status: every racer racing until the runner finishes
// it.
class RigOfficial final : public DriveTest::RaceOfficial {
public:
    AI::IRaceStatus& DriversView() override { return race; }
    bool Enter(PVehicle* car, int i) override {
        race.Enter(car, i);
        return true;
    }
    void Start() override { race.Start(); }
    float MasterTime() override { return race.GetMasterTimerTime(); }
    void SetCompletion(int i, float percent) override { race.completion[i] = percent; }
    void Finish(int i) override { race.finished[i] = true; }
    DriveTest::RacingStatus race;
};

// The race with the cars seeing each other and braking late into every
// bend: each racer finishes its three laps, brakes late and never for more
// than 15 s in one go, and the field changes places. Run again, the same
// race comes out bit for bit (the rig starts every generator afresh).
TEST(EightRacerRace, EightRacersRaceThreeLapsOnTheRaceLine) {
    CircuitRaceResult result;
    {
        RigOfficial official;
        DriveTest::RunCircuitRace(official, result);
    }
    ASSERT_EQ(result.error, nullptr) << result.error;
    result.Print();
    for (int i = 0; i < CircuitRaceResult::kRacers; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(result.laps[i], CircuitRaceResult::kLaps);
        EXPECT_GE(result.lateBrakes[i], 1);
        EXPECT_LE(result.longestLateBrake[i], 15.0f + Rig::kDt);
        // A flying lap of the 2.5 km circuit at race pace.
        for (int lap = 2; lap <= CircuitRaceResult::kLaps; ++lap)
            EXPECT_LT(result.LapTime(i, lap), 140.0f);
    }
    EXPECT_GE(result.overtakes, 4);

    // Its first minute again (the contacts and late brakes of the first
    // laps are in it).
    CircuitRaceResult again;
    {
        RigOfficial official;
        DriveTest::RunCircuitRace(official, again, 60.0f);
    }
    ASSERT_EQ(again.error, nullptr) << again.error;
    ASSERT_GT(again.dump.size(), 0u);
    ASSERT_LE(again.dump.size(), result.dump.size());
    EXPECT_EQ(std::memcmp(again.dump.data(), result.dump.data(), again.dump.size() * sizeof(float)), 0);
}

} // namespace
