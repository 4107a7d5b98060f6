// Speed of a whole simulation step with twelve computer racers driving: the
// input update, the racers' AI (every other step), their goals, engines,
// chassis and rigid bodies, and the collision pass, for complete cars on a
// flat track, with the heap allocations the steps make after warm-up; and
// the same field under the racing goal on the closed circuit, each racer
// following its road and planning its line and speed, the cost per car.
#include "ai/IVehicleAI.h"
#include "ai/tests/support/Circuit.h"
#include "ai/tests/support/DriveRig.h"
#include "ai/tests/support/RaceLineGoal.h"
#include "bench/support/CountedNew.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kCars = 12;

// Steps the rig through the benchmark's iterations after warm-up and reports
// the heap allocations per step and the time per car and step.
void MeasureSteps(benchmark::State& state, DriveTest::Rig& rig) {
    for (int warm = 0; warm < 240; ++warm)
        rig.Frame();
    const uint64_t before = CountedAllocations();
    for (auto _ : state) {
        const DriveTest::Sample s = rig.Frame();
        benchmark::DoNotOptimize(s);
    }
    const uint64_t allocations = CountedAllocations() - before;
    const double steps = double(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["allocations_per_step"] = benchmark::Counter(double(allocations) / steps);
    state.counters["steps_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["seconds_per_car_step"] = benchmark::Counter(
        double(state.iterations()) * kCars, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TwelveRacersStep(benchmark::State& state) {
    DriveTest::Rig rig(DriveTest::CarFigures{}, DriveTest::kPedals, false);
    const DriveTest::RaceLine line = DriveTest::Oval(300.0f, 1600.0f, 60.0f);
    DriveTest::SetRaceLine(&line);
    int made = 0;
    for (int i = 0; i < kCars; ++i) {
        PVehicle* car =
            rig.AddRacer(Vector3{60.0f, 1.0f, 300.0f + 25.0f * float(i)}, Vector3{0.0f, 0.0f, 1.0f});
        if (car == nullptr || car->GetAI() == nullptr) continue;
        car->GetAI()->SetGoal(DriveTest::kRaceLineGoal);
        ++made;
    }
    if (made != kCars) {
        state.SkipWithError("the vehicle factory refused a racer");
        DriveTest::SetRaceLine(nullptr);
        return;
    }
    // Up to speed, then measured while they drive the straight.
    MeasureSteps(state, rig);
    DriveTest::SetRaceLine(nullptr);
}
// The rig sets up a whole simulation: a few thousand steps keep the cars on
// the straight.
BENCHMARK(BM_TwelveRacersStep)->Iterations(3000)->Unit(benchmark::kMicrosecond);

void BM_TwelveRacersOnTheCircuit(benchmark::State& state) {
    DriveTest::Ground ground;
    ground.circuit = true;
    DriveTest::Rig rig(DriveTest::Circuit::RacerCar(), DriveTest::kPedals, false, ground);
    // Two abreast on the start straight, 25 m between the rows.
    int made = 0;
    for (int i = 0; i < kCars; ++i) {
        const Vector3 at{(i % 2 == 0 ? -3.0f : 3.0f), 1.0f, 5.0f + 25.0f * float(i / 2)};
        PVehicle* car = rig.AddRacer(at, Vector3{0.0f, 0.0f, 1.0f});
        if (car == nullptr || car->GetAI() == nullptr) continue;
        Hermes::MNotifyRacerStarted started(car->GetInstanceHandle());
        started.Send(Hermes::Ports::kGameplay);
        ++made;
    }
    if (made != kCars) {
        state.SkipWithError("the vehicle factory refused a racer");
        return;
    }
    MeasureSteps(state, rig);
}
// Half a minute of racing from the start.
BENCHMARK(BM_TwelveRacersOnTheCircuit)->Iterations(1800)->Unit(benchmark::kMicrosecond);

} // namespace
