#include "online/matchmaking/gamemanager/LobbyMessages.h"

#include "net/socket/Socket.h"
#include "net/socket/WireOrder.h"
#include "online/matchmaking/gamemanager/PeerLink.h"
#include "online/service/Allocator.h"
#include "online/service/CindraUserManager.h"
#include "online/service/Debug.h"
#include "online/service/ServiceHub.h"
#include "online/service/Telemetry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zorv {

namespace {

// The changed entries of a map under the prefix ("<prefix><key>" = value).
void WriteChanged(Packet& packet, const BoundedAttributeMap& map, const char* prefix) {
    char key[256], tag[320];
    bool changed = false;
    AttributeIterator at = map.Begin();
    while (map.NextWithChanged(at, key, sizeof key, changed)) {
        if (!changed) continue;
        std::snprintf(tag, sizeof tag, "%s%s", prefix, key);
        packet.SetString(tag, map.Find(key));
    }
}

// Every key of the packet under the prefix stored in the map; a value the
// map refuses (too long, a bad key, no room) is skipped.
void ReadPrefixed(const Packet& packet, const char* prefix, BoundedAttributeMap& map) {
    const PacketAttributeView view(packet, prefix, "");
    char key[PacketAttributeView::kLimit], value[GameLobbyLink::kMaxAttributeValue + 1];
    AttributeIterator at = view.Begin();
    while (view.Next(at, key, sizeof key)) {
        // One character past the limit, so a value that is too long stays
        // too long instead of being cut to fit.
        view.GetText(key, value, sizeof value);
        map.SetText(key, value);
    }
}

constexpr uint32_t kEchoGapMs = 100;
constexpr int32_t kEchoSends = 4;
constexpr int32_t kEchoChecks = 8;

// The ids of a list separated by one character, each cut to its field.
template <class Id> int32_t ReadIdList(const char* text, char separator, Id* ids, int32_t max) {
    int32_t count = 0;
    while (text != nullptr && *text != '\0' && count < max) {
        char* end = nullptr;
        const long long value = std::strtoll(text, &end, 10);
        if (end != text) ids[count++] = Id(value);
        const char* next = std::strchr(text, separator);
        text = next != nullptr ? next + 1 : nullptr;
    }
    return count;
}

// Ids joined by a separator while they fit the buffer.
template <class Id> void WriteIdList(char* text, size_t size, const Id* ids, int32_t count, char separator) {
    text[0] = '\0';
    size_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        char one[32];
        const int n = i == 0 ? std::snprintf(one, sizeof(one), "%lld", (long long)ids[i])
                             : std::snprintf(one, sizeof(one), "%c%lld", separator, (long long)ids[i]);
        if (n <= 0 || used + size_t(n) + 1 > size) break;
        std::memcpy(text + used, one, size_t(n) + 1);
        used += size_t(n);
    }
}

constexpr uint32_t Code(const char (&text)[5]) {
    return uint32_t(NetCode(text));
}

// A local address with its port under the given keys; nothing while the
// address is unknown.
void SetLocalAddress(Packet& packet, const char* portKey, const char* ipKey, int32_t port, uint32_t address) {
    if (address == 0) return;
    InetAddress local;
    local.address = address;
    char ip[32];
    local.Format(ip);
    packet.SetNumber(portKey, port);
    packet.SetString(ipKey, ip);
}

// The code of a failed reply; a failure without a code counts as -1.
int32_t ReplyCode(const Packet& reply) {
    return reply.HasError() ? reply.error : 0;
}

} // namespace

uint32_t LobbyKind(const char* text) {
    return GetBe32(reinterpret_cast<const uint8_t*>(text));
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

int32_t TranslateLobbyError(int32_t code) {
    int32_t result = code;
    switch (uint32_t(code)) {
    case Code("jden"):
        result = -605;
        break;
    case Code("band"):
        result = -208;
        break;
    case Code("auth"):
        result = -616;
        break;
    case Code("bsec"):
        result = -609;
        break;
    case Code("long"):
        result = -608;
        break;
    case Code("misc"):
    case Code("lbfl"):
        result = -601;
        break;
    case Code("ngam"):
    case Code("ntfn"):
        result = -603;
        break;
    case Code("bbra"):
    case Code("bpar"):
    case Code("ingm"):
    case Code("nhos"):
    case Code("prot"):
    case Code("nrom"):
    case Code("told"):
        result = -602;
        break;
    default:
        if (code == -100 || code == -103 || code == -104 || code == -105 || code == -109) result = -602;
        break;
    }
    if (result == -615 || result == -613 || result == -612 || result == -605 || result == -604 ||
        result == -603)
        TelemetryLogInt(Code("GMGR"), Code("ERRR"), result);
    return result;
}

// ---------------------------------------------------------------- requests

GameLobbyLink::GameLobbyLink(LobbyChannel& channel, int32_t lobbyId, int32_t gameId)
    : channel_(channel), lobbyId_(lobbyId), gameId_(gameId) {}

GameLobbyLink::~GameLobbyLink() {
    while (queue_ != nullptr) {
        LobbyQueueMember* member = queue_;
        queue_ = member->next;
        FreeMember(member);
    }
    for (Waiting& w : waiting_)
        if (w.member != nullptr) FreeMember(w.member);
    for (int32_t i = 0; i < playerCount_; ++i)
        DestroyAttributeMap(players_[i].attributes);
    DestroyAttributeMap(attributes_);
    DestroyAttributeMap(details_);
    if (settings_ != nullptr) Delete(settings_);
    if (reset_ != nullptr) {
        DestroyAttributeMap(reset_->attributes);
        Delete(reset_);
    }
}

void GameLobbyLink::Start(Packet& packet, const char* kind) {
    packet.kind = LobbyKind(kind);
    packet.SetNumber("LID", lobbyId_);
    packet.SetNumber("GID", gameId_);
}

uint32_t GameLobbyLink::Ask(Packet& packet, Asked asked, int32_t playerId, LobbyQueueMember* member) {
    Waiting* slot = nullptr;
    for (Waiting& w : waiting_)
        if (w.tid == 0 && slot == nullptr) slot = &w;
    if (slot == nullptr) return 0;
    const uint32_t tid = channel_.Send(packet);
    if (tid != 0) *slot = {tid, asked, playerId, member};
    return tid;
}

int32_t GameLobbyLink::AnswerJoinRequest(GameManagerHostedGame&, int32_t playerId, bool allowed,
                                         int32_t reason) {
    Packet packet;
    Start(packet, "EGRS");
    packet.SetBool("ALLOWED", allowed);
    packet.SetNumber("PID", playerId);
    if (!allowed) {
        packet.SetNumber("REASON", reason);
        channel_.Send(packet);
        return 0;
    }
    return Ask(packet, Asked::JoinAnswer, playerId) != 0 ? kLobbyAnswerLater : -1;
}

int32_t GameLobbyLink::PlayerEntered(GameManagerHostedGame&, int32_t playerId) {
    Packet packet;
    Start(packet, "PENT");
    packet.SetNumber("PID", playerId);
    if (const PlayerEntry* entry = Player(playerId, false); entry != nullptr && entry->attributes != nullptr)
        entry->attributes->WriteBraced(packet, "P-", "");
    return Ask(packet, Asked::Entered, playerId) != 0 ? kLobbyAnswerLater : -1;
}

void GameLobbyLink::PlayerLeft(GameManagerHostedGame&, int32_t playerId) {
    Packet packet;
    Start(packet, "PLVT");
    packet.SetNumber("PID", playerId);
    channel_.SendOneWay(packet);
    DropPlayer(playerId);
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
    SendJoinStatus(game);
}

void GameLobbyLink::SendJoinStatus(GameManagerHostedGame& game) {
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

GameLobbyLink::PlayerEntry* GameLobbyLink::Player(int32_t playerId, bool make) {
    for (int32_t i = 0; i < playerCount_; ++i)
        if (players_[i].playerId == playerId) return &players_[i];
    if (!make || playerCount_ == kMaxGamePlayers) return nullptr;
    BoundedAttributeMap* set = CreateAttributeMap(kMaxAttributes, kAttributeKeyLength, kMaxAttributeValue);
    if (set == nullptr) return nullptr;
    players_[playerCount_] = {playerId, playerId, false, set};
    return &players_[playerCount_++];
}

void GameLobbyLink::DropPlayer(int32_t playerId) {
    for (int32_t i = 0; i < playerCount_; ++i) {
        if (players_[i].playerId != playerId) continue;
        DestroyAttributeMap(players_[i].attributes);
        players_[i] = players_[--playerCount_];
        players_[playerCount_] = PlayerEntry();
        return;
    }
}

void GameLobbyLink::SetHmo(int32_t playerId, int32_t value) {
    if (PlayerEntry* entry = Player(playerId, true)) {
        entry->hmo = value;
        entry->hmoChanged = true;
    }
}

int32_t GameLobbyLink::GetHmo(int32_t playerId) const {
    for (int32_t i = 0; i < playerCount_; ++i)
        if (players_[i].playerId == playerId) return players_[i].hmo;
    return playerId;
}

int32_t GameLobbyLink::SetPlayerAttribute(int32_t playerId, const char* name, const char* value) {
    PlayerEntry* entry = Player(playerId, true);
    return entry != nullptr ? entry->attributes->SetText(name, value) : kAttribFull;
}

const char* GameLobbyLink::GetPlayerAttribute(int32_t playerId, const char* name) const {
    for (int32_t i = 0; i < playerCount_; ++i)
        if (players_[i].playerId == playerId) return players_[i].attributes->Find(name);
    return nullptr;
}

void GameLobbyLink::MakeHostSets(int32_t attributeCount, int32_t attributeLength, int32_t detailCount,
                                 int32_t detailLength) {
    if (attributes_ == nullptr)
        attributes_ = CreateAttributeMap(attributeCount, kAttributeKeyLength, attributeLength);
    if (details_ == nullptr) details_ = CreateAttributeMap(detailCount, kAttributeKeyLength, detailLength);
}

int32_t GameLobbyLink::SetGameAttribute(const char* name, const char* value) {
    return attributes_ != nullptr ? attributes_->SetText(name, value) : kAttribFull;
}

const char* GameLobbyLink::GetGameAttribute(const char* name) const {
    return attributes_ != nullptr ? attributes_->Find(name) : nullptr;
}

int32_t GameLobbyLink::SetGameDetail(const char* name, const char* value) {
    return details_ != nullptr ? details_->SetText(name, value) : kAttribFull;
}

const char* GameLobbyLink::GetGameDetail(const char* name) const {
    return details_ != nullptr ? details_->Find(name) : nullptr;
}

void GameLobbyLink::SendUpdates(GameManagerHostedGame& game) {
    const bool attributes = attributes_ != nullptr && attributes_->Changed();
    const bool details = details_ != nullptr && details_->Changed();
    auto playerChanged = [&](const PlayerEntry& entry) {
        const GameManagerPlayer* p = game.FindPlayer(entry.playerId);
        return p != nullptr && p->state == 6 && (entry.hmoChanged || entry.attributes->Changed());
    };
    bool players = false;
    for (int32_t i = 0; i < playerCount_ && !players; ++i)
        players = playerChanged(players_[i]);
    if (!attributes && !details && !nameSet_ && !players) return;
    Batch(true);
    if (attributes || nameSet_) {
        Packet packet;
        Start(packet, "UGAM");
        packet.SetString("NAME", game.Properties().name);
        if (attributes_ != nullptr) WriteChanged(packet, *attributes_, "B-U-");
        packet.SetString("JOIN", LobbyJoinLetter(LobbyJoinStatus(game)));
        channel_.SendOneWay(packet);
    }
    if (details) {
        Packet packet;
        Start(packet, "UGDE");
        WriteChanged(packet, *details_, "D-");
        channel_.SendOneWay(packet);
    }
    if (attributes_ != nullptr) attributes_->ClearChanged();
    if (details_ != nullptr) details_->ClearChanged();
    for (int32_t i = 0; i < playerCount_; ++i) {
        PlayerEntry& entry = players_[i];
        if (!playerChanged(entry)) continue;
        Packet packet;
        Start(packet, "UPLA");
        packet.SetNumber("PID", entry.playerId);
        packet.SetNumber("HMO", entry.hmo);
        WriteChanged(packet, *entry.attributes, "P-");
        channel_.SendOneWay(packet);
        entry.attributes->ClearChanged();
        entry.hmoChanged = false;
    }
    Batch(false);
    nameSet_ = false;
}

bool GameLobbyLink::SendCreate(const HostSettings& settings, int32_t externalPort, uint32_t localAddress) {
    if (settings_ == nullptr) settings_ = New<HostSettings>();
    if (settings_ == nullptr) return false;
    if (settings_ != &settings) *settings_ = settings;
    createPort_ = externalPort;
    createAddress_ = localAddress;
    const HostSettings& s = *settings_;
    Packet packet;
    packet.kind = LobbyKind("CGAM");
    packet.SetNumber("LID", s.lobbyId);
    packet.SetBool("RESERVE-HOST", s.reserveHost);
    packet.SetString("NAME", s.properties.name);
    packet.SetNumber("PORT", externalPort);
    if (s.serverFamily == 1) {
        packet.SetNumber("SG-PORT", s.serverPort);
        packet.SetString("SID", s.serverId);
    } else if (s.serverFamily == 2) {
        packet.SetNumber("XLSP-PORT", s.serverPort);
        packet.SetString("XLSP-NAME", s.serverId);
    }
    packet.SetString("HTTYPE", s.hostType ? "D" : "A");
    packet.SetString("TYPE", s.type == 1 ? "P" : "G");
    packet.SetNumber("QLEN", s.queueLength);
    packet.SetBool("DISABLE-AUTO-DEQUEUE", s.disableAutoDequeue);
    packet.SetBool("HXFR", s.hostTransfer);
    SetLocalAddress(packet, "INT-PORT", "INT-IP", s.internalPort, localAddress);
    packet.SetNumber("MAX-PLAYERS", s.properties.participantCapacity);
    packet.SetNumber("B-maxObservers", s.properties.observerCapacity);
    packet.SetNumber("B-numObservers", 0);
    if (s.password) packet.SetNumber("PASSWORD", 1);
    packet.SetString("UGID", s.ugid);
    packet.SetString("SECRET", s.secret);
    if (s.attributes != nullptr) s.attributes->WriteBraced(packet, "B-U-", "");
    packet.SetString("B-version", s.version);
    const int32_t reserved =
        s.reservedCount < HostSettings::kMaxReserved ? s.reservedCount : HostSettings::kMaxReserved;
    if (reserved > 0) {
        char list[HostSettings::kMaxReserved * 26] = {};
        size_t used = 0;
        for (int32_t i = 0; i < reserved; ++i) {
            const int n = std::snprintf(list + used, sizeof(list) - used, i == 0 ? "%lld-%d" : ";%lld-%d",
                                        (long long)s.reserved[i], int(i + 1));
            if (n > 0) used += size_t(n);
        }
        packet.SetString("RESERVE-IDS", list);
        packet.SetNumber("RESERVE-TIMEOUT", s.reserveTimeout);
    }
    const int32_t join = s.joinMode >= 0 && s.joinMode <= 2 ? s.joinMode : 0;
    packet.SetString("JOIN", LobbyJoinLetter(join == 0 ? 0 : join));
    packet.SetString("RT", s.region);
    SetRegionText(s.region);
    return Ask(packet, Asked::Create) != 0;
}

bool GameLobbyLink::SendEnter(const EnterRequest& request) {
    Packet packet;
    packet.kind = LobbyKind("EGAM");
    if (request.attributes != nullptr) request.attributes->WriteBraced(packet, "R-U-", "");
    packet.SetNumber("PORT", request.externalPort);
    SetLocalAddress(packet, "R-INT-PORT", "R-INT-IP", request.listenPort, request.localAddress);
    packet.SetNumber("GROUP.[]", request.groupCount);
    for (int32_t i = 0; i < request.groupCount; ++i) {
        char key[24];
        std::snprintf(key, sizeof(key), "GROUP.%i", int(i));
        packet.SetInt64(key, request.group[i]);
    }
    if (request.groupId != 0) packet.SetInt64("R-GROUPID", request.groupId);
    packet.SetString("PTYPE", request.observer ? "O" : "P");
    const EnterTarget& t = request.target;
    const char* type = t.type == 1 ? "P" : "G";
    switch (t.kind) {
    case EnterTarget::Game:
        packet.SetNumber("LID", t.lobbyId);
        packet.SetNumber("GID", t.gameId);
        packet.SetString("TYPE", type);
        break;
    case EnterTarget::User:
        packet.SetString("USER", t.user);
        packet.SetString("R-USER", t.user);
        packet.SetString("TYPE", type);
        break;
    case EnterTarget::UserId:
        packet.SetInt64("UID", t.userId);
        packet.SetInt64("R-UID", t.userId);
        packet.SetString("TYPE", type);
        break;
    case EnterTarget::TypeOnly:
        packet.SetString("TYPE", type);
        break;
    }
    return Ask(packet, Asked::Enter) != 0;
}

void GameLobbyLink::SendRemove() {
    Packet packet;
    Start(packet, "RGAM");
    channel_.SendOneWay(packet);
}

void GameLobbyLink::CloseGame(GameManagerHostedGame& game) {
    SendRemove();
    game.SetEndRecord({1, 0, 0});
}

bool GameLobbyLink::SendReservation(const char* action, const int64_t* userIds, int32_t count,
                                    int32_t timeout, Asked asked) {
    Packet packet;
    Start(packet, "RESV");
    char uids[kMaxGamePlayers * 21] = {};
    WriteIdList(uids, sizeof(uids), userIds, count < kMaxGamePlayers ? count : kMaxGamePlayers, ';');
    packet.SetString("UIDS", uids);
    packet.SetNumber("TIMO", timeout);
    packet.SetString("ACTION", action);
    return Ask(packet, asked) != 0;
}

bool GameLobbyLink::HoldReservations(const int64_t* userIds, int32_t count, int32_t timeout) {
    return SendReservation("HLD", userIds, count, timeout, Asked::Hold);
}

bool GameLobbyLink::ReleaseReservations(const int64_t* userIds, int32_t count) {
    return SendReservation("REL", userIds, count, 0, Asked::Release);
}

bool GameLobbyLink::ReleaseAllReservations() {
    return SendReservation("RAL", nullptr, 0, 0, Asked::ReleaseAll);
}

void GameLobbyLink::ReportSilentHost(int32_t hostPlayerId) {
    Packet packet;
    Start(packet, "HLST");
    packet.SetNumber("HPID", hostPlayerId);
    channel_.SendOneWay(packet);
}

void GameLobbyLink::TransferHost(int32_t playerId, bool keep) {
    Packet packet;
    Start(packet, "HXFR");
    packet.SetNumber("PID", playerId);
    packet.SetBool("HKEEP", keep);
    channel_.SendOneWay(packet);
}

void GameLobbyLink::ReportNewHost(int32_t externalPort, int32_t internalPort, uint32_t localAddress) {
    Packet packet;
    Start(packet, "HTRS");
    packet.SetNumber("PORT", externalPort);
    SetLocalAddress(packet, "INT-PORT", "INT-IP", internalPort, localAddress);
    channel_.SendOneWay(packet);
}

void GameLobbyLink::HostSilent(GameManagerHostedGame&, int32_t hostPlayerId) {
    ReportSilentHost(hostPlayerId);
}

int32_t GameLobbyLink::AskHostTransfer(GameManagerHostedGame&, int32_t playerId, bool keep, bool answer) {
    Packet packet;
    Start(packet, "HXFR");
    packet.SetNumber("PID", playerId);
    packet.SetBool("HKEEP", keep);
    if (!answer) {
        channel_.SendOneWay(packet);
        return 0;
    }
    return Ask(packet, Asked::Transfer, playerId) != 0 ? kLobbyAnswerLater : -601;
}

void GameLobbyLink::NewHostReady(GameManagerHostedGame&) {
    ReportNewHost(externalPort_, internalPort_, localAddress_);
    if (discovery_ != nullptr) discovery_->Start(userId_, ugid_, secret_, 0);
}

// ---------------------------------------------------------------- replies

bool GameLobbyLink::OnReply(GameManagerHostedGame& game, uint32_t tid, const Packet& reply, uint32_t now) {
    if (tid == 0) return false;
    Waiting* found = nullptr;
    for (Waiting& w : waiting_)
        if (w.tid == tid) found = &w;
    if (found == nullptr) return false;
    const Waiting done = *found;
    *found = Waiting();
    const int32_t code = ReplyCode(reply);
    GameManagerListener* listener = game.Listener();
    switch (done.asked) {
    case Asked::JoinAnswer:
        game.OnJoinAnswerConfirmed(done.playerId, code);
        break;
    case Asked::Entered:
        if (game.IsHost() && game.GameState() == 6 && done.playerId == game.LocalPlayerId()) {
            // The host announced itself in its own game: hosting completes.
            if (code != 0) {
                SendRemove();
                game.SetEndRecord({5, code, 0});
            } else {
                game.SetGameState(5);
            }
            break;
        }
        game.OnPlayerEnterResult(done.playerId, code);
        break;
    case Asked::Create:
        OnCreateReply(game, reply, now);
        break;
    case Asked::RemoveRetry:
        if (code != 0)
            game.SetEndRecord({5, code, 0});
        else if (settings_ == nullptr || !SendCreate(*settings_, createPort_, createAddress_))
            game.SetEndRecord({5, -601, 0});
        break;
    case Asked::Enter:
        if (game.IsHost()) {
            // The host entering its own game: the "EGEG" notice follows.
            if (code != 0) {
                SendRemove();
                game.SetEndRecord({5, code, 0});
            }
        } else {
            if (code == 0) {
                lobbyId_ = reply.GetNumber("LID", lobbyId_);
                gameId_ = reply.GetNumber("GID", gameId_);
                game.SetLobbyIds(uint32_t(lobbyId_), uint32_t(gameId_));
            }
            OnEnterReply(game, reply);
        }
        break;
    case Asked::Hold:
        if (listener != nullptr) listener->OnReservationsHeld(TranslateLobbyError(code));
        break;
    case Asked::Release:
    case Asked::ReleaseAll:
        if (listener != nullptr) listener->OnReservationsReleased(TranslateLobbyError(code));
        break;
    case Asked::Reset:
        ApplyReset(game, code);
        break;
    case Asked::Kick: {
        const int32_t result = code == 0 ? 0 : uint32_t(code) == Code("ntfn") ? -617 : -601;
        if (listener != nullptr) listener->OnQueueKickResult(done.member, result);
        FreeMember(done.member);
        break;
    }
    case Asked::Dequeue: {
        const uint32_t raw = uint32_t(code);
        const int32_t result = code == 0                                    ? 0
                               : raw == Code("gmfl") || raw == Code("gmst") ? -619
                               : raw == Code("ntfn")                        ? -617
                                                                            : -601;
        if (listener != nullptr) listener->OnDequeueResult(done.member, result);
        if (result == -619 && done.member != nullptr) {
            InsertQueued(done.member, true);
            SendQueue();
        } else {
            FreeMember(done.member);
        }
        break;
    }
    case Asked::Transfer:
        game.OnTransferHostResult(TranslateLobbyError(code));
        break;
    case Asked::None:
        break;
    }
    return true;
}

void GameLobbyLink::OnCreateReply(GameManagerHostedGame& game, const Packet& reply, uint32_t) {
    const int32_t code = ReplyCode(reply);
    if (uint32_t(code) == Code("ingm")) {
        // This user still has a game registered: remove it, then ask again.
        Packet remove;
        remove.kind = LobbyKind("RGAM");
        remove.SetString("TYPE", settings_ != nullptr && settings_->type == 1 ? "P" : "G");
        if (Ask(remove, Asked::RemoveRetry) == 0) game.SetEndRecord({5, code, 0});
        return;
    }
    if (code != 0) {
        game.SetEndRecord({5, code, 0});
        return;
    }
    lobbyId_ = reply.GetNumber("LID", 0);
    gameId_ = reply.GetNumber("GID", 0);
    game.SetLobbyIds(uint32_t(lobbyId_), uint32_t(gameId_));
    reply.GetString("UGID", ugid_, sizeof(ugid_));
    reply.GetString("SECRET", secret_, sizeof(secret_));
    reply.GetString("EKEY", key_, sizeof(key_));
    if (discovery_ != nullptr) discovery_->Start(userId_, ugid_, secret_, 0);
    if (settings_ != nullptr && settings_->reserveHost) {
        EnterRequest enter;
        enter.target.lobbyId = lobbyId_;
        enter.target.gameId = gameId_;
        enter.target.type = settings_->type;
        enter.externalPort = createPort_;
        enter.listenPort = settings_->type == 1 ? 6002 : 6001;
        enter.localAddress = createAddress_;
        if (!SendEnter(enter)) {
            SendRemove();
            game.SetEndRecord({5, -601, 0});
        }
        return;
    }
    game.SetGameState(5);
}

// ---------------------------------------------------------------- notices

void GameLobbyLink::OnEnterReply(GameManagerHostedGame& game, const Packet& reply) {
    if (!reply.HasError()) {
        game.SetGameState(2);
        return;
    }
    if (uint32_t(reply.error) == Code("queu")) {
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
    // The entrant's lobby attributes go with its reservation.
    if (PlayerEntry* entry = Player(request.playerId, true)) ReadPrefixed(notice, "R-U-", *entry->attributes);
    game.OnJoinRequest(request, now);
    if (game.FindPlayer(request.playerId) == nullptr) DropPlayer(request.playerId);
}

// The host's connection record of a notice: "I" and "P" its external
// address, "INT-IP" and "INT-PORT" its internal one.
PeerAddress GameLobbyLink::HostAddress(const Packet& notice) {
    char text[32];
    InetAddress external, internal;
    notice.GetString("I", text, sizeof(text));
    external.Parse(text, uint16_t(notice.GetNumber("P", 0)));
    notice.GetString("INT-IP", text, sizeof(text));
    internal.Parse(text, uint16_t(notice.GetNumber("INT-PORT", 0)));
    PeerAddress address;
    address.address[0] = internal.address;
    address.port[0] = internal.port;
    address.address[1] = external.address;
    address.port[1] = external.port;
    address.current = 1;
    return address;
}

void GameLobbyLink::OnHostConnection(GameManagerHostedGame& game, const Packet& notice) {
    char host[32];
    char reason[16];
    char ticket[128];
    notice.GetString("I", host, sizeof(host));
    notice.GetString("REASON", reason, sizeof(reason));
    notice.GetString("TICKET", ticket, sizeof(ticket));
    if (host[0] == '\0') {
        game.SetEndRecord({game.IsHost() ? 5 : 4, notice.error, LobbyReasonNumber(reason, false)});
        return;
    }
    if (game.IsHost()) {
        // The host's own entry: it announces its own player.
        if (game.LocalPlayer() != nullptr && PlayerEntered(game, game.LocalPlayerId()) < 0) {
            SendRemove();
            game.SetEndRecord({5, -601, 0});
        }
        return;
    }
    notice.GetString("EKEY", key_, sizeof(key_));
    game.SetLocalPlayerId(notice.GetNumber("PID", 0));
    game.JoinHost(HostAddress(notice), ticket, notice.GetInt64("HUID", 0));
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

void GameLobbyLink::OnReset(GameManagerHostedGame& game, const Packet& notice) {
    if (reset_ == nullptr) {
        reset_ = New<Reset>();
        if (reset_ == nullptr) return;
        reset_->attributes = nullptr;
    }
    // A reset names the game's attributes afresh.
    DestroyAttributeMap(reset_->attributes);
    reset_->attributes = CreateAttributeMap(kMaxAttributes, kAttributeKeyLength, kMaxAttributeValue);
    if (reset_->attributes != nullptr) ReadPrefixed(notice, "B-U-", *reset_->attributes);
    notice.GetString("RT", reset_->region, sizeof(reset_->region));
    reset_->maxGameSize = notice.GetNumber("B-maxGameSize", 0);
    char list[kMaxGamePlayers * 21];
    notice.GetString("RESERVE-IDS", list, sizeof(list));
    reset_->count = ReadIdList(list, ',', reset_->userIds, kMaxGamePlayers);
    Packet hold;
    Start(hold, "RESV");
    char uids[kMaxGamePlayers * 21];
    WriteIdList(uids, sizeof(uids), reset_->userIds, reset_->count, ';');
    hold.SetString("UIDS", uids);
    hold.SetNumber("TIMO", reservationTimeout_);
    hold.SetString("ACTION", "HLD");
    Ask(hold, Asked::Reset);
    (void)game;
}

void GameLobbyLink::ApplyReset(GameManagerHostedGame& game, int32_t code) {
    if (reset_ == nullptr) return;
    if (code == 0) {
        game.ResetCapacities(reset_->maxGameSize);
        SetRegionText(reset_->region);
    }
    if (GameManagerListener* listener = game.Listener())
        listener->OnGameReset(reset_->attributes, reset_->userIds, reset_->count, reset_->region,
                              reset_->maxGameSize);
}

// ---------------------------------------------------------------- lobby queue

// Queue members are users of the service layer while they exist.
constexpr int32_t kQueueUserRole = 8;

void GameLobbyLink::FreeMember(LobbyQueueMember* member) {
    if (member == nullptr) return;
    if (member->user != nullptr)
        if (ServiceHubImpl* hub = GetServiceHub())
            if (CindraUserManager* users = hub->GetCindraUserManager())
                users->ReleaseUserReference(static_cast<CindraUserManager::UserRecord*>(member->user),
                                            kQueueUserRole);
    Delete(member);
}

void GameLobbyLink::Renumber() {
    int32_t position = 0;
    for (LobbyQueueMember* m = queue_; m != nullptr; m = m->next)
        m->position = position++;
}

void GameLobbyLink::InsertQueued(LobbyQueueMember* member, bool atHead) {
    if (atHead) {
        member->next = queue_;
        queue_ = member;
        if (order_ != nullptr) SetQueueOrder(order_);
        Renumber();
        return;
    }
    // Appended, then moved towards the head past every member it comes
    // before.
    LobbyQueueMember** link = &queue_;
    while (*link != nullptr)
        link = &(*link)->next;
    member->next = nullptr;
    *link = member;
    if (order_ != nullptr) {
        LobbyQueueMember* items[256];
        int32_t n = 0;
        for (LobbyQueueMember* m = queue_; m != nullptr && n < 256; m = m->next)
            items[n++] = m;
        for (int32_t i = n - 1; i > 0 && items[i] == member && order_(*member, *items[i - 1]); --i) {
            items[i] = items[i - 1];
            items[i - 1] = member;
        }
        queue_ = nullptr;
        for (int32_t i = n - 1; i >= 0; --i) {
            items[i]->next = queue_;
            queue_ = items[i];
        }
    }
    Renumber();
}

void GameLobbyLink::SetQueueOrder(LobbyQueueOrder order) {
    order_ = order;
    if (order_ == nullptr) return;
    // A stable insertion sort of the list.
    LobbyQueueMember* sorted = nullptr;
    while (queue_ != nullptr) {
        LobbyQueueMember* m = queue_;
        queue_ = m->next;
        LobbyQueueMember** link = &sorted;
        while (*link != nullptr && !order_(*m, **link))
            link = &(*link)->next;
        m->next = *link;
        *link = m;
    }
    queue_ = sorted;
    Renumber();
}

int32_t GameLobbyLink::QueueCount() const {
    int32_t n = 0;
    for (const LobbyQueueMember* m = queue_; m != nullptr; m = m->next)
        ++n;
    return n;
}

const LobbyQueueMember* GameLobbyLink::QueueAt(int32_t position) const {
    for (const LobbyQueueMember* m = queue_; m != nullptr; m = m->next)
        if (position-- == 0) return m;
    return nullptr;
}

void GameLobbyLink::SendQueue() {
    if (queue_ == nullptr) return;
    int32_t ids[256];
    int32_t n = 0;
    for (const LobbyQueueMember* m = queue_; m != nullptr && n < 256; m = m->next)
        ids[n++] = m->playerId;
    char list[256 * 12];
    WriteIdList(list, sizeof(list), ids, n, ',');
    Packet packet;
    Start(packet, "UQUE");
    packet.SetString("QUEUE", list);
    channel_.SendOneWay(packet);
}

void GameLobbyLink::OnQueueEntered(GameManagerHostedGame& game, const Packet& notice, uint32_t now) {
    const int32_t playerId = notice.GetNumber("PID", 0);
    if (QueueCount() >= 256) return;
    for (const LobbyQueueMember* m = queue_; m != nullptr; m = m->next)
        if (m->playerId == playerId) return;
    LobbyQueueMember* member = New<LobbyQueueMember>();
    if (member == nullptr) return;
    member->playerId = playerId;
    member->userId = notice.GetInt64("UID", 0);
    notice.GetString("NAME", member->name, sizeof(member->name));
    member->groupId = notice.GetInt64("R-GROUPID", 0);
    member->entered = now;
    if (ServiceHubImpl* hub = GetServiceHub())
        if (CindraUserManager* users = hub->GetCindraUserManager())
            member->user = users->AddUserReference(kQueueUserRole, member->name, uint64_t(member->userId));
    BoundedAttributeMap* attributes =
        CreateAttributeMap(kMaxAttributes, kAttributeKeyLength, kMaxAttributeValue);
    if (attributes != nullptr) ReadPrefixed(notice, "R-U-", *attributes);
    int64_t group[kMaxGamePlayers] = {};
    char list[kMaxGamePlayers * 21];
    notice.GetString("GROUP", list, sizeof(list));
    const int32_t groupCount = ReadIdList(list, ',', group, kMaxGamePlayers);
    InsertQueued(member, false);
    if (GameManagerListener* listener = game.Listener())
        listener->OnQueueMemberEntered(member, attributes, group, groupCount, member->groupId);
    DestroyAttributeMap(attributes);
    SendQueue();
}

void GameLobbyLink::OnQueueLeft(GameManagerHostedGame& game, const Packet& notice) {
    const int32_t playerId = notice.GetNumber("PID", 0);
    for (LobbyQueueMember** link = &queue_; *link != nullptr; link = &(*link)->next) {
        LobbyQueueMember* member = *link;
        if (member->playerId != playerId) continue;
        *link = member->next;
        Renumber();
        if (GameManagerListener* listener = game.Listener()) listener->OnQueueMemberLeft(member);
        FreeMember(member);
        SendQueue();
        return;
    }
}

void GameLobbyLink::KickFromQueue(GameManagerHostedGame& game, int32_t playerId, int32_t reason) {
    for (LobbyQueueMember** link = &queue_; *link != nullptr; link = &(*link)->next) {
        LobbyQueueMember* member = *link;
        if (member->playerId != playerId) continue;
        *link = member->next;
        Renumber();
        Packet packet;
        Start(packet, "QKCK");
        packet.SetNumber("PID", playerId);
        packet.SetNumber("REASON", reason);
        if (Ask(packet, Asked::Kick, playerId, member) == 0) {
            if (GameManagerListener* listener = game.Listener()) listener->OnQueueKickResult(member, -601);
            FreeMember(member);
        }
        SendQueue();
        return;
    }
}

void GameLobbyLink::DequeueFirst(GameManagerHostedGame& game) {
    GameManagerListener* listener = game.Listener();
    LobbyQueueMember* member = queue_;
    if (member == nullptr) {
        if (listener != nullptr) listener->OnDequeueResult(nullptr, -602);
        return;
    }
    queue_ = member->next;
    member->next = nullptr;
    Renumber();
    Packet packet;
    Start(packet, "DQEG");
    packet.SetNumber("PID", member->playerId);
    if (Ask(packet, Asked::Dequeue, member->playerId, member) == 0) {
        if (listener != nullptr) listener->OnDequeueResult(member, -601);
        FreeMember(member);
    }
    SendQueue();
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
    GameManagerListener* listener = game.Listener();
    if (kind == Code("EGRQ")) {
        OnJoinRequestNotice(game, notice, now);
    } else if (kind == Code("EGEG")) {
        OnHostConnection(game, notice);
    } else if (kind == Code("QLEN")) {
        queuePosition_ = notice.GetNumber("QPOS", 0);
        queueLength_ = notice.GetNumber("QLEN", 0);
        if (listener != nullptr) listener->OnQueuePositionChanged(queuePosition_, queueLength_);
    } else if (kind == Code("KICK")) {
        const int32_t id = notice.GetNumber("PID", 0);
        if (id == game.LocalPlayerId()) {
            game.InjectLocalLeave();
        } else if (GameManagerPlayer* player = game.FindPlayer(id)) {
            game.RemovePlayerWithReason(player, 0, true);
        }
    } else if (kind == Code("GREM")) {
        game.SetEndRecord({1, 0, 0});
    } else if (kind == Code("RCLM")) {
        if (listener != nullptr) listener->OnGameReclaimed();
    } else if (kind == Code("HACK")) {
        Packet answer;
        Start(answer, "HACK");
        channel_.SendOneWay(answer);
    } else if (kind == Code("HTSN") || kind == Code("HTFN")) {
        if (joining && !game.IsHost()) {
            game.SetEndRecord({4, -605, 3});
        } else if (kind == Code("HTSN")) {
            game.OnHostTransferStart(notice.GetNumber("HPID", -1));
            if (listener != nullptr) listener->OnHostMigrationResult(0);
        } else {
            const int32_t newGame = notice.GetNumber("NGID", 0);
            if (newGame != 0) {
                gameId_ = newGame;
                game.SetLobbyIds(uint32_t(lobbyId_), uint32_t(gameId_));
            }
            game.OnHostTransferFinish(notice.GetNumber("HPID", -1), HostAddress(notice),
                                      notice.GetNumber("HKEEP", 1) != 0);
        }
    } else if (kind == Code("RSRQ")) {
        char list[512];
        notice.GetString("RESERVE", list, sizeof(list));
        Reserve(game, list, true);
        notice.GetString("CANCEL", list, sizeof(list));
        Reserve(game, list, false);
    } else if (kind == Code("RSCL")) {
        char list[512];
        notice.GetString("CANCEL", list, sizeof(list));
        Reserve(game, list, false);
    } else if (kind == Code("GRST")) {
        OnReset(game, notice);
    } else if (kind == Code("QENT")) {
        OnQueueEntered(game, notice, now);
    } else if (kind == Code("QLVT")) {
        OnQueueLeft(game, notice);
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
