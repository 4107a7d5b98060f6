// Speed of the engine behaviour's step for a field of twelve cars at speed in
// a middle gear, each on a chassis whose wheels are plain fields.
#include "attrib/Database.h"
#include "vehicle/tests/EngineRig.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Builds twelve rigs on one shared vault, each with a slightly different speed and throttle, then
// times one OnTaskSimulate call per car in each iteration. Nothing resets the rigs between
// iterations, so the cars carry their state through the whole run.
constexpr int kCars = 12;
constexpr float kDt = 1.0f / 60.0f;

void BM_EngineStepTwelveCars(benchmark::State& state) {
    EngineRig::EngineSpec spec = EngineRig::FiveSpeedCar();
    spec.car.engineBraking = {0.2f, 0.3f, 0.4f};
    spec.induction.type = 1;
    spec.induction.spoolTime = 1.5f;
    spec.induction.maxBoost = 10.0f;
    spec.induction.blowOffValve = 1;
    spec.car.gainLow = 0.1f;
    spec.car.gainHigh = 0.3f;
    auto vault = EngineRig::MakeVault(spec, "benchengine");
    std::unique_ptr<EngineRig::Rig> cars[kCars];
    for (int n = 0; n < kCars; ++n) {
        cars[n] = std::make_unique<EngineRig::Rig>(0x0E7E0200u + uint32_t(n));
        EngineRig::Rig& rig = *cars[n];
        const float speed = 30.0f + float(n);
        rig.engine->MatchSpeed(speed);
        // Spin is road speed over radius, so the wheels start out rolling without slip.
        rig.wheels->SetSpin(speed / rig.wheels->radius);
        rig.car.forwardSpeed = speed;
        rig.body.velocity = Vector3{0.0f, 0.0f, speed};
        rig.input.gas = 0.6f + 0.03f * float(n);
        // Gives levels 0 to 5, each to two cars.
        rig.engine->SetTractionControl(n % 6);
        for (float& t : rig.wheels->maxTraction)
            t = 4000.0f;
    }
    for (auto _ : state) {
        for (auto& rig : cars)
            rig->engine->OnTaskSimulate(kDt);
        benchmark::ClobberMemory();
    }
    // Teardown runs from user to owner: the rigs go and are collected before the vault is dropped
    // and the database collected.
    for (auto& rig : cars)
        rig.reset();
    PhysicsObject::CollectGarbage();
    vault.reset();
    Attrib::Database::Get().CollectGarbage();
}
BENCHMARK(BM_EngineStepTwelveCars);

} // namespace
