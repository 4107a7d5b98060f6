// Speed of a race: twelve computer racers on the circuit, each with its
// whole driver (racing goal, strategy and tactics, mistakes, traffic
// tracking and avoidance) over its car's physics, every racer in the racing
// state of a grip race on the circuit's race line. The whole step, the
// cost per car and the heap allocations per step after warm-up.
#include "ai/IVehicleAI.h"
#include "ai/tests/support/Circuit.h"
#include "ai/tests/support/CircuitRace.h"
#include "ai/tests/support/DriveRig.h"
#include "bench/support/CountedNew.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/SimSystem.h"
#include "input/SimRandom.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kCars = 12;

void BM_TwelveRacersRace(benchmark::State& state) {
    DriveTest::CircuitRaceLine line;
    if (!line.IsLoaded()) {
        state.SkipWithError("the circuit's race line did not load");
        return;
    }
    DriveTest::RacingStatus race;
    AI::RaceStatusService::Scoped installed(race);
    InstallSimRandom();
    {
        DriveTest::Ground ground;
        ground.circuit = true;
        DriveTest::Rig rig(DriveTest::Circuit::RacerCar(), DriveTest::kPedals, false, ground,
                           DriveTest::kNoDevices);
        // Two abreast behind the start line, 9 m between the rows.
        std::vector<PVehicle*> cars;
        for (int i = 0; i < kCars; ++i) {
            const Vector3 at{(i % 2 == 0 ? -3.0f : 3.0f), 1.0f, -2.0f - 9.0f * float(i / 2)};
            PVehicle* car = rig.AddRacer(at, Vector3{0.0f, 0.0f, 1.0f});
            if (car == nullptr || car->GetAI() == nullptr) continue;
            race.Enter(car, i);
            cars.push_back(car);
        }
        if (cars.size() != size_t(kCars)) {
            state.SkipWithError("the vehicle factory refused a racer");
        } else {
            race.Start();
            for (PVehicle* car : cars) {
                Hermes::MNotifyRacerStarted started(car->GetInstanceHandle());
                started.Send(Hermes::Ports::kGameplay);
                DriveTest::HandToDriver(car, race);
            }
            for (int warm = 0; warm < 600; ++warm)
                rig.Frame();
            const uint64_t before = CountedAllocations();
            for (auto _ : state) {
                const DriveTest::Sample s = rig.Frame();
                benchmark::DoNotOptimize(s);
            }
            const double steps = double(state.iterations() > 0 ? state.iterations() : 1);
            state.counters["allocations_per_step"] =
                benchmark::Counter(double(CountedAllocations() - before) / steps);
            state.counters["steps_per_second"] =
                benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
            state.counters["seconds_per_car_step"] =
                benchmark::Counter(double(state.iterations()) * kCars,
                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        }
    }
    Sim::InstallRandom(nullptr, nullptr);
}
// Ten seconds into the race, then half a minute of racing.
BENCHMARK(BM_TwelveRacersRace)->Iterations(1800)->Unit(benchmark::kMicrosecond);

} // namespace
