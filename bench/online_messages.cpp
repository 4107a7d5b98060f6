// Per received LAN datagram and per telemetry event: a LAN datagram through
// the broadcast socket's checks, the sender's duplicate list and the
// reassembly of two-fragment messages from eight senders; and a telemetry
// event through 32 filters into the client's ring (fixed storage). The
// datagram receipt's allocations through the socket library are counted:
// none once its reassembly buffers exist.
#include "net/socket/LanBroadcast.h"
#include "net/socket/Socket.h"
#include "net/socket/WireOrder.h"
#include "online/service/telemetry/TelemetryClient.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint64_t gNetAllocations = 0;

void* CountedNetAlloc(uint32_t size, int32_t) {
    ++gNetAllocations;
    return std::malloc(size);
}

void CountedNetFree(void* block, int32_t) {
    std::free(block);
}

void Heard(void* total, uint32_t, uint32_t, const uint8_t*, int32_t length, bool) {
    *static_cast<int64_t*>(total) += length;
}

void BM_LanDatagramReceipt(benchmark::State& state) {
    SetNetAllocator(&CountedNetAlloc, &CountedNetFree);
    LanBroadcast lan;
    int64_t delivered = 0;
    lan.SetListener(&Heard, &delivered);
    lan.Prepare("TARMAC01", 0x0A000001, 0);
    constexpr int kSenders = 8;
    // Each sender's next message: two fragments, 512 and 100 bytes.
    std::vector<uint8_t> datagrams[kSenders][2];
    uint32_t counters[kSenders] = {};
    for (int s = 0; s < kSenders; ++s) {
        for (int f = 0; f < 2; ++f) {
            std::vector<uint8_t>& d = datagrams[s][f];
            d.assign(size_t(kLanHeaderSize + (f == 0 ? 512 : 100)), uint8_t(s + f));
            std::memcpy(d.data(), "TARMAC01", 8);
            PutBe32(&d[8], 0x100u + uint32_t(s));
            PutBe32(&d[12], 0);
            d[20] = 1;
            d[21] = 0;
            d[22] = uint8_t(f);
            d[23] = 2;
        }
    }
    uint64_t step = 0;
    auto receive = [&] {
        const int s = int(step % kSenders);
        const int f = int((step / kSenders) % 2);
        if (f == 0) counters[s] += 2;
        // A new epoch before the 16-bit counter wraps.
        const uint32_t sequence = (counters[s] >> 15 << 16) | (counters[s] & 0x7FFFu);
        std::vector<uint8_t>& d = datagrams[s][f];
        PutBe32(&d[16], sequence + uint32_t(f));
        lan.Receive(d.data(), int32_t(d.size()), 0x7F000001, uint32_t(step));
        ++step;
    };
    for (int warm = 0; warm < 1000; ++warm)
        receive();
    const uint64_t before = gNetAllocations;
    for (auto _ : state)
        receive();
    state.counters["allocations_per_datagram"] =
        benchmark::Counter(double(gNetAllocations - before) / double(state.iterations()));
    state.counters["bytes_delivered"] = double(delivered);
    SetNetAllocator(nullptr, nullptr);
}
BENCHMARK(BM_LanDatagramReceipt);

void BM_TelemetryLogEvent32Filters(benchmark::State& state) {
    TelemetryClient* client = TelemetryCreate(1024, 1);
    const uint32_t care = uint32_t(NetCode("CARE"));
    const uint32_t code = uint32_t(NetCode("EVNT"));
    for (int i = 0; i < kTelemetryMaxFilters - 1; ++i)
        TelemetryAddFilter(client, uint32_t(NetCode("XXXX")) + uint32_t(i), uint32_t(NetCode("****")), 0);
    TelemetryAddFilter(client, care, uint32_t(NetCode("****")), 1);
    for (int warm = 0; warm < 2048; ++warm)
        TelemetryLogEvent(client, care, code, "lap time!");
    for (auto _ : state)
        benchmark::DoNotOptimize(TelemetryLogEvent(client, care, code, "lap time!"));
    TelemetryDestroy(client);
}
BENCHMARK(BM_TelemetryLogEvent32Filters);

} // namespace
