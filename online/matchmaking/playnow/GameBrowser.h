#pragma once
// The game browser: the lobby server's lobby and game lists, single game
// look-ups with their details and players, the server's keep-alive and
// forced-off notices, and the sorting of games and players by keys.
#include "online/matchmaking/playnow/PlayNowSession.h"
#include "online/service/LobbyService.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Zorv {

class Packet;
struct BrowserGame;

// Texts of at most 63 characters; an empty value is not kept.
using BrowserAttributes = std::map<std::string, std::string>;

struct BrowserPlayer {
    int32_t lobbyId = 0, gameId = 0, playerId = 0;
    int64_t userId = 0;
    std::string name;
    BrowserAttributes attributes;
};

struct BrowserGame {
    int32_t lobbyId = 0, gameId = 0;
    std::string name, address, hostName, version, buildVersion, platform, platformAddress, uniqueId;
    bool privateGame = false, password = false, favorite = false;
    int32_t p = 0, maxPlayers = 0, activePlayers = 0, maxObservers = 0, observers = 0;
    int32_t joining = 0, queued = 0, favoriteCount = 0, joinMode = 0;
    int64_t hostUserId = 0;
    BrowserAttributes attributes; // "B-U-"
    bool hasDetails = false;
    BrowserAttributes details;
    std::vector<BrowserPlayer> players;
    int32_t expectedPlayers = 0;
    uint32_t playersTransaction = 0;
    int32_t ping = -1; // -1 not measured, -2 measuring, -3 failed
    float fit = 0.0f;

    int32_t GetCapacity(int32_t index) const {
        return index == 0 ? maxPlayers : index == 1 ? maxObservers : 0;
    }
    int32_t GetOccupancy(int32_t index) const {
        return index == 0 ? activePlayers : index == 1 ? observers : 0;
    }
    const char* GetAttribute(const char* name) const;
    const char* GetDetailAttribute(const char* name) const;
};

struct BrowserLobby {
    int32_t id = 0;
    std::string name, locale;
    int32_t passing = 0, favoriteGames = 0, favoritePlayers = 0, maxGames = 0, gameCount = 0;
    int32_t playerCount = 0;
    int32_t expectedGames = 0;
    uint32_t gamesTransaction = 0;
    std::vector<std::shared_ptr<BrowserGame>> games;
    bool IsOnline() const { return id != -2; }
};

// A sort key: its kind, 0 (greater first) or 1 (smaller first), and the
// attribute it names.
struct BrowserSortKey {
    int32_t kind;
    uint8_t ascending;
    const char* name;
};

// Games: 0 name, 1 favourite, 2 capacity, 3 occupancy, 4 free observer
// places, 5 ping, 6 attribute, 7 detail attribute. Players: 0 name, 1
// attribute. Other kinds are skipped; with no key deciding, equal.
void SortGamesByKeys(std::vector<std::shared_ptr<BrowserGame>>& games, const BrowserSortKey* keys,
                     int32_t count);
void SortPlayersByKeys(std::vector<BrowserPlayer>& players, const BrowserSortKey* keys, int32_t count);

class GameBrowserListener : public PlayNowListener {
public:
    virtual void OnLobbiesReceived(int32_t result) { (void)result; }
    virtual void OnPlayerCountReceived(int32_t count, int32_t result) { (void)count, (void)result; }
    virtual void OnLobbyPlayerCountReceived(BrowserLobby* lobby, int32_t result) {
        (void)lobby, (void)result;
    }
    virtual void OnLobbyGamesReceived(BrowserLobby* lobby, int32_t result) { (void)lobby, (void)result; }
    virtual void OnGameReceived(BrowserGame* game, int32_t result) { (void)game, (void)result; }
    virtual void OnGamePingChanged(int32_t lobbyId, int32_t gameId) { (void)lobbyId, (void)gameId; }
    virtual void OnGameQueryAnswered(BrowserGame* game, int32_t result) { (void)game, (void)result; }
};

// Where the browser's requests go.
class GameBrowserPort {
public:
    virtual ~GameBrowserPort() = default;
    // Sends a lobby request; its answer goes to the browser's OnAnswer. The
    // transaction id.
    virtual uint32_t Send(Packet& request) = 0;
    // Sent without waiting for an answer.
    virtual void SendUnanswered(Packet& request) = 0;
    virtual void Cancel(uint32_t transaction) = 0;
    // The framework disconnects with the code and text.
    virtual void ForcedOff(int32_t code, const char* text) = 0;
};

class GameBrowser {
public:
    // A look-up's completion: the game or none, and the raw result code.
    using Completion = void (*)(void* context, BrowserGame* game, int32_t result);

    explicit GameBrowser(GameBrowserPort& port) : port_(port) {}

    void AddListener(GameBrowserListener* listener) { listeners_.Add(listener); }
    void RemoveListener(GameBrowserListener* listener) { listeners_.Remove(listener); }
    int32_t GetLastError() const { return lastError_; }

    void ResetLobbies();
    void RequestLobbies(const LobbyListFilter& filter, const char* favoritePlayers, const char* favoriteGames,
                        const int64_t* playerIds, int32_t playerIdCount, const char* const* gameIds,
                        int32_t gameIdCount);
    int32_t GetLobbyCount() const { return received_; }
    BrowserLobby* GetLobby(int32_t index);
    BrowserLobby* FindLobby(int32_t id);
    void RequestPlayerCount(int32_t lobbyId = -1);
    int32_t GetPlayerCount() const { return playerCount_; }
    void RequestGames(BrowserLobby& lobby, const LobbyListFilter& filter, int32_t count, int32_t gameId);
    void QueryGame(int32_t lobbyId, int32_t gameId);
    void QueryGameOfPlayerId(int64_t userId);
    void QueryGameOfPlayer(const char* name);
    // The caller's completion alone hears of it (the raw code).
    void LookUpGame(int32_t lobbyId, int32_t gameId, Completion completion, void* context);
    // The first pending look-up of that caller completes at once with -104.
    void CancelGameQuery(void* context);
    void ReleaseGames() { queried_.clear(); }
    const std::vector<std::shared_ptr<BrowserGame>>& QueriedGames() const { return queried_; }
    BrowserGame* FindGame(int32_t lobbyId, int32_t gameId) const;
    void SetGamePing(int32_t lobbyId, int32_t gameId, int32_t ping);
    // kind 1 "Language" … 6 "Other"; another kind sends only a non-empty reason.
    void ReportAbuse(const BrowserGame& game, int32_t playerId, int32_t kind, const char* reason);

    // The answer of a request this browser sent (by its transaction id).
    void OnAnswer(const Packet& answer);
    // A notice the lobby server pushed ("LDAT", "GDAT", "GDET", "PDAT",
    // "PING", "DISC"); false for other kinds.
    bool OnNotice(const Packet& notice);

    const std::vector<BrowserLobby>& Lobbies() const { return lobbies_; }

private:
    enum class Asked { Lobbies, PlayerCount, Games, Lookup };
    struct Request {
        Asked asked;
        int32_t lobbyId;
        Completion completion; // look-ups: none for the browser's own
        void* context;
        std::shared_ptr<BrowserGame> game;
    };
    std::shared_ptr<BrowserGame> Game(int32_t lobbyId, int32_t gameId);
    void Ask(Packet& request, const Request& what);
    void Complete(uint32_t transaction, BrowserGame* game, int32_t result);
    void OnGameRecord(const Packet& record, bool answer);
    template <class F> void Notify(F f) { listeners_.ForEach(f); }

    GameBrowserPort& port_;
    ListenerList<GameBrowserListener> listeners_;
    int32_t lastError_ = 0;
    int32_t playerCount_ = 0;
    std::vector<BrowserLobby> lobbies_;
    int32_t received_ = 0;
    uint32_t lobbiesTransaction_ = 0;
    std::map<uint32_t, Request> requests_;
    std::map<std::pair<int32_t, int32_t>, std::weak_ptr<BrowserGame>> table_;
    std::vector<std::shared_ptr<BrowserGame>> queried_;
};

} // namespace Zorv
