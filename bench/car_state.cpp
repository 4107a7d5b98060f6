// Speed of packing and unpacking one car-state entry with every section
// (flags 0x2F), as online play does 15 times a second for each local car and
// a ghost recording 12 times, with the heap allocations each makes.
#include "gameplay/carstate/BitStream.h"
#include "gameplay/carstate/QuantizedCarState.h"

#include "bench/support/CountedNew.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

QuantizedCarState Moving() {
    QuantizedCarState s;
    s.position = {1234.5f, -20.25f, -8000.0f};
    s.velocity = {30.0f, -0.5f, -12.0f};
    s.acceleration = {3.0f, 0.5f, -9.0f};
    for (int k = 0; k < 4; ++k)
        s.compression[k] = 0.1f * float(k + 1);
    s.orientation = {0.05f, 0.56f, 0.02f, 0.82f};
    s.angularVelocity = {0.5f, -1.0f, 0.25f, 1.0f};
    s.angularAcceleration = {2.0f, -4.0f, 1.0f, 1.0f};
    s.steering = -0.4f;
    s.gas = 1.0f;
    s.time = 42.5f;
    s.gear = 4;
    return s;
}

void SetAllocations(benchmark::State& state, uint64_t before) {
    const uint64_t allocations = CountedAllocations() - before;
    state.counters["allocations_per_entry"] =
        benchmark::Counter(double(allocations) / double(state.iterations() > 0 ? state.iterations() : 1));
}

void BM_CarStateWrite(benchmark::State& state) {
    BitStream stream;
    QuantizedCarState s = Moving();
    const uint64_t before = CountedAllocations();
    for (auto _ : state) {
        stream.Reset();
        s.Write(stream, QuantizedCarState::kStandardFlags, 1);
        benchmark::DoNotOptimize(stream.GetBuffer());
        benchmark::ClobberMemory();
    }
    SetAllocations(state, before);
    state.counters["bits"] = stream.GetWritePosition();
}
BENCHMARK(BM_CarStateWrite);

void BM_CarStateRead(benchmark::State& state) {
    BitStream packed;
    QuantizedCarState s = Moving();
    s.Write(packed, QuantizedCarState::kStandardFlags, 1);
    BitStream stream;
    QuantizedCarState got;
    float offset = 0.0f;
    const uint64_t before = CountedAllocations();
    for (auto _ : state) {
        // Rewinds by assigning the 34 packed bytes, as a receiver does.
        stream.Reset();
        stream.Assign(packed.GetBuffer(), packed.GetByteCount());
        const float time = stream.ReadFloat();
        benchmark::DoNotOptimize(got.Read(stream, time, QuantizedCarState::kStandardFlags,
                                          QuantizedCarState::kOnlineRacer, offset));
        benchmark::ClobberMemory();
    }
    SetAllocations(state, before);
}
BENCHMARK(BM_CarStateRead);

} // namespace
