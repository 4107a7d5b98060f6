/*
 * Holds decisions and conversions that depend on their arguments alone. Game records become
 * packets, with attributes written as prefixed keys; the other functions give a verdict and leave
 * acting on it to the caller. Choosing a new host takes repeated calls, each given the candidate
 * returned before.
 */
#include "online/matchmaking/gamemanager/LanLobbyRules.h"

#include "core/Format.h"
#include "online/matchmaking/gamemanager/LobbyMessages.h"

#include <cstring>

namespace Zorv {

// Sets the kind but not the packet's code, transaction or error; those keep the caller's values.
void WriteLanGameData(const LanGameRecord& g, int32_t tid, Packet& out) {
    out.kind = LobbyKind("GDAT");
    out.SetNumber("TID", tid);
    out.SetNumber("LID", kLanLobbyId);
    out.SetNumber("GID", g.gid);
    out.SetString("N", g.name);
    if (g.type == 0 || g.type == 1) out.SetString("TYPE", g.type == 0 ? "G" : "P");
    out.SetNumber("MP", g.participantCapacity);
    out.SetNumber("AP", g.participants);
    // With 5 listed and 3 connected this gives 2; with 3 listed and 4 connected it gives 0, not
    // -1.
    out.SetNumber("JP", g.listed > g.connected ? g.listed - g.connected : 0);
    out.SetNumber("B-maxObservers", g.observerCapacity);
    out.SetNumber("B-numObservers", g.observers);
    out.SetString("HN", g.hostName);
    out.SetInt64("HU", g.hostUserId);
    out.SetString("B-version", g.version);
    out.SetString("J", g.access == 1 ? "W" : g.access == 2 ? "C" : "O");
    WriteLanPairs(g.attributes, "B-U-", out);
}

void WriteLanPairs(const LanAttributes& pairs, const char* prefix, Packet& out) {
    for (int32_t i = 0; i < pairs.count && i < LanAttributes::kMaxPairs; ++i) {
        char key[16 + kLanTextSize];
        FormatStringN(key, sizeof(key), "%s%s", prefix, pairs.keys[i]);
        out.SetString(key, pairs.values[i]);
    }
}

bool LanQueryAccepts(const LanMessage& q, const LanQueryCandidate& g) {
    if (!g.onLan || g.state != 5 || g.type != q.gameType) return false;
    if (q.notFull && g.listed >= g.totalCapacity) return false;
    if (q.notPrivate && g.joinStatus == 2) return false;
    if (g.listed < q.minimumSize) return false;
    // One matching favourite is enough, while every filter below must match. An empty favourite is
    // part of any name and so accepts all.
    if (q.favouriteCount > 0) {
        bool named = false;
        for (int32_t i = 0; i < q.favouriteCount && !named; ++i)
            named = std::strstr(g.name != nullptr ? g.name : "", q.favourites[i]) != nullptr;
        if (!named) return false;
    }
    for (int32_t i = 0; i < q.filters.count; ++i) {
        const char* value = g.attributes != nullptr ? g.attributes->Find(q.filters.keys[i]) : nullptr;
        if (std::strcmp(value != nullptr ? value : "", q.filters.values[i]) != 0) return false;
    }
    return true;
}

// With participants 1 to 4, host 1 and named 3, successive calls return 3, 2, 4 and -1. The caller
// must stop at -1, since passing it back as previous starts the round again.
int32_t NextLanHostCandidate(const LanTransferPlayer* players, int32_t count, int32_t named, int32_t previous,
                             int32_t currentHost) {
    if (previous == -1 && named != -1 && named != currentHost)
        for (int32_t i = 0; i < count; ++i)
            if (players[i].id == named) return named;
    const bool fromLowest = previous == -1 || previous == named;
    int32_t best = -1;
    for (int32_t i = 0; i < count; ++i) {
        const LanTransferPlayer& p = players[i];
        if (p.observer || p.id == currentHost || p.id == named) continue;
        if (!fromLowest && p.id <= previous) continue;
        if (best == -1 || p.id < best) best = p.id;
    }
    return best;
}

bool LanSentByGameHost(uint32_t senderLanId, int32_t gid) {
    // LAN id 5 with counter 3 makes game 1283, and 1283 >> 8 is 5. The unsigned cast keeps a
    // negative game id from shifting in sign bits.
    return senderLanId == uint32_t(gid) >> 8;
}

} // namespace Zorv
