// Datagrams from the LAN as the broadcast socket receives them: header
// checks, per-sender duplicate lists and reassembly, and each whole message
// read as a LAN lobby message of its type: a query weighed against a hosted
// game, a game record written as the browser's game data. Input: records of a
// one-byte control and a one-byte length, then that many bytes (at most
// 255 here, padded to full fragments by the control's bit 1). Control bit 0
// stamps the game's identity over the first 8 bytes, so most datagrams pass
// the identity check; bits 2-4 pick one of eight senders. Every whole
// message also reaches a LAN lobby that hosts game 257 and is in it, whose
// idle runs its answers and time-outs.
#include "net/socket/LanBroadcast.h"
#include "net/socket/WireOrder.h"
#include "online/matchmaking/gamemanager/LanLobby.h"
#include "online/matchmaking/gamemanager/LanLobbyRules.h"
#include "online/matchmaking/gamemanager/LanMessages.h"
#include "online/service/Allocator.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One hosted game (257) with three players, one of them an observer.
struct Games final : Zorv::LanGameSource {
    bool DescribeHosted(int32_t gid, Zorv::LanHostedState& state, Zorv::LanMessage& out) override {
        if (gid != 257) return false;
        state.state = 5;
        out.game.participantCapacity = 4;
        out.game.participants = 2;
        out.game.listed = 3;
        out.playerCount = 2;
        return true;
    }
    int32_t TransferPlayers(int32_t, Zorv::LanTransferPlayer* players, int32_t max, int32_t& host) override {
        host = 1;
        const Zorv::LanTransferPlayer all[] = {{1, false}, {2, false}, {3, true}};
        int32_t n = 0;
        for (const Zorv::LanTransferPlayer& p : all)
            if (n < max) players[n++] = p;
        return n;
    }
    bool IsPlayerAddress(int32_t, int32_t, uint32_t address) override { return address == 0x7F000001; }
    bool HasLiveGame(int32_t gid) override { return gid == 257; }
    uint16_t GamePort() override { return 6001; }
    int64_t LocalUserId() override { return 500; }
    const char* LocalUserName() override { return "host"; }
};

// The lobby connection's dispatcher: every made-up message is read.
struct Dispatcher final : Zorv::TransportListener {
    void OnConnected() override {}
    void OnDisconnected() override {}
    void OnError(int32_t) override {}
    void OnPacket(const Zorv::ReceiveRecord& r) override {
        for (uint32_t i = 0; i < r.length; ++i)
            sum += uint8_t(r.body[i]);
    }
    uint32_t sum = 0;
};

struct Context {
    uint32_t total = 0;
    Zorv::LanLobby* lobby = nullptr;
};

void Heard(void* self, uint32_t sender, uint32_t address, const uint8_t* data, int32_t length, bool) {
    auto* context = static_cast<Context*>(self);
    uint32_t* total = &context->total;
    // Every delivered byte is read, and the message is read as its type.
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum += data[i];
    static Zorv::LanMessage message;
    if (Zorv::ReadLanMessage(data, length, message) == 0) {
        sum += uint32_t(message.type) + uint32_t(message.gid); // any two values: no signed sum
        if (message.type == Zorv::kLanGameQuery) {
            static Zorv::LanAttributes attributes;
            attributes.count = 0;
            attributes.AddPair("mode", "circuit");
            Zorv::LanQueryCandidate game;
            game.onLan = true, game.state = 5, game.listed = 3, game.totalCapacity = 8;
            game.name = "Night Run", game.attributes = &attributes;
            sum += Zorv::LanQueryAccepts(message, game) ? 1u : 0u;
        } else if (message.type == Zorv::kLanGameInfo ||
                   (message.type == Zorv::kLanGameData && message.found)) {
            char buffer[4096];
            Zorv::Packet out(buffer, sizeof(buffer));
            Zorv::WriteLanGameData(message.game, message.tid, out);
            sum += out.Length();
        }
    }
    *total += sum;
    context->lobby->OnLanMessage(sender, address, data, length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    if (Zorv::Allocator::Get() == nullptr) Zorv::Allocator::Init(nullptr, nullptr);
    static Games games;
    Dispatcher dispatcher;
    Context context;
    context.lobby = Zorv::LanLobby::Create(nullptr, &games);
    if (context.lobby == nullptr) return 0;
    context.lobby->SetListener(&dispatcher);
    context.lobby->StartDetached("TARMAC01", 0x0A000001, 0);
    const char create[] = "TID=1\nLID=-2\n";
    Zorv::SendRecord request;
    request.kind = 0x4347414Du; // "CGAM"
    request.body = create;
    request.length = sizeof(create);
    context.lobby->Send(request);
    LanBroadcast lan;
    lan.SetListener(&Heard, &context);
    lan.Prepare("TARMAC01", 0x0A000001, 0);
    size_t at = 0;
    uint32_t now = 0;
    while (at + 2 <= size) {
        const uint8_t control = data[at];
        const size_t length = data[at + 1];
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        std::vector<uint8_t> datagram(data + at, data + at + take);
        at += take;
        if ((control & 2) != 0 && datagram.size() >= size_t(kLanHeaderSize))
            datagram.resize(size_t(kLanMaxDatagram), uint8_t(control));
        if ((control & 1) != 0 && datagram.size() >= 12) {
            std::memcpy(datagram.data(), "TARMAC01", 8);
            PutBe32(datagram.data() + 8, 0x100u + ((control >> 2) & 7u));
        }
        lan.Receive(datagram.data(), int32_t(datagram.size()), 0x7F000001, now);
        context.lobby->Idle(now);
        now += 7 + 300 * ((control >> 5) & 7u);
    }
    context.lobby->Destroy();
    return 0;
}
