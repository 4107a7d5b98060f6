/*
 * Runs one in-memory game lobby, in which hosts create games and players enter them by exchanging
 * frames. Serve is the entry point: it ties a connection to an identity through a key given to
 * RememberKey, then passes each request to a handler, the host-only ones through Answer. An entry
 * takes several steps: Enter stores the player and tells the host, and the host's "EGRS" admits or
 * drops that player. Reset claims an idle dedicated game, which becomes joinable once its host
 * reserves places. Output leaves through send_, and Closed must be called when a connection ends.
 */
#include "tools/localservice/Lobby.h"

#include "tools/localservice/PlayNowRequests.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>

namespace localservice {

namespace {

// The host every game's address is given as: the service listens on the
// loopback address alone.
constexpr const char* kLobbyHostAddress = "127.0.0.1";
constexpr const char* kLobbyPlatform = "PC";

uint32_t ErrorCode(const char* four) {
    return KindOf(four);
}

std::string RandomText(size_t bytes) {
    return RandomHex(bytes, true);
}

// A number in [low, high], or false.
bool NumberIn(const Body& body, const std::string& key, int64_t low, int64_t high, int64_t* out) {
    // The range check also catches overflow, since strtoll stops at the 64-bit limits, outside the
    // ranges used here. On failure out is untouched, so the caller's default stands.
    const std::string text = body.Get(key);
    if (!IsNumber(text)) return false;
    const int64_t value = body.GetNumber(key, 0);
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

bool StartsWith(const std::string& text, const char* prefix) {
    // Searching backwards from position 0 can match only at the very start, so the rest of the
    // text is not scanned.
    return text.rfind(prefix, 0) == 0;
}

} // namespace

void LocalLobby::RememberKey(const std::string& key, uint64_t id, const std::string& name) {
    // A key given again takes the new identity. The "USER" request looks a key up without removing
    // it, so several connections may present the same one.
    keys_[key] = Identity{id, name};
}

void LocalLobby::Reply(void* connection, const Frame& request, const Body& body, const char* error) {
    Body out;
    // The request's TID goes back first so the sender can pair the answer with its request. The
    // kind is echoed too, and the code word is 0 or the four letters of the error.
    out.Set("TID", Body::Parse(request.body).Get("TID"));
    for (const auto& [key, value] : body.Lines())
        out.Set(key, value);
    if (send_) send_(connection, Frame{request.kind, error != nullptr ? ErrorCode(error) : 0u, out.Text()});
}

void LocalLobby::Notice(void* connection, const char* kind, const Body& body) {
    // No TID is added here: a caller whose notice belongs to a transaction has to set it itself,
    // as the list records do.
    if (send_) send_(connection, Frame{KindOf(kind), 0, body.Text()});
}

LocalLobby::Game* LocalLobby::Find(int32_t lid, int32_t gid) {
    if (lid != kLocalLobbyId) return nullptr;
    for (Game& g : games_)
        if (g.gid == gid) return &g;
    return nullptr;
}

const LocalLobby::Game* LocalLobby::Find(int32_t lid, int32_t gid) const {
    // Dropping const is sound here because the other overload only searches and changes nothing.
    return const_cast<LocalLobby*>(this)->Find(lid, gid);
}

int32_t LocalLobby::Occupied(const Game& game) const {
    // Entrants still waiting for the host's answer count too, so a slot is taken from the moment
    // Enter stores the player.
    return int32_t(game.players.size());
}

Body LocalLobby::Record(const Game& g) const {
    Body b;
    b.Set("LID", int64_t(kLocalLobbyId))
        .Set("GID", int64_t(g.gid))
        .Set("NAME", g.name)
        .Set("TYPE", g.type)
        .Set("I", kLobbyHostAddress)
        .Set("P", int64_t(g.port))
        .Set("PW", int64_t(0))
        .Set("MP", int64_t(g.maxPlayers))
        .Set("AP", int64_t(Occupied(g)))
        .Set("JP", int64_t(0))
        .Set("QP", int64_t(0))
        .Set("B-maxObservers", int64_t(g.maxObservers))
        .Set("B-numObservers", int64_t(0))
        .Set("HN", g.hostName)
        .Set("HU", std::to_string(g.hostUid))
        .Set("B-version", g.version)
        .Set("PL", kLobbyPlatform)
        .Set("J", g.join)
        .Set("RT", g.rt);
    // Attributes are stored without their prefix, so it is put back here: "map" travels as
    // "B-U-map".
    for (const auto& [name, value] : g.attributes)
        b.Set("B-U-" + name, value);
    return b;
}

bool LocalLobby::Satisfies(const Game& game, const std::vector<GameRule>& rules) const {
    // All rules must hold, but within one rule any of its values will do; an empty rule list
    // accepts every game. A rule for an attribute that is neither "version" nor "U-..." fails the
    // game.
    for (const GameRule& rule : rules) {
        std::string value;
        if (rule.attribute == "version") {
            value = game.version;
        } else if (StartsWith(rule.attribute, "U-")) {
            // The rule "U-map" looks up "map". A game that lacks the attribute does not match,
            // even if the rule lists an empty value.
            auto it = game.attributes.find(rule.attribute.substr(2));
            if (it == game.attributes.end()) return false;
            value = it->second;
        } else {
            return false;
        }
        if (std::find(rule.values.begin(), rule.values.end(), value) == rule.values.end()) return false;
    }
    return true;
}

std::vector<int32_t> LocalLobby::Matching(const std::vector<GameRule>& rules) const {
    std::vector<int32_t> out;
    // A game under reset stays out until its host has reserved places; closed and full games stay
    // out as well.
    for (const Game& g : games_)
        if (!g.resetPending && g.join != "C" && Occupied(g) < g.maxPlayers && Satisfies(g, rules))
            out.push_back(g.gid);
    return out;
}

int32_t LocalLobby::Reset(const std::map<std::string, std::string>& attributes, int32_t maxGameSize,
                          const std::vector<uint64_t>& users, const std::string& regionText,
                          const std::vector<GameRule>& rules) {
    // Only the version rules pick the game: a reset cannot change the version, while other
    // attributes are overwritten by the ones given.
    std::vector<GameRule> versions;
    for (const GameRule& rule : rules)
        if (rule.attribute == "version") versions.push_back(rule);
    for (Game& g : games_) {
        // Idle: only its host (or nobody) in it, and no reset under way.
        const bool idle = std::all_of(g.players.begin(), g.players.end(),
                                      [&](const Player& p) { return p.connection == g.host; });
        // The claim outlives the pending reset, so a game whose players are still on their way is
        // not reset again under them.
        if (!g.dedicated || g.resetPending || g.claimed || !idle || !Satisfies(g, versions)) continue;
        // State changes before the host is told, so by the time the notice goes out the game can
        // no longer be picked by another Reset or listed by Matching.
        g.resetPending = true;
        g.claimed = true;
        g.maxPlayers = maxGameSize;
        g.rt = regionText;
        // The new attributes are merged in: ones the game already had and that are not named here
        // keep their values.
        for (const auto& [name, value] : attributes)
            g.attributes[name] = value;
        Body notice;
        notice.Set("LID", int64_t(kLocalLobbyId)).Set("GID", int64_t(g.gid));
        for (const auto& [name, value] : attributes)
            notice.Set("B-U-" + name, value);
        std::string ids;
        // Joined with commas: users 7 and 9 give "7,9".
        for (uint64_t user : users)
            ids += (ids.empty() ? "" : ",") + std::to_string(user);
        notice.Set("RT", regionText).Set("B-maxGameSize", int64_t(maxGameSize)).Set("RESERVE-IDS", ids);
        Notice(g.host, "GRST", notice);
        return g.gid;
    }
    // 0 says that no game could be taken.
    return 0;
}

void LocalLobby::ResetAbandoned(int32_t gameId) {
    Game* g = Find(kLocalLobbyId, gameId);
    // Once the host has held places the reset is no longer pending, and a late call here does
    // nothing. Otherwise the game becomes free again, though it keeps the size and attributes
    // Reset gave it.
    if (g == nullptr || !g->resetPending) return;
    g->resetPending = false;
    g->claimed = false;
}

void LocalLobby::Serve(void* connection, const Frame& frame) {
    // The checks below run from the most open to the strictest: three kinds need no identity, the
    // next need one, the rest need an existing game too, and the last group must come from that
    // game's host. A new kind has to be placed behind the checks it relies on.
    const Body request = Body::Parse(frame.body);
    const std::string kind = KindText(frame.kind);
    if (kind == "PING") {
        // The frame goes back untouched, not through Reply, so kind, code and body match what came
        // in.
        if (send_) send_(connection, frame);
        return;
    }
    if (kind == "CONN") {
        Reply(connection, frame, Body());
        return;
    }
    if (kind == "USER") {
        auto key = keys_.find(request.Get("LKEY"));
        if (key == keys_.end()) {
            Reply(connection, frame, Body(), "auth");
            return;
        }
        // A second "USER" on the same connection replaces its identity.
        identities_[connection] = key->second;
        // Set returns a reference to the temporary Body, which lives until the end of this full
        // expression; keeping that reference for a later statement would leave it dangling.
        Reply(connection, frame, Body().Set("NAME", key->second.name));
        return;
    }
    // Everything else is asked for a player: a connection that has not said
    // who it is gets nothing.
    if (identities_.find(connection) == identities_.end()) {
        Reply(connection, frame, Body(), "auth");
        return;
    }
    if (kind == "LLST") {
        // The one lobby: the count answers, its record follows in the same
        // transaction.
        Reply(connection, frame, Body().Set("NUM-LOBBIES", int64_t(1)));
        // This record goes out as a notice, so the TID that links it to the answer above is set by
        // hand.
        Notice(connection, "LDAT",
               Body()
                   .Set("TID", request.Get("TID"))
                   .Set("LID", int64_t(kLocalLobbyId))
                   .Set("NAME", "local")
                   .Set("PASSING", int64_t(0))
                   .Set("FAVORITE-GAMES", int64_t(0))
                   .Set("FAVORITE-PLAYERS", int64_t(0))
                   .Set("LOCALE", "en_US")
                   .Set("MAX-GAMES", int64_t(kMaxGames))
                   .Set("NUM-GAMES", int64_t(games_.size())));
        return;
    }
    if (kind == "PCNT") {
        // The players who said who they are, in the service or its lobby.
        const std::string lid = request.Get("LID");
        // A missing id, "-1" and the local lobby all lead to the same count of identified
        // connections.
        if (!lid.empty() && lid != "-1" && lid != std::to_string(kLocalLobbyId)) {
            Reply(connection, frame, Body(), "ntfn");
            return;
        }
        Body reply;
        if (!lid.empty()) reply.Set("LID", lid);
        Reply(connection, frame, reply.Set("COUNT", int64_t(identities_.size())));
        return;
    }
    if (kind == "CGAM") {
        Create(connection, frame, request);
        return;
    }
    if (kind == "GLST") {
        List(connection, frame, request);
        return;
    }
    if (kind == "EGAM") {
        Enter(connection, frame, request);
        return;
    }
    if (kind == "RGAM" && !request.Has("GID")) {
        // The games of this connection, abandoned before a new create.
        std::vector<int32_t> mine;
        // The ids are gathered first because Remove erases from games_, which must not happen
        // while this loop walks it.
        for (const Game& g : games_)
            if (g.host == connection) mine.push_back(g.gid);
        for (int32_t gid : mine)
            Remove(gid);
        Reply(connection, frame, Body());
        return;
    }
    static const char* const kGameKinds[] = {"GDAT", "EGRS", "PENT", "PLVT", "ECNL", "RGAM",
                                             "UGAM", "UBRA", "UGDE", "UPLA", "RESV"};
    // Unknown kinds are turned away before the ids are read, so they get "prot" and not a
    // complaint about parameters.
    if (std::find_if(std::begin(kGameKinds), std::end(kGameKinds),
                     [&](const char* k) { return kind == k; }) == std::end(kGameKinds)) {
        Reply(connection, frame, Body(), "prot");
        return;
    }
    int64_t lid = 0, gid = 0;
    // The bounds make the casts to 32 bits below lossless.
    if (!NumberIn(request, "LID", INT32_MIN, INT32_MAX, &lid) ||
        !NumberIn(request, "GID", INT32_MIN, INT32_MAX, &gid)) {
        Reply(connection, frame, Body(), "bpar");
        return;
    }
    Game* game = Find(int32_t(lid), int32_t(gid));
    if (game == nullptr) {
        Reply(connection, frame, Body(), "ngam");
        return;
    }
    if (kind == "GDAT") {
        Reply(connection, frame, Record(*game));
        return;
    }
    if (kind == "ECNL") {
        // An entrant withdraws a request its host has not answered.
        auto& ps = game->players;
        // Only the sender's own entry counts, and only before admission; after that the host's
        // "PLVT" or a closed connection removes the player.
        auto it = std::find_if(ps.begin(), ps.end(),
                               [&](const Player& p) { return p.connection == connection && !p.admitted; });
        if (it == ps.end()) {
            Reply(connection, frame, Body(), "ntfn");
            return;
        }
        ps.erase(it);
        // Left looks at who remains, so it has to run after the erase.
        Left(*game);
        Reply(connection, frame, Body());
        return;
    }
    // Everything else is the host's to send.
    if (game->host != connection) {
        Reply(connection, frame, Body(), "auth");
        return;
    }
    Answer(connection, frame, request, *game);
}

void LocalLobby::Create(void* connection, const Frame& frame, const Body& request) {
    int64_t maxPlayers = 0, port = 0, maxObservers = 0;
    const std::string type = request.Has("TYPE") ? request.Get("TYPE") : "G";
    const std::string join = request.Has("JOIN") ? request.Get("JOIN") : "O";
    const std::string httype = request.Get("HTTYPE");
    // Everything is checked before a game exists, so a refused request leaves no trace. TYPE and
    // JOIN have defaults, but HTTYPE must be given as "A" or "D", and "D" makes the game one that
    // Reset may take.
    if (!NumberIn(request, "MAX-PLAYERS", 1, kMaxPlayersPerGame, &maxPlayers) ||
        !NumberIn(request, "PORT", 0, 65535, &port) ||
        (request.Has("B-maxObservers") && !NumberIn(request, "B-maxObservers", 0, 64, &maxObservers)) ||
        (type != "G" && type != "P") || (join != "O" && join != "W" && join != "C") ||
        (httype != "A" && httype != "D") || request.Get("NAME").size() > 128 ||
        request.Get("RT").size() > 127 || request.Get("B-version").size() > 64) {
        Reply(connection, frame, Body(), "bpar");
        return;
    }
    if (int32_t(games_.size()) >= kMaxGames) {
        Reply(connection, frame, Body(), "lbfl");
        return;
    }
    Game g;
    g.gid = nextGid_++;
    g.host = connection;
    auto who = identities_.find(connection);
    if (who != identities_.end()) g.hostUid = who->second.uid, g.hostName = who->second.name;
    g.name = request.Get("NAME");
    g.type = type;
    g.join = join;
    g.version = request.Get("B-version");
    g.rt = request.Get("RT");
    g.dedicated = httype == "D";
    // A host that does not enter its own game is its player 1 already; the
    // entrants are numbered after it.
    if (request.GetNumber("RESERVE-HOST", 0) == 0) g.nextPid = 2;
    g.maxPlayers = int32_t(maxPlayers);
    g.maxObservers = int32_t(maxObservers);
    g.port = int32_t(port);
    int64_t internal = 0;
    // A bad INT-PORT does not refuse the game; the field keeps its starting value, and Answer
    // offers the public port when that is 0.
    if (NumberIn(request, "INT-PORT", 0, 65535, &internal)) g.internalPort = int32_t(internal);
    g.internalIp = request.Get("INT-IP").substr(0, 32);
    // "B-U-map" is stored as "map", and a bare "B-U-" is skipped. Unlike Get, this comparison is
    // case-sensitive.
    for (const auto& [key, value] : request.Lines())
        if (StartsWith(key, "B-U-") && key.size() > 4) g.attributes[key.substr(4)] = value;
    // Each byte gives two digits, so the texts are 32, 32 and 16 characters long.
    g.secret = RandomText(16);
    g.ugid = RandomText(16);
    g.ekey = RandomText(8);
    if (g.secret.empty() || g.ugid.empty() || g.ekey.empty()) {
        // No random source: a game with guessable keys is not made.
        Reply(connection, frame, Body(), "lbfl");
        return;
    }
    Body reply;
    reply.Set("LID", int64_t(kLocalLobbyId))
        .Set("GID", int64_t(g.gid))
        .Set("MAX-PLAYERS", maxPlayers)
        .Set("SECRET", g.secret)
        .Set("UGID", g.ugid)
        .Set("JOIN", g.join)
        .Set("EKEY", g.ekey);
    // The answer is filled before this move, which leaves g without its texts. The game is in the
    // list before its host learns the id.
    games_.push_back(std::move(g));
    Reply(connection, frame, reply);
}

void LocalLobby::List(void* connection, const Frame& frame, const Body& request) {
    int64_t lid = 0, count = 0, minSize = 0;
    if (!NumberIn(request, "LID", INT32_MIN, INT32_MAX, &lid) ||
        (request.Has("COUNT") && !NumberIn(request, "COUNT", 0, kMaxGames, &count)) ||
        (request.Has("FILTER-MIN-SIZE") &&
         !NumberIn(request, "FILTER-MIN-SIZE", 0, kMaxPlayersPerGame, &minSize))) {
        Reply(connection, frame, Body(), "bpar");
        return;
    }
    if (lid != kLocalLobbyId) {
        Reply(connection, frame, Body(), "ntfn");
        return;
    }
    const std::string type = request.Has("TYPE") ? request.Get("TYPE") : "G";
    const bool notFull = request.GetNumber("FILTER-NOT-FULL", 0) != 0;
    const bool notClosed = request.GetNumber("FILTER-NOT-CLOSED", 0) != 0;
    std::vector<GameRule> rules;
    // The prefix has 14 characters, so "FILTER-ATTR-U-map" becomes a rule on "U-map" with one
    // accepted value, in the form Satisfies expects.
    for (const auto& [key, value] : request.Lines())
        if (StartsWith(key, "FILTER-ATTR-U-") && key.size() > 14)
            rules.push_back({"U-" + key.substr(14), {value}});
    std::vector<const Game*> listed;
    for (const Game& g : games_) {
        // The minimum size is measured against the players in the game now, waiting ones included,
        // not against its capacity.
        if (g.type != type || (notFull && Occupied(g) >= g.maxPlayers) || (notClosed && g.join == "C") ||
            Occupied(g) < minSize || !Satisfies(g, rules))
            continue;
        // A count of 0 or none given means no limit; a count of 2 stops the search when a third
        // match turns up.
        if (count > 0 && int64_t(listed.size()) >= count) break;
        listed.push_back(&g);
    }
    Body reply;
    reply.Set("LID", lid)
        .Set("NUM-GAMES", int64_t(listed.size()))
        .Set("LOBBY-MAX-GAMES", int64_t(kMaxGames))
        .Set("LOBBY-NUM-GAMES", int64_t(games_.size()));
    // The answer goes first and its NUM-GAMES says how many records follow; LOBBY-NUM-GAMES counts
    // every game, whatever the filters.
    Reply(connection, frame, reply);
    // Each listed game follows as a record of the same transaction.
    const std::string tid = request.Get("TID");
    for (const Game* g : listed) {
        Body record;
        record.Set("TID", tid);
        const Body fields = Record(*g);
        for (const auto& [key, value] : fields.Lines())
            record.Set(key, value);
        Notice(connection, "GDAT", record);
    }
}

void LocalLobby::Enter(void* connection, const Frame& frame, const Body& request) {
    int64_t lid = 0, gid = 0, port = 0;
    if (!NumberIn(request, "LID", INT32_MIN, INT32_MAX, &lid) ||
        !NumberIn(request, "GID", INT32_MIN, INT32_MAX, &gid) ||
        (request.Has("PORT") && !NumberIn(request, "PORT", 0, 65535, &port))) {
        // Entering by user name or id is not offered here.
        Reply(connection, frame, Body(), "bpar");
        return;
    }
    Game* game = Find(int32_t(lid), int32_t(gid));
    if (game == nullptr) {
        Reply(connection, frame, Body(), "ngam");
        return;
    }
    // A connection has at most one entry in a game, so a repeated request is refused even while
    // the first still waits for the host.
    for (const Player& p : game->players)
        if (p.connection == connection) {
            Reply(connection, frame, Body(), "ingm");
            return;
        }
    Identity who;
    auto known = identities_.find(connection);
    if (known != identities_.end()) who = known->second;
    const bool host = connection == game->host;
    // The uid 0 stands for no known user and must not match a reservation.
    const bool reserved = who.uid != 0 && std::find(game->reserved.begin(), game->reserved.end(), who.uid) !=
                                              game->reserved.end();
    // The host and reserved users pass both the closed and the full check. The game can therefore
    // hold more than maxPlayers, which is why the comparison below is >= and not ==.
    if (!host && !reserved) {
        if (game->join == "C") {
            Reply(connection, frame, Body().Set("REASON", "c"), "jden");
            return;
        }
        if (Occupied(*game) >= game->maxPlayers) {
            Reply(connection, frame, Body(), "gmfl");
            return;
        }
    }
    Player p;
    // Numbers only go up and are not given out again when a player leaves, so a late message about
    // an old PID cannot hit a newcomer.
    p.pid = game->nextPid++;
    p.connection = connection;
    p.uid = host ? game->hostUid : who.uid;
    p.name = who.name.empty() ? "player" + std::to_string(p.pid) : who.name;
    p.ticket = RandomText(8);
    if (p.ticket.empty()) {
        // No random source: no guessable ticket is handed out.
        Reply(connection, frame, Body(), "bpar");
        return;
    }
    // The player is stored before the host is told, since the host's "EGRS" looks it up by PID.
    game->players.push_back(p);
    // This only confirms that the request was taken; the grant or refusal reaches the entrant
    // later as "EGEG".
    Reply(connection, frame,
          Body().Set("LID", lid).Set("GID", gid).Set("QPOS", int64_t(0)).Set("QLEN", int64_t(0)));
    // The host hears of the entrant and answers with "EGRS".
    Body notice;
    notice.Set("LID", lid)
        .Set("GID", gid)
        .Set("NAME", p.name)
        .Set("UID", std::to_string(p.uid))
        .Set("PID", int64_t(p.pid))
        .Set("TICKET", p.ticket)
        .Set("IP", kLobbyHostAddress)
        .Set("PORT", port);
    // Only these keys of the entrant's request are passed on to the host; others are dropped.
    for (const auto& [key, value] : request.Lines())
        if (StartsWith(key, "R-U-") || key == "R-INT-IP" || key == "R-INT-PORT" || key == "PTYPE" ||
            key == "R-GROUPID" || StartsWith(key, "GROUP."))
            notice.Set(key, value);
    Notice(game->host, "EGRQ", notice);
}

void LocalLobby::Answer(void* connection, const Frame& frame, const Body& request, Game& game) {
    const std::string kind = KindText(frame.kind);
    if (kind == "EGRS" || kind == "PENT" || kind == "PLVT") {
        int64_t pid = 0;
        auto& ps = game.players;
        auto it = ps.end();
        // A bad PID leaves the iterator at the end, so the check below covers both a malformed
        // number and an unknown player.
        if (NumberIn(request, "PID", INT32_MIN, INT32_MAX, &pid))
            it = std::find_if(ps.begin(), ps.end(), [&](const Player& p) { return p.pid == pid; });
        if (it == ps.end()) {
            Reply(connection, frame, Body(), "ntfn");
            return;
        }
        if (kind == "PENT") {
            Reply(connection, frame, Body().Set("PID", pid));
            return;
        }
        // The host gets no answer to this kind, unlike the other two of this group.
        if (kind == "PLVT") {
            ps.erase(it);
            Left(game);
            return;
        }
        const bool allowed = request.GetNumber("ALLOWED", 0) != 0;
        Body grant;
        // Ticket and connection are copied out now because the refusal below erases the player,
        // after which the iterator must not be used.
        grant.Set("LID", int64_t(kLocalLobbyId))
            .Set("GID", int64_t(game.gid))
            .Set("PID", pid)
            .Set("TICKET", it->ticket)
            .Set("UGID", game.ugid)
            .Set("EKEY", game.ekey);
        void* entrant = it->connection;
        if (allowed) {
            it->admitted = true;
            // A reservation is good for one entry: once the user is admitted it is used up, and
            // the place counts as a player from then on.
            if (it->uid != 0) {
                auto r = std::find(game.reserved.begin(), game.reserved.end(), it->uid);
                if (r != game.reserved.end()) game.reserved.erase(r);
            }
            grant.Set("HUID", std::to_string(game.hostUid))
                .Set("I", kLobbyHostAddress)
                .Set("PL", kLobbyPlatform)
                .Set("P", int64_t(game.port))
                .Set("INT-IP", game.internalIp.empty() ? kLobbyHostAddress : game.internalIp)
                .Set("INT-PORT", int64_t(game.internalPort != 0 ? game.internalPort : game.port));
            Notice(entrant, "EGEG", grant);
        } else {
            const std::string reason = request.Get("REASON");
            // A reason that is not a number is replaced by "0", so the entrant gets a number
            // either way.
            grant.Set("REASON", IsNumber(reason) ? reason : "0");
            ps.erase(it);
            Left(game);
            // Sent directly because Notice puts 0 in the code word, and a refusal has to carry
            // "jden".
            if (send_) send_(entrant, Frame{KindOf("EGEG"), ErrorCode("jden"), grant.Text()});
        }
        Reply(connection, frame, Body());
        return;
    }
    if (kind == "RGAM") {
        // The game reference is dead after this call; the answer below uses only the request. The
        // id is passed by value, so it outlives the erased game.
        Remove(game.gid);
        Reply(connection, frame, Body());
        return;
    }
    if (kind == "RESV") {
        Reserve(connection, frame, request, game);
        return;
    }
    if (kind == "UGAM") {
        int64_t number = 0;
        const std::string join = request.Get("JOIN");
        // All fields are checked before Update touches the game, so a bad one leaves the others
        // unapplied too. Only a refusal is answered; an accepted update is silent.
        if ((request.Has("JOIN") && join != "O" && join != "W" && join != "C") ||
            (request.Has("MAX-PLAYERS") &&
             !NumberIn(request, "MAX-PLAYERS", 1, kMaxPlayersPerGame, &number)) ||
            request.Get("NAME").size() > 128 || request.Get("RT").size() > 127) {
            Reply(connection, frame, Body(), "bpar");
            return;
        }
        Update(request, game);
        return;
    }
    // "UBRA", "UGDE" and "UPLA" change nothing the lobby lists.
}

void LocalLobby::Update(const Body& request, Game& game) {
    if (request.Has("NAME")) game.name = request.Get("NAME");
    if (request.Has("JOIN")) game.join = request.Get("JOIN");
    // Absent keys leave their fields alone. Answer has already checked the range, so the cast
    // loses nothing. A limit below the present number of players removes nobody; it only keeps
    // newcomers out.
    if (request.Has("MAX-PLAYERS"))
        game.maxPlayers = int32_t(request.GetNumber("MAX-PLAYERS", game.maxPlayers));
    if (request.Has("RT")) game.rt = request.Get("RT");
    for (const auto& [key, value] : request.Lines())
        if (StartsWith(key, "B-U-") && key.size() > 4) game.attributes[key.substr(4)] = value;
}

void LocalLobby::Reserve(void* connection, const Frame& frame, const Body& request, Game& game) {
    const std::string action = request.Get("ACTION");
    std::vector<uint64_t> ids;
    // The whole list is read before anything changes, so one bad id leaves the reservations as
    // they were.
    for (const std::string& id : SplitList(request.Get("UIDS"), ';')) {
        if (!IsNumber(id) || id[0] == '-') {
            Reply(connection, frame, Body(), "bpar");
            return;
        }
        ids.push_back(std::strtoull(id.c_str(), nullptr, 10));
    }
    if (action == "HLD") {
        // An id already held is not added twice; a duplicate would survive the single erase done
        // on admission and let the user in again.
        for (uint64_t id : ids)
            if (std::find(game.reserved.begin(), game.reserved.end(), id) == game.reserved.end())
                game.reserved.push_back(id);
    } else if (action == "REL") {
        for (uint64_t id : ids)
            game.reserved.erase(std::remove(game.reserved.begin(), game.reserved.end(), id),
                                game.reserved.end());
    } else if (action == "RAL") {
        game.reserved.clear();
        // Giving up all places also ends the claim, unless a reset is still waiting for its host.
        game.claimed = game.resetPending;
    } else {
        Reply(connection, frame, Body(), "bpar");
        return;
    }
    Reply(connection, frame, Body());
    if (action == "HLD" && game.resetPending) {
        // The reset game is ready for the players it was reset for.
        game.resetPending = false;
        if (resetHeld_) resetHeld_(game.gid);
    }
}

void LocalLobby::Remove(int32_t gid) {
    auto it = std::find_if(games_.begin(), games_.end(), [&](const Game& g) { return g.gid == gid; });
    if (it == games_.end()) return;
    // The game is moved out and erased before the notices go out: its players are still needed for
    // the loop, but the lobby no longer knows the game. The host is not told, as it asked for the
    // removal or is gone.
    const Game game = std::move(*it);
    games_.erase(it);
    Body notice;
    notice.Set("LID", int64_t(kLocalLobbyId)).Set("GID", int64_t(gid));
    for (const Player& p : game.players)
        if (p.connection != game.host) Notice(p.connection, "GREM", notice);
}

void LocalLobby::Left(Game& game) {
    // Runs after a player has been taken out, to decide whether Reset may use the game again. A
    // pending reset keeps its claim regardless of who leaves.
    if (game.resetPending) return;
    // One admitted guest is enough to keep the claim. A waiting entrant does not keep it, though
    // Reset's own idle test still passes over a game that has one.
    for (const Player& p : game.players)
        if (p.connection != game.host && p.admitted) return;
    // Players still to come keep the claim until they come or are released.
    if (game.reserved.empty()) game.claimed = false;
}

void LocalLobby::Closed(void* connection) {
    // The identity goes first, so the connection drops out of the "PCNT" count and its later
    // requests would be refused.
    identities_.erase(connection);
    std::vector<int32_t> hosted;
    // Games the connection hosts are only noted here, since removing them would disturb the loop.
    // In the others its player is taken out, and Left runs only where one was really removed.
    for (Game& g : games_) {
        if (g.host == connection) {
            hosted.push_back(g.gid);
            continue;
        }
        auto& ps = g.players;
        const size_t before = ps.size();
        ps.erase(
            std::remove_if(ps.begin(), ps.end(), [&](const Player& p) { return p.connection == connection; }),
            ps.end());
        if (ps.size() != before) Left(g);
    }
    // Each removal sends "GREM" to the remaining guests of that game.
    for (int32_t gid : hosted)
        Remove(gid);
}

} // namespace localservice
