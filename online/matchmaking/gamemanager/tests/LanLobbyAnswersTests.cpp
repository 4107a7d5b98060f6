/*
 * Checks the packets with which the game answers lobby requests itself on a LAN. Each test builds
 * a request, lets one of the writers fill a packet over a local buffer, and reads the fields back
 * as text. Replies repeat the transaction number of their request, and the LAN lobby has the fixed
 * id -2. The last test covers the two notices that let a player enter: one for the host and one
 * for the joiner.
 */
#include "online/matchmaking/gamemanager/LanLobbyAnswers.h"
#include "online/matchmaking/gamemanager/LobbyMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Zorv::Packet;

// A missing field gives the text "(absent)", so a table of expected fields can also state that a
// field must not be there.
std::string Text(const Packet& p, const char* key) {
    char value[256] = {};
    return p.GetString(key, value, sizeof value) ? value : "(absent)";
}

// Text returns a std::string, so the comparison is by content even though the expected value is a
// plain pointer. The key is printed on failure to show which field was wrong.
void ExpectFields(const Packet& p, const std::vector<std::pair<const char*, const char*>>& fields) {
    for (const auto& [key, value] : fields)
        EXPECT_EQ(value, Text(p, key)) << key;
}

struct Request {
    char buffer[512];
    // The packet writes into the buffer of the same object, so it can be used only while that
    // Request lives.
    Packet packet{buffer, sizeof buffer};
    explicit Request(const char* kind) {
        packet.kind = Zorv::LobbyKind(kind);
        packet.code = 0x00000107u;
        // The same number is in the header and in the "TID" field: 0x107 is 263. Replies are
        // checked for both forms.
        packet.tid = 0x107u;
        packet.SetNumber("TID", 263);
        packet.SetNumber("ID", 9);
    }
};

TEST(LanLobbyAnswers, EachKindIsRefusedAcknowledgedDroppedOrServed) {
    using H = Zorv::LanRequestHandling;
    const std::pair<const char*, H> cases[] = {
        {"RESV", H::Refused},      {"PCNT", H::Refused}, {"USER", H::Acknowledged},
        {"CONN", H::Acknowledged}, {"UPLA", H::Dropped}, {"PING", H::Dropped},
        {"GLST", H::Served},       {"HTRS", H::Served},  {"GMGR", H::Unknown},
    };
    for (const auto& [kind, handling] : cases)
        EXPECT_EQ(handling, Zorv::ClassifyLanRequest(Zorv::LobbyKind(kind))) << kind;

    // A plain reply answers the request's own transaction.
    Request resv("RESV");
    char buffer[512];
    Packet reply(buffer, sizeof buffer);
    // The code passed in becomes the reply's error, here -112. The 0 passed further down makes a
    // plain acknowledgement without an error.
    Zorv::WriteLanReply(resv.packet, Zorv::kLanNotServed, reply);
    EXPECT_EQ(Zorv::LobbyKind("RESV"), reply.kind);
    EXPECT_EQ(0x107u, reply.tid);
    EXPECT_EQ(0x107u, reply.GetTid());
    EXPECT_EQ(-112, reply.error);
    ExpectFields(reply, {{"TID", "263"}, {"ID", "9"}});
    // Uses the first reply's buffer again, which is fine only because that reply isn't read any
    // more.
    Packet ack(buffer, sizeof buffer);
    // The temporary request lives until the end of this statement, long enough for the writer to
    // copy its fields.
    Zorv::WriteLanReply(Request("USER").packet, 0, ack);
    EXPECT_FALSE(ack.HasError());
}

TEST(LanLobbyAnswers, TheLanLobbyIsListedAloneOrAfterTheServersLobbies) {
    // Two buffers, because the list reply and the lobby's own packet are both read after the call.
    char a[512], b[512];
    Packet reply(a, sizeof a), lobby(b, sizeof b);
    Zorv::WriteLanLobbyList(Request("LLST").packet, reply, lobby);
    EXPECT_EQ(1, reply.GetNumber("NUM-LOBBIES", -1));
    EXPECT_EQ(Zorv::LobbyKind("LDAT"), lobby.kind);
    ExpectFields(lobby, {{"NAME", "LAN"}, {"LID", "-2"}, {"TID", "263"}});

    Packet server(a, sizeof a), more(b, sizeof b);
    server.kind = Zorv::LobbyKind("LLST");
    server.SetNumber("TID", 5);
    server.SetNumber("NUM-LOBBIES", 3);
    // The server's reply is changed in place, from 3 lobbies to 4, and the added lobby entry
    // carries the server's number 5 so that it belongs to the same list.
    Zorv::AddLanLobby(server, more);
    EXPECT_EQ(4, server.GetNumber("NUM-LOBBIES", -1));
    ExpectFields(more, {{"NAME", "LAN"}, {"LID", "-2"}, {"TID", "5"}});
}

TEST(LanLobbyAnswers, ACreatedLanGameGetsItsIdAndTheFixedValues) {
    char buffer[512];
    Request plain("CGAM");
    plain.packet.SetNumber("MAX-PLAYERS", 6);
    Packet reply(buffer, sizeof buffer);
    // The id passed in is written as a decimal number: 0x0A000101 is 167772160 + 257 = 167772417.
    // The request has no "JOIN", so the reply falls back to "O".
    ASSERT_TRUE(Zorv::WriteLanCreateReply(plain.packet, 0x0A000101, reply));
    EXPECT_FALSE(reply.HasError());
    ExpectFields(reply, {{"TID", "263"},
                         {"LID", "-2"},
                         {"GID", "167772417"},
                         {"MAX-PLAYERS", "6"},
                         {"JOIN", "O"},
                         {"SECRET", "NULLWORD"},
                         {"UGID", "NOGUID"},
                         {"EKEY", "ZEROCIPHERVALUE"}});

    Request waiting("CGAM");
    // A join mode given in the request is kept instead of the default "O".
    waiting.packet.SetString("JOIN", "W");
    Packet joined(buffer, sizeof buffer);
    ASSERT_TRUE(Zorv::WriteLanCreateReply(waiting.packet, 1, joined));
    EXPECT_EQ("W", Text(joined, "JOIN"));

    Request queued("CGAM");
    // A request for a queue of 2 is refused. The error is the four-letter code as a number, and no
    // "GID" is written, so the caller can't mistake it for a created game.
    queued.packet.SetNumber("QLEN", 2);
    Packet refused(buffer, sizeof buffer);
    EXPECT_FALSE(Zorv::WriteLanCreateReply(queued.packet, 1, refused));
    EXPECT_EQ(int32_t(Zorv::LobbyKind("bpar")), refused.error);
    EXPECT_EQ("(absent)", Text(refused, "GID"));
}

TEST(LanLobbyAnswers, TheGameListReplyCountsTheGamesCollected) {
    char buffer[512];
    Packet reply(buffer, sizeof buffer);
    // The one count of 3 fills all three number fields, so the maximum equals the games found.
    Zorv::WriteLanGameListReply(Request("GLST").packet, 3, reply);
    EXPECT_EQ(0x107u, reply.tid);
    ExpectFields(reply, {{"TID", "263"},
                         {"LID", "-2"},
                         {"NUM-GAMES", "3"},
                         {"LOBBY-MAX-GAMES", "3"},
                         {"LOBBY-NUM-GAMES", "3"}});
}

TEST(LanLobbyAnswers, EnterNoticesForTheHostAndForTheJoiner) {
    char buffer[1024];
    Zorv::LanAttributes attributes;
    attributes.AddPair("car", "coupe");
    Zorv::LanEntrant entrant;
    // The user id is above 4294967295, so it must pass through as 64 bits.
    entrant.gid = 0x0A000101, entrant.name = "Joiner", entrant.userId = 5000000101ll, entrant.playerId = 3;
    // The LAN id becomes the ticket in lower-case hex without leading zeros: 0x0A0002 gives
    // "0xa0002". The observer flag gives "PTYPE" the value "O", and attribute names get "R-U-" in
    // front.
    entrant.lanId = 0x0A0002, entrant.observer = true, entrant.attributes = &attributes;
    Packet request(buffer, sizeof buffer);
    Zorv::WriteLanEnterRequest(entrant, request);
    EXPECT_EQ(Zorv::LobbyKind("EGRQ"), request.kind);
    ExpectFields(request, {{"LID", "-2"},
                           {"GID", "167772417"},
                           {"NAME", "Joiner"},
                           {"UID", "5000000101"},
                           {"PID", "3"},
                           {"TICKET", "0xa0002"},
                           {"PTYPE", "O"},
                           {"R-U-car", "coupe"}});

    Zorv::LanGrant grant;
    grant.gid = 0x0A000101, grant.allowed = true, grant.playerId = 3, grant.lanId = 0x0A0002;
    // The address is read from the highest byte down: C0, A8, 01, 05 gives 192.168.1.5. The same
    // address and port fill both the outer and the internal fields.
    grant.hostAddress = 0xC0A80105u, grant.hostPort = 3659, grant.hostUserId = 5000000001ll,
    grant.platform = "pc";
    Packet granted(buffer, sizeof buffer);
    Zorv::WriteLanEnterGrant(grant, granted);
    EXPECT_FALSE(granted.HasError());
    ExpectFields(granted, {{"LID", "-2"},
                           {"PID", "3"},
                           {"TICKET", "0xa0002"},
                           {"UGID", "NOGUID"},
                           {"EKEY", "ZEROCIPHERVALUE"},
                           {"PL", "pc"},
                           {"I", "192.168.1.5"},
                           {"INT-IP", "192.168.1.5"},
                           {"P", "3659"},
                           {"INT-PORT", "3659"},
                           {"HUID", "5000000001"}});

    // Address 0 means the host isn't known. The platform and the host's user id are then left out
    // along with the address, while the player's id is still written.
    grant.hostAddress = 0;
    Packet unknownHost(buffer, sizeof buffer);
    Zorv::WriteLanEnterGrant(grant, unknownHost);
    ExpectFields(unknownHost, {{"PID", "3"}, {"I", "(absent)"}, {"PL", "(absent)"}, {"HUID", "(absent)"}});

    // A refusal needs no address, which is still 0 here. It carries the reason and the game's id,
    // so the joiner can tell which request failed.
    grant.allowed = false, grant.reason = 2;
    Packet refused(buffer, sizeof buffer);
    Zorv::WriteLanEnterGrant(grant, refused);
    EXPECT_EQ(int32_t(Zorv::LobbyKind("jden")), refused.error);
    ExpectFields(refused, {{"REASON", "2"}, {"GID", "167772417"}});
}

} // namespace
