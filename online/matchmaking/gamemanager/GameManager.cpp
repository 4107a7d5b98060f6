/*
 * Keeps the list of games being hosted or joined, each with its lobby link and, once queued, a
 * queue view. Lobby replies and notices are passed to the link they belong to, which moves its
 * game on. Failures, cancelled joins and departures are not handled on the spot: they leave an end
 * record in the game, and Idle later takes the game out, reports the end to the listeners and
 * frees it. A game pointer handed out is therefore good only until that happens. Init must come
 * before games are made, since it opens the port they share, and Idle must be called regularly.
 */
#include "online/matchmaking/gamemanager/GameManager.h"

#include "net/socket/WireOrder.h"
#include "online/matchmaking/playnow/GameBrowser.h"
#include "online/service/Allocator.h"
#include "online/service/Debug.h"
#include "online/service/Playgroup.h"
#include "online/service/Telemetry.h"
#include "online/service/TitleParameters.h"
#include "online/service/Utilities.h"

#include <cstring>

namespace Zorv {

GameManagerQueueView::~GameManagerQueueView() {
    // A look-up still running completes here, and is then ignored.
    game_ = nullptr;
    if (lookUp_ != nullptr) lookUp_->CancelGameQuery(this);
    if (dequeued_ != nullptr) Delete(dequeued_);
}

// The result is 0 both without a lobby link and once the view has let go of its game.
int32_t GameManagerQueueView::QueuePosition() const {
    const GameLobbyLink* lobby = game_ != nullptr ? manager_.LobbyOf(game_) : nullptr;
    return lobby != nullptr ? lobby->QueuePosition() : 0;
}

int32_t GameManagerQueueView::QueueLength() const {
    const GameLobbyLink* lobby = game_ != nullptr ? manager_.LobbyOf(game_) : nullptr;
    return lobby != nullptr ? lobby->QueueLength() : 0;
}

void GameManagerQueueView::Leave() {
    if (game_ != nullptr) game_->Leave();
}

// lookUp_ is cleared first, so that the destructor cancels only a look-up that is still running. A
// view without a game has begun its destruction and the manager is not told.
void GameManagerQueueView::OnLookedUp(void* context, BrowserGame* game, const BrowserQuery&, int32_t result) {
    auto* view = static_cast<GameManagerQueueView*>(context);
    view->lookUp_ = nullptr;
    if (view->game_ != nullptr) view->manager_.OnLookedUp(*view, game, result);
}

void GameManager::Init(const GameLinkConfig& config, int32_t listenPort, int64_t localUserId,
                       int32_t initOption) {
    // Games of an earlier start are ended and the old port is deleted before the new settings take
    // their place.
    Shutdown();
    localUserId_ = localUserId;
    initOption_ = initOption;
    GameLinkConfig links = config;
    if (links.inQueueDepth <= 0) links.inQueueDepth = 32;
    if (links.outQueueDepth <= 0) links.outQueueDepth = 32;
    inQueueDepth_ = links.inQueueDepth;
    outQueueDepth_ = links.outQueueDepth;
    port_ = New<GameListenPort>(links, localUserId);
    if (port_ != nullptr && count_ == 0) port_->Open(listenPort);
    if (TitleParameters* title = TitleParameters::Get()) maxPlayers_ = title->GameManager().maxGamePlayers;
    discovery_.Start(localUserId_, nullptr, nullptr, now_);
    // The hook lets the lobby's echo replies, which arrive on the game port, reach the discovery.
    // Idle removes it when the discovery has finished.
    if (port_ != nullptr) {
        port_->HookReceive(OnListenDatagram, this);
        hooked_ = true;
    }
}

// Takes only complete ECHO frames and returns false for everything else. The smallest frame has 13
// bytes, a header of 12 and the closing zero, and the size in the header must equal the size
// received.
bool GameManager::OnListenDatagram(const uint8_t* data, int32_t length, void* context) {
    // A lobby frame: kind, code and total size, big-endian, then a body
    // that ends with its zero.
    if (length < 13 || data[length - 1] != 0) return false;
    const uint32_t kind = GetBe32(data);
    const uint32_t total = GetBe32(data + 8);
    if (kind != uint32_t(NetCode("ECHO")) || total != uint32_t(length)) return false;
    auto* self = static_cast<GameManager*>(context);
    self->echoLock_.Enter();
    // One frame is kept. A newer one replaces an older one not yet delivered, and one too long for
    // echo_ is taken but dropped.
    if (length <= int32_t(sizeof(self->echo_))) {
        std::memcpy(self->echo_, data, size_t(length));
        self->echoLength_ = length;
    }
    self->echoLock_.Leave();
    return true;
}

// Hands the kept frame to the discovery from Idle. The frame is copied out under the lock and used
// after it is released, so the receiving hook is not held up by the discovery's work.
void GameManager::DeliverEcho() {
    uint8_t frame[sizeof(echo_)];
    echoLock_.Enter();
    const int32_t length = echoLength_;
    if (length > 0) std::memcpy(frame, echo_, size_t(length));
    echoLength_ = 0;
    echoLock_.Leave();
    if (length == 0) return;
    ReceiveRecord record;
    record.kind = uint32_t(NetCode("ECHO"));
    record.body = reinterpret_cast<const char*>(frame + 12);
    // Leaves out the 12 header bytes and the closing zero: a frame of 20 bytes has a body of 7.
    record.length = uint32_t(length - 13);
    discovery_.OnDatagram(Packet::Wrap(record));
}

void GameManager::Shutdown() {
    while (count_ > 0) {
        // Each game is taken from the list before anybody hears of it, so a listener that calls
        // back finds the list in order. Taking the front entry until none is left also covers
        // games added meanwhile. A game without an end record leaves with no listener report.
        const Entry entry = games_[0];
        for (int32_t k = 1; k < count_; ++k)
            games_[k - 1] = games_[k];
        games_[--count_] = Entry();
        Report(entry);
        TellRemoved(entry);
        Release(entry);
    }
    if (port_ != nullptr) {
        port_->UnhookReceive();
        Delete(port_);
    }
    port_ = nullptr;
    hooked_ = false;
    echoLength_ = 0;
    discovery_.Reset();
    externalAddress_ = 0;
    externalPort_ = 0;
}

// Nothing is sent without a port or a lobby address, and a request whose frame would exceed
// kMaxLinkData is dropped. The send record is released in that case too.
void GameManager::SendDatagram(Packet& request) {
    if (port_ == nullptr || lobbyAddress_ == 0) return;
    // The lobby server's frame: kind, code and total size, big-endian, then
    // the body and its zero.
    SendRecord record;
    if (!request.MakeSendRecord(&record)) return;
    uint8_t frame[kMaxLinkData];
    const uint32_t total = 12 + record.length;
    if (total <= sizeof(frame)) {
        PutBe32(frame, request.kind);
        PutBe32(frame + 4, 0);
        PutBe32(frame + 8, total);
        std::memcpy(frame + 12, record.body, record.length);
        port_->SendTo(lobbyAddress_, lobbyPort_, frame, int32_t(total));
    }
    Packet::ReleaseSendRecord(&record);
}

void GameManager::OnExternalAddress(uint32_t address, uint16_t port) {
    externalAddress_ = address;
    externalPort_ = port;
    if (port_ != nullptr) port_->Resolver().SetExternalAddress(address);
}

// The new entry is the last one, which the callers rely on when they take games_[count_ - 1]. Null
// means that the list is full or memory is short.
GameManagerHostedGame* GameManager::Add(bool hosted) {
    if (count_ == kMaxGames) return nullptr;
    GameManagerHostedGame* game = New<GameManagerHostedGame>(&listeners_);
    if (game == nullptr) return nullptr;
    game->SetMaxPlayers(maxPlayers_);
    game->SetManagerError(&lastError_);
    games_[count_++] = {game, hosted, false, nullptr, nullptr};
    return game;
}

// Without a channel the entry keeps a null lobby link, and the callers must cope with that. The
// link is fully set up before the game receives it.
void GameManager::AttachLobby(Entry& entry, uint32_t lobbyId, uint32_t gameId) {
    if (channel_ == nullptr) return;
    entry.lobby = New<GameLobbyLink>(*channel_, int32_t(lobbyId), int32_t(gameId));
    if (entry.lobby == nullptr) return;
    GameManagerParameters parameters;
    if (TitleParameters* title = TitleParameters::Get()) parameters = title->GameManager();
    entry.lobby->SetReservationTimeout(parameters.gameReservationTimeoutSecs);
    entry.lobby->SetDiscovery(&discovery_, localUserId_);
    entry.lobby->SetPorts(GetExternalPort(), GetListenPort(), localAddress_);
    entry.game->SetLobby(entry.lobby);
}

// Must run before Release, while the game pointer still points to a game. current_ is cleared
// first, so an observer that asks for it does not get the game that is leaving.
void GameManager::TellRemoved(const Entry& entry) {
    if (entry.game == current_) {
        current_ = nullptr;
        Tell(GameManagerObserver::Change::Removed, entry.game);
    }
    if (entry.queue != nullptr) Tell(GameManagerObserver::Change::QueueRemoved, entry.game);
}

GameManager::~GameManager() {
    Shutdown();
    // Shutdown may have parked games that were still held, and these are freed here.
    while (droppedCount_ > 0)
        Free(dropped_[--droppedCount_]);
}

// Keeps a game alive across its own update. The same game may be in the list several times, once
// for each hold.
bool GameManager::Hold(GameManagerHostedGame* game) {
    if (heldCount_ == kMaxGames) return false;
    held_[heldCount_++] = game;
    return true;
}

// Gives back one hold, the newest, and looks for others. With A, B, A held, the first LetGo(A)
// takes out the last entry and finds the front one, so A lives on. After the second, A is freed if
// Release had parked it.
void GameManager::LetGo(GameManagerHostedGame* game) {
    bool stillHeld = false;
    for (int32_t i = heldCount_ - 1, found = 0; i >= 0; --i) {
        if (held_[i] != game) continue;
        if (found++ == 0) {
            for (int32_t k = i + 1; k < heldCount_; ++k)
                held_[k - 1] = held_[k];
            held_[--heldCount_] = nullptr;
        } else {
            stillHeld = true;
        }
    }
    if (stillHeld) return;
    for (int32_t i = 0; i < droppedCount_; ++i) {
        if (dropped_[i].game != game) continue;
        const Entry entry = dropped_[i];
        dropped_[i] = dropped_[--droppedCount_];
        dropped_[droppedCount_] = Entry();
        Free(entry);
        return;
    }
}

void GameManager::Release(const Entry& entry) {
    // A game whose update is still running must not be deleted under it, so it is parked in
    // dropped_ for LetGo to free.
    for (int32_t i = 0; i < heldCount_; ++i)
        if (held_[i] == entry.game && droppedCount_ < kMaxGames) {
            dropped_[droppedCount_++] = entry;
            return;
        }
    Free(entry);
}

void GameManager::Free(const Entry& entry) {
    // The view goes first: its destructor cancels a look-up that would otherwise report to it, and
    // it refers to the game.
    if (entry.queue != nullptr) Delete(entry.queue);
    // The game may still tell its lobby link of leaving players.
    Delete(entry.game);
    if (entry.lobby != nullptr) Delete(entry.lobby);
}

bool GameManager::OnLobbyNotice(const Packet& notice, uint32_t now) {
    const int32_t lid = notice.GetNumber("LID", 0);
    const int32_t gid = notice.GetNumber("GID", 0);
    for (int32_t i = 0; i < count_; ++i) {
        const Entry& entry = games_[i];
        // Both ids must match, and an id absent from the notice is read as 0.
        if (entry.lobby == nullptr || entry.lobby->LobbyId() != lid || entry.lobby->GameId() != gid) continue;
        // The link checks the game's end record and logs a miss itself.
        return entry.lobby->OnNotice(*entry.game, notice, now);
    }
    DebugPrintf(128, "TID %i (LR=%i, GR=%i): Game not found in GameManager!", int(notice.tid), lid, gid);
    return false;
}

void GameManager::OnLobbyReply(const Packet& reply) {
    // Each link knows only the transaction ids it sent.
    for (int32_t i = 0; i < count_; ++i) {
        Entry& entry = games_[i];
        if (entry.lobby == nullptr || !entry.lobby->OnReply(*entry.game, reply.tid, reply, now_)) continue;
        // The lobby queued the join: the game browser looks its game up.
        if (entry.game->GameState() == 3 && entry.queue == nullptr && entry.game->EndRecord().reason == 0)
            StartLookUp(entry);
        return;
    }
}

void GameManager::StartLookUp(Entry& entry) {
    entry.queue = New<GameManagerQueueView>(*this, *entry.game);
    if (entry.queue == nullptr || browser_ == nullptr) return;
    // Set before the look-up starts. OnLookedUp clears it, and if the answer came inside the call,
    // setting it afterwards would mark a finished look-up as running.
    entry.queue->lookUp_ = browser_;
    browser_->LookUpGame(entry.lobby->LobbyId(), entry.lobby->GameId(), GameManagerQueueView::OnLookedUp,
                         entry.queue);
}

void GameManager::OnLookedUp(GameManagerQueueView& view, BrowserGame* game, int32_t result) {
    GameManagerHostedGame* joined = view.Game();
    // The join may have been cancelled or have failed during the look-up, and its first end record
    // stands.
    if (joined->EndRecord().reason != 0) return;
    if (result != 0 || game == nullptr) {
        // The queued join ends as a failed one, which Idle reports through OnGameJoined. An answer
        // without an error but also without a game gets -602.
        joined->SetEndRecord({4, result != 0 ? result : -602, 0});
        return;
    }
    // The view owns this copy. Its presence is also what makes IsJoining treat the queued join as
    // no longer under way.
    view.dequeued_ = New<BrowserGame>(*game);
    if (view.dequeued_ == nullptr) {
        joined->SetEndRecord({4, -602, 0});
        return;
    }
    Tell(GameManagerObserver::Change::Dequeued, joined);
    listeners_.OnQueuedGameReady(&view);
}

GameManagerQueueView* GameManager::QueueViewOf(const GameManagerHostedGame* game) const {
    for (int32_t i = 0; i < count_; ++i)
        if (games_[i].game == game) return games_[i].queue;
    return nullptr;
}

GameManagerHostedGame* GameManager::GetHostedGame() const {
    for (int32_t i = 0; i < count_; ++i)
        if (games_[i].hosted && games_[i].game->EndRecord().reason == 0 && games_[i].game->GameState() == 5)
            return games_[i].game;
    return nullptr;
}

bool GameManager::IsJoining() const {
    GameManagerHostedGame* game = CurrentOrJoining();
    if (game == nullptr) return false;
    const int32_t state = game->GameState();
    // A queued join counts as joining only until its game has been looked up. From then on
    // CancelJoin leaves it alone.
    if (state == 3) {
        const GameManagerQueueView* view = QueueViewOf(game);
        return view == nullptr || view->DequeuedGame() == nullptr;
    }
    return state == 1 || state == 2 || state == 4;
}

GameManagerHostedGame* GameManager::HostGame(const HostSettings& settings, const RosterElement& self) {
    bool hosting = false;
    // Counted before Add, or the new entry would find itself as a game already being hosted.
    for (int32_t i = 0; i < count_; ++i)
        hosting = hosting || (games_[i].hosted && games_[i].game->EndRecord().reason == 0);
    GameManagerHostedGame* game = Add(true);
    if (game == nullptr) return nullptr;
    Entry& entry = games_[count_ - 1];
    game->Configure(port_, uint32_t(settings.lobbyId), 0, self.playerId, localUserId_);
    AttachLobby(entry, uint32_t(settings.lobbyId), 0);
    // A second hosted game still gets an entry, but one that has already ended. The caller
    // receives a pointer, and the next Idle reports -618 through OnGameCreated and frees the game.
    if (hosting) {
        game->SetEndRecord({5, -618, 0});
        return game;
    }
    current_ = game;
    Tell(GameManagerObserver::Change::Hosted, game);
    if (game->HostGame(settings.properties, self) != 0) return game;
    // With no lobby to create the game, it is open at once. State 5 lets the next Idle announce it
    // as created.
    if (entry.lobby == nullptr) {
        game->SetGameState(5);
        return game;
    }
    GameManagerParameters limits;
    if (TitleParameters* title = TitleParameters::Get()) limits = title->GameManager();
    entry.lobby->MakeHostSets(limits.gameBase.maxCount, limits.gameBase.maxValueLength,
                              limits.gameDetailed.maxCount, limits.gameDetailed.maxValueLength);
    const int32_t port = GetExternalPort();
    if (!entry.lobby->SendCreate(settings, port, localAddress_)) game->SetEndRecord({5, -601, 0});
    return game;
}

GameManagerHostedGame* GameManager::JoinGame(const EnterTarget& target, bool observer,
                                             const AttributeMap* attributes) {
    // Only one game at a time: null is returned while another has no end record, even when that
    // one is hosted.
    if (CurrentOrJoining() != nullptr) return nullptr;
    const Playgroup* group = playgroup_ != nullptr && playgroup_->InPlaygroup() ? playgroup_ : nullptr;
    // A playgroup cannot watch: an observer join from one fails at once
    // (reported at the next idle) and nothing is sent.
    if (observer && group != nullptr && group->Enabled()) {
        GameManagerHostedGame* refused = Add(false);
        if (refused != nullptr) refused->SetEndRecord({4, -605, 8});
        return refused;
    }
    GameManagerHostedGame* game = Add(false);
    if (game == nullptr) return nullptr;
    Entry& entry = games_[count_ - 1];
    game->Configure(port_, uint32_t(target.lobbyId), uint32_t(target.gameId), 0, localUserId_);
    AttachLobby(entry, uint32_t(target.lobbyId), uint32_t(target.gameId));
    game->SetGameState(1);
    EnterRequest request;
    request.target = target;
    request.target.type = 0;
    request.attributes = attributes;
    request.externalPort = GetExternalPort();
    request.listenPort = GetListenPort();
    request.localAddress = localAddress_;
    request.observer = observer;
    // Its leader brings the group's members along.
    if (group != nullptr) {
        request.groupId = group->Id();
        // Only the leader sends the member list. Other members send the group's id alone.
        if (group->Leads()) {
            request.group = group->Members();
            request.groupCount = group->MemberCount();
        }
    }
    // If the request cannot be sent, the game is still made current and announced as joined. The
    // end record then makes the next Idle report -601 and remove it.
    if (entry.lobby == nullptr || !entry.lobby->SendEnter(request)) game->SetEndRecord({4, -601, 0});
    current_ = game;
    Tell(GameManagerObserver::Change::Joined, game);
    return game;
}

GameManagerHostedGame* GameManager::JoinAnyGame(const AttributeMap* attributes, bool observer) {
    EnterTarget target;
    target.kind = EnterTarget::TypeOnly;
    return JoinGame(target, observer, attributes);
}

GameManagerHostedGame* GameManager::JoinGameOfUserId(int64_t userId, const AttributeMap* attributes,
                                                     bool observer) {
    EnterTarget target;
    target.kind = EnterTarget::UserId;
    target.userId = userId;
    return JoinGame(target, observer, attributes);
}

GameManagerHostedGame* GameManager::JoinGameOfUser(const char* name, const AttributeMap* attributes,
                                                   bool observer) {
    EnterTarget target;
    target.kind = EnterTarget::User;
    Utilities::StringCopy(target.user, sizeof(target.user), name != nullptr ? name : "");
    return JoinGame(target, observer, attributes);
}

GameManagerHostedGame* GameManager::JoinGame(int32_t lobbyId, int32_t gameId, const AttributeMap* attributes,
                                             bool observer) {
    EnterTarget target;
    target.lobbyId = lobbyId;
    target.gameId = gameId;
    return JoinGame(target, observer, attributes);
}

GameManagerHostedGame* GameManager::CurrentOrJoining() const {
    // Ended games waiting for Idle are passed over, so they do not stand in the way of a new join.
    for (int32_t i = 0; i < count_; ++i)
        if (games_[i].game->EndRecord().reason == 0) return games_[i].game;
    return nullptr;
}

void GameManager::CancelJoin() {
    // Only marks the join. Idle reports it as OnGameJoined with -606 and removes the game.
    if (IsJoining()) CurrentOrJoining()->SetEndRecord({6, -606, 0});
}

GameManagerHostedGame* GameManager::GetCurrentGame() const {
    GameManagerHostedGame* game = CurrentOrJoining();
    if (game == nullptr) return nullptr;
    const int32_t state = game->GameState();
    return state == 5 || state == 7 || state == 8 ? game : nullptr;
}

GameLobbyLink* GameManager::LobbyOf(const GameManagerHostedGame* game) const {
    for (int32_t i = 0; i < count_; ++i)
        if (games_[i].game == game) return games_[i].lobby;
    return nullptr;
}

// For a game whose lobby and game ids are already known: no create request is sent, and success
// leads straight to state 5. Unlike the overload with HostSettings, it neither sets current_ nor
// tells the observers.
GameManagerHostedGame* GameManager::HostGame(const GameProperties& properties, const RosterElement& self,
                                             uint32_t lobbyId, uint32_t gameId) {
    bool hosting = false;
    for (int32_t i = 0; i < count_; ++i)
        hosting = hosting || (games_[i].hosted && games_[i].game->EndRecord().reason == 0);
    GameManagerHostedGame* game = Add(true);
    if (game == nullptr) return nullptr;
    game->Configure(port_, lobbyId, gameId, self.playerId, localUserId_);
    AttachLobby(games_[count_ - 1], lobbyId, gameId);
    if (hosting) {
        game->SetEndRecord({5, -618, 0});
        return game;
    }
    if (game->HostGame(properties, self) == 0) game->SetGameState(5);
    return game;
}

GameManagerHostedGame* GameManager::JoinGame(uint32_t lobbyId, uint32_t gameId, int32_t localPlayerId) {
    GameManagerHostedGame* game = Add(false);
    if (game == nullptr) return nullptr;
    game->Configure(port_, lobbyId, gameId, localPlayerId, localUserId_);
    AttachLobby(games_[count_ - 1], lobbyId, gameId);
    game->SetGameState(1);
    return game;
}

GameManagerHostedGame* GameManager::FindGame(uint32_t lobbyId, uint32_t gameId) const {
    for (int32_t i = 0; i < count_; ++i)
        if (games_[i].game->GetLobbyId() == lobbyId && games_[i].game->GetGameId() == gameId)
            return games_[i].game;
    return nullptr;
}

void GameManager::Report(const Entry& entry) {
    const GameEndRecord& end = entry.game->EndRecord();
    if (end.reason == 4 || end.reason == 5) lastError_ = end.code;
    // A queued join has its own pair of calls, which receive the queue view. They run before
    // Release, so the view still exists.
    if (entry.game->GameState() == 3 && (end.reason == 1 || end.reason == 2)) {
        if (end.reason == 2)
            listeners_.OnQueuedGameLeft(entry.queue);
        else
            listeners_.OnQueuedGameLost(entry.queue);
        return;
    }
    // A hosted game counts as joined in any state. Reason 1 then means a lost game, while for a
    // join that never got that far it is reported as a failed join with -603.
    const bool joined = entry.game->GameState() == 5 || entry.game->GameState() == 7 ||
                        entry.game->GameState() == 8 || entry.hosted;
    switch (end.reason) {
    case 1:
        if (joined)
            listeners_.OnGameLost();
        else
            listeners_.OnGameJoined(nullptr, TranslateLobbyError(-603), 0, nullptr);
        break;
    case 2:
        TelemetryLogText(uint32_t(NetCode("GMGR")), uint32_t(NetCode("ACTL")), "");
        listeners_.OnGameEnded();
        break;
    case 3:
        listeners_.OnRemovedFromGame(end.code);
        break;
    case 4:
        listeners_.OnGameJoined(nullptr, TranslateLobbyError(end.code), end.extra, nullptr);
        break;
    case 5:
        listeners_.OnGameCreated(nullptr, TranslateLobbyError(end.code));
        break;
    case 6:
        listeners_.OnGameJoined(nullptr, -606, 0, nullptr);
        break;
    default:
        break;
    }
}

void GameManager::Idle(uint32_t now) {
    now_ = now;
    DeliverEcho();
    discovery_.Idle(now);
    // Discovery over: the listening socket is the tunnel's alone again.
    if (hooked_ && !discovery_.Running() && port_ != nullptr) {
        port_->UnhookReceive();
        hooked_ = false;
    }
    for (int32_t i = 0; i < count_; ++i) {
        GameManagerHostedGame* game = games_[i].game;
        if (game->EndRecord().reason != 0) continue;
        // A listener the update calls may shut the manager down: the game
        // lives on until its update has returned.
        const bool held = Hold(game);
        game->Update(now);
        // The update may have shortened or shifted the list, so the entry is looked up afresh and
        // used only if this game still stands at the index.
        Entry* entry = i < count_ && games_[i].game == game ? &games_[i] : nullptr;
        if (entry != nullptr && entry->hosted && !entry->created && game->EndRecord().reason == 0 &&
            game->GameState() == 5) {
            // Set before the listener is called, so an Idle made from inside that call does not
            // announce the game twice.
            entry->created = true;
            lastError_ = 0;
            game->StartVoice();
            TelemetryLogText(uint32_t(NetCode("GMGR")), uint32_t(NetCode("ACTC")), "");
            listeners_.OnGameCreated(game, 0);
        }
        if (held) LetGo(game);
    }
    // The listening port (its tunnel and the address resolver) is serviced
    // once every game has run.
    if (port_ != nullptr) port_->Idle();
    // Ended games go, each reported once.
    for (int32_t i = 0; i < count_;) {
        // The index moves on only past games that stay. After a removal the next game has slid
        // into the same place.
        if (games_[i].game->EndRecord().reason == 0) {
            ++i;
            continue;
        }
        // A copy is kept and the list closed up before the report, because a listener may host or
        // join a new game right there. Release comes last, as the report and the observers still
        // use the game.
        const Entry entry = games_[i];
        for (int32_t k = i + 1; k < count_; ++k)
            games_[k - 1] = games_[k];
        games_[--count_] = Entry();
        Report(entry);
        TellRemoved(entry);
        Release(entry);
    }
}

} // namespace Zorv
