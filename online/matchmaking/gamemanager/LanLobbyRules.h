#pragma once
// The LAN lobby's rules that stand apart from its traffic: how a collected
// game becomes the "GDAT" message the game browser reads, which hosted games
// a game query finds, who is asked next to take over a game whose host is
// going, and whether a game's removal comes from its host.
#include "online/matchmaking/gamemanager/LanMessages.h"
#include "online/service/Packet.h"

#include <cstdint>

namespace Zorv {

// The lobby id the LAN lobby answers for.
constexpr int32_t kLanLobbyId = -2;

// Each pair as a key of the packet: the prefix and the pair's name.
void WriteLanPairs(const LanAttributes& pairs, const char* prefix, Packet& out);

// The "GDAT" message of a collected game: "TID", "LID" -2, "GID", "N",
// "TYPE" ("G" or "P", absent for other types), "MP", "AP", "JP" (listed
// players not connected, never below 0), "B-maxObservers",
// "B-numObservers", "HN", "HU", "B-version", "J" ("W" restricted, "C"
// closed, else "O") and each attribute as "B-U-" and its name. The link
// port stays out.
void WriteLanGameData(const LanGameRecord& game, int32_t tid, Packet& out);

// A game this machine hosts, as a game query weighs it.
struct LanQueryCandidate {
    bool onLan = false;
    int32_t state = 0; // the hosted game's state; 5 is in game
    int32_t type = 0;
    int32_t listed = 0;        // players in the game's list
    int32_t totalCapacity = 0; // participants and observers
    int32_t joinStatus = 0;    // 2 is private
    const char* name = "";
    const LanAttributes* attributes = nullptr;
};

// Whether a game query (message 0) finds the game: on the LAN, in game and
// of the asked type; not full when asked; not private when asked; at least
// the minimum size; its name holding one of the favourite names (exactly,
// as a part) when any are given; every filter attribute equal to the
// game's (an attribute the game lacks counts as empty).
bool LanQueryAccepts(const LanMessage& query, const LanQueryCandidate& game);

// A player of a game whose host is being replaced.
struct LanTransferPlayer {
    int32_t id = 0;
    bool observer = false;
};

// The next player asked to host the game, -1 when there is none. The first
// ask (previous -1) goes to the named player when it is one of the players
// and not the host; after that, and when none was named (-1) or the named one
// did not answer, to the participant with the smallest id above the
// previous candidate (from the lowest when the previous was the named
// player), never an observer, the current host or the named player.
int32_t NextLanHostCandidate(const LanTransferPlayer* players, int32_t count, int32_t named, int32_t previous,
                             int32_t currentHost);

// A LAN game id is its host's LAN id times 256 and a counter: a game's
// removal (message 8) is taken only from that machine.
bool LanSentByGameHost(uint32_t senderLanId, int32_t gid);

} // namespace Zorv
