// Arbitrary packets from arbitrary senders through a game's incoming queue
// and its handlers (the relay through the host among them): bad types,
// unknown senders and damaged fields are dropped, and whatever a handler
// sends on is backed up within its blocks.
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/PeerLink.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

void Reads(int32_t, Zorv::GameManagerPlayer*, Zorv::GameManagerPacketBuffer& reader) {
    char text[65];
    reader.ReadS32();
    reader.ReadString(text, 64);
    reader.ReadU64();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    Zorv::GameListenPort port{Zorv::GameLinkConfig()};
    // The game goes first when the input ends: its destructor still reads
    // the players it lists.
    Zorv::GameManagerPlayer players[3];
    std::unique_ptr<Zorv::PeerLink> links[3];
    Zorv::GameManagerHostedGame game;
    for (int i = 0; i < 3; ++i) {
        players[i].playerId = i + 1;
        players[i].state = 6;
        links[i].reset(port.CreateLink("fuzz", i, 0, 0, nullptr, false));
        players[i].link = i == 0 ? nullptr : links[i].get();
        game.AddPlayer(&players[i]);
    }
    game.SetLocalPlayer(&players[0]);
    game.SetHostPlayer(&players[0]);
    Zorv::SystemPacketHandler handler;
    handler.free = Reads;
    for (int32_t index = 0; index < 12; ++index)
        game.RegisterSystemPacketHandler(index, handler);

    // Records: [sender byte][length byte][bytes]; lengths are scaled so that
    // long packets occur.
    size_t at = 0;
    while (at + 2 <= size) {
        const int32_t sender = int32_t(data[at] % 5) - 1;
        size_t length = size_t(data[at + 1]) * 5;
        at += 2;
        if (length > size - at) length = size - at;
        game.ReceiveFromLink(sender, data + at, int32_t(length), true, false);
        at += length;
    }
    game.ProcessIncomingSystemPackets();
    if (game.QueuedCount() != 0) __builtin_trap();
    game.ResendBackedUp();

    // The same records through the game's own handlers, on a host with
    // joining players and on a joiner: roster, mesh and leave packets from
    // peers must fit the tables or be refused.
    Zorv::GameManagerHostedGame host;
    host.Configure(nullptr, 1, 2, 1, 100);
    Zorv::GameProperties properties;
    properties.name[0] = 'f';
    properties.meshMode = 2;
    properties.participantCapacity = 4;
    properties.observerCapacity = 1;
    properties.participantVoice = true;
    Zorv::RosterElement self;
    self.playerId = 1;
    self.userId = 100;
    host.HostGame(properties, self);
    host.SetGameState(5);
    for (int32_t id = 2; id <= 3; ++id) {
        Zorv::JoinRequest request;
        request.playerId = id;
        request.userId = id * 100;
        host.OnJoinRequest(request, 0);
    }
    Zorv::GameManagerHostedGame joiner;
    joiner.Configure(nullptr, 1, 2, 2, 200);
    joiner.JoinHost(Zorv::PeerAddress(), "");
    at = 0;
    uint32_t now = 0;
    while (at + 2 <= size) {
        const int32_t sender = int32_t(data[at] % 5) - 1;
        size_t length = size_t(data[at + 1]) * 5;
        at += 2;
        if (length > size - at) length = size - at;
        host.ReceiveFromLink(sender, data + at, int32_t(length), true, false);
        joiner.ReceiveFromLink(-1, data + at, int32_t(length), true, false);
        at += length;
        now += 400;
        host.Update(now);
        joiner.Update(now);
    }
    for (const Zorv::GameManagerHostedGame* g : {&host, &joiner}) {
        if (g->ConnectedCount() > g->PlayerCount()) __builtin_trap();
        for (int32_t i = 0; i < g->PlayerCount(); ++i) {
            const Zorv::GameManagerPlayer* p = g->PlayerAt(i);
            if (p->slotIndex >= g->SlotCount() || p->voiceSlot >= g->VoiceSlotCount()) __builtin_trap();
        }
    }
    return 0;
}
