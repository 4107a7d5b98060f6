// Messages from a server into a transaction manager that has callback,
// one-way, blocking and chunked transactions under way and handlers for
// unsolicited messages: replies, chunks and notices in any order, any
// length and any code word.
#include "online/service/Allocator.h"
#include "online/service/Debug.h"
#include "online/service/FsysService.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/SystemServices.h"
#include "online/service/TransactionManager.h"
#include "online/service/TransactionProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A heap that refuses what a hostile size would ask for.
void* Allocate(uint32_t size, const char*, int32_t) {
    // Exactly 1 MiB (1 << 20) still passes; one byte more gets null. Size zero becomes 1 because
    // malloc(0) may return null, which would look like a refusal.
    return size > (1u << 20) ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void Release(void* block, int32_t) {
    std::free(block);
}
void Discard(void*, const char*) {}

struct Record {
    uint32_t kind;
    uint32_t code;
    std::vector<char> body;
};

// Hands the input's messages to its listener when the manager idles.
struct Feed final : Zorv::Transport {
    Feed() : Zorv::Transport(nullptr) {}
    ~Feed() override = default;
    // The feed lives on the fuzz function's stack, so it must not delete itself here.
    void Destroy() override {}
    int32_t Send(const Zorv::SendRecord& record) override {
        // An outgoing record's length counts its terminator, so the last byte has to be zero; the
        // received records built in Idle leave the terminator out of theirs.
        if (record.body[record.length - 1] != 0) __builtin_trap();
        return 0;
    }
    int32_t Idle(uint32_t) override {
        std::vector<Record> now;
        // The swap empties pending before anything is delivered, so an Idle entered again from a
        // callback delivers nothing twice and does not disturb the vector this loop walks.
        now.swap(pending);
        for (Record& r : now) {
            Zorv::ReceiveRecord rr;
            rr.kind = r.kind;
            rr.code = r.code;
            rr.body = r.body.data();
            rr.length = uint32_t(r.body.size() - 1);
            listener->OnPacket(rr);
        }
        return 0;
    }
    Zorv::TransportListener* listener = nullptr;
    std::vector<Record> pending;
};

Zorv::TransactionManager* gManager = nullptr;

void Done(Zorv::Packet& packet, void* user) {
    char text[64];
    packet.GetString("TXN", text, sizeof(text));
    packet.GetBase64("data", text, 16);
    // Only the first transaction passes a user pointer, as a non-null mark, and the request
    // started below passes null, so the re-entry stops after one level.
    if (user == nullptr) return;
    // A callback that starts, cancels and blocks.
    char buffer[128], answer[128];
    Zorv::Packet next(buffer, sizeof(buffer)), response(answer, sizeof(answer));
    next.kind = 0x61636374u;
    next.SetString("TXN", "GetAccount");
    gManager->SendWithFunction(next, Done, nullptr, 1000);
    gManager->Cancel(2);
    gManager->SendBlocking(next, response, 1000);
    if (response.error != Zorv::kTxnBlockingInCallback) __builtin_trap();
}

Zorv::ServiceHubImpl* Hub() {
    // Built once and shared by later inputs, so each input has to take its own manager out of the
    // hub before it ends.
    static Zorv::ServiceHubImpl* hub = [] {
        Zorv::Allocator::Init(Allocate, Release);
        Zorv::Debug::Init();
        Zorv::Debug::Get()->SetOutput(nullptr, Discard);
        Zorv::ServiceHubImpl* h = Zorv::ServiceHubImpl::Create();
        h->SetService(8, Zorv::ChunkService::Create(h));
        h->SetService(29, Zorv::FsysService::Create(h));
        return h;
    }();
    return hub;
}

// The message loop picks with data[at] % 6, so that divisor must change along with the number of
// entries.
const uint32_t kKinds[] = {0x61636374u, 0x66737973u, 0x63686E6Bu, 0x626C6F62u, 0xFFFFFFFFu, 0x4C444154u};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 14) return 0;
    Zorv::ServiceHubImpl* hub = Hub();
    const uint8_t mode = data[0];
    // The low two bits choose the protocol, with 0 and 3 both giving the service one; the bit of
    // value 4 later picks the answer packet. Mode 6 means messenger and a growing answer.
    Zorv::TransactionProtocol* protocol = (mode & 3) == 1   ? Zorv::CreateLobbyProtocol()
                                          : (mode & 3) == 2 ? Zorv::CreateMessengerProtocol()
                                                            : Zorv::CreateServiceProtocol();
    gManager = Zorv::TransactionManager::Create(hub, protocol);
    Feed feed;
    feed.listener = gManager;
    gManager->SetTransport(&feed);
    gManager->Status()->Set(Zorv::kStatusGreeted, nullptr);
    hub->AddIdle(gManager);
    const Zorv::TransactionDescriptor ping = {"fsys", "Ping", 0};
    const Zorv::TransactionDescriptor listing = {"blob", "ListBlobInfo", 0};
    gManager->RegisterHandlerFunction(ping, Done, nullptr);
    gManager->RegisterHandlerFunction(listing, Done, nullptr);

    // The messages: kind selector, code word, body length, body.
    for (size_t at = 1; at + 7 <= size;) {
        Record r;
        r.kind = kKinds[data[at] % 6];
        r.code = uint32_t(data[at + 1]) << 24 | uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 8 |
                 data[at + 4];
        // The loop condition keeps size - at - 7 from wrapping. With size 20 and at 1, a declared
        // length of 256 is cut to 12, and at then moves to 20, which ends the loop.
        const size_t n = std::min<size_t>(size_t(data[at + 5]) << 8 | data[at + 6], size - at - 7);
        r.body.assign(data + at + 7, data + at + 7 + n);
        r.body.push_back(0);
        feed.pending.push_back(std::move(r));
        at += 7 + n;
    }

    // Transactions 1 to 3 with callbacks (the first re-enters), 4 one-way,
    // 5 blocking: its wait delivers the messages.
    char buffer[256];
    for (int i = 0; i < 3; ++i) {
        Zorv::Packet request(buffer, sizeof(buffer));
        request.kind = 0x61636374u;
        request.SetString("TXN", "Login");
        gManager->SendWithFunction(request, Done, i == 0 ? &feed : nullptr, 5000);
    }
    Zorv::Packet oneWay(buffer, sizeof(buffer));
    oneWay.kind = 0x66737973u;
    oneWay.SetString("TXN", "Goodbye");
    gManager->SendOneWay(oneWay);
    Zorv::Packet request(buffer, sizeof(buffer));
    request.kind = 0x61636374u;
    request.SetString("TXN", "GetAccount");
    char small[32];
    Zorv::Packet fixed(small, sizeof(small));
    Zorv::Packet growing;
    gManager->SendBlocking(request, (mode & 4) ? growing : fixed, 5000);

    // Everything still waiting times out.
    const uint32_t now = Zorv::SystemServices::Get().Now();
    gManager->Idle(now + 20000);
    // If the first pass runs Done for transaction 1, that starts a request with a timeout of 1000;
    // this second pass, 20000 further on, reaches past that one too.
    gManager->Idle(now + 40000);
    // The hub outlives this input, so the manager leaves its idle list before being destroyed, and
    // both happen while feed, the manager's transport, still exists.
    hub->RemoveIdle(gManager);
    gManager->Destroy();
    gManager = nullptr;
    return 0;
}
