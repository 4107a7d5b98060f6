// One step of the physics objects' task list: 256 objects of 10 behaviours
// each, every behaviour doing a token of work, against the same number of
// plain virtual calls through an array of pointers (the floor the stepping
// machinery is measured against). The plain objects have a behaviour's size
// and come from the same allocator, so that both walk the same memory; a
// second floor packs them as tightly as they go.
#include "core/FastMem.h"
#include "game/sim/Scheduler.h"
#include "vehicle/behavior/Behavior.h"
#include "vehicle/behavior/PhysicsObject.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <new>
#include <vector>

extern uint32_t gBenchWork;
uint32_t gBenchWork = 0;

// Classes of an open hierarchy (outside the file's own namespace), so that
// the compiler cannot resolve the call at build time: every call stays a
// virtual call, as a behaviour's does.
struct Plain {
    virtual ~Plain() = default;
    virtual void Step(float dt) = 0;
};
struct PlainA : Plain {
    void Step(float dt) override {
        gBenchWork += static_cast<uint32_t>(dt * 60.0f);
        benchmark::ClobberMemory();
    }
};
struct PlainB : Plain {
    void Step(float dt) override {
        gBenchWork += static_cast<uint32_t>(dt * 30.0f);
        benchmark::ClobberMemory();
    }
};

namespace {

constexpr int kObjects = 256;
constexpr int kBehaviorsPerObject = 10;

class Part : public Behavior {
public:
    explicit Part(const BehaviorParams& p) : Behavior(p, 0) {}
    void Reset() override {}
    void OnTaskSimulate(float dt) override {
        gBenchWork += static_cast<uint32_t>(dt * 60.0f);
        benchmark::ClobberMemory();
    }
    static Behavior* Create(const BehaviorParams& p) { return new Part(p); }
};
BehaviorFactory::Prototype gPart(UCrc32("BenchPart"), &Part::Create);

class Object : public PhysicsObject {
public:
    Object() : PhysicsObject("bench", "bench", 1, nullptr, 0) {}
    void OnTaskUpdate(float) override {}
    ICauseHolder* GetCauseHolder() override { return nullptr; }
    const ICauseHolder* GetCauseHolder() const override { return nullptr; }
};

void BM_PhysicsObjectStep(benchmark::State& state) {
    Sim::ResetScheduler();
    std::vector<std::unique_ptr<Object>> objects;
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(std::make_unique<Object>());
        for (int b = 0; b < kBehaviorsPerObject; ++b)
            objects.back()->LoadBehavior(UCrc32(uint32_t(0x1000 + b)), UCrc32("BenchPart"), Sim::Param());
    }
    for (auto _ : state) {
        Sim::BeginTaskTick();
        Sim::RunTaskList(PhysicsObject::kTaskList, 1.0f / 60.0f);
    }
    objects.clear();
    Sim::ResetScheduler();
    state.SetItemsProcessed(state.iterations() * kObjects * kBehaviorsPerObject);
}
BENCHMARK(BM_PhysicsObjectStep);

// size: the bytes of each object (0: as small as it goes).
void PlainVirtualCalls(benchmark::State& state, size_t size) {
    const size_t bytes = size != 0 ? size : sizeof(Plain);
    std::vector<Plain*> array;
    for (int i = 0; i < kObjects * kBehaviorsPerObject; ++i) {
        array.push_back(new (FastMemAlloc(bytes, "Plain")) PlainA());
    }
    for (auto _ : state) {
        for (Plain* p : array)
            p->Step(1.0f / 60.0f);
    }
    for (Plain* p : array) {
        p->~Plain();
        FastMemFree(p, bytes, "Plain");
    }
    state.SetItemsProcessed(state.iterations() * kObjects * kBehaviorsPerObject);
}

void BM_PlainVirtualCalls(benchmark::State& state) {
    PlainVirtualCalls(state, sizeof(Part));
}
BENCHMARK(BM_PlainVirtualCalls);

void BM_PlainVirtualCallsPacked(benchmark::State& state) {
    PlainVirtualCalls(state, 0);
}
BENCHMARK(BM_PlainVirtualCallsPacked);

} // namespace
