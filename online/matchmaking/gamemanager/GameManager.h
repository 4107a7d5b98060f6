#pragma once
// The owner of this machine's peer-to-peer games: it makes hosted and joined
// games, runs them every idle, and removes each ended game, turning its end
// record into exactly one call of the listener.
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/LobbyMessages.h"
#include "online/matchmaking/gamemanager/PeerLink.h"

#include <cstdint>

namespace Zorv {

class GameManager {
public:
    static constexpr int32_t kMaxGames = 8;

    explicit GameManager(GameManagerListener* listener = nullptr) : listener_(listener) {}
    ~GameManager() { Shutdown(); }
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    // Opens the listening port of the games' links.
    void Init(const GameLinkConfig& config, int32_t listenPort, int64_t localUserId);
    // Ends and destroys every game without reporting them.
    void Shutdown();
    // Runs every game, then removes the ended ones.
    void Idle(uint32_t now);

    // A hosted game: the settings checked (a second hosted game fails with
    // −618); reported through OnGameCreated at the next idle.
    GameManagerHostedGame* HostGame(const GameProperties& properties, const RosterElement& self,
                                    uint32_t lobbyId, uint32_t gameId);
    // A game this machine asks to join (state 1); the lobby's answers move it.
    GameManagerHostedGame* JoinGame(uint32_t lobbyId, uint32_t gameId, int32_t localPlayerId);
    GameManagerHostedGame* FindGame(uint32_t lobbyId, uint32_t gameId) const;
    int32_t GameCount() const { return count_; }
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

private:
    struct Entry {
        GameManagerHostedGame* game;
        bool hosted;
        bool created; // hosting reported
        GameLobbyLink* lobby;
    };
    GameManagerHostedGame* Add(bool hosted);
    void Report(const Entry& entry);
    void AttachLobby(Entry& entry, uint32_t lobbyId, uint32_t gameId);
    static void Release(const Entry& entry);

    GameManagerListener* listener_;
    GameListenPort* port_ = nullptr;
    LobbyChannel* channel_ = nullptr;
    int64_t localUserId_ = 0;
    int32_t maxPlayers_ = 32;
    Entry games_[kMaxGames] = {};
    int32_t count_ = 0;
};

} // namespace Zorv
