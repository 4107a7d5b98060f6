/*
 * Connects the race code to the online session: it keeps the clock shared with the host and
 * supplies the services and per-login objects that the rest of the game calls through interfaces.
 * InstallOnlineRaceFlow sets all of this up once. The slot objects then create their managers at
 * login, hook them up as listeners of the game manager and undo that at logout. A clock sync
 * message sets the base of gClock, from which the online time and the frame step are computed.
 * Most calls look up their manager or game when made and do nothing if it is absent.
 */
#include "online/play/OnlineRaceFlow.h"

#include "game/main/GameClock.h"
#include "gameplay/RaceProgressTable.h"
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/playnow/PlayNowManager.h"
#include "online/play/ActiveGame.h"
#include "online/play/ConnectionSys.h"
#include "online/play/OnlineActiveGame.h"
#include "online/play/OnlineGameManager.h"
#include "online/play/OnlineHelpers.h"
#include "online/play/OnlineHub.h"
#include "online/play/OnlineHubMaps.h"
#include "online/play/OnlineMatchmaking.h"
#include "online/play/OnlineMonitor.h"
#include "online/play/OnlinePeerMessages.h"
#include "online/play/OnlineRankingTransactions.h"
#include "online/play/OnlineStartup.h"
#include "online/play/race/OnlineMessage.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/race/OnlineRaceState.h"
#include "online/play/stats/OnlineStatUpdateList.h"
#include "online/service/ServiceHub.h"
#include "platform/sys/Time.h"

#include <utility>

namespace {

OnlineClockState gClock;

// Milliseconds since the online start tick. The subtraction is unsigned, so it holds when the
// system counter wraps.
uint32_t TicksNow() {
    return platform::sys::TickCountMs() - GetOnlineStartTick();
}

class SessionClock final : public OnlineClock {
public:
    // The leading :: picks the free function; without it the method would call itself. The same
    // goes for the other forwarding methods of these classes.
    float GetSessionSeconds() override { return ::GetSessionSeconds(); }
    float GetOnlineClockSeconds() override { return ::GetOnlineClockSeconds(); }
};

class SessionGame final : public OnlineGame {
public:
    bool IsOnlineRaceActive() override { return ::IsOnlineRaceActive(); }
    // The game is left; without a manager the active game just stops
    // running its peer game.
    void LeaveActiveGame() override {
        if (OnlineActiveGameManager* manager = GetOnlineActiveGameManager())
            manager->EndOnlineRace();
        else if (ActiveGame* game = GetActiveGame())
            game->SetPeerGameLive(false);
    }
    void ReportGameEnded(int result) override { ReportOnlineGameEnded(result); }
    bool IsOnlineLoggedIn() override { return ::IsOnlineLoggedIn(); }
    bool HasOnlineHub() override { return GetOnlineHub() != nullptr; }
    // The leader's event choice goes to the others through the hub.
    void SendEventSettings(const OnlineEventSettings& settings) override {
        if (OnlineHub* hub = GetOnlineHub()) hub->SendEventSettings(settings);
    }
    // The local player's activity, while an online game is active.
    void SendPlayerActivity(bool active) override {
        const ActiveGame* game = GetActiveGame();
        // Nothing is sent unless the peer game is live, as the local player id is meaningful to
        // the others only there.
        if (game == nullptr || !game->IsPeerGameLive()) return;
        auto* m = new OLMSG_PlayerActivity();
        if (m == nullptr) return;
        m->active = active ? 1 : 0;
        m->playerId = game->GetLocalPlayerId();
        QueueOnlineMessage(m);
    }
    void SendEnterHub(uint32_t opponentKey) override {
        auto* m = new OLMSG_EnterHub();
        if (m == nullptr) return;
        m->opponentKey = opponentKey;
        QueueOnlineMessage(m);
    }
    // The peer game's own record of the player names it.
    bool FindSessionPlayer(uint32_t player, char* name, int capacity) override {
        // Gives false for a missing manager, a missing peer game or a buffer without room, and
        // then leaves the name untouched.
        OnlineActiveGameManager* manager = GetOnlineActiveGameManager();
        OnlinePeerGame* peer = manager != nullptr ? manager->PeerGame() : nullptr;
        return peer != nullptr && capacity > 0 && peer->PlayerName(player, name, capacity);
    }
    bool FindLocalSessionPlayer(char* name, int capacity) override {
        const ActiveGame* game = GetActiveGame();
        return game != nullptr && FindSessionPlayer(game->GetLocalPlayerId(), name, capacity);
    }
    void RecordOpponentKey(uint32_t player, uint32_t opponentKey) override {
        ActiveGame* game = GetActiveGame();
        if (game == nullptr) return;
        OnlineGamePlayer* p = game->FindPlayerByPlayerId(player);
        // The key may become known before the player is listed, so an unknown player is added here
        // instead of losing the key.
        if (p == nullptr) p = game->AddPlayer(player);
        if (p != nullptr) p->opponentKey = opponentKey;
    }
};

class SessionTelemetry final : public OnlineTelemetry {
public:
    void LogEvent(int category, int event, const char* text) override {
        // The text is passed as an argument to a fixed format, so a percent sign in it is logged
        // as it stands. A null text is logged as empty.
        LogTelemetryEvent(category, event, "%s", text != nullptr ? text : "");
    }
};

// Once a frame, after the active game's update: the online race state.
// Without an active-game manager (not logged in) there is no channel to a
// host, and queued messages are dropped.
class RaceStateObject final : public OnlineObject {
public:
    void Create() override {}
    void Update() override {
        if (GetOnlineActiveGameManager() == nullptr) SendQueuedOnlineMessages(nullptr);
        OnlineRaceState::Get().Update();
    }
};

// The active-game manager lives while the player is logged in and listens
// to the game manager's games.
class ActiveGameManagerObject final : public OnlineObject {
public:
    void Create() override {
        // A second Create without a Destroy keeps the manager in use, with its listeners and
        // state.
        if (manager_ != nullptr) return;
        manager_ = new OnlineActiveGameManager();
        UseGameManagerGames(*manager_);
        if (Zorv::GameManager* games = OnlineGameManager()) games->AddListener(manager_);
        // Made known to the others last, once its games and its listener are in place.
        SetOnlineActiveGameManager(manager_);
    }
    void Destroy() override {
        if (manager_ == nullptr) return;
        // The game manager holds a plain pointer to the listener, so it must let go of it before
        // the delete.
        if (Zorv::GameManager* games = OnlineGameManager()) games->RemoveListener(manager_);
        delete manager_;
        manager_ = nullptr;
        SetOnlineActiveGameManager(nullptr);
    }
    void Update() override {
        if (manager_ != nullptr) manager_->Update();
    }

private:
    OnlineActiveGameManager* manager_ = nullptr;
};

// The monitor lives while the player is logged in; the game manager's
// removal notices and the other parts' game ends reach it.
class MonitorObject final : public OnlineObject {
public:
    void Create() override {
        // A monitor set by someone else stays in charge. monitor_ then remains null, and Destroy
        // leaves that other monitor alone.
        if (GetOnlineMonitor() != nullptr) return;
        monitor_ = new OnlineMonitor();
        if (Zorv::GameManager* games = OnlineGameManager()) games->AddListener(monitor_);
        SetOnlineMonitor(monitor_);
        SetOnlineGameEndListener(monitor_);
    }
    void Destroy() override {
        if (monitor_ == nullptr) return;
        // All three places that hold the monitor are cleared before it is deleted, so no late
        // notice reaches a dead object.
        if (Zorv::GameManager* games = OnlineGameManager()) games->RemoveListener(monitor_);
        SetOnlineGameEndListener(nullptr);
        SetOnlineMonitor(nullptr);
        delete monitor_;
        monitor_ = nullptr;
    }

private:
    OnlineMonitor* monitor_ = nullptr;
};

// The play-now service and the game manager of the service layer, as the
// matchmaking drives them.
class ServiceMatchmakingLink final : public OnlineMatchmakingLink {
public:
    void StartPlayNow(const Zorv::PlayNowOptions& options) override {
        if (Zorv::PlayNowManager* p = PlayNow()) p->StartPlayNow(options);
    }
    void CancelPlayNow() override {
        if (Zorv::PlayNowManager* p = PlayNow()) p->CancelPlayNow();
    }
    void JoinGame(int32_t lobbyId, int32_t gameId) override {
        if (Zorv::GameManager* games = OnlineGameManager()) games->JoinGame(lobbyId, gameId, nullptr, false);
    }
    // Looked up on each call and not kept, because the service hub may be absent; the requests
    // above then do nothing.
    static Zorv::PlayNowManager* PlayNow() {
        Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
        return hub != nullptr ? hub->GetPlayNowManager() : nullptr;
    }
};

// The matchmaking lives while the player is logged in: the play-now
// service's notices, the game manager's joins, the hub data applied and
// the game's loss reach it.
class MatchmakingObject final : public OnlineObject,
                                public Zorv::GameManagerListener,
                                public OnlineHubDataNotices {
public:
    void Create() override {
        if (manager_ != nullptr) return;
        // The manager drives the services through link_, a member of this object, which therefore
        // has to outlive it.
        manager_ = new OnlineMatchmakingManager(link_, &MakeRankingStatsRetriever);
        if (Zorv::PlayNowManager* p = ServiceMatchmakingLink::PlayNow()) p->Session().AddListener(manager_);
        if (Zorv::GameManager* games = OnlineGameManager()) games->AddListener(this);
        OnlineHubDataNoticesService::Install(this);
        // The setter takes a plain function pointer, so the lambda cannot capture this; it finds
        // the manager through the global accessor at the time of the call.
        SetOnlineMatchmakingGameLost([] {
            if (OnlineMatchmakingManager* m = GetOnlineMatchmakingManager()) m->OnGameLost();
        });
        SetOnlineMatchmakingManager(manager_);
    }
    // Undoes Create: every source of notices is disconnected first and the manager deleted last.
    void Destroy() override {
        if (manager_ == nullptr) return;
        if (Zorv::PlayNowManager* p = ServiceMatchmakingLink::PlayNow())
            p->Session().RemoveListener(manager_);
        if (Zorv::GameManager* games = OnlineGameManager()) games->RemoveListener(this);
        OnlineHubDataNoticesService::Install(nullptr);
        SetOnlineMatchmakingGameLost(nullptr);
        SetOnlineMatchmakingManager(nullptr);
        delete manager_;
        manager_ = nullptr;
    }
    void OnGameJoined(Zorv::GameManagerHostedGame*, int32_t code, int32_t extra,
                      Zorv::GameManagerPacketBuffer*) override {
        // No null check is needed, because this object listens only between Create and Destroy,
        // while manager_ is set. The two hub data notices below rely on the same rule.
        manager_->OnGameJoined(code, extra);
    }
    void OnFreestyleHubDataApplied(uint32_t hubId) override { manager_->OnFreestyleHubDataApplied(hubId); }
    void OnCustomHubDataApplied(int hub) override { manager_->OnCustomHubDataApplied(hub); }

private:
    ServiceMatchmakingLink link_;
    OnlineMatchmakingManager* manager_ = nullptr;
};

// The race statistics' updates join the process's update list, under the
// logged-in user; the key the race gives is the statistic's suffix.
class StatUpdates final : public OnlineStatUpdates {
public:
    void Add(int statistic, float value, int kind, const char* key) override {
        TheOnlineStatUpdateList().Add(statistic, value, nullptr, kind, 0, 1, "%s", key != nullptr ? key : "");
    }
    void Submit() override { TheOnlineStatUpdateList().Submit(); }
};

// The outgoing peer messages are dropped at logout.
class MessageQueueObject final : public OnlineObject {
public:
    void Create() override {}
    void Destroy() override { ClearOnlineMessageQueues(); }
};

} // namespace

uint32_t GetOnlineTicks() {
    return TicksNow();
}

OnlineClockState& TheOnlineClock() {
    return gClock;
}

// The clock at a given tick: the base set by the last sync plus the milliseconds since then. With
// base 12.05 and syncTick 1100, tick 1600 gives 12.05 + 0.5 = 12.55 s.
float OnlineClockSecondsAt(uint32_t ticks) {
    return gClock.base + float(ticks - gClock.syncTick) * 0.001f;
}

float GetOnlineClockSeconds() {
    return OnlineClockSecondsAt(TicksNow());
}

// Estimates the host's present clock by adding half the round trip to the clock it sent, on the
// assumption that both ways take equally long. For a host clock of 12.0, sent at tick 1000 and
// answered at 1100, the base becomes 12.0 + 100 * 0.5 * 0.001 = 12.05 s. sendTime must come from
// this machine's own ticks, or the difference means nothing.
void ApplyOnlineClockSync(float hostClock, uint32_t sendTime, uint32_t ticks) {
    gClock.base = hostClock + float(ticks - sendTime) * 0.5f * 0.001f;
    gClock.syncTick = ticks;
    gClock.synced = true;
    // Moves last to the corrected time, so the next update measures its step from there and not
    // across the jump. After a sync to 12.05 at tick 1100, an update at tick 1116 gives a delta of
    // about 0.016 s.
    UpdateOnlineClockAt(ticks);
}

// The delta is the time since the previous update, whoever made it. A second call with the same
// tick sets it to zero, so one update per frame is the rule. It can be negative in the update that
// a sync makes when it sets the clock back.
void UpdateOnlineClockAt(uint32_t ticks) {
    const float now = OnlineClockSecondsAt(ticks);
    gClock.delta = now - gClock.last;
    gClock.last = now;
}

void UpdateOnlineClock() {
    UpdateOnlineClockAt(TicksNow());
}

float GetOnlineClockDelta() {
    return gClock.delta;
}

bool IsOnlineClockSynced() {
    return gClock.synced;
}

// Clears only the flag. The base and its tick stay, so GetOnlineClockSeconds runs on from the last
// sync; what changes is that IsOnlineClockSynced reports false until the next one.
void ClearOnlineClockSync() {
    gClock.synced = false;
}

void InstallOnlineRaceFlow() {
    // The services and slots keep pointers to these objects, so they are static and live as long
    // as the process. Constructing them connects nothing yet; the managers appear only in Create.
    static SessionClock clock;
    static SessionGame game;
    static SessionTelemetry telemetry;
    static RaceStateObject raceState;
    static MessageQueueObject queues;
    static ActiveGameManagerObject activeGames;
    static MonitorObject monitor;
    static MatchmakingObject matchmaking;
    static StatUpdates statUpdates;
    static OnlineRankingTransactions ranking;
    OnlineStatUpdatesService::Install(&statUpdates);
    OnlineRankingRequestsService::Install(&ranking);
    OnlineClockService::Install(&clock);
    OnlineGameService::Install(&game);
    OnlineTelemetryService::Install(&telemetry);
    // Registered along with the services, so the reading forms are in place before a game is
    // joined.
    RegisterOnlinePeerMessages();
    // While the clock follows the host, the frame takes its step from it.
    static const GameClock::OnlineClock frameClock{&IsOnlineClockSynced, &UpdateOnlineClock,
                                                   &GetOnlineClockDelta};
    // Only the address is handed over, which is why frameClock is static as well. Registering in
    // the slots below returns the previous object, if there was one, and it is then put back.
    GameClock::SetOnlineClock(&frameClock);
    // A slot already filled keeps its object.
    for (auto [slot, object] :
         {std::pair<OnlineObjectSlot, OnlineObject*>{OnlineObjectSlot::RaceState, &raceState},
          {OnlineObjectSlot::PeerMessageQueues, &queues},
          {OnlineObjectSlot::ActiveGameManager, &activeGames},
          {OnlineObjectSlot::Monitor, &monitor},
          {OnlineObjectSlot::Matchmaking, &matchmaking},
          {OnlineObjectSlot::Hub, &OnlineHubObject()},
          {OnlineObjectSlot::GameFinder, &OnlineGameFinderObject()},
          {OnlineObjectSlot::HubMaps, &OnlineHubMapsObject()}})
        if (OnlineObject* previous = RegisterOnlineObject(slot, object)) RegisterOnlineObject(slot, previous);
}
