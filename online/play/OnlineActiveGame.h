#pragma once
// The client's side of the peer game it is in: the game manager's listener
// that makes the active game when a join succeeds and ends it on the game's
// end notices, hands received data to the peer message layer and, once a
// frame, sends the local car states, the link latency and the queued
// messages to the host.
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/play/ActiveGame.h"
#include "online/play/OnlinePeerMessages.h"

#include <cstdint>

// The game manager's game as the active game uses it.
class OnlinePeerGame {
public:
    virtual ~OnlinePeerGame() = default;
    // The message's bytes to the host, encrypted.
    virtual void SendToHost(const void* bytes, int length, bool reliable) = 0;
    // Leaves the game.
    virtual void Leave() = 0;
    virtual uint32_t LocalPlayerId() = 0;
    virtual int PlayerCount() = 0;
    virtual uint32_t PlayerIdAt(int index) = 0;
    // The game's own record of a player, the peer its messages name; null
    // when the game knows no such player.
    virtual const void* FindPeer(uint32_t playerId) = 0;
    // The player's name (cut to capacity - 1 characters); false when the
    // game knows no such player.
    virtual bool PlayerName(uint32_t /*playerId*/, char* /*name*/, int /*capacity*/) { return false; }
    // The latency of the link to the host; false without a link.
    virtual bool HostLatency(float& /*latency*/) { return false; }
    // The game manager's voice status of a player: 0 talking, 1 voice on,
    // 2 voice off, 3 blocked.
    virtual int32_t VoiceStatus(uint32_t /*playerId*/) { return 2; }
};

// The front end's listener of in-game events: a join that failed, with the
// reason and the game manager's code.
class OnlineInGameEventListener {
public:
    virtual ~OnlineInGameEventListener() = default;
    virtual void OnJoinFailed(int reason, int code) = 0;
};

// The reason a failed join is reported with: 6 for code 1, 7 for 2, 3 for 5,
// 4 for -605, 2 for the lobby code "ngam", 8 for any other.
int JoinFailureReason(int32_t code);

class OnlineActiveGameManager final : public Zorv::GameManagerListener {
public:
    static constexpr int kMaxPendingJoins = 16;
    // The value a leaving racer's finish is posted with.
    static constexpr int32_t kLeftRaceReason = 522;

    OnlineActiveGameManager() = default;
    ~OnlineActiveGameManager() override;

    // The game of a successful join, as the active game sees it (the game
    // manager's adapter, or a test's).
    void SetPeerGameFactory(OnlinePeerGame* (*make)(Zorv::GameManagerHostedGame*),
                            void (*free)(OnlinePeerGame*));
    void SetInGameEventListener(OnlineInGameEventListener* listener) { listener_ = listener; }
    OnlineInGameEventListener* GetInGameEventListener() const { return listener_; }

    void OnGameJoined(Zorv::GameManagerHostedGame* game, int32_t code, int32_t extra,
                      Zorv::GameManagerPacketBuffer* reader) override;
    void OnPlayerJoined(int32_t playerId) override;
    void OnPlayerLeft(int32_t playerId, int32_t reason) override;
    void OnDataReceived(int32_t playerId, const void* data, int32_t length, bool unsafe) override;
    void OnGameEnded() override;
    void OnRemovedFromGame(int32_t reason) override;
    void OnGameLost() override;

    // Once a frame: car states, latency, then either the host's set-up
    // message alone (step 1) or the queued sends and the received messages.
    void Update();
    // The game is left and the online race ended.
    void EndOnlineRace();
    // The track was unloaded: the online race is over.
    void OnRaceUnload();

    ActiveGame* Game() { return game_; }
    OnlinePeerGame* PeerGame() { return peer_; }
    int PendingJoinCount() const { return pendingCount_; }

    // Car states go out every 1/15 s of the online clock; a jump of more
    // than that re-aligns the schedule instead of sending a burst.
    static constexpr float kCarStateInterval = 1.0f / 15.0f;

private:
    void EndGame(bool lost);
    void DestroyGame();
    void QueueCarStates();
    void QueueLatencyInfo();
    void RefreshVoiceStates();

    ActiveGame* game_ = nullptr;
    OnlinePeerGame* peer_ = nullptr;
    OnlinePeerGame* (*make_)(Zorv::GameManagerHostedGame*) = nullptr;
    void (*free_)(OnlinePeerGame*) = nullptr;
    OnlineInGameEventListener* listener_ = nullptr;
    int32_t pending_[kMaxPendingJoins] = {};
    int pendingCount_ = 0;
    float nextCarStates_ = 0.0f;
    LatencyReportRule latency_;
    bool leaving_ = false; // the player chose to leave
};

// The manager's games are the game manager's own.
void UseGameManagerGames(OnlineActiveGameManager& manager);

// The manager of the logged-in player, or null.
OnlineActiveGameManager* GetOnlineActiveGameManager();
void SetOnlineActiveGameManager(OnlineActiveGameManager* manager);
// The active game of the manager, or null; whether it still has its game.
ActiveGame* GetOnlineActiveGame();
bool IsOnlineRaceActive();
// The monitor hears that the game ended (the game's loss, the time limit).
class OnlineGameEndListener {
public:
    virtual ~OnlineGameEndListener() = default;
    virtual void OnGameEnded(int result) = 0;
};
void SetOnlineGameEndListener(OnlineGameEndListener* listener);
void ReportOnlineGameEnded(int result);
