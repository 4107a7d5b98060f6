#pragma once
// The local service's game lobby: its one lobby listed ("LLST", "LDAT") and
// its players counted ("PCNT"), games created ("CGAM") and listed ("GLST",
// "GDAT"), players entering them ("EGAM"), the host's answers
// ("EGRS") handed on to the entrant ("EGEG"), the host's own updates and
// reservations, and the reset of an idle dedicated game for a play-now pool
// ("GRST"). Only a game's host connection may change or answer for it;
// a request it cannot serve gets a reply with a four-letter error code and
// changes nothing.
#include "tools/localservice/Body.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace localservice {

// The lobby id of the one lobby the local service keeps.
constexpr int32_t kLocalLobbyId = 1;

// What a game is asked to match: each rule names a game attribute ("U-x",
// or "version") and the values it may hold.
struct GameRule {
    std::string attribute;
    std::vector<std::string> values;
};

class LocalLobby {
public:
    static constexpr int32_t kMaxGames = 256;
    static constexpr int32_t kMaxPlayersPerGame = 64;

    using SendFunction = std::function<void(void* connection, const Frame& frame)>;
    // Told when the host of a game under reset holds its reservations.
    using ResetHeldFunction = std::function<void(int32_t gameId)>;

    void SetSender(SendFunction send) { send_ = std::move(send); }
    void SetResetHeld(ResetHeldFunction held) { resetHeld_ = std::move(held); }
    // A login key the service handed out, and whom it names: "USER" with
    // that key names the lobby connection's user. A connection that has not
    // been named may only send "PING", "CONN" and "USER".
    void RememberKey(const std::string& key, uint64_t id, const std::string& name);

    void Serve(void* connection, const Frame& frame);
    void Closed(void* connection);

    // The open games (not under reset, not full) whose attributes satisfy
    // every rule, oldest first.
    std::vector<int32_t> Matching(const std::vector<GameRule>& rules) const;
    // Resets the oldest idle dedicated game (no player but its host, not
    // under reset) whose version the pool's "version" rules allow, for the
    // users: the game takes the attributes and the size, and its host hears
    // "GRST". The game id, or 0 when none is idle. (The pool's attribute
    // rules are not asked of the game: the reset gives it their values.)
    int32_t Reset(const std::map<std::string, std::string>& attributes, int32_t maxGameSize,
                  const std::vector<uint64_t>& users, const std::string& regionText,
                  const std::vector<GameRule>& rules = {});
    // A reset whose host never held its reservations in time: the game is
    // free for the next pool.
    void ResetAbandoned(int32_t gameId);
    size_t GameCount() const { return games_.size(); }

private:
    struct Player {
        int32_t pid = 0;
        void* connection = nullptr;
        uint64_t uid = 0;
        std::string name;
        // The entry ticket: the host hears it with the request, the entrant
        // with the grant, and the host checks the entrant's hello by it.
        std::string ticket;
        bool admitted = false;
    };
    struct Game {
        int32_t gid = 0;
        void* host = nullptr;
        uint64_t hostUid = 0;
        std::string hostName;
        std::string name;
        std::string type = "G";
        std::string join = "O";
        std::string version;
        std::string rt;
        std::string secret, ugid, ekey;
        bool dedicated = false;
        int32_t maxPlayers = 0;
        int32_t maxObservers = 0;
        int32_t port = 0, internalPort = 0;
        std::string internalIp;
        std::map<std::string, std::string> attributes; // "B-U-" names
        std::vector<Player> players;
        std::vector<uint64_t> reserved;
        int32_t nextPid = 1;
        bool resetPending = false;
        // Reset for a pool: not offered to another one until its players
        // have left or its host released every reservation.
        bool claimed = false;
    };
    struct Identity {
        uint64_t uid = 0;
        std::string name;
    };

    void Reply(void* connection, const Frame& request, const Body& body, const char* error = nullptr);
    void Notice(void* connection, const char* kind, const Body& body);
    Game* Find(int32_t lid, int32_t gid);
    const Game* Find(int32_t lid, int32_t gid) const;
    Body Record(const Game& game) const;
    bool Satisfies(const Game& game, const std::vector<GameRule>& rules) const;
    int32_t Occupied(const Game& game) const;

    void Create(void* connection, const Frame& frame, const Body& request);
    void List(void* connection, const Frame& frame, const Body& request);
    void Enter(void* connection, const Frame& frame, const Body& request);
    void Answer(void* connection, const Frame& frame, const Body& request, Game& game);
    void Update(const Body& request, Game& game);
    void Reserve(void* connection, const Frame& frame, const Body& request, Game& game);
    void Remove(int32_t gid);
    // A player left: a claimed game whose last player went is free again.
    void Left(Game& game);

    SendFunction send_;
    ResetHeldFunction resetHeld_;
    std::map<std::string, Identity> keys_;
    std::map<void*, Identity> identities_;
    std::vector<Game> games_;
    int32_t nextGid_ = 100;
};

} // namespace localservice
