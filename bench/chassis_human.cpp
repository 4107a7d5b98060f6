// Speed of the players' chassis' own share of one simulation step for a field
// of twelve cars on a flat track: the step's snapshot, four ground probes with
// their probe compressions, the suspension, the air forces and the racing
// steering update per car.
#include "attrib/Database.h"
#include "game/events/Collision.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"
#include "vehicle/tests/ChassisRig.h"
#include "world/collision/tests/support/CollisionFixture.h"
#include "world/streaming/tests/support/TrackWriter.h"

#include <benchmark/benchmark.h>

#include <memory>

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
};

void BM_HumanChassisPiecesTwelveCars(benchmark::State& state) {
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
    PerformanceTest::PerformanceVault vault("benchchassishuman");
    vault.AddVehicle(Attrib::kDefaultCollectionKey, spec);
    auto loaded = vault.Load();

    auto track = std::make_unique<WorldTest::Track>(
        WorldTest::GridSpec{}, std::vector<WorldTest::PackSpec>{TrackTest::FlatGround(0)});

    std::unique_ptr<Car> cars[kCars];
    for (int n = 0; n < kCars; ++n) {
        cars[n] = std::make_unique<Car>(0x0C4A0100u + uint32_t(n));
        Car& c = *cars[n];
        c.body.position = Vector3{20.0f + 5.0f * float(n), 1.5f, 50.0f};
        c.body.velocity = Vector3{0.5f, 0.0f, 20.0f + float(n)};
        c.input.gas = 0.8f;
        c.input.steering = 0.1f * float(n % 5) - 0.2f;
        SuspensionParams record;
        BehaviorParams p{&record, &c.car, &kSignature, &kSuspension};
        c.behavior.reset(CreateBehavior(kSignature, p));
        c.chassis = static_cast<ChassisHuman*>(c.behavior.get());
        c.chassis->Reset();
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
    for (auto& c : cars)
        c.reset();
    track.reset();
    PhysicsObject::CollectGarbage();
    Sim::Collision::ResetListeners();
    loaded.reset();
    Attrib::Database::Get().CollectGarbage();
}
BENCHMARK(BM_HumanChassisPiecesTwelveCars);

} // namespace
