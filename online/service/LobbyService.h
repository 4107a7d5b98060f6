#pragma once
// The lobby server's messages: the requests of the lobby service, the
// records its answers and pushed messages decode into, and the game record
// a hosted game registers with.
#include "online/service/AttributeMap.h"
#include "online/service/Service.h"
#include "online/service/Values.h"

#include <cstdint>

namespace Zorv {

class Packet;

// The packet error the two forms the server does not offer leave behind, so
// the transaction manager refuses to send them.
constexpr int32_t kLobbyFormNotOffered = -112;

// What a hosted game registers with the lobby server ("CGAM").
struct LobbyGameRecord {
    static constexpr int32_t kMaxReserved = 64;
    static constexpr int32_t kTextSize = 128;

    LobbyGameRecord() : attributes(128) {}
    // The three texts keep at most 128 characters; a null name or RT text
    // empties it.
    void SetVersion(const char* text);
    void SetName(const char* text);
    void SetRt(const char* text);

    char version[kTextSize + 1] = {};
    char name[kTextSize + 1] = {};
    char rt[kTextSize + 1] = {};
    int32_t lobbyId = 0;
    bool reserveHost = false;
    int32_t queueLength = 0;
    int32_t type = 0; // "TYPE": 0 "G", 1 "P"
    int32_t internalPort = 0;
    bool password = false;
    char ugid[64] = {};
    char secret[128] = {};
    AttributeMap64 attributes;
    // When set, written in place of the record's own attributes (a caller's
    // map of other capacities).
    const AttributeMap* attributeSource = nullptr;
    int64_t reserved[kMaxReserved] = {};
    int32_t reservedCount = 0;
    int32_t reserveTimeout = 0;
    int32_t joinMode = 0; // 0 open, 1 wait, 2 closed
    int32_t maxPlayers = 0;
    int32_t maxObservers = 0;
    bool hostTransfer = false;
    bool dedicatedHost = false; // "HTTYPE" "D", else "A"
    bool disableAutoDequeue = false;
    int32_t sgPort = 0;
    char sgId[64] = {};
    int32_t xlspPort = 0;
    char xlspName[64] = {};
};

// What the game lister keeps with each game-data request it sends.
struct LobbyGameLookupKey {
    LobbyGameLookupKey() = default;
    LobbyGameLookupKey(const char* name, int32_t first, int32_t second, int32_t third, int32_t fourth);
    LobbyGameLookupKey(const LobbyGameLookupKey& other);
    LobbyGameLookupKey& operator=(const LobbyGameLookupKey& other);

    char name[16] = {};
    int32_t values[4] = {};
};

// The filters of a lobby or game list request.
struct LobbyListFilter {
    bool favouritesOnly = false;
    bool notFull = false;
    bool notPrivate = false;
    bool notClosed = false;
    int32_t minSize = 0;
    const AttributeMap* attributes = nullptr; // "FILTER-ATTR-U-"
};
struct LobbyFavourites {
    const char* player = nullptr;
    const char* game = nullptr;
    int64_t playerId = 0;
    int64_t gameId = 0;
};

// The arguments every enter request ("EGAM") shares.
struct LobbyEnterBase {
    int32_t port = 0;
    int32_t internalPort = 0;
    uint32_t localAddress = 0; // 0 while unknown: no internal address written
    const AttributeMap* attributes = nullptr;
    const int64_t* groupIds = nullptr;
    int32_t groupCount = 0;
    int32_t playerType = 0; // 0 "P", 1 "O"
    int64_t groupId = 0;
};

struct LobbyTextPair {
    const char* name;
    const char* value;
};

// The number a "REASON" text stands for: its first letter (c 2, f 0, h 10,
// q 9, r 1, t 5, and w 3 in a queue status only), else a decimal number,
// else 0.
int32_t LobbyReasonCode(const char* text, bool queueStatus);
// "JOIN"/"J": "C" 2, "W" 1, anything else 0.
int32_t LobbyJoinMode(const char* text);

class TollbrayService : public KindService {
public:
    static TollbrayService* Create(ServiceHubImpl* hub);

    // Every request resets the packet, sets its kind and leaves it requiring
    // a connected lobby connection. A local address of 0 is unknown: the
    // internal address and port are left out.
    static void CONN(Packet& packet, const char* product, const char* version, const char* platform,
                     const char* locale, const char* sdkVersion);
    static void USER(Packet& packet, const char* clientId, const char* machine, const char* sku,
                     const char* lkey, const char* name);
    static void RLST(Packet& packet);
    static void LLST(Packet& packet, const LobbyListFilter& filter, const LobbyFavourites& favourites);
    static void GLST(Packet& packet, int32_t lobbyId, int32_t gameType, const LobbyListFilter& filter,
                     int32_t gameId, int32_t count, const LobbyFavourites& favourites);
    static void GdatNotOffered(Packet& packet);
    static void GdatByUserId(Packet& packet, int64_t userId, int32_t gameType);
    static void GdatByUserName(Packet& packet, const char* user, int32_t gameType);
    static void GdatByGame(Packet& packet, int32_t lobbyId, int32_t gameId);
    static void CGAM(Packet& packet, const LobbyGameRecord& game, int32_t port, uint32_t localAddress);
    static void UgamCapacity(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t joinMode,
                             int32_t maxPlayers, int32_t maxObservers, int32_t observers);
    // A null name writes no "NAME" (the join status alone).
    static void UgamDetails(Packet& packet, int32_t lobbyId, int32_t gameId, const char* name,
                            const AttributeMap* attributes, int32_t joinMode, const char* rt);
    static void UGDE(Packet& packet, int32_t lobbyId, int32_t gameId, const AttributeMap* attributes);
    static void UPLA(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t playerId,
                     const AttributeMap* attributes, int32_t hmo);
    static void UBRA(Packet& packet, int32_t lobbyId, int32_t gameId, bool start);
    static void EgamNotOffered(Packet& packet, int32_t gameType, const LobbyEnterBase& base);
    static void EgamByUserId(Packet& packet, int64_t userId, int32_t gameType, const LobbyEnterBase& base);
    static void EgamByUserName(Packet& packet, const char* user, int32_t gameType,
                               const LobbyEnterBase& base);
    static void EgamByGame(Packet& packet, int32_t lobbyId, int32_t gameId, const LobbyEnterBase& base);
    static void ECNL(Packet& packet, int32_t lobbyId, int32_t gameId);
    static void EGRS(Packet& packet, int32_t lobbyId, int32_t gameId, bool allowed, int32_t playerId,
                     int32_t reason);
    static void PENT(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t playerId,
                     const LobbyTextPair* pairs, int32_t count);
    static void PLVT(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t playerId);
    static void RgamByType(Packet& packet, int32_t gameType);
    static void RgamByGame(Packet& packet, int32_t lobbyId, int32_t gameId);
    static void PING(Packet& packet);
    // type 1 "Language" … 6 "Other".
    static void ABUS(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t playerId, int32_t type,
                     const char* reason);
    // action 0 "HLD", 1 "REL", 2 "RAL".
    static void RESV(Packet& packet, int32_t lobbyId, int32_t gameId, const int64_t* userIds, int32_t count,
                     int32_t action, int32_t timeout);
    static void PCNT(Packet& packet, int32_t lobbyId);
    static void HLST(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t hostPlayerId);
    static void HACK(Packet& packet, int32_t lobbyId, int32_t gameId);
    static void HXFR(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t playerId, bool keep);
    static void HTRS(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t internalPort, int32_t port,
                     uint32_t localAddress);
    static void QKCK(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t playerId, int32_t reason);
    static void DQEG(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t playerId);
    static void UQUE(Packet& packet, int32_t lobbyId, int32_t gameId, const int32_t* ids, int32_t count);
    // The tags every enter request begins with.
    static void EgamBase(Packet& packet, const LobbyEnterBase& base);

protected:
    explicit TollbrayService(ServiceHubImpl* hub);
    friend class Service;
};

// ---------------------------------------------------------------- decoded records
// Texts are copied with their bounds; a missing tag gives an empty text, 0
// or an empty list. The attribute views read the decoded packet, so a record
// is used while its packet lives. Release frees the lists a decoder took.

struct LobbyReply {
    int32_t lid = 0;
    int32_t gid = 0;
    const Packet* packet = nullptr;
    void DecodeHead(const Packet& p);
};

struct LobbyGame : LobbyReply {
    PacketAttributeView attributes; // "B-U-"
    char name[129] = {};
    char type[33] = {};
    bool pType = false;
    char i[33] = {};
    int32_t p = 0;
    bool pw = false;
    int32_t mp = 0, ap = 0, maxObservers = 0, numObservers = 0, jp = 0, qp = 0;
    char hn[129] = {};
    int64_t hu = 0;
    char v[65] = {};
    char version[65] = {};
    bool f = false;
    int32_t nf = 0;
    char pl[33] = {};
    char platformId[33] = {};
    int32_t joinMode = 0;
    void Decode(const Packet& p);
    void Release() {}
};

struct LobbyGameDetails : LobbyReply {
    char ugid[64] = {};
    PacketAttributeView details; // "D-"
    void Decode(const Packet& p);
    void Release() {}
};

struct LobbyPlayer : LobbyReply {
    int32_t pid = 0;
    char name[129] = {};
    int64_t uid = 0;
    PacketAttributeView attributes; // "P-"
    void Decode(const Packet& p);
    void Release() {}
};

struct LobbyCreateAnswer : LobbyReply {
    int32_t maxPlayers = 0;
    char secret[129] = {};
    char ugid[64] = {};
    int32_t joinMode = 0;
    char ekey[17] = {};
    void Decode(const Packet& p);
    void Release() {}
};

struct LobbyQueueStatus : LobbyReply {
    int32_t reason = 0;
    int32_t position = 0;
    int32_t length = 0;
    void Decode(const Packet& p);
    void Release() {}
};

struct LobbyPlayerRef : LobbyReply {
    int32_t pid = 0;
    void Decode(const Packet& p);
    void Release() {}
};

struct LobbyGameReset : LobbyReply {
    PacketAttributeView attributes; // "B-U-"
    char rt[129] = {};
    int32_t maxGameSize = 0;
    int64_t* reserveIds = nullptr;
    int32_t reserveCount = 0;
    void Decode(const Packet& p);
    void Release();
};

struct LobbyHostTransfer : LobbyReply {
    int32_t hpid = 0;
    char secret[129] = {};
    char ugid[64] = {};
    void Decode(const Packet& p);
    void Release() {}
};

struct LobbyHostAddress : LobbyReply {
    int64_t huid = 0;
    char i[33] = {};
    char pl[33] = {}; // lower-cased
    int32_t port = 0;
    char platformIdText[33] = {}; // "xbox": the "I" text
    int64_t platformId = 0;       // "xbox360": "I" as a number
    char internalIp[33] = {};
    int32_t internalPort = 0;
    InetAddress internal; // INT-IP:INT-PORT
    InetAddress external; // I:P
    void Decode(const Packet& p);
    void Release() {}
};

struct LobbyEnterGame : LobbyHostAddress {
    int32_t pid = 0;
    char ticket[129] = {};
    char ugid[64] = {};
    char ekey[17] = {};
    int32_t reason = 0;
    void Decode(const Packet& p);
    void Release() {}
};

struct LobbyEnterRequest : LobbyReply {
    char name[129] = {};
    int64_t uid = 0;
    int32_t pid = 0;
    char ticket[129] = {};
    char ip[33] = {};
    InetAddress external;
    bool hasInternal = false;
    char internalIp[33] = {};
    InetAddress internal;
    int64_t xuid = 0;
    PacketAttributeView attributes; // "R-U-"
    int64_t rXuid = 0;
    int64_t rUid = 0;
    char rUser[129] = {};
    int32_t groupCount = 0;
    int64_t groupId = 0;
    bool oType = false;
    void Decode(const Packet& p);
    // "GROUP.<index>" as a 64-bit id, 0 when missing.
    int64_t GetGroup(int32_t index) const;
    void Release() {}
};

struct LobbyQueueEntry : LobbyReply {
    int32_t pid = 0;
    int64_t uid = 0;
    char name[129] = {};
    int64_t groupId = 0;
    PacketAttributeView attributes; // "R-U-"
    int64_t* group = nullptr;
    int32_t groupCount = 0;
    void Decode(const Packet& p);
    void Release();
};

struct LobbyReservation {
    int32_t lid = 0;
    int32_t gid = 0;
    int32_t* reserve = nullptr;
    int32_t reserveCount = 0;
    int32_t* cancel = nullptr;
    int32_t cancelCount = 0;
    void Decode(const Packet& p);
    void Release();
};

struct LobbyReservationCancel {
    int32_t lid = 0;
    int32_t gid = 0;
    int32_t* cancel = nullptr;
    int32_t cancelCount = 0;
    void Decode(const Packet& p);
    void Release();
};

} // namespace Zorv
