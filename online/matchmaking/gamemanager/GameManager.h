#pragma once
// The owner of this machine's peer-to-peer games: it makes hosted and joined
// games, runs them every idle, and removes each ended game, turning its end
// record into exactly one call of the listener.
#include "online/matchmaking/gamemanager/GameManagerListeners.h"
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/LobbyMessages.h"
#include "online/matchmaking/gamemanager/PeerLink.h"

#include "online/service/framework/Framework.h"
#include "platform/sys/CriticalSection.h"

#include <cstdint>

namespace Zorv {

class GameBrowser;
class Playgroup;
struct BrowserGame;
struct BrowserQuery;
class GameManager;

// A queued join as its listeners see it: the game's record once the game
// browser has looked it up, the place in the lobby's queue, and leaving.
class GameManagerQueueView {
public:
    GameManagerQueueView(GameManager& manager, GameManagerHostedGame& game)
        : manager_(manager), game_(&game) {}
    ~GameManagerQueueView();
    GameManagerQueueView(const GameManagerQueueView&) = delete;
    GameManagerQueueView& operator=(const GameManagerQueueView&) = delete;
    // Null until the look-up has returned the game.
    const BrowserGame* DequeuedGame() const { return dequeued_; }
    int32_t QueuePosition() const;
    int32_t QueueLength() const;
    void Leave();
    GameManagerHostedGame* Game() const { return game_; }

private:
    friend class GameManager;
    static void OnLookedUp(void* context, BrowserGame* game, const BrowserQuery& query, int32_t result);
    GameManager& manager_;
    GameManagerHostedGame* game_;
    BrowserGame* dequeued_ = nullptr;
    GameBrowser* lookUp_ = nullptr; // while the look-up runs
};

// A part of the service layer told when the manager's current game changes:
// a join or a hosting made it, its queued game was looked up, or it (or its
// place in a queue) went.
class GameManagerObserver {
public:
    enum class Change { Joined, Hosted, Dequeued, Removed, QueueRemoved };
    virtual void OnCurrentGameChanged(Change change, GameManagerHostedGame* game) = 0;

protected:
    ~GameManagerObserver() = default;
};

class GameManager final : AddressDiscovery::Sender, AddressDiscovery::Listener {
public:
    static constexpr int32_t kMaxGames = 8;

    // The listener given here takes the list's extra slot.
    explicit GameManager(GameManagerListener* listener = nullptr) : discovery_(*this, *this) {
        listeners_.SetExtra(listener);
    }
    ~GameManager() override;
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    // Opens the listening port of the games' links (queue depths of zero or
    // less become 32) and starts the discovery of the external address.
    void Init(const GameLinkConfig& config, int32_t listenPort, int64_t localUserId, int32_t initOption = 0);
    bool Initialized() const { return port_ != nullptr; }
    int32_t GetInitOption() const { return initOption_; }
    // Removes every game, each ended one reported, and closes the port.
    void Shutdown();
    // Runs every game, then removes the ended ones.
    void Idle(uint32_t now);

    // A hosted game: the settings checked (a second hosted game fails with
    // −618); reported through OnGameCreated at the next idle.
    GameManagerHostedGame* HostGame(const GameProperties& properties, const RosterElement& self,
                                    uint32_t lobbyId, uint32_t gameId);
    // A game this machine asks to join (state 1); the lobby's answers move it.
    GameManagerHostedGame* JoinGame(uint32_t lobbyId, uint32_t gameId, int32_t localPlayerId);
    // Hosting through the lobby server: "CGAM" with the settings; the game
    // waits in state 6 for the reply, which gives it its ids.
    GameManagerHostedGame* HostGame(const HostSettings& settings, const RosterElement& self);
    GameManagerHostedGame* HostGameAlias(const HostSettings& settings, const RosterElement& self) {
        return HostGame(settings, self);
    }
    // Joining through the lobby server: "EGAM" for the target; ignored (null)
    // while a current game exists.
    GameManagerHostedGame* JoinGame(const EnterTarget& target, bool observer = false,
                                    const AttributeMap* attributes = nullptr);
    // The forms of the enter request: any game ("TYPE" "G" alone), the game
    // of a user by id or by name, a game by its ids.
    GameManagerHostedGame* JoinAnyGame(const AttributeMap* attributes, bool observer);
    GameManagerHostedGame* JoinGameOfUserId(int64_t userId, const AttributeMap* attributes, bool observer);
    GameManagerHostedGame* JoinGameOfUser(const char* name, const AttributeMap* attributes, bool observer);
    GameManagerHostedGame* JoinGame(int32_t lobbyId, int32_t gameId, const AttributeMap* attributes,
                                    bool observer);
    // The current game, while still joining (state 1 to 4), is cancelled:
    // it ends with −606 at the next idle and nothing is sent.
    void CancelJoin();
    // The game this machine is in or joining, once joined (state 5 or later).
    GameManagerHostedGame* GetCurrentGame() const;
    GameLobbyLink* LobbyOf(const GameManagerHostedGame* game) const;
    GameManagerHostedGame* FindGame(uint32_t lobbyId, uint32_t gameId) const;
    int32_t GameCount() const { return count_; }
    int32_t GetGameCount() const { return count_; }
    // The index-th game, null out of range.
    GameManagerHostedGame* GetGame(int32_t index) const {
        return index >= 0 && index < count_ ? games_[index].game : nullptr;
    }
    // The hosted game while it is live and registered (state 5).
    GameManagerHostedGame* GetHostedGame() const;
    // The current game is joining: state 1, 2 or 4, or queued with its game
    // not yet looked up.
    bool IsJoining() const;
    // The queued-join view of a game, null when it never was queued.
    GameManagerQueueView* QueueViewOf(const GameManagerHostedGame* game) const;
    int32_t GetInQueueDepth() const { return inQueueDepth_; }
    int32_t GetOutQueueDepth() const { return outQueueDepth_; }
    // Listeners hear of every game in the order they were added.
    void AddListener(GameManagerListener* listener) { listeners_.Add(listener); }
    void RemoveListener(GameManagerListener* listener) { listeners_.Remove(listener); }
    void AddObserver(GameManagerObserver* observer) { observers_.Add(observer); }
    void RemoveObserver(GameManagerObserver* observer) { observers_.Remove(observer); }
    // The game browser that looks up the game of a queued join; without one
    // a queued join waits in the queue unlooked.
    void SetGameBrowser(GameBrowser* browser) { browser_ = browser; }
    // The logged-in user's playgroup, which joins read; none is no group.
    void SetPlaygroup(const Playgroup* playgroup) { playgroup_ = playgroup; }
    GameListenPort* ListenPort() const { return port_; }
    int32_t GetListenPort() const { return port_ != nullptr ? port_->GetPort() : 0; }
    void SetMaxPlayers(int32_t count) { maxPlayers_ = count; }

    // Where the games' lobby requests go; games made from then on talk to
    // the lobby server through it.
    void SetLobbyChannel(LobbyChannel* channel) { channel_ = channel; }
    // A notice the lobby server pushed: handed to the game its "LID" and
    // "GID" name; false (and logged) when no live game matches.
    bool OnLobbyNotice(const Packet& notice, uint32_t now);
    // A reply to a request one of the games sent.
    void OnLobbyReply(const Packet& reply);
    // A datagram from the lobby server: the "ECHO" answer.
    bool OnLobbyDatagram(const Packet& datagram) { return discovery_.OnDatagram(datagram); }
    // Where "ECHO" datagrams go.
    void SetLobbyAddress(uint32_t address, uint16_t port) { lobbyAddress_ = address, lobbyPort_ = port; }
    // The external address, once discovered; until then the port is the
    // listening port (and the address 0).
    uint16_t GetExternalPort() const {
        return externalPort_ != 0 ? externalPort_ : uint16_t(GetListenPort());
    }
    uint32_t GetExternalAddress() const { return externalAddress_; }
    const AddressDiscovery& Discovery() const { return discovery_; }
    // The raw lobby code of the latest failed request.
    int32_t LastError() const { return lastError_; }
    int32_t GetLastError() const { return lastError_; }
    // The time of the latest idle.
    uint32_t Now() const { return now_; }
    void SetLocalAddress(uint32_t address) { localAddress_ = address; }

private:
    friend class GameManagerQueueView;
    void SendDatagram(Packet& request) override;
    // The listening socket's datagrams, on its receive thread: an "ECHO"
    // frame is kept for the next idle.
    static bool OnListenDatagram(const uint8_t* data, int32_t length, void* context);
    void DeliverEcho();
    void OnExternalAddress(uint32_t address, uint16_t port) override;
    void OnDiscoveryFailed() override {}
    struct Entry {
        GameManagerHostedGame* game;
        bool hosted;
        bool created; // hosting reported
        GameLobbyLink* lobby;
        GameManagerQueueView* queue; // once queued
    };
    GameManagerHostedGame* Add(bool hosted);
    GameManagerHostedGame* CurrentOrJoining() const;
    void Report(const Entry& entry);
    void AttachLobby(Entry& entry, uint32_t lobbyId, uint32_t gameId);
    // A removed game is freed at once, or once the last call holding it
    // has returned.
    void Release(const Entry& entry);
    static void Free(const Entry& entry);
    // A running call keeps the game alive (false when too many are held).
    bool Hold(GameManagerHostedGame* game);
    void LetGo(GameManagerHostedGame* game);
    // The observers hear that the current game or a queued place went.
    void TellRemoved(const Entry& entry);
    void StartLookUp(Entry& entry);
    void OnLookedUp(GameManagerQueueView& view, BrowserGame* game, int32_t result);

    void Tell(GameManagerObserver::Change change, GameManagerHostedGame* game) {
        observers_.ForEach([&](GameManagerObserver* o) { o->OnCurrentGameChanged(change, game); });
    }

    GameManagerListeners listeners_;
    ListenerList<GameManagerObserver> observers_;
    // The game a join or a hosting last made current, until it goes.
    GameManagerHostedGame* current_ = nullptr;
    GameBrowser* browser_ = nullptr;
    const Playgroup* playgroup_ = nullptr;
    int32_t inQueueDepth_ = 32;
    int32_t outQueueDepth_ = 32;
    GameListenPort* port_ = nullptr;
    LobbyChannel* channel_ = nullptr;
    int64_t localUserId_ = 0;
    int32_t maxPlayers_ = 32;
    Entry games_[kMaxGames] = {};
    int32_t count_ = 0;
    // The games running calls hold, once per hold, and the removed ones
    // that wait for them.
    GameManagerHostedGame* held_[kMaxGames] = {};
    int32_t heldCount_ = 0;
    Entry dropped_[kMaxGames] = {};
    int32_t droppedCount_ = 0;
    AddressDiscovery discovery_;
    int32_t initOption_ = 0;
    uint32_t lobbyAddress_ = 0;
    uint16_t lobbyPort_ = 0;
    uint32_t externalAddress_ = 0;
    uint16_t externalPort_ = 0;
    uint32_t localAddress_ = 0;
    int32_t lastError_ = 0;
    uint32_t now_ = 0;
    platform::sys::CriticalSection echoLock_;
    uint8_t echo_[1264] = {};
    int32_t echoLength_ = 0;
    bool hooked_ = false;
};

} // namespace Zorv
