// Speed of the simplified and cinematic chassis in one simulation step of a
// field: twelve simplified cars and two cinematic ones on a flat track, each
// taking its whole chassis step (snapshot, four ground probes, suspension,
// tyres, air forces); the cinematic cars also take their frame's transform.
#include "attrib/Database.h"
#include "core/Curve.h"
#include "game/events/Collision.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/chassis/ChassisSimple.h"
#include "vehicle/chassis/ChassisSpline.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"
#include "vehicle/tests/ChassisRig.h"
#include "world/collision/tests/support/CollisionFixture.h"
#include "world/streaming/tests/support/TrackWriter.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr float kDt = 1.0f / 60.0f;
const UCrc32 kSuspension = BEHAVIOR_MECHANIC_SUSPENSION;

struct Car {
    explicit Car(uint32_t id) : car(Attrib::Instance(), id) { body.matrix = Matrix4Identity(); }
    ChassisRig::Car car;
    ChassisRig::Body body{&car};
    ChassisRig::Controls input{&car};
    ChassisRig::Drivetrain engine{&car};
    // Declared last, so it is destroyed first, while the car, body, controls and drivetrain it was
    // made for still exist.
    std::unique_ptr<Behavior> behavior;

    // Makes the chassis for the signature and resets it. The benchmark sets position, velocity and
    // controls before this call, so that Reset already finds them. The returned pointer is only
    // borrowed: behavior keeps ownership, and a second Make would destroy the first chassis.
    Behavior* Make(const char* signature) {
        SuspensionParams record;
        const UCrc32 key(signature);
        BehaviorParams p{&record, &car, &key, &kSuspension};
        behavior.reset(CreateBehavior(key, p));
        behavior->Reset();
        return behavior.get();
    }
};

struct Scene {
    Scene() {
        PerformanceTest::CarSpec spec;
        spec.layout = {{ChassisLayout::kRideHeight, 4.0f},   {ChassisLayout::kRideHeight + 4, 4.0f},
                       {ChassisLayout::kTravel, 6.0f},       {ChassisLayout::kTravel + 4, 6.0f},
                       {ChassisLayout::kSpringRate, 500.0f}, {ChassisLayout::kSpringRate + 4, 450.0f},
                       {HumanLayout::kTrackWidth, 1.6f},     {HumanLayout::kTrackWidth + 4, 1.6f},
                       {HumanLayout::kBrakeTorque, 400.0f},  {HumanLayout::kDamperCap, 2.0f},
                       {ChassisLayout::kFrontAxle, 1.3f},    {ChassisLayout::kWheelbase, 2.6f}};
        spec.sectionWidth[0] = spec.sectionWidth[1] = 640.0f;
        spec.aspectRatio[0] = spec.aspectRatio[1] = 50.0f;
        PerformanceTest::PerformanceVault vault("benchchassissimple");
        vault.AddVehicle(Attrib::kDefaultCollectionKey, spec);
        loaded = vault.Load();
        track = std::make_unique<WorldTest::Track>(
            WorldTest::GridSpec{}, std::vector<WorldTest::PackSpec>{TrackTest::FlatGround(0)});
        lateral.InitStepFactor();
        longitudinal.InitStepFactor();
        // Hands out the addresses of two members, after both have had their step factor set. The
        // tables are shared by the chassis class, not given per car, so they must stay alive as
        // long as a car may step.
        Chassis::SetSimpleWheelTables(&lateral, &longitudinal);
    }
    ~Scene() {
        // Withdraws the table pointers before the members they point to go away. The cars are gone
        // by now, since the benchmark declares them after the scene and locals are destroyed in
        // reverse order.
        Chassis::SetSimpleWheelTables(nullptr, nullptr);
        track.reset();
        PhysicsObject::CollectGarbage();
        Sim::Collision::ResetListeners();
        loaded.reset();
        Attrib::Database::Get().CollectGarbage();
    }
    static constexpr float kOnes[2] = {1.0f, 1.0f};
    UniformTable lateral{2, 0.0f, 1.0f, 0.0f, kOnes};
    UniformTable longitudinal{2, 0.0f, 1.0f, 0.0f, kOnes};
    std::unique_ptr<Attrib::Test::LoadedVault> loaded;
    std::unique_ptr<WorldTest::Track> track;
};

void BM_TwelveSimpleAndTwoCinematicChassisSteps(benchmark::State& state) {
    const Scene scene;
    std::unique_ptr<Car> simple[12], spline[2];
    for (int n = 0; n < 12; ++n) {
        simple[n] = std::make_unique<Car>(0x0C5A0100u + uint32_t(n));
        Car& c = *simple[n];
        c.body.position = Vector3{10.0f + 6.0f * float(n), 1.62f, 50.0f};
        c.body.velocity = Vector3{0.3f, 0.0f, 15.0f + float(n)};
        c.input.gas = 0.8f;
        // Steering cycles through five values from -0.2 to 0.2: car 0 gets -0.2, car 2 gets 0, car
        // 5 gets -0.2 again.
        c.input.steering = 0.1f * float(n % 5) - 0.2f;
        c.engine.driveTorque = 1200.0f;
        c.engine.gear = 4;
        c.Make("ChassisSimple");
    }
    ChassisSpline* cinematic[2];
    for (int n = 0; n < 2; ++n) {
        spline[n] = std::make_unique<Car>(0x0C5A0200u + uint32_t(n));
        Car& c = *spline[n];
        c.body.position = Vector3{30.0f + 20.0f * float(n), 1.62f, 30.0f};
        c.body.velocity = Vector3{0.0f, 0.0f, 10.0f};
        // The cast is unchecked and holds only because of the signature given here; the two
        // strings of this line must change together.
        cinematic[n] = static_cast<ChassisSpline*>(c.Make("ChassisSpline"));
    }
    Matrix4 path = Matrix4Identity();
    for (auto _ : state) {
        for (auto& c : simple)
            c->behavior->OnTaskSimulate(kDt);
        for (int n = 0; n < 2; ++n) {
            // Row 3 of the matrix is the translation. One matrix serves both cars, so x is written
            // anew for each: 30, then 50.
            path.m[3][0] = 30.0f + 20.0f * float(n);
            path.m[3][2] = 30.0f;
            // The frame's transform is given before the step it belongs to, and its cost is part
            // of the measured time.
            cinematic[n]->SetTransform(path, false, kDt);
            spline[n]->behavior->OnTaskSimulate(kDt);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TwelveSimpleAndTwoCinematicChassisSteps);

} // namespace
