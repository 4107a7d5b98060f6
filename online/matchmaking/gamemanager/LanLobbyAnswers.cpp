/*
 * Makes up lobby packets from values the caller supplies and keeps no state between calls. A
 * request kind is first sorted through a table; the writers then fill packets the caller owns.
 * Replies take kind, code and transaction from the request they answer, while the enter notices
 * answer no request and carry zeros for code and transaction. A lobby list also yields a second
 * packet, built from the reply, so the reply's header and "TID" must be in place first.
 */
#include "online/matchmaking/gamemanager/LanLobbyAnswers.h"

#include "core/Format.h"
#include "net/socket/Socket.h"
#include "online/matchmaking/gamemanager/LanLobbyRules.h"
#include "online/matchmaking/gamemanager/LobbyMessages.h"

#include <cstring>

namespace Zorv {

namespace {

struct KindRow {
    const char* kind;
    LanRequestHandling handling;
};

// Searched from the top by ClassifyLanRequest. A kind without a row comes out as Unknown, so a
// newly served request needs a row here as well as its own code.
constexpr KindRow kKinds[] = {
    {"ABUS", LanRequestHandling::Refused},      {"HGAM", LanRequestHandling::Refused},
    {"HMRQ", LanRequestHandling::Refused},      {"HOMG", LanRequestHandling::Refused},
    {"KEEP", LanRequestHandling::Refused},      {"PCNT", LanRequestHandling::Refused},
    {"RESV", LanRequestHandling::Refused},      {"RLST", LanRequestHandling::Refused},
    {"CONN", LanRequestHandling::Acknowledged}, {"DISC", LanRequestHandling::Acknowledged},
    {"UBRA", LanRequestHandling::Acknowledged}, {"USER", LanRequestHandling::Acknowledged},
    {"PING", LanRequestHandling::Dropped},      {"UGAM", LanRequestHandling::Dropped},
    {"UGDE", LanRequestHandling::Dropped},      {"UPLA", LanRequestHandling::Dropped},
    {"LLST", LanRequestHandling::Served},       {"GLST", LanRequestHandling::Served},
    {"GDAT", LanRequestHandling::Served},       {"CGAM", LanRequestHandling::Served},
    {"EGAM", LanRequestHandling::Served},       {"ECNL", LanRequestHandling::Served},
    {"EGRS", LanRequestHandling::Served},       {"PENT", LanRequestHandling::Served},
    {"PLVT", LanRequestHandling::Served},       {"RGAM", LanRequestHandling::Served},
    {"HACK", LanRequestHandling::Served},       {"HLST", LanRequestHandling::Served},
    {"HXFR", LanRequestHandling::Served},       {"HTRS", LanRequestHandling::Served},
};

// Sets the header fields alone and leaves any keys of the reply as they are. The error is cleared
// here, so callers must set theirs afterwards.
void Begin(const Packet& request, Packet& reply, const char* kind) {
    reply.kind = kind != nullptr ? LobbyKind(kind) : request.kind;
    reply.code = request.code;
    reply.tid = request.tid;
    reply.error = 0;
}

// When the source has no such key nothing is written, which keeps an absent value from turning
// into an empty one.
void CopyValue(const Packet& from, const char* key, Packet& to) {
    char value[256];
    if (from.GetString(key, value, sizeof(value))) to.SetString(key, value);
}

// Written without zero padding: 305419896 becomes 0x12345678. The longest text, 0xffffffff, takes
// 11 of the 16 bytes with its terminator.
void SetHex(Packet& out, const char* key, uint32_t value) {
    char text[16];
    FormatStringN(text, sizeof(text), "0x%x", value);
    out.SetString(key, text);
}

} // namespace

LanRequestHandling ClassifyLanRequest(uint32_t kind) {
    for (const KindRow& row : kKinds)
        if (LobbyKind(row.kind) == kind) return row.handling;
    return LanRequestHandling::Unknown;
}

void WriteLanReply(const Packet& request, int32_t error, Packet& reply) {
    Begin(request, reply, nullptr);
    CopyValue(request, "TID", reply);
    CopyValue(request, "ID", reply);
    reply.error = error;
}

void WriteLanLobbyList(const Packet& request, Packet& reply, Packet& lobbyData) {
    // No server lobbies: the LAN's is the only one.
    WriteLanReply(request, 0, reply);
    // WriteLanReply adds no lobby count, so with a reply that came in empty the count goes from 0
    // to 1.
    AddLanLobby(reply, lobbyData);
}

void AddLanLobby(Packet& reply, Packet& lobbyData) {
    // Read before the key is deleted: a server's count of 3 becomes 4, while the other order would
    // lose the 3 and give 1.
    const int32_t lobbies = reply.GetNumber("NUM-LOBBIES", 0);
    reply.DeleteKey("NUM-LOBBIES");
    reply.SetNumber("NUM-LOBBIES", lobbies + 1);
    lobbyData.kind = LobbyKind("LDAT");
    lobbyData.code = reply.code;
    lobbyData.tid = reply.tid;
    lobbyData.error = 0;
    lobbyData.SetString("NAME", "LAN");
    lobbyData.SetNumber("LID", kLanLobbyId);
    CopyValue(reply, "TID", lobbyData);
}

bool WriteLanCreateReply(const Packet& request, int32_t gid, Packet& reply) {
    Begin(request, reply, nullptr);
    CopyValue(request, "TID", reply);
    // An absent "QLEN" counts as 0 and passes. A refused reply already has its header and "TID",
    // so it can be sent as it stands, without a "GID".
    if (request.GetNumber("QLEN", 0) > 0) {
        reply.error = int32_t(LobbyKind("bpar"));
        return false;
    }
    reply.SetNumber("LID", kLanLobbyId);
    reply.SetNumber("GID", gid);
    CopyValue(request, "MAX-PLAYERS", reply);
    char join[16];
    reply.SetString("JOIN", request.GetString("JOIN", join, sizeof(join)) ? join : "O");
    reply.SetString("SECRET", "NULLWORD");
    // WriteLanEnterGrant writes the same texts for "UGID" and "EKEY", so change both places
    // together.
    reply.SetString("UGID", "NOGUID");
    reply.SetString("EKEY", "ZEROCIPHERVALUE");
    return true;
}

void WriteLanGameListReply(const Packet& request, int32_t games, Packet& reply) {
    Begin(request, reply, nullptr);
    CopyValue(request, "TID", reply);
    reply.SetNumber("LID", kLanLobbyId);
    reply.SetNumber("NUM-GAMES", games);
    reply.SetNumber("LOBBY-MAX-GAMES", games);
    reply.SetNumber("LOBBY-NUM-GAMES", games);
}

void WriteLanEnterRequest(const LanEntrant& e, Packet& out) {
    out.kind = LobbyKind("EGRQ");
    out.code = 0, out.tid = 0, out.error = 0;
    out.SetNumber("LID", kLanLobbyId);
    out.SetNumber("GID", e.gid);
    out.SetString("NAME", e.name != nullptr ? e.name : "");
    out.SetInt64("UID", e.userId);
    out.SetNumber("PID", e.playerId);
    SetHex(out, "TICKET", e.lanId);
    out.SetString("PTYPE", e.observer ? "O" : "P");
    if (e.attributes != nullptr) WriteLanPairs(*e.attributes, "R-U-", out);
}

void WriteLanEnterGrant(const LanGrant& g, Packet& out) {
    out.kind = LobbyKind("EGEG");
    out.code = 0, out.tid = 0, out.error = 0;
    out.SetNumber("LID", kLanLobbyId);
    out.SetNumber("GID", g.gid);
    // "LID" and "GID" are already written, so a refused joiner can tell which game answered; the
    // return keeps player id, ticket and host address out.
    if (!g.allowed) {
        out.SetNumber("REASON", g.reason);
        out.error = int32_t(LobbyKind("jden"));
        return;
    }
    out.SetNumber("PID", g.playerId);
    SetHex(out, "TICKET", g.lanId);
    out.SetString("UGID", "NOGUID");
    out.SetString("EKEY", "ZEROCIPHERVALUE");
    if (g.hostAddress != 0) WriteLanHostAddress(out, g.hostAddress, g.hostPort, g.hostUserId, g.platform);
}

void WriteLanHostAddress(Packet& out, uint32_t address, uint16_t port, int64_t userId, const char* platform) {
    out.SetString("PL", platform != nullptr ? platform : "");
    // One address and one port fill both pairs of keys, as the caller gives no separate internal
    // address.
    const char* dotted = SocketAddressText(address);
    out.SetString("I", dotted);
    out.SetString("INT-IP", dotted);
    out.SetNumber("P", port);
    out.SetNumber("INT-PORT", port);
    out.SetInt64("HUID", userId);
}

} // namespace Zorv
