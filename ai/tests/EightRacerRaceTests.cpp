// Eight computer racers race each other on the circuit: each its whole
// driver (strategy, tactics, mistakes, traffic tracking and avoidance) over
// the car's physics, in the racing state, on the circuit's race line loaded
// through its table chunk and file, the circuit's road marked as the race
// route and the start line each racer's goal. Gridded slowest first; every
// racer completes three laps, and the lap times and places gained are
// printed.
#include "ai/AIStrategy.h"
#include "ai/AIVehicle.h"
#include "ai/tests/support/Circuit.h"
#include "ai/tests/support/CircuitRace.h"
#include "ai/tests/support/DriveRig.h"
#include "attrib/tests/support/VaultWriter.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimSystem.h"
#include "input/SimRandom.h"
#include "world/WorldRaceLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using DriveTest::Rig;
namespace Circuit = DriveTest::Circuit;

constexpr int kRacers = 8;
constexpr int kLaps = 3;

// Tuning B of every racer: late braking whenever it can (each roll of the
// mistakes enables it).
constexpr float kLateBrake = 1.0f;
std::unique_ptr<Attrib::Test::LoadedVault> WriteTuning(float lateBrake) {
    Attrib::Test::VaultWriter w("race-tuning");
    const uint32_t floatType = Attrib::StringToKey("QZ::Reflection::Float");
    for (uint32_t tuningClass : {AIVehicle::kTuningAClass, AIVehicle::kTuningBClass}) {
        w.AddClass(tuningClass, 0);
        w.AddCollection(tuningClass, AIVehicle::kDefaultTuning);
        for (int c = 0; c < 3; ++c)
            w.AddCollection(
                tuningClass,
                (tuningClass == AIVehicle::kTuningAClass ? AIVehicle::kTuningA : AIVehicle::kTuningB)[0][c]);
    }
    w.Define(AIVehicle::kTuningBClass, AITacticTuning::kLateBrakeChance, floatType, 4);
    for (int c = 0; c < 3; ++c)
        w.Set(AIVehicle::kTuningBClass, AIVehicle::kTuningB[0][c], AITacticTuning::kLateBrakeChance,
              lateBrake);
    return std::make_unique<Attrib::Test::LoadedVault>("race-tuning", w.Build());
}

// What a race left: laps completed and their start times on the master
// timer, late brakes (how many, the longest), overtakes, and a dump of every
// car's position and speed each second.
struct RaceResult {
    int laps[kRacers];
    float lapStart[kRacers][kLaps + 1] = {};
    int lateBrakes[kRacers] = {};
    float longestLateBrake[kRacers] = {};
    int overtakes = 0;
    std::vector<float> dump;
};

// Runs the race until every racer has finished or `seconds` of it have
// gone.
void RunRace(RaceResult& result, float seconds = 420.0f) {
    DriveTest::CircuitRaceLine line;
    ASSERT_TRUE(line.IsLoaded());
    ASSERT_EQ(WorldRaceLine::Get().GetPoints(2).size(), line.Points());

    DriveTest::RacingStatus race;
    AI::RaceStatusService::Scoped installed(race);
    // The simulation's generator, reset when the rig starts the simulation.
    InstallSimRandom();
    auto tuning = WriteTuning(kLateBrake);
    DriveTest::Ground ground;
    ground.circuit = true;
    // Engine torque spread +-6 %, slowest first on the grid.
    std::vector<float> scales;
    for (int i = 0; i < kRacers; ++i)
        scales.push_back(0.94f + 0.12f * float(i) / float(kRacers - 1));
    {
        Rig rig(Circuit::RacerCar(), DriveTest::kPedals, false, ground, DriveTest::kNoDevices, scales);
        // The cars see each other.
        rig.StartAvoidance();
        std::vector<PVehicle*> cars;
        for (int i = 0; i < kRacers; ++i) {
            const float x = (i % 2 == 0) ? -3.0f : 3.0f;
            const float z = -2.0f - 9.0f * float(i / 2) - (i % 2 == 0 ? 0.0f : 4.5f);
            PVehicle* car = rig.AddRacer(Vector3{x, 1.0f, z}, Vector3{0.0f, 0.0f, 1.0f}, i);
            ASSERT_NE(car, nullptr);
            race.Enter(car, i);
            cars.push_back(car);
        }
        race.Start();
        for (PVehicle* car : cars) {
            Hermes::MNotifyRacerStarted started(car->GetInstanceHandle());
            started.Send(Hermes::Ports::kGameplay);
            DriveTest::HandToDriver(car, race);
        }

        const float length = Circuit::Length();
        // Laps from the first crossing of the start line (the grid lies
        // behind it).
        int* laps = result.laps;
        float previous[kRacers], lateBrake[kRacers] = {};
        std::fill(laps, laps + kRacers, -1);
        for (int i = 0; i < kRacers; ++i)
            previous[i] = Circuit::Locate(cars[i]->GetPosition()).distance;
        int order[kRacers];
        auto progress = [&](int i) {
            float at = Circuit::Locate(cars[i]->GetPosition()).distance;
            if (laps[i] < 0 && at > length - 200.0f) at -= length; // still behind the line
            return float(std::max(laps[i], 0)) * length + at;
        };
        auto rank = [&](int* out) {
            for (int i = 0; i < kRacers; ++i)
                out[i] = i;
            std::sort(out, out + kRacers, [&](int a, int b) { return progress(a) > progress(b); });
        };
        rank(order);
        int done = 0;
        for (int step = 0; done < kRacers && float(step) * Rig::kDt < seconds; ++step) {
            rig.Frame();
            for (int i = 0; i < kRacers; ++i) {
                const Vector3 p = cars[i]->GetPosition();
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.z)) << "racer " << i << " step " << step;
                if (step % 60 == 0)
                    result.dump.insert(result.dump.end(), {p.x, p.y, p.z, cars[i]->GetSpeed()});
                if (race.finished[i]) continue;
                const float at = Circuit::Locate(p).distance;
                if (previous[i] > length - 100.0f && at < 100.0f) {
                    ++laps[i];
                    result.lapStart[i][laps[i]] = race.GetMasterTimerTime();
                    if (laps[i] == kLaps) {
                        race.finished[i] = true;
                        ++done;
                    }
                }
                previous[i] = at;
                race.completion[i] = 100.0f * std::clamp(progress(i) / (kLaps * length), 0.0f, 1.0f);
                // Late braking: the mistake running, and for how long.
                const auto* driver = dynamic_cast<const AIVehicle*>(cars[i]->GetAI());
                const AIMistakeContainer* mistakes =
                    driver != nullptr ? driver->GetMistakeContainer() : nullptr;
                const bool late =
                    mistakes != nullptr && mistakes->current != nullptr && mistakes->current->Code() == 'L';
                if (late) {
                    if (lateBrake[i] == 0.0f) ++result.lateBrakes[i];
                    lateBrake[i] += Rig::kDt;
                    result.longestLateBrake[i] = std::max(result.longestLateBrake[i], lateBrake[i]);
                } else {
                    lateBrake[i] = 0.0f;
                }
            }
            // Overtakes: a racer moving ahead of one that was ahead of it,
            // counted once the field has spread out.
            if (step % 30 == 0) {
                int now[kRacers];
                rank(now);
                if (race.GetMasterTimerTime() > 10.0f) {
                    int before[kRacers], after[kRacers];
                    for (int k = 0; k < kRacers; ++k)
                        before[order[k]] = k, after[now[k]] = k;
                    for (int a = 0; a < kRacers; ++a)
                        for (int b = 0; b < kRacers; ++b)
                            if (before[a] > before[b] && after[a] < after[b] && !race.finished[b])
                                ++result.overtakes;
                }
                std::copy(now, now + kRacers, order);
            }
        }
        for (int i = 0; i < kRacers; ++i) {
            std::printf("racer %d (torque x%.3f): laps", i, scales[i]);
            for (int lap = 1; lap <= std::max(laps[i], 0); ++lap)
                std::printf(" %.2f", result.lapStart[i][lap] - result.lapStart[i][lap - 1]);
            std::printf("; %d late brakes, longest %.1f s\n", result.lateBrakes[i],
                        result.longestLateBrake[i]);
        }
        std::printf("overtakes: %d\n", result.overtakes);
    }
    Sim::InstallRandom(nullptr, nullptr);
}

// The race with the cars seeing each other and braking late into every
// bend: each racer finishes its three laps, brakes late and never for more
// than 15 s in one go, and the field changes places. Run again, the same
// race comes out bit for bit (the rig starts every generator afresh).
TEST(EightRacerRace, EightRacersRaceThreeLapsOnTheRaceLine) {
    RaceResult result;
    RunRace(result);
    if (HasFatalFailure()) return;
    for (int i = 0; i < kRacers; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(result.laps[i], kLaps);
        EXPECT_GE(result.lateBrakes[i], 1);
        EXPECT_LE(result.longestLateBrake[i], 15.0f + Rig::kDt);
        // A flying lap of the 2.5 km circuit at race pace.
        for (int lap = 2; lap <= kLaps; ++lap)
            EXPECT_LT(result.lapStart[i][lap] - result.lapStart[i][lap - 1], 140.0f);
    }
    EXPECT_GE(result.overtakes, 4);

    // Its first minute again (the contacts and late brakes of the first
    // laps are in it).
    RaceResult again;
    RunRace(again, 60.0f);
    ASSERT_GT(again.dump.size(), 0u);
    ASSERT_LE(again.dump.size(), result.dump.size());
    EXPECT_EQ(std::memcmp(again.dump.data(), result.dump.data(), again.dump.size() * sizeof(float)), 0);
}

} // namespace
