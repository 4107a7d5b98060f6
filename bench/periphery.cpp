// Per-frame and per-step work of the periphery: one frame's steering-wheel
// forces on the recording kit (a car driving on a vibrating surface), and one
// explosion step (pushes and growth) over 20 overlapping bodies.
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

} // namespace
