/*
 * Ties the game manager's notices to the lifetime of one active game and its peer adapter. A
 * successful join builds both, player and data notices feed them, and the end notices run through
 * EndGame to DestroyGame, which releases them. Update, called each frame, queues car states and
 * latency, then waits for the host's set-up before it sends and processes messages. Leaving by
 * choice only marks the game as no longer live; the objects stay until an end notice, a new join
 * or the destructor.
 */
#include "online/play/OnlineActiveGame.h"

#include "game/flow/GameMode.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "net/socket/CommUDP.h"
#include "online/matchmaking/gamemanager/PeerLink.h"
#include "online/play/OnlineRaceFlow.h"
#include "online/play/race/OnlineRaceState.h"
#include "online/service/ServiceHub.h"
#include "online/service/messenger/Communicator.h"

#include <cmath>
#include <cstdio>

namespace {

// Not owned: the pointer is only registered here, and the manager's destructor takes it back.
OnlineActiveGameManager* gManager = nullptr;
OnlineGameEndListener* gEndListener = nullptr;

void PostPlayersChanged() {
    Hermes::MHubPlayersChanged changed;
    changed.Post(Hermes::Ports::kGameplay);
}

// The queued messages go to the host of the game; fragments of one message
// carry the milliseconds since the online start, cut to 16 bits.
class HostSink final : public OnlineMessageSink {
public:
    explicit HostSink(OnlinePeerGame& game) : game_(game) {}
    void Send(const void* bytes, int length, bool reliable) override {
        game_.SendToHost(bytes, length, reliable);
    }
    // The cut makes the id wrap about every 65.5 seconds: tick 70000 gives 70000 - 65536 = 4464.
    uint16_t NextFragmentId() override { return uint16_t(GetOnlineTicks()); }

private:
    OnlinePeerGame& game_;
};

} // namespace

int JoinFailureReason(int32_t code) {
    switch (code) {
    case 1:
        return 6;
    case 2:
        return 7;
    case 5:
        return 3;
    case -605:
        return 4;
    case int32_t(0x6E67616Du): // "ngam"
        return 2;
    default:
        return 8;
    }
}

OnlineActiveGameManager::~OnlineActiveGameManager() {
    DestroyGame();
    // Another manager may have been registered meanwhile, and that registration must survive this
    // one's end.
    if (gManager == this) gManager = nullptr;
}

// The two functions belong together: DestroyGame hands the peer to whichever free function is set
// at that time, so the pair must not be swapped while a game exists.
void OnlineActiveGameManager::SetPeerGameFactory(OnlinePeerGame* (*make)(Zorv::GameManagerHostedGame*),
                                                 void (*free)(OnlinePeerGame*)) {
    make_ = make;
    free_ = free;
}

// A failed join only informs the listener and leaves a current game alone. A successful one
// replaces the current game, which is gone even if the factory then returns no peer.
void OnlineActiveGameManager::OnGameJoined(Zorv::GameManagerHostedGame* hosted, int32_t code, int32_t,
                                           Zorv::GameManagerPacketBuffer*) {
    if (code != 0) {
        if (listener_ != nullptr) listener_->OnJoinFailed(JoinFailureReason(code), code);
        return;
    }
    DestroyGame(); // at most one active game
    OnlinePeerGame* peer = make_ != nullptr ? make_(hosted) : nullptr;
    if (peer == nullptr) return;
    peer_ = peer;
    game_ = new ActiveGame();
    game_->SetPeerGameLive(true);
    game_->SetLocalPlayerId(peer_->LocalPlayerId());
    for (int i = 0; i < peer_->PlayerCount(); ++i)
        game_->AddPlayer(peer_->PlayerIdAt(i));
    // In this step Update sends nothing and looks only for the host's set-up message.
    game_->SetSetupStep(ActiveGame::kCreated);
    nextCarStates_ = 0.0f;
    latency_ = LatencyReportRule();
    leaving_ = false;
    SetOnlineVoluntaryExit(false);
    SetActiveGame(game_);
    OnlineRaceState::Get().RestartClock();
    // The count is cleared before the replay so these ids are not added to a later game as well.
    // Since game_ is set by now, OnPlayerJoined adds them directly, skipping players already taken
    // from the peer's list.
    const int pending = pendingCount_;
    pendingCount_ = 0;
    for (int i = 0; i < pending; ++i)
        OnPlayerJoined(pending_[i]);
}

// Joins can be announced before the game exists; up to kMaxPendingJoins ids are held for
// OnGameJoined, and further ones are dropped.
void OnlineActiveGameManager::OnPlayerJoined(int32_t playerId) {
    if (game_ == nullptr) {
        if (pendingCount_ < kMaxPendingJoins) pending_[pendingCount_++] = playerId;
        return;
    }
    if (game_->FindPlayerByPlayerId(uint32_t(playerId)) == nullptr) game_->AddPlayer(uint32_t(playerId));
    PostPlayersChanged();
}

void OnlineActiveGameManager::OnPlayerLeft(int32_t playerId, int32_t) {
    if (game_ == nullptr) {
        // A player who leaves before the game exists is no longer joined.
        int kept = 0;
        // Compacts in place, which is sound because kept never runs ahead of i. With 4, 7, 4
        // pending and player 4 leaving, 7 moves to the front and the count becomes 1.
        for (int i = 0; i < pendingCount_; ++i)
            if (pending_[i] != playerId) pending_[kept++] = pending_[i];
        pendingCount_ = kept;
        PostPlayersChanged();
        return;
    }
    if (peer_ != nullptr) DiscardFragmentsOfPeer(peer_->FindPeer(uint32_t(playerId)));
    OnlineGamePlayer* player = game_->FindPlayerByPlayerId(uint32_t(playerId));
    if (player != nullptr) {
        OnlinePeerRace& race = OnlinePeerRaceService::Get();
        const uint32_t key = player->opponentKey;
        // The name is read and the finish posted while the opponent still exists, so
        // RemoveOpponent has to come last. A player without an opponent in the race skips all this
        // and only leaves the player list.
        if (key != OnlineGamePlayer::kNoOpponent && race.OpponentKind(key) != 0) {
            if (OnlineRaceState::Get().state == OnlineRaceState::kRacing)
                race.ShowPlayerLeft(race.OpponentName(key));
            race.FinishLeavingRacer(key, kLeftRaceReason);
            race.RemoveOpponent(key);
        }
        game_->RemovePlayer(uint32_t(playerId));
    }
    PostPlayersChanged();
}

void OnlineActiveGameManager::OnDataReceived(int32_t playerId, const void* data, int32_t length, bool) {
    if (length <= 0 || data == nullptr) return;
    // Data of a player the game does not know is still queued, with no peer.
    const void* peer = peer_ != nullptr ? peer_->FindPeer(uint32_t(playerId)) : nullptr;
    // Nothing is interpreted here; the bytes wait until Update processes the received messages.
    QueueReceivedOnlineData(peer, data, length);
}

void OnlineActiveGameManager::OnGameEnded() {
    EndGame(false);
}

void OnlineActiveGameManager::OnRemovedFromGame(int32_t) {
    if (game_ != nullptr) EndGame(false);
}

void OnlineActiveGameManager::OnGameLost() {
    EndGame(true);
}

// The order matters: leaving_ must be tested before DestroyGame clears it, and a loss is reported
// with -1 only once the game is gone.
void OnlineActiveGameManager::EndGame(bool lost) {
    // Unless the player chose to leave, the race is broken off.
    if (!leaving_ && !IsOnlineVoluntaryExit() && !IsDisconnectedGameMode())
        SetGameModeFlags(kGameMode_Disconnected);
    // Invitations into the game that ended are withdrawn.
    if (game_ != nullptr)
        if (Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub())
            if (Zorv::Communicator* messenger = hub->GetCommunicator()) messenger->RevokeAllInvitations();
    DestroyGame();
    OnlineRaceState::Get().RestartClock();
    if (lost) ReportOnlineGameEnded(-1);
}

// Does nothing without a game, so callers need not check. The global active game is cleared before
// the delete so that it never points to a freed object, and only if it is still this one.
void OnlineActiveGameManager::DestroyGame() {
    if (game_ == nullptr) return;
    if (GetActiveGame() == game_) SetActiveGame(nullptr); // the clock is no longer synchronised
    ClearOnlineMessageQueues();
    delete game_;
    game_ = nullptr;
    if (peer_ != nullptr && free_ != nullptr) free_(peer_);
    peer_ = nullptr;
    leaving_ = false;
}

void OnlineActiveGameManager::Update() {
    if (game_ == nullptr || peer_ == nullptr || !game_->IsPeerGameLive()) {
        // No game to send to: the queue is still emptied.
        SendQueuedOnlineMessages(nullptr);
        return;
    }
    RefreshVoiceStates();
    QueueCarStates();
    QueueLatencyInfo();
    if (game_->GetSetupStep() == ActiveGame::kCreated) {
        // Nothing but the host's set-up is applied before it, and nothing
        // is sent.
        if (IOnlineMessage* init = TakeReceivedOnlineMessage(OLMSGType_GameInitInfo)) {
            // A message whose fields cannot be read is freed without being applied, and the wait
            // for the set-up goes on.
            if (init->ReadFields()) init->Apply();
            FreeOnlineMessage(init);
        }
        return;
    }
    HostSink sink(*peer_);
    // Sending comes before processing, so a message queued while handling received ones waits for
    // the next frame.
    SendQueuedOnlineMessages(&sink);
    ProcessReceivedOnlineMessages();
}

void OnlineActiveGameManager::RefreshVoiceStates() {
    for (int i = 0; i < game_->GetPlayerCount(); ++i)
        if (OnlineGamePlayer* p = game_->GetPlayer(i))
            p->voiceState = OnlineVoiceStateOf(peer_->VoiceStatus(p->playerId));
}

void OnlineActiveGameManager::QueueCarStates() {
    const float t = IsOnlineClockSynced() ? GetOnlineClockSeconds() : 0.0f;
    // With the next send due at 1.000, t = 1.010 sends and moves it to 1.067; t = 1.030 returns; t
    // = 1.070 sends again. A jump to 5.0 sends at once and sets the schedule to 5.0. The absolute
    // difference also catches a clock set back, which would otherwise block sending until the old
    // time was reached. While the clock is not synchronised t stays 0, so the schedule soon moves
    // ahead of it and sending stops.
    if (std::fabs(t - nextCarStates_) > kCarStateInterval)
        nextCarStates_ = t;
    else if (nextCarStates_ > t)
        return;
    else
        nextCarStates_ += kCarStateInterval;
    OnlinePeerRace& race = OnlinePeerRaceService::Get();
    // The count gathers the racers whose states go out; it is taken once.
    const int racers = race.CarStateRacerCount();
    for (int i = 0; i < racers; ++i) {
        auto* m = new OLMSG_CarState();
        if (m == nullptr) return;
        m->opponentKey = race.CarStateRacerKey(i);
        QueueOnlineMessage(m);
    }
}

void OnlineActiveGameManager::QueueLatencyInfo() {
    float latency = 0.0f;
    if (!peer_->HostLatency(latency)) return;
    // The game's tick clock counts 1/4000 s.
    if (!latency_.ShouldSend(latency, GetOnlineTicks() * 4u)) return;
    auto* m = new OLMSG_LatencyInfo();
    if (m == nullptr) return;
    m->playerId = game_->GetLocalPlayerId();
    m->latency = latency;
    QueueOnlineMessage(m);
}

// The game object is kept, but with its live mark gone Update merely empties the send queue and a
// second call returns at once. leaving_ stays set until DestroyGame, so the end notice that
// follows does not flag the race as disconnected.
void OnlineActiveGameManager::EndOnlineRace() {
    if (game_ == nullptr || peer_ == nullptr || !game_->IsPeerGameLive()) return;
    leaving_ = true;
    peer_->Leave();
    game_->SetPeerGameLive(false);
    OnlineRaceState::Get().EndRace();
}

void OnlineActiveGameManager::OnRaceUnload() {
    OnlineRaceState::Get().EndRace();
}

OnlineActiveGameManager* GetOnlineActiveGameManager() {
    return gManager;
}

void SetOnlineActiveGameManager(OnlineActiveGameManager* manager) {
    gManager = manager;
}

ActiveGame* GetOnlineActiveGame() {
    return gManager != nullptr ? gManager->Game() : nullptr;
}

// Turns false as soon as the player leaves, although GetOnlineActiveGame may still return the
// game.
bool IsOnlineRaceActive() {
    const ActiveGame* game = GetActiveGame();
    return game != nullptr && game->IsPeerGameLive();
}

void SetOnlineGameEndListener(OnlineGameEndListener* listener) {
    gEndListener = listener;
}

void ReportOnlineGameEnded(int result) {
    if (gEndListener != nullptr) gEndListener->OnGameEnded(result);
}

// ---------------------------------------------------------------------------
// The game manager's game, and the manager's place among the objects of a
// logged-in player.

namespace {

// Only borrows the hosted game, which must outlive this adapter; deleting the adapter leaves it
// untouched.
class HostedPeerGame final : public OnlinePeerGame {
public:
    explicit HostedPeerGame(Zorv::GameManagerHostedGame& game) : game_(game) {}
    void SendToHost(const void* bytes, int length, bool reliable) override {
        game_.SendToHostRaw(static_cast<const uint8_t*>(bytes), length, reliable, false, true);
    }
    void Leave() override { game_.Leave(); }
    uint32_t LocalPlayerId() override { return uint32_t(game_.LocalPlayerId()); }
    int PlayerCount() override { return game_.PlayerCount(); }
    uint32_t PlayerIdAt(int index) override {
        const Zorv::GameManagerPlayer* p = game_.PlayerAt(index);
        return p != nullptr ? uint32_t(p->playerId) : 0;
    }
    const void* FindPeer(uint32_t playerId) override { return game_.FindPlayer(int32_t(playerId)); }
    bool PlayerName(uint32_t playerId, char* name, int capacity) override {
        const Zorv::GameManagerPlayer* p = game_.FindPlayer(int32_t(playerId));
        if (p == nullptr) return false;
        std::snprintf(name, size_t(capacity), "%s", p->userName);
        return true;
    }
    // The secure channel's smoothed round trip, in milliseconds.
    bool HostLatency(float& latency) override {
        const Zorv::PeerLink* host = game_.HostLink();
        const NetGameLink* link = host != nullptr ? host->SecureLink() : nullptr;
        // Without a link or its secure channel there is no figure to report, and QueueLatencyInfo
        // skips the frame.
        if (link == nullptr) return false;
        latency = float(link->latency);
        return true;
    }
    int32_t VoiceStatus(uint32_t playerId) override {
        const Zorv::GameManagerPlayer* p = game_.FindPlayer(int32_t(playerId));
        // A player the game does not know counts as voice off.
        return p != nullptr ? p->GetVoiceState() : 2;
    }

private:
    Zorv::GameManagerHostedGame& game_;
};

OnlinePeerGame* MakeHostedPeerGame(Zorv::GameManagerHostedGame* game) {
    return game != nullptr ? new HostedPeerGame(*game) : nullptr;
}

void FreeHostedPeerGame(OnlinePeerGame* game) {
    delete game;
}

} // namespace

// Must be called before the first join: without a factory a successful join creates no active
// game.
void UseGameManagerGames(OnlineActiveGameManager& manager) {
    manager.SetPeerGameFactory(&MakeHostedPeerGame, &FreeHostedPeerGame);
}
