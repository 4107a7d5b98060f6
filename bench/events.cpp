// Event dispatch: posting and processing 10,000 events through the general
// queue, through the simulation queue (which drains the general queue around
// each of its events), and posting messages that are delivered at the pump.
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kEvents = 10000;
int gSink = 0;

struct ECount : EventSys::Event {
    explicit ECount(int v) : value(v) {}
    void Process() override { gSink += value; }
    int value;
};

void BM_GeneralQueue(benchmark::State& state) {
    EventSys::InitQueues();
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i)
            EventSys::Post<ECount>(EventSys::kGeneralQueue, i);
        EventSys::PumpGeneralQueue();
    }
    benchmark::DoNotOptimize(gSink);
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
}
BENCHMARK(BM_GeneralQueue);

// The simulation queue holds 16 KB: post in batches that fit.
void BM_SimulationQueue(benchmark::State& state) {
    EventSys::InitQueues();
    constexpr int kBatch = 400;
    for (auto _ : state) {
        for (int done = 0; done < kEvents; done += kBatch) {
            for (int i = 0; i < kBatch; ++i)
                EventSys::Post<ECount>(EventSys::kSimulationQueue, i);
            EventSys::PumpSimulationQueue();
        }
    }
    benchmark::DoNotOptimize(gSink);
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
}
BENCHMARK(BM_SimulationQueue);

struct MValue : Hermes::Message {
    explicit MValue(int v) : Message(UCrc32("MBenchValue"), sizeof(MValue)), value(v) {}
    int value;
};

void OnValue(const Hermes::Message& m) {
    gSink += static_cast<const MValue&>(m).value;
}

void BM_PostedMessages(benchmark::State& state) {
    EventSys::InitQueues();
    Hermes::ResetPorts();
    const Hermes::PortKey port("Gameplay");
    Hermes::SubscribeFunction(OnValue, UCrc32("MBenchValue"), port);
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) {
            MValue m(i);
            m.Post(port);
        }
        EventSys::PumpGeneralQueue();
    }
    benchmark::DoNotOptimize(gSink);
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
    Hermes::ResetPorts();
}
BENCHMARK(BM_PostedMessages);

} // namespace
