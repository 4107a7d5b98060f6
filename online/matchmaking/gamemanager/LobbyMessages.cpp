#include "online/matchmaking/gamemanager/LobbyMessages.h"

#include "net/socket/Socket.h"
#include "online/matchmaking/gamemanager/PeerLink.h"
#include "online/service/Debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zorv {

namespace {

constexpr uint32_t kEchoGapMs = 100;
constexpr int32_t kEchoSends = 4;
constexpr int32_t kEchoChecks = 8;

// The ids of a list separated by one character, each cut to its field.
int32_t ReadIdList(const char* text, char separator, int32_t* ids, int32_t max) {
    int32_t count = 0;
    while (text != nullptr && *text != '\0' && count < max) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text) ids[count++] = int32_t(value);
        const char* next = std::strchr(text, separator);
        text = next != nullptr ? next + 1 : nullptr;
    }
    return count;
}

} // namespace

uint32_t LobbyKind(const char* text) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

int32_t LobbyReasonNumber(const char* text, bool enterReply) {
    if (text == nullptr || text[0] == '\0') return 0;
    if (text[1] == '\0') {
        switch (text[0]) {
        case 'f':
            return 0;
        case 'r':
            return 1;
        case 'c':
            return 2;
        case 'w':
            if (enterReply) return 3;
            break;
        case 't':
            return 5;
        case 'q':
            return 9;
        case 'h':
            return 10;
        default:
            break;
        }
    }
    return int32_t(std::strtol(text, nullptr, 10));
}

int32_t LobbyJoinStatus(const GameManagerHostedGame& game) {
    const GameProperties& p = game.Properties();
    if (p.joinPolicy == 0) return 2;
    if (p.joinPolicy == 2 || (p.inProgress && !p.joinInProgress) || game.GameState() == 7 ||
        game.GameState() == 8)
        return 1;
    return 0;
}

const char* LobbyJoinLetter(int32_t status) {
    return status == 2 ? "C" : status == 1 ? "W" : "O";
}

// ---------------------------------------------------------------- requests

GameLobbyLink::GameLobbyLink(LobbyChannel& channel, int32_t lobbyId, int32_t gameId)
    : channel_(channel), lobbyId_(lobbyId), gameId_(gameId) {}

void GameLobbyLink::Start(Packet& packet, const char* kind) {
    packet.kind = LobbyKind(kind);
    packet.SetNumber("LID", lobbyId_);
    packet.SetNumber("GID", gameId_);
}

void GameLobbyLink::Remember(uint32_t tid, const char* kind, int32_t playerId) {
    if (tid == 0) return;
    for (Waiting& w : waiting_) {
        if (w.tid == 0) {
            w = {tid, LobbyKind(kind), playerId};
            return;
        }
    }
}

int32_t GameLobbyLink::AnswerJoinRequest(GameManagerHostedGame&, int32_t playerId, bool allowed,
                                         int32_t reason) {
    Packet packet;
    Start(packet, "EGRS");
    packet.SetBool("ALLOWED", allowed);
    packet.SetNumber("PID", playerId);
    if (!allowed) packet.SetNumber("REASON", reason);
    const uint32_t tid = channel_.Send(packet);
    if (!allowed) return 0;
    if (tid == 0) return -1;
    Remember(tid, "EGRS", playerId);
    return kLobbyAnswerLater;
}

int32_t GameLobbyLink::PlayerEntered(GameManagerHostedGame&, int32_t playerId) {
    Packet packet;
    Start(packet, "PENT");
    packet.SetNumber("PID", playerId);
    const uint32_t tid = channel_.Send(packet);
    if (tid == 0) return -1;
    Remember(tid, "PENT", playerId);
    return kLobbyAnswerLater;
}

void GameLobbyLink::PlayerLeft(GameManagerHostedGame&, int32_t playerId) {
    Packet packet;
    Start(packet, "PLVT");
    packet.SetNumber("PID", playerId);
    channel_.SendOneWay(packet);
    for (int32_t i = 0; i < hmoCount_; ++i) {
        if (hmo_[i].playerId == playerId) {
            hmo_[i] = hmo_[--hmoCount_];
            break;
        }
    }
}

void GameLobbyLink::Batch(bool start) {
    Packet packet;
    Start(packet, "UBRA");
    packet.SetBool("START", start);
    channel_.SendOneWay(packet);
}

void GameLobbyLink::SetRegionText(const char* text) {
    std::strncpy(region_, text != nullptr ? text : "", sizeof(region_) - 1);
}

void GameLobbyLink::RefreshGameEntry(GameManagerHostedGame& game) {
    Batch(true);
    Packet packet;
    Start(packet, "UGAM");
    packet.SetString("JOIN", LobbyJoinLetter(LobbyJoinStatus(game)));
    packet.SetString("RT", region_);
    channel_.SendOneWay(packet);
    Batch(false);
}

void GameLobbyLink::RefreshPlayerList(GameManagerHostedGame& game) {
    Batch(true);
    Packet packet;
    Start(packet, "UGAM");
    packet.SetString("JOIN", LobbyJoinLetter(LobbyJoinStatus(game)));
    packet.SetNumber("MAX-PLAYERS", game.GetCapacity(0));
    packet.SetNumber("B-maxObservers", game.GetCapacity(1));
    packet.SetNumber("B-numObservers", game.GetOccupied(1));
    channel_.SendOneWay(packet);
    Batch(false);
}

void GameLobbyLink::DetailsChanged(GameManagerHostedGame&) {
    nameSet_ = true;
}

void GameLobbyLink::SetHmo(int32_t playerId, int32_t value) {
    for (int32_t i = 0; i < hmoCount_; ++i) {
        if (hmo_[i].playerId == playerId) {
            hmo_[i].value = value;
            hmo_[i].changed = true;
            return;
        }
    }
    if (hmoCount_ < kMaxGamePlayers) hmo_[hmoCount_++] = {playerId, value, true};
}

void GameLobbyLink::SendUpdates(GameManagerHostedGame& game) {
    bool players = false;
    for (int32_t i = 0; i < hmoCount_ && !players; ++i) {
        const GameManagerPlayer* p = game.FindPlayer(hmo_[i].playerId);
        players = hmo_[i].changed && p != nullptr && p->state == 6;
    }
    if (!nameSet_ && !players) return;
    Batch(true);
    if (nameSet_) {
        Packet packet;
        Start(packet, "UGAM");
        packet.SetString("NAME", game.Properties().name);
        packet.SetString("JOIN", LobbyJoinLetter(LobbyJoinStatus(game)));
        channel_.SendOneWay(packet);
    }
    for (int32_t i = 0; i < hmoCount_; ++i) {
        const GameManagerPlayer* p = game.FindPlayer(hmo_[i].playerId);
        if (!hmo_[i].changed || p == nullptr || p->state != 6) continue;
        Packet packet;
        Start(packet, "UPLA");
        packet.SetNumber("PID", hmo_[i].playerId);
        packet.SetNumber("HMO", hmo_[i].value);
        channel_.SendOneWay(packet);
        hmo_[i].changed = false;
    }
    Batch(false);
    nameSet_ = false;
}

void GameLobbyLink::OnReply(GameManagerHostedGame& game, uint32_t tid, const Packet& reply) {
    for (Waiting& w : waiting_) {
        if (w.tid != tid || tid == 0) continue;
        const Waiting done = w;
        w = Waiting();
        const int32_t code = reply.HasError() ? (reply.error != 0 ? reply.error : -1) : 0;
        if (done.kind == LobbyKind("EGRS"))
            game.OnJoinAnswerConfirmed(done.playerId, code);
        else if (done.kind == LobbyKind("PENT"))
            game.OnPlayerEnterResult(done.playerId, code);
        return;
    }
}

// ---------------------------------------------------------------- notices

void GameLobbyLink::OnEnterReply(GameManagerHostedGame& game, const Packet& reply) {
    if (!reply.HasError()) {
        game.SetGameState(2);
        return;
    }
    if (uint32_t(reply.error) == LobbyKind("queu")) {
        queuePosition_ = reply.GetNumber("QPOS", 0);
        queueLength_ = reply.GetNumber("QLEN", 0);
        game.SetGameState(3);
        return;
    }
    char reason[16];
    reply.GetString("REASON", reason, sizeof(reason));
    game.SetEndRecord({4, reply.error, LobbyReasonNumber(reason, true)});
}

void GameLobbyLink::OnJoinRequestNotice(GameManagerHostedGame& game, const Packet& notice, uint32_t now) {
    char name[128];
    char ticket[128];
    char type[4];
    notice.GetString("NAME", name, sizeof(name));
    notice.GetString("TICKET", ticket, sizeof(ticket));
    notice.GetString("PTYPE", type, sizeof(type));
    int64_t group[kMaxGamePlayers] = {};
    const int32_t listed = notice.GetNumber("GROUP.[]", 0);
    int32_t groupCount = 0;
    for (int32_t i = 0; i < listed && groupCount < kMaxGamePlayers; ++i) {
        char key[24];
        std::snprintf(key, sizeof(key), "GROUP.%i", int(i));
        if (notice.FindValue(key) != nullptr) group[groupCount++] = notice.GetInt64(key, 0);
    }
    JoinRequest request;
    request.name = name;
    request.playerId = notice.GetNumber("PID", 0);
    request.userId = notice.GetInt64("UID", 0);
    request.type = type[0] == 'O' ? 1 : 0;
    request.ticket = ticket;
    request.groupIds = group;
    request.groupCount = groupCount;
    char ip[32];
    InetAddress external, internal;
    notice.GetString("IP", ip, sizeof(ip));
    external.Parse(ip, uint16_t(notice.GetNumber("PORT", 0)));
    notice.GetString("R-INT-IP", ip, sizeof(ip));
    internal.Parse(ip, uint16_t(notice.GetNumber("R-INT-PORT", 0)));
    request.address.kind = 0;
    request.address.address[0] = internal.address;
    request.address.port[0] = internal.port;
    request.address.address[1] = external.address;
    request.address.port[1] = external.port;
    game.OnJoinRequest(request, now);
}

void GameLobbyLink::OnHostConnection(GameManagerHostedGame& game, const Packet& notice) {
    char host[32];
    char reason[16];
    char ticket[128];
    notice.GetString("I", host, sizeof(host));
    notice.GetString("REASON", reason, sizeof(reason));
    notice.GetString("TICKET", ticket, sizeof(ticket));
    if (host[0] == '\0') {
        game.SetEndRecord({4, notice.error, LobbyReasonNumber(reason, false)});
        return;
    }
    if (game.IsHost()) return;
    InetAddress external, internal;
    external.Parse(host, uint16_t(notice.GetNumber("P", 0)));
    notice.GetString("INT-IP", host, sizeof(host));
    internal.Parse(host, uint16_t(notice.GetNumber("INT-PORT", 0)));
    PeerAddress address;
    address.address[0] = internal.address;
    address.port[0] = internal.port;
    address.address[1] = external.address;
    address.port[1] = external.port;
    address.current = 1;
    game.SetLocalPlayerId(notice.GetNumber("PID", 0));
    game.JoinHost(address, ticket);
}

void GameLobbyLink::Reserve(GameManagerHostedGame& game, const char* list, bool add) {
    int32_t ids[kMaxGamePlayers];
    const int32_t count = ReadIdList(list, ',', ids, kMaxGamePlayers);
    for (int32_t i = 0; i < count; ++i) {
        if (add)
            game.AddLobbyReservation(ids[i]);
        else
            game.RemoveLobbyReservation(ids[i]);
    }
}

bool GameLobbyLink::OnNotice(GameManagerHostedGame& game, const Packet& notice, uint32_t now) {
    const int32_t lid = notice.GetNumber("LID", 0);
    const int32_t gid = notice.GetNumber("GID", 0);
    if (lid != lobbyId_ || gid != gameId_ || game.EndRecord().reason != 0) {
        DebugPrintf(128, "TID %i (LR=%i, GR=%i): Game not found in GameManager!", int(notice.GetTid()), lid,
                    gid);
        return false;
    }
    const uint32_t kind = notice.kind;
    const int32_t state = game.GameState();
    const bool joining = state == 1 || state == 2 || state == 3 || state == 4;
    if (kind == LobbyKind("EGRQ")) {
        OnJoinRequestNotice(game, notice, now);
    } else if (kind == LobbyKind("EGEG")) {
        OnHostConnection(game, notice);
    } else if (kind == LobbyKind("QLEN")) {
        queuePosition_ = notice.GetNumber("QPOS", 0);
        queueLength_ = notice.GetNumber("QLEN", 0);
    } else if (kind == LobbyKind("KICK")) {
        const int32_t id = notice.GetNumber("PID", 0);
        if (id == game.LocalPlayerId()) {
            game.InjectLocalLeave();
        } else if (GameManagerPlayer* player = game.FindPlayer(id)) {
            game.RemovePlayerWithReason(player, 0, true);
        }
    } else if (kind == LobbyKind("GREM")) {
        game.SetEndRecord({1, 0, 0});
    } else if (kind == LobbyKind("HACK")) {
        Packet answer;
        Start(answer, "HACK");
        channel_.SendOneWay(answer);
    } else if (kind == LobbyKind("HTSN") || kind == LobbyKind("HTFN")) {
        if (joining && !game.IsHost()) {
            game.SetEndRecord({4, -605, 3});
        } else {
            const int32_t newGame = notice.GetNumber("NGID", 0);
            if (kind == LobbyKind("HTFN") && newGame != 0) gameId_ = newGame;
            game.StartHostMigration();
        }
    } else if (kind == LobbyKind("RSRQ")) {
        char list[512];
        notice.GetString("RESERVE", list, sizeof(list));
        Reserve(game, list, true);
        notice.GetString("CANCEL", list, sizeof(list));
        Reserve(game, list, false);
    } else if (kind == LobbyKind("RSCL")) {
        char list[512];
        notice.GetString("CANCEL", list, sizeof(list));
        Reserve(game, list, false);
    } else if (kind == LobbyKind("GRST")) {
        char list[512];
        notice.GetString("RESERVE-IDS", list, sizeof(list));
        int32_t ids[kMaxGamePlayers];
        const int32_t count = ReadIdList(list, ',', ids, kMaxGamePlayers);
        Packet hold;
        Start(hold, "RESV");
        char uids[512] = {};
        for (int32_t i = 0; i < count; ++i) {
            char one[16];
            std::snprintf(one, sizeof(one), i == 0 ? "%d" : ";%d", int(ids[i]));
            std::strncat(uids, one, sizeof(uids) - std::strlen(uids) - 1);
        }
        hold.SetString("UIDS", uids);
        hold.SetString("ACTION", "HLD");
        channel_.Send(hold);
        notice.GetString("RT", region_, sizeof(region_));
    }
    return true;
}

// ---------------------------------------------------------------- external address

void AddressDiscovery::Start(int64_t userId, const char* ugid, const char* secret, uint32_t now) {
    if (started_) return;
    started_ = running_ = true;
    ++tid_;
    tries_ = 0;
    nextSend_ = now;
    userId_ = userId;
    std::strncpy(ugid_, ugid != nullptr ? ugid : "", sizeof(ugid_) - 1);
    std::strncpy(secret_, secret != nullptr ? secret : "", sizeof(secret_) - 1);
}

void AddressDiscovery::Idle(uint32_t now) {
    if (!running_ || int32_t(now - nextSend_) < 0) return;
    if (++tries_ > kEchoChecks) {
        running_ = false;
        listener_.OnDiscoveryFailed();
        return;
    }
    if (tries_ > kEchoSends) return;
    nextSend_ = now + kEchoGapMs;
    Packet echo;
    echo.kind = LobbyKind("ECHO");
    echo.SetNumber("TID", int32_t(tid_));
    echo.SetNumber("TYPE", 1);
    echo.SetInt64("UID", userId_);
    if (ugid_[0] != '\0') {
        echo.SetString("UGID", ugid_);
        echo.SetString("SECRET", secret_);
    }
    sender_.SendDatagram(echo);
}

bool AddressDiscovery::OnDatagram(const Packet& datagram) {
    if (!running_ || datagram.kind != LobbyKind("ECHO") || datagram.GetNumber("TID", 0) != int32_t(tid_))
        return false;
    char ip[32];
    datagram.GetString("IP", ip, sizeof(ip));
    InetAddress address;
    address.Parse(ip, uint16_t(datagram.GetNumber("PORT", 0)));
    running_ = false;
    listener_.OnExternalAddress(address.address, address.port);
    return true;
}

} // namespace Zorv
