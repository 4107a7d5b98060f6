// Speed of the players' chassis' own share of one simulation step for a field
// of twelve cars on a flat track: the step's snapshot, four ground probes with
// their probe compressions, the suspension, the air forces and the racing
// steering update per car. And the whole step of the player's car, the search
// for its steering lock included, with the heap allocations it makes.
#include "attrib/Database.h"
#include "game/events/Collision.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"
#include "vehicle/tests/ChassisRig.h"
#include "world/collision/tests/support/CollisionFixture.h"
#include "world/streaming/tests/support/TrackWriter.h"

#include "bench/support/CountedNew.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

constexpr int kCars = 12;
constexpr float kDt = 1.0f / 60.0f;
const UCrc32 kSuspension = BEHAVIOR_MECHANIC_SUSPENSION;
const UCrc32 kSignature("ChassisHuman");

struct Car {
    explicit Car(uint32_t id) : car(Attrib::Instance(), id) {}
    ChassisRig::Car car;
    ChassisRig::Body body{&car};
    ChassisRig::Controls input{&car};
    ChassisRig::Drivetrain engine{&car};
    std::unique_ptr<Behavior> behavior;
    ChassisHuman* chassis = nullptr;

    // The chassis, made through the factory and seated on the ground.
    void Make() {
        SuspensionParams record;
        BehaviorParams p{&record, &car, &kSignature, &kSuspension};
        behavior.reset(CreateBehavior(kSignature, p));
        chassis = static_cast<ChassisHuman*>(behavior.get());
        chassis->Reset();
    }
};

PerformanceTest::CarSpec BenchCar() {
    PerformanceTest::CarSpec spec;
    spec.layout = {{ChassisLayout::kRideHeight, 4.0f},
                   {ChassisLayout::kRideHeight + 4, 4.0f},
                   {ChassisLayout::kTravel, 6.0f},
                   {ChassisLayout::kTravel + 4, 6.0f},
                   {ChassisLayout::kSpringRate, 500.0f},
                   {ChassisLayout::kSpringRate + 4, 450.0f},
                   {HumanLayout::kTrackWidth, 1.6f},
                   {HumanLayout::kTrackWidth + 4, 1.6f},
                   {HumanLayout::kDamperCap, 2.0f},
                   {ChassisLayout::kFrontAxle, 1.3f},
                   {ChassisLayout::kWheelbase, 2.6f},
                   {ChassisLayout::kAeroCoefficient, 0.1f},
                   {ChassisLayout::kNoseUpCoefficient, 0.1f},
                   {ChassisLayout::kHighRideCoefficient, 0.1f}};
    // The tyre law's values, both axles: rated load, tread width, pressure,
    // patch load factor, A0..A2, Cs, C1..C4, friction fall-off.
    const std::pair<uint32_t, float> tyre[] = {
        {368, 4000.0f}, {248, 0.25f}, {272, 30.0f}, {352, 0.1f}, {464, 1000.0f}, {456, 20.0f}, {448, 8000.0f},
        {376, 15.0f},   {408, 0.5f},  {400, 1.0f},  {392, 1.5f}, {384, 0.8f},    {344, 0.1f}};
    for (auto [offset, value] : tyre) {
        spec.layout.push_back({offset, value});
        spec.layout.push_back({offset + 4, value});
    }
    return spec;
}

// The car's record and a flat track, released after the cars.
struct Scene {
    Scene() {
        PerformanceTest::PerformanceVault vault("benchchassishuman");
        vault.AddVehicle(Attrib::kDefaultCollectionKey, BenchCar());
        loaded = vault.Load();
        track = std::make_unique<WorldTest::Track>(
            WorldTest::GridSpec{}, std::vector<WorldTest::PackSpec>{TrackTest::FlatGround(0)});
    }
    ~Scene() {
        track.reset();
        PhysicsObject::CollectGarbage();
        Sim::Collision::ResetListeners();
        loaded.reset();
        Attrib::Database::Get().CollectGarbage();
    }
    std::unique_ptr<Attrib::Test::LoadedVault> loaded;
    std::unique_ptr<WorldTest::Track> track;
};

void BM_HumanChassisPiecesTwelveCars(benchmark::State& state) {
    const Scene scene;

    std::unique_ptr<Car> cars[kCars];
    for (int n = 0; n < kCars; ++n) {
        cars[n] = std::make_unique<Car>(0x0C4A0100u + uint32_t(n));
        Car& c = *cars[n];
        c.body.position = Vector3{20.0f + 5.0f * float(n), 1.5f, 50.0f};
        c.body.velocity = Vector3{0.5f, 0.0f, 20.0f + float(n)};
        c.input.gas = 0.8f;
        c.input.steering = 0.1f * float(n % 5) - 0.2f;
        c.Make();
    }
    for (auto _ : state) {
        for (auto& c : cars) {
            ChassisHuman& ch = *c->chassis;
            Chassis::State s;
            ch.ComputeState(kDt, s);
            ch.SelectDampers(s.speed);
            SuspensionInput& in = ch.GetSuspensionInput();
            in.up = Vector3{s.matrix.m[1][0], s.matrix.m[1][1], s.matrix.m[1][2]};
            in.dt = kDt;
            for (int i = 0; i < 4; ++i) {
                ch.UpdateWheelContact(i, s, false);
                ch.ProbeCompression(i, in.up);
            }
            ch.RunSuspension();
            ch.ApplyAeroForces(s, Vector3{});
            SteeringInput steer;
            steer.controlKind = SteeringInput::kAnalogue;
            steer.steering = s.steering;
            steer.speed = s.speed;
            steer.dt = kDt;
            steer.gas = s.gas;
            steer.localVelocity = s.localVelocity;
            ch.GetSteeringModel()->Update(steer, kDt);
            ch.TickSurfaceHolds(kDt);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HumanChassisPiecesTwelveCars);

// The player's car in a bend at 25 m/s in first gear on the wheel-like
// handling, with gas and a steady steer: every stage of the step runs, the
// steering model and the steering-lock search included.
void BM_PlayerChassisStep(benchmark::State& state) {
    const Scene scene;

    struct PlayerCar : Car {
        using Car::Car;
        ChassisRig::PlayerDriver driver{&car};
    };
    auto c = std::make_unique<PlayerCar>(0x0C4A0200u);
    c->body.position = Vector3{50.0f, 1.5f, 50.0f};
    c->body.velocity = Vector3{2.0f, 0.0f, 25.0f};
    c->body.spin = Vector3{0.0f, 0.3f, 0.0f};
    c->input.gas = 0.7f;
    c->input.steering = 0.3f;
    c->engine.driveTorque = 1500.0f;
    c->engine.unlimitedTorque = -200.0f;
    c->Make();
    c->chassis->SetHandlingSetting(SteeringInput::kAnalogue);
    for (int warm = 0; warm < 120; ++warm)
        c->chassis->OnTaskSimulate(kDt);

    const uint64_t before = CountedAllocations();
    for (auto _ : state) {
        c->chassis->OnTaskSimulate(kDt);
        benchmark::ClobberMemory();
    }
    const uint64_t allocations = CountedAllocations() - before;
    state.counters["allocations_per_step"] =
        benchmark::Counter(double(allocations) / double(state.iterations() > 0 ? state.iterations() : 1));
    state.counters["steer_lock_degrees"] = c->chassis->GetSteeringModel()->GetLock();
}
BENCHMARK(BM_PlayerChassisStep);

} // namespace
