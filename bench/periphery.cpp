// Per-frame and per-step work of the periphery: one frame's steering-wheel
// forces on the recording kit (a car driving on a vibrating surface), one
// explosion step (pushes and growth) over 20 overlapping bodies, and one
// tick of route guidance (the car's place on its route and the look-ahead's
// advance) for a car driving up a road toward a junction.
#include "ai/Gps.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "game/sim/Activity.h"
#include "game/sim/Player.h"
#include "input/SteeringWheel.h"
#include "input/WheelFeedback.h"
#include "physics/tests/support/PhysicsFixture.h"
#include "platform/wheel/RecordingWheelKit.h"
#include "vehicle/assembly/Explosion.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

class DrivingCar final : public WheelFeedbackSource {
public:
    DrivingCar() {
        frame.speed = 20.0f;
        frame.frontContact[0] = frame.frontContact[1] = true;
        frame.side = 0.1f;
        frame.amount = 0.4f;
        frame.frontForce[0] = frame.frontForce[1] = -2000.0f;
        for (WheelSurfaceFeel& s : frame.surface)
            s = WheelSurfaceFeel{true, 0.2f, 1, 1.0f, 100, 40};
        frame.surfaceSpeed[0] = frame.surfaceSpeed[1] = 0.6f;
        frame.hasEngine = true;
    }
    bool Read(WheelFeedbackFrame& out) override {
        out = frame;
        return true;
    }
    float GetTime() override { return time += 1.0f / 60.0f; }
    int GetPlayerPort() override { return 0; }
    WheelFeedbackFrame frame;
    float time = 0.0f;
};

void BM_WheelForcesFrame(benchmark::State& state) {
    platform::wheel::RecordingWheelKit kit;
    kit.SetConnected(0, true);
    SetSteeringWheelKitBackend(&kit);
    InitSteeringWheelKit();
    DrivingCar car;
    WheelFeedbackService::Scoped installed{car};
    SteeringWheelDevice wheel(0);
    for (auto _ : state) {
        kit.ClearCalls();
        wheel.UpdateForces();
        benchmark::DoNotOptimize(kit.Calls().size());
    }
    ShutdownSteeringWheelKit();
    SetSteeringWheelKitBackend(nullptr);
}
BENCHMARK(BM_WheelForcesFrame);

class Pushed final : public PhysicsTest::Owner, public IExplodeable {
public:
    Pushed() : Owner("default", 2), IExplodeable(this) {}
    bool OnExplosion(const Vector3&, const Vector3&, float, IExplosion*) override {
        ++pushes;
        return true;
    }
    unsigned pushes = 0;
};

void BM_ExplosionStep20Bodies(benchmark::State& state) {
    PhysicsTest::World world;
    world.vault.AddSpecs("default", PhysicsTest::Specs{});
    if (!world.vault.Load()) {
        state.SkipWithError("vault");
        return;
    }
    std::vector<std::unique_ptr<Pushed>> bodies;
    for (int i = 0; i < 20; ++i) {
        bodies.push_back(std::make_unique<Pushed>());
        PhysicsTest::BodySpec spec;
        spec.position = Vector3{float(i % 5) * 1.5f - 3.0f, 0.5f, float(i / 5) * 1.5f - 2.25f};
        PhysicsTest::LoadBody(*bodies.back(), spec);
    }
    const Vector3 at{0, 0.5f, 0};
    ExplosionParams p;
    p.position = &at;
    p.expansionSpeed = 1e-6f; // holds its radius for the run
    p.maxRadius = 100.0f;
    p.initialRadius = 6.0f;
    p.flags = IExplosion::kAffectsProps;
    auto* e = static_cast<Explosion*>(SimableFactory::CreateInstance(UCrc32("Explosion"), p));
    if (e == nullptr) {
        state.SkipWithError("no explosion");
        return;
    }
    SimpleRigidBody::DoPass(1.0f / 60.0f); // the overlap rows
    for (auto _ : state)
        e->OnTaskUpdate(1.0f / 60.0f);
    state.counters["pushes/step"] = double(bodies[0]->pushes) / double(state.iterations());
    e->Kill();
    bodies.clear();
    PhysicsTest::World::CollectGarbage();
}
BENCHMARK(BM_ExplosionStep20Bodies);

class Driver final : public UCOM::Object, public IPlayer {
public:
    explicit Driver(ISimable* car) : IPlayer(this, true), mCar(car) {}
    ISimable* GetSimable() const override { return mCar; }
    bool IsLocal() const override { return true; }

private:
    ISimable* mCar;
};

void BM_GuidanceTick(benchmark::State& state) {
    PhysicsTest::World world;
    PhysicsTest::Specs specs;
    specs.gravity = 0.0f;
    world.vault.AddSpecs("car", specs);
    if (!world.vault.Load()) {
        state.SkipWithError("vault");
        return;
    }
    {
        // The junction network: the car 20 m up the south road at 40 m/s,
        // bound for the far end of the north road past the junction. Its
        // body holds still, so every tick finds the same place and the
        // look-ahead at its cap, advanced along the route again.
        RoadNetTest::LoadedNetwork road(RoadNetTest::Junction::Network(), 20.0f);
        Sim::IActivity* search = Sim::Activity::Create(UCrc32("AStarSearch"), Sim::Param());
        Sim::IActivity* guidance = Sim::Activity::Create(UCrc32("Gps"), Sim::Param());
        PhysicsTest::Owner car("car", 1);
        PhysicsTest::BodySpec spec;
        spec.position = Vector3{0.0f, 0.0f, 20.0f};
        RigidBody* body = PhysicsTest::LoadBody(car, spec);
        Driver driver(&car);
        Gps* gps = Gps::Get();
        if (body == nullptr || gps == nullptr) {
            state.SkipWithError("no car or guidance");
        } else {
            body->SetLinearVelocity(Vector3{0.0f, 0.0f, 40.0f});
            if (!Gps::SetDestination(Vector3{0.0f, 0.0f, 205.0f}, 50.0f, false)) {
                state.SkipWithError("no route");
            } else {
                for (int i = 0; i < 600; ++i) // the look-ahead reaches its cap
                    gps->OnTask(gps->GetTask(), 1.0f / 60.0f);
                for (auto _ : state) {
                    gps->OnTask(gps->GetTask(), 1.0f / 60.0f);
                    benchmark::DoNotOptimize(gps->GetTargetPoint());
                }
                state.counters["look-ahead m"] = gps->GetLookAhead();
                if (gps->GetState() != Gps::kOnRoute) state.SkipWithError("guidance left its route");
            }
        }
        if (guidance != nullptr) guidance->Release();
        if (search != nullptr) search->Release();
        Sim::FlushDeferredReleases();
    }
}
BENCHMARK(BM_GuidanceTick);

} // namespace
