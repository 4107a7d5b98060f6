// Per received LAN datagram and per telemetry event: a LAN datagram through
// the broadcast socket's checks, the sender's duplicate list and the
// reassembly of two-fragment messages from eight senders; and a telemetry
// event through 32 filters into the client's ring (fixed storage). The
// datagram receipt's allocations through the socket library are counted:
// none once its reassembly buffers exist.
//
// Per peer race packet: a car state received and applied in the race; a
// player's car (1,999 bytes) cut into fragments, received and reassembled;
// the car states of eight racers of one tick sent and applied. The race that
// reads and writes the car states is a stand-in moving a 48-byte record
// (the race's own car-state record is gameplay's). Heap allocations after
// warm-up are counted: the messages live in their own pool.
#include "bench/support/CountedNew.h"
#include "gameplay/OnlineRaceMessages.h"
#include "net/socket/LanBroadcast.h"
#include "net/socket/Socket.h"
#include "net/socket/WireOrder.h"
#include "online/play/OnlinePeerMessages.h"
#include "online/play/race/OnlineMessage.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/race/OnlineRaceState.h"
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

// ---------------------------------------------------------------- peer race messages

// Car states of opponents of kind 3, a 48-byte record each way.
class StandInRace final : public OnlinePeerRace {
public:
    static constexpr int kRecordBytes = 48;
    int OpponentKind(uint32_t) override { return 3; }
    bool WriteCarState(uint32_t key, BitStream& stream) override {
        for (int i = 0; i < kRecordBytes / 4; ++i)
            stream.WriteBits(key * 2654435761u + uint32_t(i), 32);
        return true;
    }
    void ReadCarState(uint32_t, BitStream& stream) override {
        for (int i = 0; i < kRecordBytes / 4; ++i)
            sum += stream.ReadBits(32);
    }
    uint32_t sum = 0;
};

// Hands every sent message or fragment straight back as received data.
class Loopback final : public OnlineMessageSink {
public:
    void Send(const void* bytes, int length, bool) override {
        QueueReceivedOnlineData(this, bytes, length);
        ++sent;
    }
    uint16_t NextFragmentId() override { return ++id; }
    uint16_t id = 0;
    int64_t sent = 0;
};

// The message types registered and the race running, once per process.
void PrepareRace() {
    static bool done = false;
    if (done) return;
    done = true;
    InitOnlineMessages();
    RegisterOnlinePeerMessages();
    RegisterOnlineRaceMessages();
    OnlineRaceState::Get().state = OnlineRaceState::kRacing;
}

void BM_CarStateReceiptAndApply(benchmark::State& state) {
    PrepareRace();
    StandInRace race;
    OnlinePeerRaceService::Scoped installed(race);
    auto* message = new OLMSG_CarState();
    message->opponentKey = 7;
    message->Encode();
    uint8_t bytes[BitStream::kBytes];
    const int length = message->GetStream().GetByteCount();
    std::memcpy(bytes, message->GetStream().GetBuffer(), size_t(length));
    FreeOnlineMessage(message);
    int peer = 0;
    for (int warm = 0; warm < 100; ++warm)
        QueueReceivedOnlineData(&peer, bytes, length);
    const uint64_t before = CountedAllocations();
    for (auto _ : state)
        QueueReceivedOnlineData(&peer, bytes, length);
    state.counters["allocations"] = double(CountedAllocations() - before);
    state.counters["bytes"] = length;
    benchmark::DoNotOptimize(race.sum);
}
BENCHMARK(BM_CarStateReceiptAndApply);

void BM_PlayerCarDataFragmentedAndReassembled(benchmark::State& state) {
    PrepareRace();
    Loopback loopback;
    auto send = [&] {
        auto* car = new OLMSG_PlayerCarData();
        std::memcpy(car->playerName, "RACER", 5); // 1,994 + 5 bytes
        for (int i = 0; i < OLMSG_PlayerCarData::kBlueprintSize; ++i)
            car->blueprint[i] = uint8_t(i * 31);
        QueueOnlineMessage(car);
        SendQueuedOnlineMessages(&loopback);
        ProcessReceivedOnlineMessages();
    };
    for (int warm = 0; warm < 20; ++warm)
        send();
    const int64_t sentBefore = loopback.sent;
    const uint64_t before = CountedAllocations();
    for (auto _ : state)
        send();
    state.counters["allocations"] = double(CountedAllocations() - before);
    state.counters["fragments_per_message"] =
        double(loopback.sent - sentBefore) / double(state.iterations() > 0 ? state.iterations() : 1);
}
BENCHMARK(BM_PlayerCarDataFragmentedAndReassembled);

void BM_EightRacersCarStatesOfOneTick(benchmark::State& state) {
    PrepareRace();
    StandInRace race;
    OnlinePeerRaceService::Scoped installed(race);
    Loopback loopback;
    auto tick = [&] {
        for (uint32_t racer = 1; racer <= 8; ++racer) {
            auto* message = new OLMSG_CarState();
            message->opponentKey = racer;
            QueueOnlineMessage(message);
        }
        SendQueuedOnlineMessages(&loopback);
        ProcessReceivedOnlineMessages();
    };
    for (int warm = 0; warm < 20; ++warm)
        tick();
    const uint64_t before = CountedAllocations();
    for (auto _ : state)
        tick();
    state.counters["allocations"] = double(CountedAllocations() - before);
    benchmark::DoNotOptimize(race.sum);
}
BENCHMARK(BM_EightRacersCarStatesOfOneTick);
