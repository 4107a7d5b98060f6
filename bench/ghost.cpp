// Speed of the ghost and remote-car paths: one recording step (capture and
// pack into the recording), and one frame of eight remote cars (one received
// state and one update each).
#include "gameplay/ExtrapolatedCar.h"
#include "gameplay/carstate/BitStream.h"
#include "physics/vehicle/ShadowCar.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// A minimal world with fixed answers, so the loops time the recording and extrapolation code
// rather than a simulation. One object serves both interfaces, and both benchmarks move time by
// writing now, which MasterTime returns.
class Cars final : public CarStateWorld, public ShadowCarServices {
public:
    bool SimulationRunning() override { return true; }
    float MasterTime() override { return now; }
    bool IsDragRace() override { return false; }
    bool IsCurrentRaceKind7() override { return false; }
    bool Exists(ShadowVehicle v) override { return v != 0; }
    Vector3 Position(ShadowVehicle) override { return {0.0f, 0.0f, 0.0f}; }
    bool AtRest(ShadowVehicle) override { return false; }
    bool IsActive(ShadowVehicle) override { return true; }
    int PhysicsMode(ShadowVehicle) override { return 1; }
    void SetPhysicsMode(ShadowVehicle, int) override {}
    bool PlacementFailed(ShadowVehicle) override { return false; }
    // Fills in a car moving steadily along z, with position and velocity in agreement: at time 0.5
    // it is at z = 10 with a speed of 20. The rotation is close to unit length, since 0.1 squared
    // plus 0.995 squared is 1.000025.
    void Capture(ShadowVehicle, QuantizedCarState& s, float time) override {
        s.Reset();
        s.time = time;
        s.position = {10.0f, 1.0f, 20.0f * time};
        s.velocity = {0.0f, 0.0f, 20.0f};
        s.orientation = {0.0f, 0.1f, 0.0f, 0.995f};
    }
    bool IsOnGround(const Vector3&) override { return true; }
    void ApplyToVehicle(QuantizedCarState& s, ShadowVehicle, int) override { benchmark::DoNotOptimize(s); }
    void ApplyDirect(const QuantizedCarState&, ShadowVehicle) override {}
    CarStatePlayer* CreateCarStatePlayer() override {
        return new ExtrapolatedCar(QuantizedCarState::kShadowCar, 0);
    }
    void DestroyCarStatePlayer(CarStatePlayer* p) override { delete p; }
    ShadowVehicle CreateGhost(uint32_t) override { return 0; }
    uint32_t CarKey(ShadowVehicle) override { return 1; }
    bool IsGhost(ShadowVehicle) override { return false; }
    void Activate(ShadowVehicle) override {}
    void Deactivate(ShadowVehicle) override {}
    void PlaceAtOrigin(ShadowVehicle) override {}
    void Kill(ShadowVehicle) override {}
    float now = 0.0f;
};

void BM_RecordingStep(benchmark::State& state) {
    Cars cars;
    // Locals are destroyed in reverse order, so the car goes first, then the two scopes, then the
    // cars object they were given.
    CarStateWorldService::Scoped a(cars);
    ShadowCarServicesService::Scoped b(cars);
    ShadowCar car;
    car.SetSourceVehicle(1);
    car.StartRecording();
    for (auto _ : state) {
        cars.now += 0.1f; // every step samples
        // The recording has a fixed number of blocks, so a full one is restarted with the timer
        // stopped. Time goes back to 0 before StartRecording and then to 0.1, which gives the
        // first step after a restart the same 0.1 interval as the others.
        if (car.GetBlock() >= GhostRecording::kBlocks) {
            state.PauseTiming();
            cars.now = 0.0f;
            car.StartRecording();
            cars.now = 0.1f;
            state.ResumeTiming();
        }
        car.RecordStep();
    }
}
BENCHMARK(BM_RecordingStep);

void BM_EightRemoteCars(benchmark::State& state) {
    Cars cars;
    CarStateWorldService::Scoped a(cars);
    std::vector<std::unique_ptr<ExtrapolatedCar>> remote;
    for (int k = 0; k < 8; ++k)
        remote.push_back(std::make_unique<ExtrapolatedCar>(QuantizedCarState::kShadowCar, k));
    ExtrapolatedCar sender(QuantizedCarState::kShadowCar, 9);
    cars.now = 2.0f;
    for (auto _ : state) {
        cars.now += 1.0f / 60.0f;
        sender.WriteState(1, cars.now);
        BitStream entry;
        sender.WriteLatest(entry, QuantizedCarState::kStandardFlags);
        for (int k = 0; k < 8; ++k) {
            // Every receiver gets its own copy, so each one starts from the stream as the sender
            // left it.
            BitStream copy = entry;
            remote[k]->ReceiveState(copy, QuantizedCarState::kStandardFlags, cars.now);
            // Handles run from 1 to 8 because Exists treats 0 as no vehicle.
            remote[k]->Update(ShadowVehicle(k + 1), 1.0f / 60.0f, cars.now);
        }
    }
}
BENCHMARK(BM_EightRemoteCars);

} // namespace

BENCHMARK_MAIN();
