/*
 * Carries one game's traffic with the lobby server. Requests that need an answer go through Ask,
 * which ties a transaction id to what was asked; OnReply finds that slot again and moves the game
 * on, while many other messages go out one way. Notices come in through OnNotice, which checks the
 * lobby and game ids and hands each on by its kind. Player attributes, game attributes and the
 * queue of waiting players are kept here between messages. AddressDiscovery works beside this:
 * Start arms it, Idle sends the echoes, and OnDatagram takes the external address from the answer.
 */
#include "online/matchmaking/gamemanager/LobbyMessages.h"

#include "core/String.h"
#include "net/socket/Socket.h"
#include "net/socket/WireOrder.h"
#include "online/matchmaking/gamemanager/PeerLink.h"
#include "online/service/Allocator.h"
#include "online/service/CindraUserManager.h"
#include "online/service/Debug.h"
#include "online/service/ServiceHub.h"
#include "online/service/Telemetry.h"
#include "online/service/Utilities.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zorv {

namespace {

// The changed entries of a map, as a map of their own the requests write
// (null when memory is short: then nothing is written).
struct ChangedEntries {
    explicit ChangedEntries(const BoundedAttributeMap* map)
        : map(map != nullptr ? CloneAttributeMap(*map, true) : nullptr) {}
    ~ChangedEntries() { DestroyAttributeMap(map); }
    // The clone has one owner; a copied object would destroy the same map a second time.
    ChangedEntries(const ChangedEntries&) = delete;
    ChangedEntries& operator=(const ChangedEntries&) = delete;
    // Also null when there was no source map, as when SendUpdates sends a new name without changed
    // attributes.
    BoundedAttributeMap* map;
};

// Every key of a decoded view stored in the map; a value the map refuses
// (too long, a bad key, no room) is skipped.
void ReadPrefixed(const PacketAttributeView& view, BoundedAttributeMap& map) {
    char key[PacketAttributeView::kLimit], value[GameLobbyLink::kMaxAttributeValue + 1];
    AttributeIterator at = view.Begin();
    while (view.Next(at, key, sizeof key)) {
        // One character past the limit, so a value that is too long stays
        // too long instead of being cut to fit.
        view.GetText(key, value, sizeof value);
        map.SetText(key, value);
    }
}

// The least time between two echoes: started at 1000, the four sends are due at 1000, 1100, 1200
// and 1300 at the earliest.
constexpr uint32_t kEchoGapMs = 100;
constexpr int32_t kEchoSends = 4;
// Due checks before Idle gives up: checks 1 to 4 send an echo, 5 to 8 send nothing, and the ninth
// reports the failure.
constexpr int32_t kEchoChecks = 8;

// Takes exactly four letters and the terminator, so a literal of another length does not compile.
// It is constexpr because the results serve as case labels in TranslateLobbyError.
constexpr uint32_t Code(const char (&text)[5]) {
    return uint32_t(NetCode(text));
}

// The code of a failed reply; a failure without a code counts as -1.
int32_t ReplyCode(const Packet& reply) {
    return reply.HasError() ? reply.error : 0;
}

} // namespace

// Reads four bytes whatever the text's length, so text must hold at least four characters; further
// ones are ignored.
uint32_t LobbyKind(const char* text) {
    return GetBe32(reinterpret_cast<const uint8_t*>(text));
}

int32_t LobbyReasonNumber(const char* text, bool enterReply) {
    return LobbyReasonCode(text, enterReply);
}

// Tests the strictest answer first: policy 0 gives 2 whatever else holds, then policy 2, a running
// game without late joining, or state 7 or 8 gives 1, and the rest give 0. With policy 1,
// inProgress set and joinInProgress clear, the result is 1, which LobbyJoinLetter turns into "W".
int32_t LobbyJoinStatus(const GameManagerHostedGame& game) {
    const GameProperties& p = game.Properties();
    if (p.joinPolicy == 0) return 2;
    if (p.joinPolicy == 2 || (p.inProgress && !p.joinInProgress) || game.GameState() == 7 ||
        game.GameState() == 8)
        return 1;
    return 0;
}

// A status other than 1 or 2 comes out as "O", so an unexpected number reads as open.
const char* LobbyJoinLetter(int32_t status) {
    return status == 2 ? "C" : status == 1 ? "W" : "O";
}

// Maps the server's four-letter codes and some negative transaction errors to the numbers the
// listeners get. A code with no mapping passes through unchanged, 0 included, so success stays
// success.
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
        // Only these five transaction errors fold into -602; -101, for example, stays -101.
        if (code == -100 || code == -103 || code == -104 || code == -105 || code == -109) result = -602;
        break;
    }
    // The test is on the translated number, so "jden" is logged as -605, while "band" becomes -208
    // and is not logged. -615, -613, -612 and -604 get here only when they were passed in as they
    // are.
    if (result == -615 || result == -613 || result == -612 || result == -605 || result == -604 ||
        result == -603)
        TelemetryLogInt(Code("GMGR"), Code("ERRR"), result);
    return result;
}

// ---------------------------------------------------------------- requests

GameLobbyLink::GameLobbyLink(LobbyChannel& channel, int32_t lobbyId, int32_t gameId)
    : channel_(channel), lobbyId_(lobbyId), gameId_(gameId) {}

// Queue members have two possible owners: the list, or the slot of a kick or dequeue still waiting
// for its reply. Both are emptied here, since a member is unlinked from the list before its
// request goes out.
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

// Sends a request and remembers what its reply is for; 0 means nothing is waiting. In that case a
// member passed in still belongs to the caller, which must free it; otherwise the slot owns it
// until OnReply.
uint32_t GameLobbyLink::Ask(Packet& packet, Asked asked, int32_t playerId, LobbyQueueMember* member) {
    Waiting* slot = nullptr;
    // A tid of 0 marks a free slot, which is why OnReply turns away tid 0 before it searches.
    for (Waiting& w : waiting_)
        if (w.tid == 0 && slot == nullptr) slot = &w;
    // The slot is found before sending, so with a full table no request goes out whose reply could
    // not be matched.
    if (slot == nullptr) return 0;
    const uint32_t tid = channel_.Send(packet);
    if (tid != 0) *slot = {tid, asked, playerId, member};
    return tid;
}

// Returns 0 when the matter is closed, kLobbyAnswerLater when OnReply will pass the server's
// confirmation to OnJoinAnswerConfirmed, and -1 when the answer could not be sent.
int32_t GameLobbyLink::AnswerJoinRequest(GameManagerHostedGame&, int32_t playerId, bool allowed,
                                         int32_t reason) {
    Packet packet;
    TollbrayService::EGRS(packet, lobbyId_, gameId_, allowed, playerId, reason);
    if (!allowed) {
        // No slot is taken for a refusal, so its reply matches nothing in OnReply and is ignored.
        channel_.Send(packet);
        return 0;
    }
    return Ask(packet, Asked::JoinAnswer, playerId) != 0 ? kLobbyAnswerLater : -1;
}

// Announces a player to the lobby with the attributes stored under its id. The reply arrives as
// Asked::Entered, where the host's own entry completes hosting and other players get
// OnPlayerEnterResult.
int32_t GameLobbyLink::PlayerEntered(GameManagerHostedGame&, int32_t playerId) {
    // The player's lobby attributes go with it as name and value pairs.
    char keys[kMaxAttributes][kAttributeKeyLength];
    LobbyTextPair pairs[kMaxAttributes];
    int32_t count = 0;
    // Looks up without making an entry: a player with no stored attributes is announced with a
    // count of 0.
    if (const PlayerEntry* entry = Player(playerId, false);
        entry != nullptr && entry->attributes != nullptr) {
        AttributeIterator at = entry->attributes->Begin();
        // The count is tested before Next, so keys[count] is never written past the last row.
        while (count < kMaxAttributes && entry->attributes->Next(at, keys[count], kAttributeKeyLength)) {
            pairs[count] = {keys[count], entry->attributes->Find(keys[count])};
            ++count;
        }
    }
    Packet packet;
    TollbrayService::PENT(packet, lobbyId_, gameId_, playerId, pairs, count);
    return Ask(packet, Asked::Entered, playerId) != 0 ? kLobbyAnswerLater : -1;
}

// The stored entry goes as well, so a later player with the same id starts without old attributes.
void GameLobbyLink::PlayerLeft(GameManagerHostedGame&, int32_t playerId) {
    Packet packet;
    TollbrayService::PLVT(packet, lobbyId_, gameId_, playerId);
    channel_.SendOneWay(packet);
    DropPlayer(playerId);
}

// Brackets a group of updates: callers send true before the first and false after the last, and
// must not return in between.
void GameLobbyLink::Batch(bool start) {
    Packet packet;
    TollbrayService::UBRA(packet, lobbyId_, gameId_, start);
    channel_.SendOneWay(packet);
}

// Keeps the region for SendJoinStatus; a text longer than the field is cut.
void GameLobbyLink::SetRegionText(const char* text) {
    std::memset(region_, 0, sizeof(region_));
    StrCpyTruncate(region_, text, int(sizeof(region_)));
}

void GameLobbyLink::RefreshGameEntry(GameManagerHostedGame& game) {
    SendJoinStatus(game);
}

// Name and attributes are passed as null, so this update carries the join status and region;
// SendUpdates does the reverse and leaves the region null.
void GameLobbyLink::SendJoinStatus(GameManagerHostedGame& game) {
    Batch(true);
    Packet packet;
    TollbrayService::UgamDetails(packet, lobbyId_, gameId_, nullptr, nullptr, LobbyJoinStatus(game), region_);
    channel_.SendOneWay(packet);
    Batch(false);
}

// Sends the join status with both capacities and the occupied count of kind 1, all read from the
// game at the time of the call.
void GameLobbyLink::RefreshPlayerList(GameManagerHostedGame& game) {
    Batch(true);
    Packet packet;
    TollbrayService::UgamCapacity(packet, lobbyId_, gameId_, LobbyJoinStatus(game), game.GetCapacity(0),
                                  game.GetCapacity(1), game.GetOccupied(1));
    channel_.SendOneWay(packet);
    Batch(false);
}

// Sends nothing by itself: the flag makes the next SendUpdates send the game's details, even when
// no attribute changed.
void GameLobbyLink::DetailsChanged(GameManagerHostedGame&) {
    nameSet_ = true;
}

// Finds a player's entry, or adds one when make is set. Null means not found, a full table or no
// memory for the map, so an entry that exists was made with its map. DropPlayer moves entries, so
// a pointer from here must not be kept across it.
GameLobbyLink::PlayerEntry* GameLobbyLink::Player(int32_t playerId, bool make) {
    for (int32_t i = 0; i < playerCount_; ++i)
        if (players_[i].playerId == playerId) return &players_[i];
    if (!make || playerCount_ == kMaxGamePlayers) return nullptr;
    BoundedAttributeMap* set = CreateAttributeMap(kMaxAttributes, kAttributeKeyLength, kMaxAttributeValue);
    if (set == nullptr) return nullptr;
    players_[playerCount_] = {playerId, playerId, false, set};
    // The count grows only now, after the map exists, so a failed creation leaves the table as it
    // was.
    return &players_[playerCount_++];
}

void GameLobbyLink::DropPlayer(int32_t playerId) {
    for (int32_t i = 0; i < playerCount_; ++i) {
        if (players_[i].playerId != playerId) continue;
        DestroyAttributeMap(players_[i].attributes);
        // The last entry fills the gap, so the order of players changes: dropping A from A, B, C
        // leaves C, B.
        players_[i] = players_[--playerCount_];
        // Blanks the slot left behind, whose map pointer now belongs to the moved entry or, when
        // the last one was dropped, names a destroyed map.
        players_[playerCount_] = PlayerEntry();
        return;
    }
}

// Marks the value as changed even when it is the same as before, so SendUpdates sends it again
// once the player is in state 6.
void GameLobbyLink::SetHmo(int32_t playerId, int32_t value) {
    if (PlayerEntry* entry = Player(playerId, true)) {
        entry->hmo = value;
        entry->hmoChanged = true;
    }
}

int32_t GameLobbyLink::GetHmo(int32_t playerId) const {
    for (int32_t i = 0; i < playerCount_; ++i)
        if (players_[i].playerId == playerId) return players_[i].hmo;
    // A player without an entry answers with its own id, so callers cannot tell a missing entry
    // from a value equal to the id.
    return playerId;
}

// Makes the entry on first use; kAttribFull also stands for a full player table or no memory.
int32_t GameLobbyLink::SetPlayerAttribute(int32_t playerId, const char* name, const char* value) {
    PlayerEntry* entry = Player(playerId, true);
    return entry != nullptr ? entry->attributes->SetText(name, value) : kAttribFull;
}

const char* GameLobbyLink::GetPlayerAttribute(int32_t playerId, const char* name) const {
    for (int32_t i = 0; i < playerCount_; ++i)
        if (players_[i].playerId == playerId) return players_[i].attributes->Find(name);
    return nullptr;
}

// The first successful call fixes the sizes; later calls keep the sets and their contents whatever
// sizes they ask for. Until then the game setters answer kAttribFull and the getters null.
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

// Sends what changed since the last call as one batch, then clears the marks. The first part only
// looks for changes, so a call with nothing to report sends no batch markers either.
void GameLobbyLink::SendUpdates(GameManagerHostedGame& game) {
    const bool attributes = attributes_ != nullptr && attributes_->Changed();
    const bool details = details_ != nullptr && details_->Changed();
    // A change counts only while the player is in the game in state 6; for others the marks stay
    // set, and the change goes out in a later call.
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
        // When only the name was marked, the map is left null and the packet carries the name and
        // join status.
        const ChangedEntries changed(attributes ? attributes_ : nullptr);
        Packet packet;
        TollbrayService::UgamDetails(packet, lobbyId_, gameId_, game.Properties().name, changed.map,
                                     LobbyJoinStatus(game), nullptr);
        channel_.SendOneWay(packet);
    }
    if (details) {
        const ChangedEntries changed(details_);
        Packet packet;
        TollbrayService::UGDE(packet, lobbyId_, gameId_, changed.map);
        channel_.SendOneWay(packet);
    }
    // Cleared only after both packets are built, because ChangedEntries picks its entries by these
    // marks.
    if (attributes_ != nullptr) attributes_->ClearChanged();
    if (details_ != nullptr) details_->ClearChanged();
    for (int32_t i = 0; i < playerCount_; ++i) {
        PlayerEntry& entry = players_[i];
        // Asked again for each player, since the earlier loop stopped at the first change it
        // found.
        if (!playerChanged(entry)) continue;
        const ChangedEntries changed(entry.attributes);
        Packet packet;
        // The hmo value goes along even when only an attribute changed.
        TollbrayService::UPLA(packet, lobbyId_, gameId_, entry.playerId, changed.map, entry.hmo);
        channel_.SendOneWay(packet);
        entry.attributes->ClearChanged();
        entry.hmoChanged = false;
    }
    Batch(false);
    nameSet_ = false;
}

// Keeps a copy of the settings, port and address, because OnReply asks again from them after an
// old game was removed. False means nothing is waiting for a reply.
bool GameLobbyLink::SendCreate(const HostSettings& settings, int32_t externalPort, uint32_t localAddress) {
    if (settings_ == nullptr) settings_ = New<HostSettings>();
    if (settings_ == nullptr) return false;
    // The retry passes *settings_ itself, which needs no copy onto itself.
    if (settings_ != &settings) *settings_ = settings;
    createPort_ = externalPort;
    createAddress_ = localAddress;
    const HostSettings& s = *settings_;
    LobbyGameRecord* record = New<LobbyGameRecord>();
    if (record == nullptr) return false;
    record->lobbyId = s.lobbyId;
    record->reserveHost = s.reserveHost;
    record->SetName(s.properties.name);
    record->sgPort = record->xlspPort = s.serverPort;
    Utilities::StringCopy(record->sgId, sizeof(record->sgId), s.serverId);
    Utilities::StringCopy(record->xlspName, sizeof(record->xlspName), s.serverId);
    record->dedicatedHost = s.hostType;
    record->type = s.type == 1 ? 1 : 0;
    record->queueLength = s.queueLength;
    record->disableAutoDequeue = s.disableAutoDequeue;
    record->hostTransfer = s.hostTransfer;
    record->internalPort = s.internalPort;
    record->maxPlayers = s.properties.participantCapacity;
    record->maxObservers = s.properties.observerCapacity;
    record->password = s.password;
    Utilities::StringCopy(record->ugid, sizeof(record->ugid), s.ugid);
    Utilities::StringCopy(record->secret, sizeof(record->secret), s.secret);
    record->attributeSource = s.attributes;
    record->SetVersion(s.version);
    // Held between 0 and kMaxReserved, so the loop below stays inside the array: -3 becomes 0 and
    // a larger count is cut.
    record->reservedCount = s.reservedCount < 0                            ? 0
                            : s.reservedCount < HostSettings::kMaxReserved ? s.reservedCount
                                                                           : HostSettings::kMaxReserved;
    for (int32_t i = 0; i < record->reservedCount; ++i)
        record->reserved[i] = s.reserved[i];
    record->reserveTimeout = s.reserveTimeout;
    // A mode outside 0 to 2 is sent as 0.
    record->joinMode = s.joinMode >= 0 && s.joinMode <= 2 ? s.joinMode : 0;
    record->SetRt(s.region);
    Packet packet;
    TollbrayService::CGAM(packet, *record, externalPort, localAddress);
    Delete(record);
    SetRegionText(s.region);
    return Ask(packet, Asked::Create) != 0;
}

// Fills the part common to the kinds of target, then picks the request by how the game is named.
// For user targets the ids are not known yet; OnEnterReply takes them from the reply.
bool GameLobbyLink::SendEnter(const EnterRequest& request) {
    LobbyEnterBase base;
    base.port = request.externalPort;
    base.internalPort = request.listenPort;
    base.localAddress = request.localAddress;
    base.attributes = request.attributes;
    base.groupIds = request.group;
    base.groupCount = request.groupCount;
    base.playerType = request.observer ? 1 : 0;
    base.groupId = request.groupId;
    const EnterTarget& t = request.target;
    // Type 1 is kept and any other becomes 0, as SendCreate does.
    const int32_t type = t.type == 1 ? 1 : 0;
    Packet packet;
    switch (t.kind) {
    case EnterTarget::Game:
        TollbrayService::EgamByGame(packet, t.lobbyId, t.gameId, base);
        break;
    case EnterTarget::User:
        TollbrayService::EgamByUserName(packet, t.user, type, base);
        break;
    case EnterTarget::UserId:
        TollbrayService::EgamByUserId(packet, t.userId, type, base);
        break;
    case EnterTarget::TypeOnly:
        // The server offers no enter by type alone: the request is refused.
        TollbrayService::EgamNotOffered(packet, type, base);
        return false;
    }
    return Ask(packet, Asked::Enter) != 0;
}

void GameLobbyLink::SendRemove() {
    Packet packet;
    TollbrayService::RgamByGame(packet, lobbyId_, gameId_);
    channel_.SendOneWay(packet);
}

// The end record is the one a "GREM" notice sets; once it is there, OnNotice refuses further
// notices for this game.
void GameLobbyLink::CloseGame(GameManagerHostedGame& game) {
    SendRemove();
    game.SetEndRecord({1, 0, 0});
}

// Action 0 holds the listed users, 1 releases them and 2 releases all without a list; asked
// decides which listener call the reply leads to.
bool GameLobbyLink::SendReservation(int32_t action, const int64_t* userIds, int32_t count, int32_t timeout,
                                    Asked asked) {
    Packet packet;
    TollbrayService::RESV(packet, lobbyId_, gameId_, userIds, count, action, timeout);
    return Ask(packet, asked) != 0;
}

bool GameLobbyLink::HoldReservations(const int64_t* userIds, int32_t count, int32_t timeout) {
    return SendReservation(0, userIds, count, timeout, Asked::Hold);
}

bool GameLobbyLink::ReleaseReservations(const int64_t* userIds, int32_t count) {
    return SendReservation(1, userIds, count, 0, Asked::Release);
}

bool GameLobbyLink::ReleaseAllReservations() {
    return SendReservation(2, nullptr, 0, 0, Asked::ReleaseAll);
}

void GameLobbyLink::ReportSilentHost(int32_t hostPlayerId) {
    Packet packet;
    TollbrayService::HLST(packet, lobbyId_, gameId_, hostPlayerId);
    channel_.SendOneWay(packet);
}

void GameLobbyLink::TransferHost(int32_t playerId, bool keep) {
    Packet packet;
    TollbrayService::HXFR(packet, lobbyId_, gameId_, playerId, keep);
    channel_.SendOneWay(packet);
}

void GameLobbyLink::ReportNewHost(int32_t externalPort, int32_t internalPort, uint32_t localAddress) {
    Packet packet;
    TollbrayService::HTRS(packet, lobbyId_, gameId_, internalPort, externalPort, localAddress);
    channel_.SendOneWay(packet);
}

void GameLobbyLink::HostSilent(GameManagerHostedGame&, int32_t hostPlayerId) {
    ReportSilentHost(hostPlayerId);
}

// Without answer the request goes one way and 0 comes back at once. Otherwise the result comes
// through OnTransferHostResult, and -601 means the request could not be sent.
int32_t GameLobbyLink::AskHostTransfer(GameManagerHostedGame&, int32_t playerId, bool keep, bool answer) {
    Packet packet;
    TollbrayService::HXFR(packet, lobbyId_, gameId_, playerId, keep);
    if (!answer) {
        channel_.SendOneWay(packet);
        return 0;
    }
    return Ask(packet, Asked::Transfer, playerId) != 0 ? kLobbyAnswerLater : -601;
}

// The lobby learns the new host's ports first; then the external address is looked up, if a
// discovery is attached.
void GameLobbyLink::NewHostReady(GameManagerHostedGame&) {
    ReportNewHost(externalPort_, internalPort_, localAddress_);
    if (discovery_ != nullptr) discovery_->Start(userId_, ugid_, secret_, 0);
}

// ---------------------------------------------------------------- replies

bool GameLobbyLink::OnReply(GameManagerHostedGame& game, uint32_t tid, const Packet& reply, uint32_t now) {
    // Free slots hold tid 0, so without this test such a reply would match one of them.
    if (tid == 0) return false;
    Waiting* found = nullptr;
    for (Waiting& w : waiting_)
        if (w.tid == tid) found = &w;
    if (found == nullptr) return false;
    // The slot is copied and freed before the reply is handled, because handlers may call Ask
    // again: a create reply can send a removal, and that one's reply a new create.
    const Waiting done = *found;
    *found = Waiting();
    const int32_t code = ReplyCode(reply);
    GameManagerListener* listener = game.Listener();
    switch (done.asked) {
    case Asked::JoinAnswer:
        game.OnJoinAnswerConfirmed(done.playerId, code);
        break;
    case Asked::Entered:
        // Only the host's own entry in state 6 counts here; another player's entry, or one in
        // another state, goes to OnPlayerEnterResult.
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
        // The old game had to go before the create could succeed. If its removal failed, or the
        // create cannot be sent again, hosting ends here.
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
    // The member has been out of the queue since KickFromQueue. The listener may use it during the
    // call only, as it is freed right after.
    case Asked::Kick: {
        const int32_t result = code == 0 ? 0 : uint32_t(code) == Code("ntfn") ? -617 : -601;
        if (listener != nullptr) listener->OnQueueKickResult(done.member, result);
        FreeMember(done.member);
        break;
    }
    // "gmfl" and "gmst" become -619, the one failure after which the player keeps its place in the
    // queue.
    case Asked::Dequeue: {
        const uint32_t raw = uint32_t(code);
        const int32_t result = code == 0                                    ? 0
                               : raw == Code("gmfl") || raw == Code("gmst") ? -619
                               : raw == Code("ntfn")                        ? -617
                                                                            : -601;
        if (listener != nullptr) listener->OnDequeueResult(done.member, result);
        // The listener hears of the failure first; then the member goes back to the head, and the
        // server is sent the new order.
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

// Takes up the ids and keys of the new game. With reserveHost the host then enters its own game:
// enter reply, "EGEG" notice, PlayerEntered, and its reply sets state 5. Without it, state 5 is
// set at once.
void GameLobbyLink::OnCreateReply(GameManagerHostedGame& game, const Packet& reply, uint32_t) {
    const int32_t code = ReplyCode(reply);
    if (uint32_t(code) == Code("ingm")) {
        // This user still has a game registered: remove it, then ask again.
        Packet remove;
        TollbrayService::RgamByType(remove, settings_ != nullptr && settings_->type == 1 ? 1 : 0);
        if (Ask(remove, Asked::RemoveRetry) == 0) game.SetEndRecord({5, code, 0});
        return;
    }
    if (code != 0) {
        game.SetEndRecord({5, code, 0});
        return;
    }
    LobbyCreateAnswer answer;
    answer.Decode(reply);
    // The ids are stored before anything else is sent, as the enter request below and a removal
    // after a failure both name the game by them.
    lobbyId_ = answer.lid;
    gameId_ = answer.gid;
    game.SetLobbyIds(uint32_t(lobbyId_), uint32_t(gameId_));
    Utilities::StringCopy(ugid_, sizeof(ugid_), answer.ugid);
    Utilities::StringCopySecret(secret_, sizeof(secret_), answer.secret);
    Utilities::StringCopySecret(key_, sizeof(key_), answer.ekey);
    if (discovery_ != nullptr) discovery_->Start(userId_, ugid_, secret_, 0);
    if (settings_ != nullptr && settings_->reserveHost) {
        EnterRequest enter;
        enter.target.lobbyId = lobbyId_;
        enter.target.gameId = gameId_;
        enter.target.type = settings_->type;
        enter.externalPort = createPort_;
        // 6002 for type 1 and 6001 otherwise, the same link ports the LAN game records use.
        enter.listenPort = settings_->type == 1 ? 6002 : 6001;
        enter.localAddress = createAddress_;
        // The game already exists on the server at this point, so a failed enter must remove it as
        // well as end it here.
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
    // "queu" comes as an error but means the player is waiting, so the ids are taken in that case
    // too.
    const bool queued = reply.HasError() && uint32_t(reply.error) == Code("queu");
    if (!reply.HasError() || queued) {
        // A join by user or of any game learns its game here.
        lobbyId_ = reply.GetNumber("LID", lobbyId_);
        gameId_ = reply.GetNumber("GID", gameId_);
        game.SetLobbyIds(uint32_t(lobbyId_), uint32_t(gameId_));
    }
    if (!reply.HasError()) {
        // Accepted, but not connected yet: the host's address comes with the "EGEG" notice.
        game.SetGameState(2);
        return;
    }
    LobbyQueueStatus status;
    status.Decode(reply);
    if (queued) {
        // The first place in the queue; "QLEN" notices update it from here on.
        queuePosition_ = status.position;
        queueLength_ = status.length;
        game.SetGameState(3);
        return;
    }
    // Keeps the server's raw code, not a translated one, with the reason decoded from the reply.
    game.SetEndRecord({4, reply.error, status.reason});
}

// Turns an "EGRQ" notice into a JoinRequest for the game. The decoded entrant lives until the end,
// since the request is filled from it.
void GameLobbyLink::OnJoinRequestNotice(GameManagerHostedGame& game, const Packet& notice, uint32_t now) {
    LobbyEnterRequest* entrant = New<LobbyEnterRequest>();
    if (entrant == nullptr) return;
    entrant->Decode(notice);
    int64_t group[kMaxGamePlayers] = {};
    int32_t groupCount = 0;
    // Ids of 0 are left out and the rest move up: 7, 0, 9 gives 7, 9 and a count of 2.
    for (int32_t i = 0; i < entrant->groupCount && groupCount < kMaxGamePlayers; ++i)
        if (const int64_t id = entrant->GetGroup(i); id != 0) group[groupCount++] = id;
    JoinRequest request;
    request.name = entrant->name;
    request.playerId = entrant->pid;
    request.userId = entrant->uid;
    request.type = entrant->oType ? 1 : 0;
    request.ticket = entrant->ticket;
    request.groupIds = group;
    request.groupCount = groupCount;
    // Slot 0 takes the internal address and slot 1 the external one, the same order HostAddress
    // uses.
    request.address.kind = 0;
    request.address.address[0] = entrant->internal.address;
    request.address.port[0] = entrant->internal.port;
    request.address.address[1] = entrant->external.address;
    request.address.port[1] = entrant->external.port;
    // The entrant's lobby attributes go with its reservation.
    if (PlayerEntry* entry = Player(request.playerId, true))
        ReadPrefixed(entrant->attributes, *entry->attributes);
    // The attributes are stored before this call, so they are in place if the game answers the
    // request from within it.
    game.OnJoinRequest(request, now);
    // If the game did not keep the player, its entry goes too; otherwise refused entrants would
    // fill the player table.
    if (game.FindPlayer(request.playerId) == nullptr) DropPlayer(request.playerId);
    entrant->Release();
    Delete(entrant);
}

// The host's connection record of a notice: "I" and "P" its external
// address, "INT-IP" and "INT-PORT" its internal one.
PeerAddress GameLobbyLink::HostAddress(const LobbyHostAddress& host) {
    PeerAddress address;
    address.address[0] = host.internal.address;
    address.port[0] = host.internal.port;
    address.address[1] = host.external.address;
    address.port[1] = host.external.port;
    // Selects slot 1, the external address, as the one in use.
    address.current = 1;
    return address;
}

// Handles "EGEG", which comes both to a host entering its own game and to a joiner. For the host
// it leads to announcing its player, for a joiner to connecting to the host.
void GameLobbyLink::OnHostConnection(GameManagerHostedGame& game, const Packet& notice) {
    LobbyEnterGame* entered = New<LobbyEnterGame>();
    if (entered == nullptr) return;
    entered->Decode(notice);
    // No host address in the notice means the entry failed; the record begins with 5 on the host
    // and 4 on a joiner.
    if (entered->i[0] == '\0') {
        game.SetEndRecord({game.IsHost() ? 5 : 4, notice.error, entered->reason});
    } else if (game.IsHost()) {
        // The host's own entry: it announces its own player.
        if (game.LocalPlayer() != nullptr && PlayerEntered(game, game.LocalPlayerId()) < 0) {
            SendRemove();
            game.SetEndRecord({5, -601, 0});
        }
    } else {
        Utilities::StringCopySecret(key_, sizeof(key_), entered->ekey);
        // Set before JoinHost, so the connection starts with the player id the server gave.
        game.SetLocalPlayerId(entered->pid);
        game.JoinHost(HostAddress(*entered), entered->ticket, entered->huid);
    }
    entered->Release();
    Delete(entered);
}

void GameLobbyLink::Reserve(GameManagerHostedGame& game, const int32_t* ids, int32_t count, bool add) {
    for (int32_t i = 0; i < count; ++i) {
        if (add)
            game.AddLobbyReservation(ids[i]);
        else
            game.RemoveLobbyReservation(ids[i]);
    }
}

// Stores the reset and asks the server to hold its reserved users; ApplyReset runs when that reply
// arrives. The data stays in reset_ meanwhile, because the notice is gone by then.
void GameLobbyLink::OnReset(GameManagerHostedGame& game, const Packet& notice) {
    if (reset_ == nullptr) {
        reset_ = New<Reset>();
        if (reset_ == nullptr) return;
        reset_->attributes = nullptr;
    }
    LobbyGameReset decoded;
    decoded.Decode(notice);
    // A reset names the game's attributes afresh.
    DestroyAttributeMap(reset_->attributes);
    reset_->attributes = CreateAttributeMap(kMaxAttributes, kAttributeKeyLength, kMaxAttributeValue);
    if (reset_->attributes != nullptr) ReadPrefixed(decoded.attributes, *reset_->attributes);
    Utilities::StringCopy(reset_->region, sizeof(reset_->region), decoded.rt);
    reset_->maxGameSize = decoded.maxGameSize;
    // Cut to kMaxGamePlayers, the number of ids copied below at most.
    reset_->count = decoded.reserveCount < kMaxGamePlayers ? decoded.reserveCount : kMaxGamePlayers;
    for (int32_t i = 0; i < reset_->count; ++i)
        reset_->userIds[i] = decoded.reserveIds[i];
    decoded.Release();
    Packet hold;
    TollbrayService::RESV(hold, lobbyId_, gameId_, reset_->userIds, reset_->count, 0, reservationTimeout_);
    Ask(hold, Asked::Reset);
    (void)game;
}

void GameLobbyLink::ApplyReset(GameManagerHostedGame& game, int32_t code) {
    if (reset_ == nullptr) return;
    // Capacities and region change only when the hold succeeded, while the listener below is told
    // of the reset either way.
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

// Gives back the user reference taken in OnQueueEntered under the same role, then frees the
// member. The caller must have unlinked it from the queue first.
void GameLobbyLink::FreeMember(LobbyQueueMember* member) {
    if (member == nullptr) return;
    if (member->user != nullptr)
        if (ServiceHubImpl* hub = GetServiceHub())
            if (CindraUserManager* users = hub->GetCindraUserManager())
                users->ReleaseUserReference(static_cast<CindraUserManager::UserRecord*>(member->user),
                                            kQueueUserRole);
    Delete(member);
}

// Positions count from 0 at the head and must be renewed after each change to the list.
void GameLobbyLink::Renumber() {
    int32_t position = 0;
    for (LobbyQueueMember* m = queue_; m != nullptr; m = m->next)
        m->position = position++;
}

// Takes over the member and places it by the order, if one is set. New arrivals go in from the
// tail; a player whose dequeue was refused goes in at the head.
void GameLobbyLink::InsertQueued(LobbyQueueMember* member, bool atHead) {
    if (atHead) {
        member->next = queue_;
        queue_ = member;
        // The sort is stable, so the returned member stays ahead of its equals but still falls
        // behind those that come before it in the order.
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
        // Moves the new member up while it comes before its neighbour. With A, B and new C, where
        // C comes before B but not A, it swaps once and stops: A, C, B. Equal members stay ahead
        // of it.
        for (int32_t i = n - 1; i > 0 && items[i] == member && order_(*member, *items[i - 1]); --i) {
            items[i] = items[i - 1];
            items[i - 1] = member;
        }
        queue_ = nullptr;
        // Relinks from the last item to the first, so each one is put in front of those behind it.
        for (int32_t i = n - 1; i >= 0; --i) {
            items[i]->next = queue_;
            queue_ = items[i];
        }
    }
    Renumber();
}

// Sorts the present queue and is used for later arrivals too; null ends the ordering but leaves
// the list as it stands. It does not tell the server, so a caller follows with SendQueue where
// that matters.
void GameLobbyLink::SetQueueOrder(LobbyQueueOrder order) {
    order_ = order;
    if (order_ == nullptr) return;
    // A stable insertion sort of the list.
    LobbyQueueMember* sorted = nullptr;
    while (queue_ != nullptr) {
        LobbyQueueMember* m = queue_;
        queue_ = m->next;
        LobbyQueueMember** link = &sorted;
        // Passes the members that m does not come before, so equals keep the order they had.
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

// Counts from 0 at the head; a negative position or one past the end gives null.
const LobbyQueueMember* GameLobbyLink::QueueAt(int32_t position) const {
    for (const LobbyQueueMember* m = queue_; m != nullptr; m = m->next)
        if (position-- == 0) return m;
    return nullptr;
}

// Sends the player ids from head to tail, at most 256. An empty queue sends nothing.
void GameLobbyLink::SendQueue() {
    if (queue_ == nullptr) return;
    int32_t ids[256];
    int32_t n = 0;
    for (const LobbyQueueMember* m = queue_; m != nullptr && n < 256; m = m->next)
        ids[n++] = m->playerId;
    Packet packet;
    TollbrayService::UQUE(packet, lobbyId_, gameId_, ids, n);
    channel_.SendOneWay(packet);
}

// Adds the player to the queue, tells the listener and sends the server the resulting order.
void GameLobbyLink::OnQueueEntered(GameManagerHostedGame& game, const Packet& notice, uint32_t now) {
    const int32_t playerId = notice.GetNumber("PID", 0);
    // With at most 255 members before an arrival, the list fits the 256 items InsertQueued
    // rebuilds it from; a longer one would lose its tail there.
    if (QueueCount() >= 256) return;
    // A repeated notice for a queued player is ignored, so one id does not stand in the queue
    // twice.
    for (const LobbyQueueMember* m = queue_; m != nullptr; m = m->next)
        if (m->playerId == playerId) return;
    LobbyQueueEntry* entry = New<LobbyQueueEntry>();
    if (entry == nullptr) return;
    entry->Decode(notice);
    LobbyQueueMember* member = New<LobbyQueueMember>();
    if (member == nullptr) {
        entry->Release();
        Delete(entry);
        return;
    }
    member->playerId = entry->pid;
    member->userId = entry->uid;
    Utilities::StringCopy(member->name, sizeof(member->name), entry->name);
    member->groupId = entry->groupId;
    member->entered = now;
    if (ServiceHubImpl* hub = GetServiceHub())
        if (CindraUserManager* users = hub->GetCindraUserManager())
            member->user = users->AddUserReference(kQueueUserRole, member->name, uint64_t(member->userId));
    BoundedAttributeMap* attributes =
        CreateAttributeMap(kMaxAttributes, kAttributeKeyLength, kMaxAttributeValue);
    if (attributes != nullptr) ReadPrefixed(entry->attributes, *attributes);
    const int32_t groupCount = entry->groupCount < kMaxGamePlayers ? entry->groupCount : kMaxGamePlayers;
    // Inserted before the listener is told, so the member already has its position.
    InsertQueued(member, false);
    // The member stays owned by the queue, while the attributes and group ids are valid only
    // during this call. The attributes are null when memory was short.
    if (GameManagerListener* listener = game.Listener())
        listener->OnQueueMemberEntered(member, attributes, entry->group, groupCount, member->groupId);
    DestroyAttributeMap(attributes);
    entry->Release();
    Delete(entry);
    SendQueue();
}

// Does nothing when the player is not in the list, as after a kick or dequeue that already took it
// out.
void GameLobbyLink::OnQueueLeft(GameManagerHostedGame& game, const Packet& notice) {
    const int32_t playerId = notice.GetNumber("PID", 0);
    for (LobbyQueueMember** link = &queue_; *link != nullptr; link = &(*link)->next) {
        LobbyQueueMember* member = *link;
        if (member->playerId != playerId) continue;
        *link = member->next;
        Renumber();
        // Told after the member is unlinked but before it is freed, so the pointer is good for the
        // length of the call.
        if (GameManagerListener* listener = game.Listener()) listener->OnQueueMemberLeft(member);
        FreeMember(member);
        SendQueue();
        return;
    }
}

// Takes the member out at once, without waiting for the server; the result comes later through
// OnQueueKickResult. A player id not in the queue is ignored without a result.
void GameLobbyLink::KickFromQueue(GameManagerHostedGame& game, int32_t playerId, int32_t reason) {
    for (LobbyQueueMember** link = &queue_; *link != nullptr; link = &(*link)->next) {
        LobbyQueueMember* member = *link;
        if (member->playerId != playerId) continue;
        *link = member->next;
        Renumber();
        Packet packet;
        TollbrayService::QKCK(packet, lobbyId_, gameId_, playerId, reason);
        // No slot took the member, so it is reported and freed here instead of in OnReply.
        if (Ask(packet, Asked::Kick, playerId, member) == 0) {
            if (GameManagerListener* listener = game.Listener()) listener->OnQueueKickResult(member, -601);
            FreeMember(member);
        }
        SendQueue();
        return;
    }
}

// Moves the head of the queue into a waiting request. OnReply frees the member, or puts it back at
// the head when the result is -619.
void GameLobbyLink::DequeueFirst(GameManagerHostedGame& game) {
    GameManagerListener* listener = game.Listener();
    LobbyQueueMember* member = queue_;
    if (member == nullptr) {
        // An empty queue is reported at once, with no member and -602.
        if (listener != nullptr) listener->OnDequeueResult(nullptr, -602);
        return;
    }
    queue_ = member->next;
    member->next = nullptr;
    Renumber();
    Packet packet;
    TollbrayService::DQEG(packet, lobbyId_, gameId_, member->playerId);
    if (Ask(packet, Asked::Dequeue, member->playerId, member) == 0) {
        if (listener != nullptr) listener->OnDequeueResult(member, -601);
        FreeMember(member);
    }
    SendQueue();
}

// Returns whether the notice belongs to this game, not whether it was acted on: an unknown kind
// with matching ids still gives true.
bool GameLobbyLink::OnNotice(GameManagerHostedGame& game, const Packet& notice, uint32_t now) {
    const int32_t lid = notice.GetNumber("LID", 0);
    const int32_t gid = notice.GetNumber("GID", 0);
    // An ended game takes no more notices, even with matching ids, so a late one cannot bring it
    // back.
    if (lid != lobbyId_ || gid != gameId_ || game.EndRecord().reason != 0) {
        DebugPrintf(128, "TID %i (LR=%i, GR=%i): Game not found in GameManager!", int(notice.GetTid()), lid,
                    gid);
        return false;
    }
    const uint32_t kind = notice.kind;
    const int32_t state = game.GameState();
    // States 1 to 4 lie before the player is in the game; state 2 is an accepted enter and 3 a
    // place in the queue.
    const bool joining = state == 1 || state == 2 || state == 3 || state == 4;
    GameManagerListener* listener = game.Listener();
    if (kind == Code("EGRQ")) {
        OnJoinRequestNotice(game, notice, now);
    } else if (kind == Code("EGEG")) {
        OnHostConnection(game, notice);
    } else if (kind == Code("QLEN")) {
        // Stored before the listener is called, so it sees the new values if it asks back.
        queuePosition_ = notice.GetNumber("QPOS", 0);
        queueLength_ = notice.GetNumber("QLEN", 0);
        if (listener != nullptr) listener->OnQueuePositionChanged(queuePosition_, queueLength_);
    } else if (kind == Code("KICK")) {
        LobbyPlayerRef kicked;
        kicked.Decode(notice);
        const int32_t id = kicked.pid;
        // A kick of the local player makes it leave the game; another player is removed if the
        // game knows it, else nothing happens.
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
        TollbrayService::HACK(answer, lobbyId_, gameId_);
        // Answers the server's "HACK" with one of its own, naming this game.
        channel_.SendOneWay(answer);
    } else if (kind == Code("HTSN") || kind == Code("HTFN")) {
        // A player still joining cannot follow a change of host, so its attempt ends with -605.
        if (joining && !game.IsHost()) {
            game.SetEndRecord({4, -605, 3});
        } else if (kind == Code("HTSN")) {
            LobbyHostTransfer transfer;
            transfer.Decode(notice);
            // A notice without "HPID" passes -1, so a missing id is not taken for player 0.
            game.OnHostTransferStart(notice.FindValue("HPID") != nullptr ? transfer.hpid : -1);
            if (listener != nullptr) listener->OnHostMigrationResult(0);
        } else {
            const int32_t newGame = notice.GetNumber("NGID", 0);
            // The game may get a new id with its new host. It is stored before the transfer is
            // finished, so requests sent from then on name the new game.
            if (newGame != 0) {
                gameId_ = newGame;
                game.SetLobbyIds(uint32_t(lobbyId_), uint32_t(gameId_));
            }
            LobbyHostAddress host;
            host.Decode(notice);
            // A missing "HKEEP" counts as 1, so the flag is true unless the notice says 0.
            game.OnHostTransferFinish(notice.GetNumber("HPID", -1), HostAddress(host),
                                      notice.GetNumber("HKEEP", 1) != 0);
        }
    } else if (kind == Code("RSRQ")) {
        LobbyReservation reservation;
        reservation.Decode(notice);
        // Additions are applied before cancellations, so an id in both lists is cancelled last.
        Reserve(game, reservation.reserve, reservation.reserveCount, true);
        Reserve(game, reservation.cancel, reservation.cancelCount, false);
        reservation.Release();
    } else if (kind == Code("RSCL")) {
        LobbyReservationCancel cancel;
        cancel.Decode(notice);
        Reserve(game, cancel.cancel, cancel.cancelCount, false);
        cancel.Release();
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
    // Only the first start counts. A later call, as after a second host change, leaves the ids and
    // any running search untouched.
    if (started_) return;
    started_ = running_ = true;
    // The new tid goes into each echo, and OnDatagram takes only an answer that carries it.
    ++tid_;
    tries_ = 0;
    nextSend_ = now;
    userId_ = userId;
    std::memset(ugid_, 0, sizeof(ugid_));
    std::memset(secret_, 0, sizeof(secret_));
    StrCpyTruncate(ugid_, ugid, int(sizeof(ugid_)));
    StrCpyTruncate(secret_, secret, int(sizeof(secret_)));
}

// To be called regularly: sends an echo when one is due and reports the failure once the checks
// run out.
void AddressDiscovery::Idle(uint32_t now) {
    // The signed difference stays right when the clock wraps: with nextSend_ at 0xFFFFFFF0 and now
    // at 0x10 it is 32, so the echo is due.
    if (!running_ || int32_t(now - nextSend_) < 0) return;
    if (++tries_ > kEchoChecks) {
        // Stopped before the listener is called, so the failure is reported once.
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
    // The secret goes out only together with a ugid; without one the echo carries the user id
    // alone.
    if (ugid_[0] != '\0') {
        echo.SetString("UGID", ugid_);
        echo.SetString("SECRET", secret_);
    }
    sender_.SendDatagram(echo);
}

// Returns true only for the awaited echo, so a caller can offer other datagrams elsewhere.
bool AddressDiscovery::OnDatagram(const Packet& datagram) {
    if (!running_ || datagram.kind != LobbyKind("ECHO") || datagram.GetNumber("TID", 0) != int32_t(tid_))
        return false;
    char ip[32];
    datagram.GetString("IP", ip, sizeof(ip));
    InetAddress address;
    address.Parse(ip, uint16_t(datagram.GetNumber("PORT", 0)));
    // The first answer ends the search: answers to the other echoes then return false, and Idle
    // sends no more.
    running_ = false;
    listener_.OnExternalAddress(address.address, address.port);
    return true;
}

} // namespace Zorv
