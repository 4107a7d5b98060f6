// One 60 Hz simulation step with 256 simulated objects registered, each with
// an empty task on the physics list: the cost of the step machinery itself
// (events, task lists, collectors, clocks).
#include "game/events/EventSys.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimObject.h"
#include "game/sim/SimSystem.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

struct EmptyObject : Sim::Object {
    void OnTask(Sim::HSIMTASK, float) override { benchmark::ClobberMemory(); }
};

void BM_EmptyStep256Objects(benchmark::State& state) {
    EventSys::InitQueues();
    Sim::Init(UCrc32(0), Sim::Param{});
    std::vector<std::unique_ptr<EmptyObject>> objects;
    for (int i = 0; i < 256; ++i) {
        objects.push_back(std::make_unique<EmptyObject>());
        objects.back()->AddTask(4, 1.0f);
    }
    for (auto _ : state) {
        Sim::RunFrame(1, Sim::kStepTime, Sim::kStepTime);
        UpdateSimTimeCounters();
    }
    objects.clear();
    Sim::Shutdown();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyStep256Objects);

} // namespace
