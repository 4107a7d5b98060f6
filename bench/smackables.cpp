// Speed of the props' own step: 128 props (as many complex bodies as the
// budget lets props have, the rest simple) stepping their behaviours and
// bookkeeping, with the slow step and the manager's pass in their turn. The
// physics passes are the rigid bodies' benchmark.
#include "game/sim/GarbageNode.h"
#include "game/sim/Scheduler.h"
#include "game/sim/SimClock.h"
#include "physics/BodyBudgets.h"
#include "physics/tests/support/PhysicsFixture.h"
#include "vehicle/assembly/Smackable.h"
#include "vehicle/assembly/tests/support/PropFixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kProps = 128;
constexpr float kDt = 1.0f / 60.0f;

void BM_OneHundredTwentyEightPropsStep(benchmark::State& state) {
    PhysicsTest::World world;
    world.vault.AddSpecs("default", PhysicsTest::Specs{});
    if (!world.vault.Load()) {
        state.SkipWithError("specs refused");
        return;
    }
    PropTest::PropDef cone{"cone"};
    cone.neverBelowGround = 1;
    cone.cost = 3;
    PropTest::PropDef forced = cone;
    forced.name = "forced";
    forced.forced = 1;
    PropTest::PropVault vault({cone, forced});
    auto bounds = PropTest::LoadCubeBounds();
    auto track = PhysicsTest::MakeTrack(100.0f);
    std::vector<PropTest::PropModel*> models;
    for (int i = 0; i < kProps; ++i) {
        auto* model = new PropTest::PropModel(i < int(kComplexBodyLimit) ? "cone" : "forced");
        models.push_back(model);
        SmackableParams params;
        PropTest::FillParams(
            params, model, Vector3{float(i % 12) * 6.0f - 33.0f, 0.25f, float(i / 12) * 6.0f - 33.0f}, 0, 1);
        if (SimableFactory::CreateInstance(UCrc32("Smackable"), params) == nullptr) {
            state.SkipWithError("a prop was refused");
            return;
        }
    }
    for (auto _ : state) {
        Sim::BeginTaskTick();
        Sim::AdvanceTime(kDt);
        Sim::RunTaskList(PhysicsObject::kTaskList, kDt);
        Sim::RunTaskList(Smackable::Manager::kTaskList, kDt);
    }
    state.counters["props"] = double(Smackable::Count());
    while (Smackable::Count() > 0) {
        Smackable::Get(0)->Kill();
        PhysicsTest::World::CollectGarbage();
    }
    for (PropTest::PropModel* m : models)
        if (m->released == 0) m->Release();
    UTL::CollectorBase::RunAll();
    bounds->Unload();
}
BENCHMARK(BM_OneHundredTwentyEightPropsStep)->Unit(benchmark::kMicrosecond);

} // namespace
