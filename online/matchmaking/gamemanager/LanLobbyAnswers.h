#pragma once
// The lobby messages the LAN lobby makes up in place of a lobby server: how
// each request kind is handled, the plain replies, the lobby list with the
// LAN lobby in it, the reply to a game's creation, the game list's final
// reply, and the enter notices for a host ("EGRQ") and for a joiner
// ("EGEG").
#include "online/matchmaking/gamemanager/LanMessages.h"
#include "online/service/Packet.h"

#include <cstdint>

namespace Zorv {

// The error of a request the LAN cannot serve.
constexpr int32_t kLanNotServed = -112;

enum class LanRequestHandling {
    Refused,      // a reply with error -112
    Acknowledged, // a reply without error
    Dropped,      // nothing
    Served,       // the LAN lobby's own work for that kind
    Unknown,      // not a lobby request the LAN knows
};

LanRequestHandling ClassifyLanRequest(uint32_t kind);

// A reply of the request's kind and transaction carrying its "TID" and "ID";
// the error when it is not 0.
void WriteLanReply(const Packet& request, int32_t error, Packet& reply);

// "LLST" answered on the LAN alone: the reply with "NUM-LOBBIES" 1, and the
// LAN lobby's "LDAT" ("NAME" "LAN", "LID" -2, the "TID").
void WriteLanLobbyList(const Packet& request, Packet& reply, Packet& lobbyData);
// A server's "LLST" reply gets one more lobby; lobbyData becomes the LAN
// lobby's "LDAT" for the reply's "TID".
void AddLanLobby(Packet& reply, Packet& lobbyData);

// "CGAM" on the LAN: a "QLEN" above 0 is refused with "bpar" (false);
// otherwise the reply carries "LID" -2, the new "GID", "MAX-PLAYERS" and
// "JOIN" ("O" when absent) copied, and the fixed "SECRET", "UGID" and
// "EKEY".
bool WriteLanCreateReply(const Packet& request, int32_t gid, Packet& reply);

// The "GLST" reply once its collection time is over: "TID", "LID" -2 and
// "NUM-GAMES", "LOBBY-MAX-GAMES" and "LOBBY-NUM-GAMES" all the number of
// games collected.
void WriteLanGameListReply(const Packet& request, int32_t games, Packet& reply);

// An entrant as its game's host hears of it.
struct LanEntrant {
    int32_t gid = 0;
    const char* name = "";
    int64_t userId = 0;
    int32_t playerId = 0; // the game's next player id
    uint32_t lanId = 0;
    bool observer = false;
    const LanAttributes* attributes = nullptr; // the enter request's "R-U-" pairs
};
// "EGRQ": "LID" -2, "GID", "NAME", "UID", "PID", "TICKET" (the LAN id as
// "0x%x"), "PTYPE" ("O" observer, "P" participant) and the entrant's
// attributes under "R-U-".
void WriteLanEnterRequest(const LanEntrant& entrant, Packet& out);

// A host's answer as its joiner hears of it.
struct LanGrant {
    int32_t gid = 0;
    bool allowed = false;
    int32_t reason = 0;
    int32_t playerId = 0;
    uint32_t lanId = 0;       // the joiner's own, for "TICKET"
    uint32_t hostAddress = 0; // 0 while unknown
    uint16_t hostPort = 0;
    int64_t hostUserId = 0;
    const char* platform = ""; // the local machine's platform name
};
// A host's address as the notices give it: "PL" (the platform), "I" and
// "INT-IP" (dotted), "P" and "INT-PORT", "HUID".
void WriteLanHostAddress(Packet& out, uint32_t address, uint16_t port, int64_t userId, const char* platform);

// "EGEG": "LID" -2, "GID", "PID", "TICKET", "UGID", "EKEY", and with a known
// host address "PL", "I" and "INT-IP", "P" and "INT-PORT", "HUID"; refused,
// error "jden" with "REASON".
void WriteLanEnterGrant(const LanGrant& grant, Packet& out);

} // namespace Zorv
