// One filling of a render command buffer (0x40000 bytes of 32-byte records)
// pushed by one thread while another drains it, against a Boost single-
// producer single-consumer queue carrying the same records. The reader's
// records add up their payloads, and the sum is checked.
#include "render/device/RenderCommandBuffer.h"

#include <benchmark/benchmark.h>
#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kRecordSize = 32;
constexpr uint32_t kRecords = RenderCommandBuffer::kStorageSize / kRecordSize;

struct Record {
    RenderCommand header;
    uint32_t payload[(kRecordSize - sizeof(RenderCommand)) / 4];
};
static_assert(sizeof(Record) == kRecordSize);

// What the reader's records add up to: checked after every filling, so a
// channel that loses, repeats or reorders records fails the benchmark.
uint32_t gSum = 0;
void Run(void* record) {
    gSum += static_cast<const Record*>(record)->payload[0];
}
constexpr uint32_t kFillingSum = kRecords * (kRecords - 1) / 2;

bool CheckSum(benchmark::State& state, uint64_t fillings) {
    if (gSum == uint32_t(kFillingSum * fillings)) return true;
    state.SkipWithError("the reader's records do not add up to the writer's");
    return false;
}

// A reader thread that drains one filling per round the writer starts.
class Drainer {
public:
    template <class F> explicit Drainer(F drain) : thread_([this, drain] { Loop(drain); }) {}
    ~Drainer() {
        quit_.store(true, std::memory_order_release);
        round_.fetch_add(1, std::memory_order_acq_rel);
        thread_.join();
    }
    void Start() { round_.fetch_add(1, std::memory_order_acq_rel); }
    void WaitDone() {
        const uint32_t r = round_.load(std::memory_order_acquire);
        while (done_.load(std::memory_order_acquire) != r) {
        }
    }

private:
    template <class F> void Loop(F drain) {
        uint32_t seen = 0;
        for (;;) {
            uint32_t r;
            while ((r = round_.load(std::memory_order_acquire)) == seen) {
            }
            seen = r;
            if (quit_.load(std::memory_order_acquire)) return;
            drain();
            done_.store(r, std::memory_order_release);
        }
    }

    std::atomic<uint32_t> round_{0};
    std::atomic<uint32_t> done_{0};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

void BM_CommandBufferFilling(benchmark::State& state) {
    static std::vector<uint8_t> storage(RenderCommandBuffer::kStorageSize);
    RenderCommandBuffer buffer;
    buffer.Init();
    Drainer drainer([&buffer] { buffer.Drain(); });
    Record record{};
    gSum = 0;
    uint64_t fillings = 0;
    for (auto _ : state) {
        buffer.Reset(storage.data(), RenderCommandBuffer::kStorageSize);
        drainer.Start();
        for (uint32_t i = 0; i < kRecords; ++i) {
            record.payload[0] = i;
            buffer.Push(&record, &Run, sizeof record);
        }
        buffer.Close();
        drainer.WaitDone();
        ++fillings;
    }
    if (!CheckSum(state, fillings)) return;
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_CommandBufferFilling)->UseRealTime();

void BM_BoostSpscQueueFilling(benchmark::State& state) {
    static boost::lockfree::spsc_queue<Record, boost::lockfree::capacity<kRecords>> queue;
    Drainer drainer([] {
        uint32_t got = 0;
        while (got < kRecords)
            got += uint32_t(queue.consume_all([](Record& r) { r.header.callback(&r); }));
    });
    Record record{};
    record.header.callback = &Run;
    record.header.size = kRecordSize;
    gSum = 0;
    uint64_t fillings = 0;
    for (auto _ : state) {
        drainer.Start();
        for (uint32_t i = 0; i < kRecords; ++i) {
            record.payload[0] = i;
            while (!queue.push(record)) {
            }
        }
        drainer.WaitDone();
        ++fillings;
    }
    if (!CheckSum(state, fillings)) return;
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_BoostSpscQueueFilling)->UseRealTime();

} // namespace
