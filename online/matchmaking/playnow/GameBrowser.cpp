/*
 * Keeps a picture of lobbies, games and players from what the lobby server sends. A request that
 * expects an answer goes through Ask, which notes it in requests_ under its transaction number;
 * OnAnswer finds it there, and OnNotice takes the records that follow. List requests leave
 * requests_ at their answer, while a look-up stays until it completes, fails or is cancelled.
 * table_ holds weak references, so a pair of lobby and game ids leads to one shared BrowserGame,
 * kept alive by lobby lists, pending requests and queried_. Complete maps errors for listeners but
 * hands a caller's completion the raw code.
 */
#include "online/matchmaking/playnow/GameBrowser.h"

#include "net/socket/Socket.h"
#include "online/matchmaking/playnow/GameBrowserPinger.h"
#include "online/service/Helpers.h"
#include "online/service/Packet.h"
#include "online/service/Telemetry.h"
#include "online/service/TransactionManager.h"

#include <algorithm>
#include <cstring>

namespace Zorv {

namespace {

// The transaction a lobby message belongs to: the connection reads it from
// the message's "TID" field; a message made without a connection carries it
// in its code.
uint32_t TransactionOf(const Packet& packet) {
    return packet.tid != 0 ? packet.tid : packet.GetTid();
}

// The array of five characters accepts only literals of four characters and their terminator, so a
// code of the wrong length does not compile.
constexpr uint32_t Code(const char (&text)[5]) {
    return uint32_t(NetCode(text));
}

// More lobbies than a lobby server lists are refused, not allocated.
constexpr int32_t kMaxLobbies = 4096;
// Players kept per game, as many as a game can hold.
constexpr int32_t kMaxPlayers = 32;
constexpr int32_t kTextLimit = 64;

// The size counts the terminator, so 128 leaves room for 127 characters. A value that cannot be
// read gives an empty string, and the resize drops the zeros left after the text.
std::string Text(const Packet& packet, const char* key, int32_t size) {
    std::string text(size_t(size), '\0');
    if (!packet.GetString(key, text.data(), size)) return std::string();
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Every key of the view with a non-empty value, names and values cut to 63
// characters.
void CopyAttributes(const AttributeMap& view, BrowserAttributes& out) {
    // Clearing first makes a repeated record replace the old attributes instead of adding to them.
    out.clear();
    AttributeIterator at = view.Begin();
    char key[kTextLimit], value[kTextLimit];
    while (view.Next(at, key, sizeof(key))) {
        view.GetText(key, value, sizeof(value));
        // Since empty values are left out, looking one up later gives null, the same as for a key
        // that was not sent.
        if (value[0] != 0) out[key] = value;
    }
}

// The pointer leads into the map's own string, so it holds only until that entry is changed or
// removed.
const char* Find(const BrowserAttributes& map, const char* name) {
    if (name == nullptr) return nullptr;
    auto at = map.find(name);
    return at == map.end() ? nullptr : at->second.c_str();
}

// -1, 0 or 1 for "a before b" under one key; 0 also for "undecided".
int32_t CompareTexts(const char* a, const char* b) {
    // A missing text on either side leaves the key undecided, and Before goes on to the next key.
    if (a == nullptr || b == nullptr) return 0;
    const int32_t c = std::strcmp(a, b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int32_t CompareNumbers(int64_t a, int64_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// Whether a goes before b: the first key that decides, greater first unless
// the key asks for ascending order.
template <class T, class Compare>
bool Before(const T& a, const T& b, const BrowserSortKey* keys, int32_t count, Compare compare) {
    // With the keys ping ascending and then name, pings of 30 and 40 compare as -1, so a goes
    // first. Two pings of 40 compare as 0, and the name decides, greater first unless that key is
    // ascending too.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t c = compare(a, b, keys[i]);
        if (c == 0) continue;
        return keys[i].ascending != 0 ? c < 0 : c > 0;
    }
    // Elements that no key tells apart are not before each other, which std::sort requires of
    // equal elements.
    return false;
}

int32_t CompareGames(const BrowserGame& a, const BrowserGame& b, const BrowserSortKey& key) {
    switch (key.kind) {
    case 0:
        return CompareTexts(a.name.c_str(), b.name.c_str());
    case 1:
        return CompareNumbers(a.favorite ? 1 : 0, b.favorite ? 1 : 0);
    case 2:
        return CompareNumbers(a.GetCapacity(0), b.GetCapacity(0));
    case 3:
        return CompareNumbers(a.GetOccupancy(0), b.GetOccupancy(0));
    case 4:
        // Compares what is left when occupancy is taken from capacity at index 1: 10 less 7 gives
        // 3, which goes ahead of 2 unless the key is ascending.
        return CompareNumbers(a.GetCapacity(1) - a.GetOccupancy(1), b.GetCapacity(1) - b.GetOccupancy(1));
    case 5:
        return CompareNumbers(a.ping, b.ping);
    case 6:
        return CompareTexts(a.GetAttribute(key.name), b.GetAttribute(key.name));
    case 7:
        return CompareTexts(a.GetDetailAttribute(key.name), b.GetDetailAttribute(key.name));
    default:
        // An unknown kind decides nothing, so the remaining keys still count.
        return 0;
    }
}

int32_t ComparePlayers(const BrowserPlayer& a, const BrowserPlayer& b, const BrowserSortKey& key) {
    if (key.kind == 0) return CompareTexts(a.name.c_str(), b.name.c_str());
    if (key.kind == 1) return CompareTexts(Find(a.attributes, key.name), Find(b.attributes, key.name));
    return 0;
}

} // namespace

const char* BrowserGame::GetAttribute(const char* name) const {
    return Find(attributes, name);
}

const char* BrowserGame::GetDetailAttribute(const char* name) const {
    return Find(details, name);
}

BrowserGame::~BrowserGame() {
    // Lets the browser withdraw the look-ups that name this game as their owner, since they hold a
    // plain pointer to it. After Detach there is no browser left to tell.
    if (browser_ != nullptr) browser_->GameGone(this);
}

// Called when the browser is destroyed, because shared references can keep a game alive longer.
// Afterwards the game's requests and its players' reports do nothing.
void BrowserGame::Detach() {
    browser_ = nullptr;
    for (BrowserPlayer& player : players)
        player.browser = nullptr;
}

const BrowserPlayer* BrowserGame::FindPlayer(int32_t playerId) const {
    for (const BrowserPlayer& player : players)
        if (player.playerId == playerId) return &player;
    return nullptr;
}

uint32_t BrowserGame::GetAddress() const {
    uint32_t result = 0;
    const char* at = address.c_str();
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *at++ != '.') return 0;
        if (*at < '0' || *at > '9') return 0;
        uint32_t value = 0;
        for (int digits = 0; *at >= '0' && *at <= '9'; ++at) {
            value = value * 10 + uint32_t(*at - '0');
            // Testing after each digit refuses "256" and "0001" at once and keeps value far from
            // overflowing.
            if (++digits > 3 || value > 255) return 0;
        }
        result = result << 8 | value;
    }
    return *at == 0 ? result : 0;
}

// True means only that the look-up was sent. Its result comes later through OnGameRequeried, or
// through OnGameReloaded in the case of Reload.
bool BrowserGame::Requery() {
    return browser_ != nullptr && browser_->LookUpOwnGame(*this, false) == 0;
}

bool BrowserGame::Reload() {
    return browser_ != nullptr && browser_->LookUpOwnGame(*this, true) == 0;
}

void BrowserGame::RequestPing() {
    if (browser_ != nullptr) browser_->PingGame(*this);
}

void BrowserGame::ClearDetails() {
    hasDetails = false;
    details.clear();
    players.clear();
}

void BrowserGame::ReportAbuse(int32_t kind, const char* reason) const {
    // The 0 in the place of a player id reports the game itself and not one of its players.
    if (browser_ != nullptr) browser_->ReportAbuse(*this, 0, kind, reason);
}

void BrowserGame::SortPlayersByKeys(int32_t count, const BrowserSortKey* keys) {
    // The qualified name is needed because the member of the same name hides the free function.
    // Note that the two take the keys and the count in opposite order.
    Zorv::SortPlayersByKeys(players, keys, count);
}

void BrowserGame::SortPlayers(PlayerCompare compare) {
    if (compare == nullptr || players.size() < 2) return;
    std::sort(players.begin(), players.end(), compare);
}

void BrowserPlayer::ReportAbuse(int32_t kind, const char* reason) const {
    if (browser == nullptr) return;
    // This temporary game carries just the two ids, which are all that GameBrowser::ReportAbuse
    // reads from it.
    BrowserGame game;
    game.lobbyId = lobbyId;
    game.gameId = gameId;
    browser->ReportAbuse(game, playerId, kind, reason);
}

void BrowserLobby::RequestPlayerCount() {
    if (browser != nullptr) browser->RequestPlayerCount(id);
}

void BrowserLobby::RequestGames(const LobbyListFilter& filter, const BrowserFavourites& favourites,
                                int32_t count, int32_t gameId) {
    if (browser != nullptr) browser->RequestGames(*this, filter, favourites, count, gameId);
}

// The lobby's list keeps the ownership, so the pointer must not be kept beyond the next change of
// that list.
BrowserGame* BrowserLobby::ListedGameById(int32_t gameId) const {
    for (const auto& game : games)
        if (game->gameId == gameId) return game.get();
    return nullptr;
}

void BrowserLobby::SortGamesByKeys(int32_t count, const BrowserSortKey* keys) {
    Zorv::SortGamesByKeys(games, keys, count);
}

void BrowserLobby::SortGames(GameCompare compare) {
    if (compare == nullptr || games.size() < 2) return;
    // Only the shared pointers change places. The BrowserGame objects stay where they are, so
    // pointers to them remain good.
    std::sort(games.begin(), games.end(),
              [compare](const auto& a, const auto& b) { return compare(*a, *b); });
}

void SortGamesByKeys(std::vector<std::shared_ptr<BrowserGame>>& games, const BrowserSortKey* keys,
                     int32_t count) {
    if (keys == nullptr || count <= 0 || games.size() < 2) return;
    // std::sort is not stable, so games that all the keys leave undecided may come out in a
    // different order each time.
    std::sort(games.begin(), games.end(),
              [&](const auto& a, const auto& b) { return Before(*a, *b, keys, count, CompareGames); });
}

void SortPlayersByKeys(std::vector<BrowserPlayer>& players, const BrowserSortKey* keys, int32_t count) {
    if (keys == nullptr || count <= 0 || players.size() < 2) return;
    std::sort(players.begin(), players.end(), [&](const BrowserPlayer& a, const BrowserPlayer& b) {
        return Before(a, b, keys, count, ComparePlayers);
    });
}

GameBrowser::~GameBrowser() {
    // Cancelled answers come back to OnAnswer, which no longer knows them.
    std::map<uint32_t, Request> pending;
    pending.swap(requests_);
    for (const auto& [transaction, request] : pending)
        port_.Cancel(transaction);
    // The games in lobbies_ and queried_ may be destroyed along with those members, after this
    // body has ended. Detaching them first keeps their destructors from calling GameGone on a
    // browser that is going away.
    for (auto& [key, slot] : table_)
        if (std::shared_ptr<BrowserGame> game = slot.lock()) game->Detach();
    for (BrowserLobby& lobby : lobbies_)
        lobby.browser = nullptr;
}

// With no lobbies and received_ at 0, a late LDAT notice of the earlier list finds no place to
// fill and is ignored by OnNotice.
void GameBrowser::ResetLobbies() {
    lobbies_.clear();
    received_ = 0;
}

// Returns 0 once the request is sent and noted. On another result nothing is noted, so no answer,
// listener call or completion will follow for it.
int32_t GameBrowser::Ask(Packet& request, const Request& what) {
    // A request its encoder refused is not sent.
    if (request.error != 0) return request.error;
    const uint32_t transaction = port_.Send(request);
    if (transaction == 0) return kTxnWrongState;
    requests_[transaction] = what;
    return 0;
}

namespace {

// The favourite ids and game texts as the lobby server reads them: joined
// by ';', whole entries only, below 256 bytes with the terminator.
void WriteFavourites(Packet& packet, const BrowserFavourites& favourites) {
    // The buffers start out as zeros, so a missing or empty list is written as an empty string.
    char players[256] = {}, games[256] = {};
    if (favourites.playerIds != nullptr && favourites.playerIdCount > 0)
        JoinNumbers(favourites.playerIds, favourites.playerIdCount, ';', players, 256);
    if (favourites.gameIds != nullptr && favourites.gameIdCount > 0)
        JoinTexts(favourites.gameIds, favourites.gameIdCount, ';', games, 256);
    // Whatever the request's encoder put under these two keys gives way to the lists joined here.
    packet.DeleteKey("FAV-PLAYER-UID");
    packet.DeleteKey("FAV-GAME-UID");
    packet.SetString("FAV-PLAYER-UID", players);
    packet.SetString("FAV-GAME-UID", games);
}

// Passes on only the two texts; the id lists go into the packet through WriteFavourites.
LobbyFavourites Texts(const BrowserFavourites& favourites) {
    LobbyFavourites texts;
    texts.player = favourites.players;
    texts.game = favourites.games;
    return texts;
}

} // namespace

void GameBrowser::RequestLobbies(const LobbyListFilter& filter, const char* favoritePlayers,
                                 const char* favoriteGames, const int64_t* playerIds, int32_t playerIdCount,
                                 const char* const* gameIds, int32_t gameIdCount) {
    // The old list goes before the request is sent, so GetLobby gives null until the first lobby
    // of the new list has arrived.
    ResetLobbies();
    const BrowserFavourites favourites{favoritePlayers, favoriteGames, playerIds,
                                       playerIdCount,   gameIds,       gameIdCount};
    Packet packet;
    TollbrayService::LLST(packet, filter, Texts(favourites));
    WriteFavourites(packet, favourites);
    Ask(packet, {Asked::Lobbies, 0});
}

// lobbies_ gets its full size at the answer, while its entries are filled one by one. With 5
// announced and 2 received, index 2 gives null although the entry exists.
BrowserLobby* GameBrowser::GetLobby(int32_t index) {
    return index >= 0 && index < received_ && index < int32_t(lobbies_.size()) ? &lobbies_[size_t(index)]
                                                                               : nullptr;
}

BrowserLobby* GameBrowser::FindLobby(int32_t id) {
    // Entries from received_ on are still blank, and their default ids must not be matched.
    for (int32_t i = 0; i < received_ && i < int32_t(lobbies_.size()); ++i)
        if (lobbies_[size_t(i)].id == id) return &lobbies_[size_t(i)];
    return nullptr;
}

// An id of -1 asks for the count that OnAnswer keeps in playerCount_ and reports by
// OnPlayerCountReceived, instead of setting it in one lobby.
void GameBrowser::RequestPlayerCount(int32_t lobbyId) {
    Packet packet;
    TollbrayService::PCNT(packet, lobbyId);
    Ask(packet, {Asked::PlayerCount, lobbyId});
}

void GameBrowser::RequestGames(BrowserLobby& lobby, const LobbyListFilter& filter,
                               const BrowserFavourites& favourites, int32_t count, int32_t gameId) {
    lobby.ClearGames();
    Packet packet;
    TollbrayService::GLST(packet, lobby.id, 0, filter, gameId, count, Texts(favourites));
    WriteFavourites(packet, favourites);
    // The request notes the lobby's id and not its address, because lobbies_ may be rebuilt before
    // the answer comes.
    Ask(packet, {Asked::Games, lobby.id});
}

int32_t GameBrowser::QueryGame(int32_t lobbyId, int32_t gameId) {
    Packet packet;
    TollbrayService::GdatByGame(packet, lobbyId, gameId);
    return Ask(packet, {Asked::Lookup, lobbyId});
}

int32_t GameBrowser::QueryGameOfPlayerId(int64_t userId) {
    Packet packet;
    TollbrayService::GdatByUserId(packet, userId, 0);
    Request what{Asked::Lookup, 0};
    // The query is kept with the request so that OnGameQueryAnswered can tell listeners which
    // question was answered.
    what.query.userId = userId;
    return Ask(packet, what);
}

int32_t GameBrowser::QueryGameOfPlayer(const char* name) {
    Packet packet;
    TollbrayService::GdatByUserName(packet, name, 0);
    Request what{Asked::Lookup, 0};
    if (name != nullptr) {
        std::strncpy(what.query.playerName, name, sizeof what.query.playerName - 1);
        // strncpy writes no terminator when the name fills the buffer. A long name is cut only in
        // this copy; the encoder above was given the whole one.
        what.query.playerName[sizeof what.query.playerName - 1] = 0;
    }
    return Ask(packet, what);
}

int32_t GameBrowser::QueryGameOfUniqueId(int64_t uniqueId) {
    Packet packet;
    TollbrayService::GdatNotOffered(packet);
    Request what{Asked::Lookup, 0};
    // The id goes only into the query for the listeners; the encoder is not given it.
    what.query.uniqueId = uniqueId;
    return Ask(packet, what);
}

// The completion gets the context back, and CancelGameQuery finds the look-up by that same
// context. If the result is not 0, the completion will not be called.
int32_t GameBrowser::LookUpGame(int32_t lobbyId, int32_t gameId, Completion completion, void* context) {
    Packet packet;
    TollbrayService::GdatByGame(packet, lobbyId, gameId);
    Request what{Asked::Lookup, lobbyId, Answer::Caller};
    what.completion = completion;
    what.context = context;
    return Ask(packet, what);
}

int32_t GameBrowser::LookUpOwnGame(BrowserGame& game, bool reload) {
    Packet packet;
    TollbrayService::GdatByGame(packet, game.lobbyId, game.gameId);
    Request what{Asked::Lookup, game.lobbyId, reload ? Answer::Reload : Answer::Requery};
    // A plain pointer, so the look-up does not keep its game alive. It stays valid because the
    // game's destructor calls GameGone, which removes the request.
    what.owner = &game;
    return Ask(packet, what);
}

void GameBrowser::PingGame(BrowserGame& game) {
    if (pinger_ == nullptr) return;
    // Stays at -2 until SetGamePing stores another value. Without a pinger the old ping is left
    // alone.
    game.ping = -2;
    PingGameAddress address;
    address.kind = 0;
    // A host id of 0 is excluded first, so that it cannot match a local user id that is also 0.
    address.localHost = game.hostUserId != 0 && game.hostUserId == port_.LocalUserId();
    address.address = game.GetAddress();
    // Points into the game's own string, so it is good only while game.address stays unchanged.
    address.text = game.address.c_str();
    pinger_->PingGame(address, game.lobbyId, game.gameId);
}

// Cancels the first look-up of LookUpGame with this context that has a completion, and then
// returns. Listeners are told with the mapped error, and the completion gets kTxnCancelled itself.
void GameBrowser::CancelGameQuery(void* context) {
    for (auto& [transaction, request] : requests_) {
        if (request.asked != Asked::Lookup || request.answer != Answer::Caller ||
            request.completion == nullptr || request.context != context)
            continue;
        // The number and the request are copied because erasing destroys both. The erase comes
        // before the cancel, so that an answer brought back by Cancel finds no request and the
        // completion runs once.
        const uint32_t id = transaction;
        const Request done = request;
        requests_.erase(id);
        port_.Cancel(id);
        const int32_t mapped = MapLobbyError(kTxnCancelled, &lastError_);
        Notify([&](GameBrowserListener* l) { l->OnGameReceived(nullptr, mapped); });
        done.completion(done.context, nullptr, done.query, kTxnCancelled);
        return;
    }
}

// Runs from the game's destructor, so listeners are given null and not the dying game.
void GameBrowser::GameGone(BrowserGame* game) {
    for (auto at = requests_.begin(); at != requests_.end();) {
        if (at->second.owner != game) {
            ++at;
            continue;
        }
        // Copied and erased before Cancel and the listeners run, as either may lead back into
        // requests_.
        const uint32_t id = at->first;
        const Request done = at->second;
        at = requests_.erase(at);
        port_.Cancel(id);
        const int32_t mapped = MapLobbyError(kTxnCancelled, &lastError_);
        Notify([&](GameBrowserListener* l) {
            if (done.answer == Answer::Reload)
                l->OnGameReloaded(nullptr, mapped);
            else
                l->OnGameRequeried(nullptr, mapped);
        });
        // A listener may have sent new requests: start again from the first.
        at = requests_.begin();
    }
}

// The temporary reference from lock ends with the return, so the pointer is good only while
// someone else holds the game. A game that has already gone gives null.
BrowserGame* GameBrowser::FindGame(int32_t lobbyId, int32_t gameId) const {
    auto at = table_.find({lobbyId, gameId});
    if (at == table_.end()) return nullptr;
    return at->second.lock().get();
}

// Finds or makes the one object for this pair of ids, so a new record updates the game that
// lobbies and other holders already have. The clean-up below cannot remove its slot, because the
// local reference keeps it from expiring.
std::shared_ptr<BrowserGame> GameBrowser::Game(int32_t lobbyId, int32_t gameId) {
    std::weak_ptr<BrowserGame>& slot = table_[{lobbyId, gameId}];
    std::shared_ptr<BrowserGame> game = slot.lock();
    if (game == nullptr) {
        game = std::make_shared<BrowserGame>();
        game->lobbyId = lobbyId;
        game->gameId = gameId;
        slot = game;
    }
    // Forget games whose last reference went.
    for (auto at = table_.begin(); at != table_.end();)
        at = at->second.expired() ? table_.erase(at) : std::next(at);
    return game;
}

// A result for a game that nobody holds any more is dropped without a notice.
void GameBrowser::SetGamePing(int32_t lobbyId, int32_t gameId, int32_t ping) {
    BrowserGame* game = FindGame(lobbyId, gameId);
    if (game == nullptr) return;
    game->ping = ping;
    Notify([&](GameBrowserListener* l) { l->OnGamePingChanged(lobbyId, gameId); });
}

void GameBrowser::ReportAbuse(const BrowserGame& game, int32_t playerId, int32_t kind, const char* reason) {
    Packet packet;
    TollbrayService::ABUS(packet, game.lobbyId, game.gameId, playerId, kind, reason);
    // Nothing is noted in requests_, so no success or failure of the report is passed on.
    port_.SendUnanswered(packet);
}

// Ends a look-up at most once: the request is erased here, so a later call with the same
// transaction finds nothing and returns.
void GameBrowser::Complete(uint32_t transaction, BrowserGame* game, int32_t result) {
    auto at = requests_.find(transaction);
    if (at == requests_.end() || at->second.asked != Asked::Lookup) return;
    // The copy outlives the erase and, through its game reference, keeps a looked-up game alive
    // during the callbacks. They may send new requests, since the old one is already gone.
    const Request request = at->second;
    requests_.erase(at);
    switch (request.answer) {
    case Answer::Caller:
        // The caller gets the result code unmapped, and lastError_ is not touched.
        if (request.completion != nullptr) request.completion(request.context, game, request.query, result);
        return;
    case Answer::Requery:
    case Answer::Reload: {
        const int32_t mapped = MapLobbyError(result, &lastError_);
        Notify([&](GameBrowserListener* l) {
            if (request.answer == Answer::Reload)
                l->OnGameReloaded(game, mapped);
            else
                l->OnGameRequeried(game, mapped);
        });
        return;
    }
    case Answer::Listeners:
        break;
    }
    // Keeps the found game alive after the request and its reference have gone.
    if (result == 0 && request.game != nullptr) queried_.push_back(request.game);
    const int32_t mapped = MapLobbyError(result, &lastError_);
    Notify([&](GameBrowserListener* l) { l->OnGameQueryAnswered(game, &request.query, mapped); });
}

// Takes in a game record, either as one entry of a lobby's list or, with answer true, as the start
// of a look-up's result. The shared fields are filled in the same way for both; only the handling
// of details, players and listeners differs.
void GameBrowser::OnGameRecord(const Packet& record, bool answer) {
    LobbyGame decoded;
    decoded.Decode(record);
    // This reference keeps a newly made game alive until a list or a request takes it over.
    std::shared_ptr<BrowserGame> game = Game(decoded.lid, decoded.gid);
    BrowserGame& g = *game;
    g.Bind(this);
    g.name = decoded.name;
    g.privateGame = decoded.pType;
    g.address = decoded.i;
    g.p = decoded.p;
    g.password = decoded.pw;
    g.maxPlayers = decoded.mp;
    g.activePlayers = decoded.ap;
    g.maxObservers = decoded.maxObservers;
    g.observers = decoded.numObservers;
    g.joining = decoded.jp;
    g.queued = decoded.qp;
    g.hostName = decoded.hn;
    g.hostUserId = decoded.hu;
    g.version = decoded.v;
    g.buildVersion = decoded.version;
    g.favorite = decoded.f;
    g.favoriteCount = decoded.nf;
    g.platform = decoded.pl;
    g.platformAddress = decoded.platformId;
    g.joinMode = decoded.joinMode;
    CopyAttributes(decoded.attributes, g.attributes);
    if (!answer) {
        // A game-list notice: no players expected.
        g.expectedPlayers = 0;
        lastError_ = 0;
        BrowserLobby* lobby = FindLobby(decoded.lid);
        // A game that is sent twice is updated in place and listed once, so repeats do not count
        // towards expectedGames.
        if (lobby != nullptr &&
            std::none_of(lobby->games.begin(), lobby->games.end(), [&](const auto& e) { return e == game; }))
            lobby->games.push_back(game);
        Notify([&](GameBrowserListener* l) { l->OnGameReceived(&g, 0); });
        // The list is complete when it holds as many games as the answer to the games request
        // announced.
        if (lobby != nullptr && int32_t(lobby->games.size()) >= lobby->expectedGames)
            Notify([&](GameBrowserListener* l) { l->OnLobbyGamesReceived(lobby, 0); });
        return;
    }
    // A look-up's answer: its details and players follow as notices of the
    // same transaction. A count that cannot be a game's is not waited for.
    g.hasDetails = false;
    // The old details and players go at once, so the game shows none until the notices of this
    // look-up arrive.
    g.details.clear();
    g.players.clear();
    // A count of 40 becomes 32, and -1 becomes 0. At 0 the GDET notice alone completes the
    // look-up; otherwise the last expected PDAT does.
    g.expectedPlayers = std::clamp(decoded.ap, 0, kMaxPlayers);
    // OnNotice compares player notices with this number, so those of an earlier look-up of the
    // same game are not mixed in.
    g.playersTransaction = TransactionOf(record);
    // A game's own look-up does not hold it: its destruction cancels the look-up.
    auto at = requests_.find(TransactionOf(record));
    if (at != requests_.end() && at->second.owner == nullptr) at->second.game = game;
}

void GameBrowser::OnAnswer(const Packet& answer) {
    auto at = requests_.find(TransactionOf(answer));
    if (at == requests_.end()) return;
    // A copy, because the list and count cases erase the entry and still use the request
    // afterwards. A successful look-up stays in requests_, as its details are still to come.
    const Request request = at->second;
    const int32_t error = ReplyError(answer);
    switch (request.asked) {
    case Asked::Lobbies: {
        requests_.erase(at);
        if (error != 0) {
            const int32_t mapped = MapLobbyError(error, &lastError_);
            Notify([&](GameBrowserListener* l) { l->OnLobbiesReceived(mapped); });
            return;
        }
        const int32_t count = answer.GetNumber("NUM-LOBBIES", 0);
        // Testing the range before the assign below keeps a bad count from deciding how much is
        // allocated; 5000, for instance, is reported as -602.
        if (count < 0 || count > kMaxLobbies) {
            Notify([](GameBrowserListener* l) { l->OnLobbiesReceived(-602); });
            return;
        }
        // No lobby notice will follow an empty list, so listeners are told now.
        if (count == 0) {
            lastError_ = 0;
            Notify([](GameBrowserListener* l) { l->OnLobbiesReceived(0); });
            return;
        }
        // Makes blank entries for the LDAT notices to fill in order. The transaction number stored
        // below is how those notices are recognised.
        lobbies_.assign(size_t(count), BrowserLobby());
        for (BrowserLobby& lobby : lobbies_)
            lobby.browser = this;
        received_ = 0;
        lobbiesTransaction_ = TransactionOf(answer);
        return;
    }
    case Asked::PlayerCount: {
        requests_.erase(at);
        const int32_t mapped = error != 0 ? MapLobbyError(error, &lastError_) : 0;
        // A failed request counts as 0 players, which for the id -1 also replaces the stored
        // playerCount_.
        const int32_t count = error != 0 ? 0 : answer.GetNumber("COUNT", 0);
        if (request.lobbyId == -1) {
            playerCount_ = count;
            Notify([&](GameBrowserListener* l) { l->OnPlayerCountReceived(count, mapped); });
            return;
        }
        // The id that was asked for stands in when the answer has no LID. The lobby may be null
        // here, after an error or when the list has changed meanwhile.
        BrowserLobby* lobby = error != 0 ? nullptr : FindLobby(answer.GetNumber("LID", request.lobbyId));
        if (lobby != nullptr) lobby->playerCount = count;
        Notify([&](GameBrowserListener* l) { l->OnLobbyPlayerCountReceived(lobby, mapped); });
        return;
    }
    case Asked::Games: {
        requests_.erase(at);
        if (error != 0) {
            const int32_t mapped = MapLobbyError(error, &lastError_);
            Notify([&](GameBrowserListener* l) { l->OnLobbyGamesReceived(nullptr, mapped); });
            return;
        }
        BrowserLobby* lobby = FindLobby(answer.GetNumber("LID", request.lobbyId));
        const int32_t expected = answer.GetNumber("NUM-GAMES", 0);
        // The lobby list was reset or replaced since the request, so there is nowhere to put the
        // games.
        if (lobby == nullptr) return;
        lobby->expectedGames = expected;
        // RequestGames has already cleared the list, but games may have come in between, and they
        // must not count towards the new total.
        lobby->ClearGames();
        lobby->gamesTransaction = TransactionOf(answer);
        // OnGameRecord reports a finished list only when a game arrives, so an empty one has to be
        // reported here.
        if (expected == 0) {
            TelemetryLogText(Code("BRWR"), Code("ENVZ"), nullptr);
            lastError_ = 0;
            Notify([&](GameBrowserListener* l) { l->OnLobbyGamesReceived(lobby, 0); });
        }
        return;
    }
    case Asked::Lookup:
        if (error != 0) {
            const int32_t mapped = MapLobbyError(error, &lastError_);
            // Look-ups made by LookUpGame are left out, as their caller hears of the failure
            // through the completion.
            if (request.answer != Answer::Caller)
                Notify([&](GameBrowserListener* l) { l->OnGameReceived(nullptr, mapped); });
            // Gets the unmapped error, because Complete does its own mapping where listeners are
            // concerned.
            Complete(TransactionOf(answer), nullptr, error);
            return;
        }
        OnGameRecord(answer, true);
        return;
    }
}

// True means the kind is known here, even when the notice itself was out of date and dropped.
// False leaves it to the caller.
bool GameBrowser::OnNotice(const Packet& notice) {
    const uint32_t kind = notice.kind;
    if (kind == Code("PING")) {
        Packet ping;
        TollbrayService::PING(ping);
        port_.SendUnanswered(ping);
        return true;
    }
    if (kind == Code("DISC")) {
        port_.ForcedOff(-208, "Forced off by Tollbray.");
        return true;
    }
    if (kind == Code("LDAT")) {
        // Ignores lobbies of a list that has been replaced, and any beyond the announced count,
        // which would otherwise be written past the end of lobbies_.
        if (TransactionOf(notice) != lobbiesTransaction_ || received_ >= int32_t(lobbies_.size()))
            return true;
        BrowserLobby& lobby = lobbies_[size_t(received_++)];
        lobby.id = notice.GetNumber("LID", 0);
        lobby.name = Text(notice, "NAME", 128);
        lobby.passing = notice.GetNumber("PASSING", 0);
        lobby.favoriteGames = notice.GetNumber("FAVORITE-GAMES", 0);
        lobby.favoritePlayers = notice.GetNumber("FAVORITE-PLAYERS", 0);
        lobby.locale = Text(notice, "LOCALE", 8);
        lobby.maxGames = notice.GetNumber("MAX-GAMES", 0);
        lobby.gameCount = notice.GetNumber("NUM-GAMES", 0);
        // With 3 lobbies announced, received_ reaches 3 at the third notice, and only then do
        // listeners hear that the list is there.
        if (received_ == int32_t(lobbies_.size())) {
            lastError_ = 0;
            Notify([](GameBrowserListener* l) { l->OnLobbiesReceived(0); });
        }
        return true;
    }
    if (kind == Code("GDAT")) {
        // The record of a look-up in flight, or a game of a lobby's list.
        auto at = requests_.find(TransactionOf(notice));
        // A record whose look-up has already ended is no longer in requests_ and is handled as a
        // list entry.
        OnGameRecord(notice, at != requests_.end() && at->second.asked == Asked::Lookup);
        return true;
    }
    if (kind == Code("GDET")) {
        LobbyGameDetails decoded;
        decoded.Decode(notice);
        // A pending look-up holds its game, unless the game asked for itself, so null means that
        // nobody wants these details any more.
        BrowserGame* game = FindGame(decoded.lid, decoded.gid);
        if (game == nullptr) return true;
        game->uniqueId = decoded.ugid;
        CopyAttributes(decoded.details, game->details);
        game->hasDetails = true;
        // No player notices are awaited, so the details finish the look-up. For a game with no
        // look-up pending, Complete finds no request and does nothing.
        if (game->expectedPlayers == 0) Complete(game->playersTransaction, game, 0);
        return true;
    }
    if (kind == Code("PDAT")) {
        LobbyPlayer decoded;
        decoded.Decode(notice);
        BrowserGame* game = FindGame(decoded.lid, decoded.gid);
        // Accepts players only from the game's latest look-up and only up to the expected number,
        // so extra notices cannot make the list grow.
        if (game == nullptr || TransactionOf(notice) != game->playersTransaction ||
            int32_t(game->players.size()) >= game->expectedPlayers)
            return true;
        BrowserPlayer player;
        player.lobbyId = decoded.lid;
        player.gameId = decoded.gid;
        player.playerId = decoded.pid;
        player.userId = decoded.uid;
        player.name = decoded.name;
        CopyAttributes(decoded.attributes, player.attributes);
        player.browser = this;
        game->players.push_back(std::move(player));
        // With 3 players expected, the third notice makes the sizes equal and completes the
        // look-up.
        if (int32_t(game->players.size()) == game->expectedPlayers)
            Complete(game->playersTransaction, game, 0);
        return true;
    }
    return false;
}

} // namespace Zorv
