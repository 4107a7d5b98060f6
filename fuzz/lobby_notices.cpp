// Lobby notices about a game, with arbitrary bodies, through a hosted and a
// joined game, each body also taken as the answer to the latest request:
// every key is read within the message and cut to its field, and whatever
// they change leaves both games consistent.
#include "online/matchmaking/gamemanager/LobbyMessages.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct Quiet final : Zorv::LobbyChannel {
    uint32_t Send(Zorv::Packet&) override { return ++tid; }
    void SendOneWay(Zorv::Packet&) override {}
    uint32_t tid = 0;
};

constexpr const char* kKinds[] = {"EGRQ", "EGEG", "GRST", "QENT", "HTFN", "HTSN", "KICK",
                                  "RSRQ", "RSCL", "QLEN", "GREM", "HACK", "RCLM", "QLVT"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    Quiet channel;
    Zorv::GameManagerHostedGame host;
    Zorv::GameLobbyLink hostLink(channel, 7, 9);
    host.SetLobby(&hostLink);
    host.Configure(nullptr, 7, 9, 1, 100);
    Zorv::GameProperties properties;
    std::strcpy(properties.name, "fuzz");
    properties.participantCapacity = 6;
    properties.observerCapacity = 2;
    Zorv::RosterElement self;
    self.playerId = 1;
    self.userId = 100;
    host.HostGame(properties, self);
    host.SetGameState(5);
    Zorv::GameManagerHostedGame joined;
    Zorv::GameLobbyLink joinedLink(channel, 7, 9);
    joined.SetLobby(&joinedLink);
    joined.Configure(nullptr, 7, 9, 5, 500);
    joined.SetGameState(2);

    // Records: [kind byte][error byte][length byte][body]; the body gets the
    // game's keys first so that most notices find their game.
    size_t at = 0;
    uint32_t now = 0;
    while (at + 3 <= size) {
        const char* kind = kKinds[data[at] % (sizeof(kKinds) / sizeof(kKinds[0]))];
        const uint8_t error = data[at + 1];
        size_t length = data[at + 2];
        at += 3;
        if (length > size - at) length = size - at;
        char body[300];
        const int prefix = std::snprintf(body, sizeof(body), "LID=7\nGID=9\n");
        std::memcpy(body + prefix, data + at, length);
        body[size_t(prefix) + length] = '\0';
        at += length;
        Zorv::ReceiveRecord record;
        record.kind = Zorv::LobbyKind(kind);
        record.body = body;
        record.length = uint32_t(std::strlen(body));
        Zorv::Packet notice = Zorv::Packet::Wrap(record);
        notice.error = error < 128 ? 0 : int32_t(error);
        hostLink.OnNotice(host, notice, now);
        joinedLink.OnNotice(joined, notice, now);
        // The same body as the answer to the latest request either game sent.
        hostLink.OnReply(host, channel.tid, notice, now);
        joinedLink.OnReply(joined, channel.tid, notice, now);
        now += 300;
        host.Update(now);
        joined.Update(now);
    }
    if (host.ConnectedCount() > host.PlayerCount() || host.LobbyReservationCount() > 32) __builtin_trap();
    return 0;
}
