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

class GameBrowser;
class GameBrowserPinger;
class Packet;
struct BrowserGame;

// Texts of at most 63 characters; an empty value is not kept.
using BrowserAttributes = std::map<std::string, std::string>;

// What a game look-up asked for: each field is filled only by the look-up
// that uses it (a look-up by lobby and game id leaves all three empty).
struct BrowserQuery {
    char playerName[16] = {};
    int64_t userId = 0;
    int64_t uniqueId = 0;
};

// The abuse kinds a report may name: 1 "Language" … 6 "Other".
enum BrowserAbuseKind : int32_t {
    kAbuseLanguage = 1,
    kAbuseHarassment,
    kAbuseCheating,
    kAbuseIllegal,
    kAbuseGeneral,
    kAbuseOther
};

struct BrowserPlayer {
    int32_t lobbyId = 0, gameId = 0, playerId = 0;
    int64_t userId = 0;
    std::string name;
    BrowserAttributes attributes;
    // The browser it came from (null for one made elsewhere).
    GameBrowser* browser = nullptr;

    // "SUBA" for this player, sent without waiting for an answer; another
    // kind sends only a non-empty reason.
    void ReportAbuse(int32_t kind, const char* reason) const;
};

// A sort key: its kind, 0 (greater first) or 1 (smaller first), and the
// attribute it names.
struct BrowserSortKey {
    int32_t kind;
    uint8_t ascending;
    const char* name;
};

// The fields of a game record as the lobby server sends them, with its
// details and players.
struct BrowserGameRecord {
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
};

struct BrowserGame : BrowserGameRecord {
    // True when a goes before b.
    using PlayerCompare = bool (*)(const BrowserPlayer& a, const BrowserPlayer& b);

    BrowserGame() = default;
    // A copy belongs to no browser: its requests have nowhere to go and its
    // destruction cancels nothing; nor do its players' reports.
    BrowserGame(const BrowserGame& other) : BrowserGameRecord(other) { Detach(); }
    BrowserGame& operator=(const BrowserGame& other) {
        BrowserGameRecord::operator=(other);
        Detach();
        return *this;
    }
    // A game of a browser cancels its own look-ups (they complete with
    // -104, reported as -602).
    ~BrowserGame();

    // The browser that made it (null for a copy or one made elsewhere).
    GameBrowser* Browser() const { return browser_; }
    void Bind(GameBrowser* browser) { browser_ = browser; }
    // Forgets the browser, its own and its players'.
    void Detach();

    int32_t GetCapacity(int32_t index) const {
        return index == 0 ? maxPlayers : index == 1 ? maxObservers : 0;
    }
    int32_t GetOccupancy(int32_t index) const {
        return index == 0 ? activePlayers : index == 1 ? observers : 0;
    }
    const char* GetAttribute(const char* name) const;
    const char* GetDetailAttribute(const char* name) const;
    bool HasDetails() const { return hasDetails; }
    int32_t GetReceivedPlayerCount() const { return int32_t(players.size()); }
    const BrowserPlayer* GetPlayer(int32_t index) const {
        return index >= 0 && index < int32_t(players.size()) ? &players[size_t(index)] : nullptr;
    }
    const BrowserPlayer* FindPlayer(int32_t playerId) const;
    // The host's IPv4 address read from "I" (most significant byte first);
    // 0 when it is not a dotted address.
    uint32_t GetAddress() const;
    float GetFit() const { return fit; }

    // Look-ups by its own lobby and game id that update the record, its
    // details and players: answered by OnGameRequeried and OnGameReloaded.
    // False when nothing could be sent (a copy, or the send failed).
    bool Requery();
    bool Reload();
    // With the browser's pinger: ping -2 and a ping of the host's address.
    void RequestPing();
    // Drops the details and the players.
    void ClearDetails();
    // "SUBA" for the game (no player), sent without waiting for an answer.
    void ReportAbuse(int32_t kind, const char* reason) const;
    void SortPlayersByKeys(int32_t count, const BrowserSortKey* keys);
    // Nothing without a comparison or with fewer than two players.
    void SortPlayers(PlayerCompare compare);

private:
    GameBrowser* browser_ = nullptr;
};

// The favourites of a lobby or game list: the two texts, the player ids and
// the game texts (each list joined with ';').
struct BrowserFavourites {
    const char* players = nullptr;
    const char* games = nullptr;
    const int64_t* playerIds = nullptr;
    int32_t playerIdCount = 0;
    const char* const* gameIds = nullptr;
    int32_t gameIdCount = 0;
};

struct BrowserLobby {
    // True when a goes before b.
    using GameCompare = bool (*)(const BrowserGame& a, const BrowserGame& b);

    int32_t id = 0;
    std::string name, locale;
    int32_t passing = 0, favoriteGames = 0, favoritePlayers = 0, maxGames = 0, gameCount = 0;
    int32_t playerCount = 0;
    int32_t expectedGames = 0;
    uint32_t gamesTransaction = 0;
    std::vector<std::shared_ptr<BrowserGame>> games;
    // The browser whose list holds it.
    GameBrowser* browser = nullptr;

    bool IsOnline() const { return id != -2; }
    // "PCNT" with its "LID": answered by OnLobbyPlayerCountReceived.
    void RequestPlayerCount();
    // "GLST" of its games: answered by OnGameReceived for each game and
    // OnLobbyGamesReceived once the list is in.
    void RequestGames(const LobbyListFilter& filter, const BrowserFavourites& favourites, int32_t count,
                      int32_t gameId);
    // Drops its games' references.
    void ClearGames() { games.clear(); }
    std::vector<std::shared_ptr<BrowserGame>>& GetGames() { return games; }
    // The game list: count, game by index (null out of range), by game id.
    int32_t ListedGameCount() const { return int32_t(games.size()); }
    BrowserGame* ListedGame(int32_t index) const {
        return index >= 0 && index < int32_t(games.size()) ? games[size_t(index)].get() : nullptr;
    }
    BrowserGame* ListedGameById(int32_t gameId) const;
    void SortGamesByKeys(int32_t count, const BrowserSortKey* keys);
    // Nothing without a comparison or with fewer than two games.
    void SortGames(GameCompare compare);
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
    virtual void OnGameReloaded(BrowserGame* game, int32_t result) { (void)game, (void)result; }
    virtual void OnGameRequeried(BrowserGame* game, int32_t result) { (void)game, (void)result; }
    virtual void OnGameQueryAnswered(BrowserGame* game, const BrowserQuery* query, int32_t result) {
        (void)game, (void)query, (void)result;
    }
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
    // The logged-in user's id (0 when nobody is): a game it hosts is pinged
    // as the local machine.
    virtual int64_t LocalUserId() = 0;
};

class GameBrowser {
public:
    // A look-up's completion: the game or none, the query's copy and the raw
    // result code. A plain function takes a null context.
    using Completion = void (*)(void* context, BrowserGame* game, const BrowserQuery& query, int32_t result);

    explicit GameBrowser(GameBrowserPort& port) : port_(port) {}
    // Its requests are dropped (their answers find nothing), and the games
    // that others still hold forget it.
    ~GameBrowser();
    GameBrowser(const GameBrowser&) = delete;
    GameBrowser& operator=(const GameBrowser&) = delete;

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
    void RequestGames(BrowserLobby& lobby, const LobbyListFilter& filter, const BrowserFavourites& favourites,
                      int32_t count, int32_t gameId);
    void RequestGames(BrowserLobby& lobby, const LobbyListFilter& filter, int32_t count, int32_t gameId) {
        RequestGames(lobby, filter, BrowserFavourites(), count, gameId);
    }
    // The look-ups, answered by OnGameQueryAnswered: 0 when sent, else the
    // error of the request (the lobby server offers no look-up by unique id:
    // that one is -112 and nothing is sent).
    int32_t QueryGame(int32_t lobbyId, int32_t gameId);
    int32_t QueryGameOfPlayerId(int64_t userId);
    int32_t QueryGameOfPlayer(const char* name);
    int32_t QueryGameOfUniqueId(int64_t uniqueId);
    // The caller's completion alone hears of it (the raw code).
    int32_t LookUpGame(int32_t lobbyId, int32_t gameId, Completion completion, void* context);
    // The first pending look-up of that caller completes at once with -104.
    void CancelGameQuery(void* context);
    void ReleaseGames() { queried_.clear(); }
    const std::vector<std::shared_ptr<BrowserGame>>& QueriedGames() const { return queried_; }
    BrowserGame* FindGame(int32_t lobbyId, int32_t gameId) const;
    void SetGamePing(int32_t lobbyId, int32_t gameId, int32_t ping);
    // kind 1 "Language" … 6 "Other"; another kind sends only a non-empty reason.
    void ReportAbuse(const BrowserGame& game, int32_t playerId, int32_t kind, const char* reason);
    // The pinger that RequestPing uses (none: games are not pinged).
    void SetPinger(GameBrowserPinger* pinger) { pinger_ = pinger; }

    // A game's own look-ups (Requery, Reload): 0 when sent.
    int32_t LookUpOwnGame(BrowserGame& game, bool reload);
    void PingGame(BrowserGame& game);
    // A game going away: its pending look-ups complete with -104.
    void GameGone(BrowserGame* game);

    // The answer of a request this browser sent (by its transaction id).
    void OnAnswer(const Packet& answer);
    // A notice the lobby server pushed ("LDAT", "GDAT", "GDET", "PDAT",
    // "PING", "DISC"); false for other kinds.
    bool OnNotice(const Packet& notice);

    const std::vector<BrowserLobby>& Lobbies() const { return lobbies_; }

private:
    enum class Asked { Lobbies, PlayerCount, Games, Lookup };
    // Who hears of a look-up: the browser's listeners, the caller's
    // completion, or the game's own Requery or Reload notice.
    enum class Answer { Listeners, Caller, Requery, Reload };
    struct Request {
        Request() = default;
        Request(Asked a, int32_t lobby, Answer who = Answer::Listeners)
            : asked(a), lobbyId(lobby), answer(who) {}
        Asked asked = Asked::Lookup;
        int32_t lobbyId = 0;
        Answer answer = Answer::Listeners;
        Completion completion = nullptr;
        void* context = nullptr;
        // The game whose look-up it is (Requery, Reload): not held, since its
        // destruction cancels the look-up.
        BrowserGame* owner = nullptr;
        BrowserQuery query;
        std::shared_ptr<BrowserGame> game;
    };
    std::shared_ptr<BrowserGame> Game(int32_t lobbyId, int32_t gameId);
    // 0 when sent (the request is then pending), else the send's error.
    int32_t Ask(Packet& request, const Request& what);
    void Complete(uint32_t transaction, BrowserGame* game, int32_t result);
    void OnGameRecord(const Packet& record, bool answer);
    template <class F> void Notify(F f) { listeners_.ForEach(f); }

    GameBrowserPort& port_;
    GameBrowserPinger* pinger_ = nullptr;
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
