// The game browser against a recording port: lobby and game lists, look-ups
// completed by their details and players, keep-alive and forced-off
// notices, abuse reports and the sorting tables.
#include "online/matchmaking/playnow/GameBrowser.h"
#include "online/matchmaking/playnow/GameBrowserPinger.h"

#include "net/socket/Socket.h"
#include "online/service/Packet.h"
#include "online/service/tests/support/LogCapture.h"
#include "online/service/tests/support/PacketText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zorv {
namespace {

// Stands in for the lobby server: requests are written down as body text and nothing is answered
// by itself. A test plays the server by passing Message packets to OnAnswer or OnNotice, using the
// id that Send last gave out.
struct Port final : GameBrowserPort {
    uint32_t Send(Packet& request) override {
        sent.push_back(svctest::BodyText(request));
        // Ids count up from 1, so right after a request port.transaction is that request's id. The
        // tests rely on this to address their answers; Cancel and SendUnanswered leave the counter
        // alone.
        return ++transaction;
    }
    void SendUnanswered(Packet& request) override {
        // The kind is stored as four characters in memory order, so its raw bytes read as text.
        // Body text alone would not tell which message was sent.
        unanswered.push_back(std::string(reinterpret_cast<const char*>(&request.kind), 4) + " " +
                             svctest::BodyText(request));
    }
    void Cancel(uint32_t id) override { cancelled.push_back(id); }
    void ForcedOff(int32_t code, const char* text) override { off = std::to_string(code) + " " + text; }
    int64_t LocalUserId() override { return localUser; }
    uint32_t transaction = 0;
    int64_t localUser = 0;
    std::vector<std::string> sent, unanswered;
    std::vector<uint32_t> cancelled;
    std::string off;
};

// Turns each notice into one line of text, so a test can compare the whole sequence, order
// included. A null lobby or game is written as id 0, which is how failed look-ups show up in the
// expected lists.
struct Recorder final : GameBrowserListener {
    void OnLobbiesReceived(int32_t r) override { calls.push_back("lobbies " + std::to_string(r)); }
    void OnPlayerCountReceived(int32_t c, int32_t r) override {
        calls.push_back("players " + std::to_string(c) + " " + std::to_string(r));
    }
    void OnLobbyPlayerCountReceived(BrowserLobby* lobby, int32_t r) override {
        calls.push_back("lobby players " + std::to_string(lobby != nullptr ? lobby->id : 0) + " " +
                        std::to_string(r));
    }
    void OnLobbyGamesReceived(BrowserLobby* lobby, int32_t r) override {
        calls.push_back("games " + std::to_string(lobby != nullptr ? lobby->id : 0) + " " +
                        std::to_string(r));
    }
    void OnGameReceived(BrowserGame* g, int32_t r) override {
        calls.push_back("game " + std::to_string(g != nullptr ? g->gameId : 0) + " " + std::to_string(r));
    }
    void OnGameQueryAnswered(BrowserGame* g, const BrowserQuery* q, int32_t r) override {
        calls.push_back("answered " + std::to_string(g != nullptr ? g->gameId : 0) + " " + std::to_string(r));
        // The query is copied out because the tests inspect it long after the notice has returned.
        // A failed look-up is recorded as well.
        if (q != nullptr) queries.push_back(*q);
    }
    void OnGameReloaded(BrowserGame* g, int32_t r) override {
        calls.push_back("reloaded " + std::to_string(g != nullptr ? g->gameId : 0) + " " + std::to_string(r));
    }
    void OnGameRequeried(BrowserGame* g, int32_t r) override {
        calls.push_back("requeried " + std::to_string(g != nullptr ? g->gameId : 0) + " " +
                        std::to_string(r));
    }
    void OnGamePingChanged(int32_t lobbyId, int32_t gameId) override {
        calls.push_back("ping " + std::to_string(lobbyId) + " " + std::to_string(gameId));
    }
    std::vector<BrowserQuery> queries;
    std::vector<std::string> calls;
};

// Builds a server packet from key and value pairs. The transaction goes into the packet's code,
// which the browser matches against its pending requests; notices tied to no request, such as
// PING, use 0.
Packet Message(const char* kind, uint32_t transaction,
               const std::vector<std::pair<std::string, std::string>>& kv) {
    Packet p;
    for (const auto& [k, v] : kv)
        p.SetString(k.c_str(), v.c_str());
    // NetCode takes an array of five characters, hence the cast: kind must be a four-letter
    // literal with its terminator.
    p.kind = uint32_t(NetCode(*reinterpret_cast<const char(*)[5]>(kind)));
    p.code = transaction;
    return p;
}

// Members are built in order, so the browser gets a finished port. The recorder is declared last
// and destroyed first, which is why the destructor takes it off the browser before any member
// goes.
struct GameBrowserTest : ::testing::Test {
    GameBrowserTest() { browser.AddListener(&recorder); }
    ~GameBrowserTest() override { browser.RemoveListener(&recorder); }
    // Requests a lobby list and answers it at once with the given count. Nothing else is sent, so
    // afterwards port.transaction is still the list's id and the LDAT records can be addressed
    // with it.
    void Lobbies(int32_t count) {
        browser.RequestLobbies(LobbyListFilter(), nullptr, nullptr, nullptr, 0, nullptr, 0);
        browser.OnAnswer(Message("LLST", port.transaction, {{"NUM-LOBBIES", std::to_string(count)}}));
    }
    svctest::LogCapture log;
    Port port;
    GameBrowser browser{port};
    Recorder recorder;
};

// A list is complete when as many LDAT records as NUM-LOBBIES announced have arrived under its own
// transaction. With a count of 0 there is nothing to wait for and the answer itself completes it.
TEST_F(GameBrowserTest, LobbyLists) {
    Lobbies(0);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"lobbies 0"}));
    recorder.calls.clear();
    Lobbies(-3); // refused, nothing allocated
    Lobbies(3);
    const uint32_t list = port.transaction;
    // If this record counted, ids 9, 1 and 2 would make three and the list would report success
    // one record too early, failing the next comparison.
    browser.OnNotice(Message("LDAT", list - 1, {{"LID", "9"}})); // an older list's
    browser.OnNotice(
        Message("LDAT", list, {{"LID", "1"}, {"NAME", "Docks"}, {"LOCALE", "enUS"}, {"NUM-GAMES", "4"}}));
    browser.OnNotice(Message("LDAT", list, {{"LID", "2"}}));
    // One -602 has been reported since the clear, and the new list, with two of its three records
    // in, has reported nothing yet.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"lobbies -602"}));
    // The third record completes the list. Its negative id is stored and found like any other, but
    // IsOnline is false for such a lobby.
    browser.OnNotice(Message("LDAT", list, {{"LID", "-2"}}));
    browser.OnNotice(Message("LDAT", list, {{"LID", "5"}})); // beyond the count
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"lobbies -602", "lobbies 0"}));
    ASSERT_EQ(browser.GetLobbyCount(), 3);
    EXPECT_EQ(browser.GetLobby(0)->name, "Docks");
    EXPECT_EQ(browser.GetLobby(0)->gameCount, 4);
    EXPECT_FALSE(browser.FindLobby(-2)->IsOnline());
    // GetLobby goes by position, FindLobby by id. Position 3 is past the end of three lobbies and
    // gives null.
    EXPECT_EQ(browser.GetLobby(3), nullptr);

    // Twenty ids of 13 digits would need 20 * 14 - 1 = 279 characters with their separators, more
    // than the field takes.
    const int64_t ids[] = {1234567890123LL, 1234567890123LL, 1234567890123LL, 1234567890123LL,
                           1234567890123LL, 1234567890123LL, 1234567890123LL, 1234567890123LL,
                           1234567890123LL, 1234567890123LL, 1234567890123LL, 1234567890123LL,
                           1234567890123LL, 1234567890123LL, 1234567890123LL, 1234567890123LL,
                           1234567890123LL, 1234567890123LL, 1234567890123LL, 1234567890123LL};
    browser.RequestLobbies(LobbyListFilter(), nullptr, nullptr, ids, 20, nullptr, 0);
    const std::string& body = port.sent.back();
    // 15 is the length of "FAV-PLAYER-UID=", so the text starts right after the equals sign and
    // runs to the end of that line.
    const size_t at = body.find("FAV-PLAYER-UID=") + 15;
    const std::string joined = body.substr(at, body.find('\n', at) - at);
    // 18 ids take 18 * 14 - 1 = 251 characters; a nineteenth would make it 265. The list stops at
    // a whole id, as the next check on the last 13 characters confirms, since a cut id would name
    // some other player.
    EXPECT_EQ(joined.size(), 18u * 14 - 1); // 18 whole ids fit below 256 bytes
    EXPECT_EQ(joined.substr(joined.size() - 13), "1234567890123");
}

// Follows games from a lobby's list into look-ups by id. Both use GDAT records, but in a list they
// arrive as notices after the GLST answer, while in a look-up the GDAT is itself the answer,
// followed by GDET and PDAT notices.
TEST_F(GameBrowserTest, GameListsAndLookUps) {
    Lobbies(1);
    browser.OnNotice(Message("LDAT", port.transaction, {{"LID", "1"}}));
    recorder.calls.clear();
    BrowserLobby* lobby = browser.FindLobby(1);
    browser.RequestGames(*lobby, LobbyListFilter(), 10, 0);
    // No GDAT will follow a count of 0, so the list must complete on the answer.
    browser.OnAnswer(Message("GLST", port.transaction, {{"LID", "1"}, {"NUM-GAMES", "0"}}));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"games 1 0"}));
    recorder.calls.clear();
    browser.RequestGames(*lobby, LobbyListFilter(), 10, 0);
    const uint32_t list = port.transaction;
    browser.OnAnswer(Message("GLST", list, {{"LID", "1"}, {"NUM-GAMES", "2"}}));
    // Keys starting with B-U- become attributes under the rest of their name, here "track". An
    // empty value is not stored, so GetAttribute gives null for it just as for a missing key.
    browser.OnNotice(Message(
        "GDAT", list, {{"LID", "1"}, {"GID", "7"}, {"N", "a"}, {"B-U-track", "docks"}, {"B-U-empty", ""}}));
    BrowserGame* seven = browser.FindGame(1, 7);
    ASSERT_NE(seven, nullptr);
    EXPECT_STREQ(seven->GetAttribute("track"), "docks");
    EXPECT_EQ(seven->GetAttribute("empty"), nullptr);
    // A repeated record updates the game already held. It is reported again but does not count
    // towards the two expected: "games 1 0" comes only after game 8.
    browser.OnNotice(Message("GDAT", list, {{"LID", "1"}, {"GID", "7"}, {"N", "a"}})); // the same game again
    EXPECT_EQ(lobby->games.size(), 1u);
    browser.OnNotice(Message("GDAT", list, {{"LID", "1"}, {"GID", "8"}, {"N", "b"}}));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"game 7 0", "game 7 0", "game 8 0", "games 1 0"}));
    // The second record for game 7 had no B-U-track, and attributes from the first are not carried
    // over.
    EXPECT_EQ(seven->GetAttribute("track"), nullptr); // filled anew from each record

    // A look-up of three players completes with the third; a fourth is ignored.
    recorder.calls.clear();
    // AP in the answer says how many PDAT records to wait for. The game is reported once, after
    // the answer, the GDET details and player 3; intermediate steps give no notice.
    browser.QueryGame(1, 7);
    const uint32_t query = port.transaction;
    browser.OnAnswer(Message("GDAT", query, {{"LID", "1"}, {"GID", "7"}, {"N", "a"}, {"AP", "3"}}));
    browser.OnNotice(
        Message("GDET", query, {{"LID", "1"}, {"GID", "7"}, {"UGID", "u-7"}, {"D-mode", "drift"}}));
    for (int pid = 1; pid <= 4; ++pid)
        browser.OnNotice(Message(
            "PDAT", query,
            {{"LID", "1"}, {"GID", "7"}, {"PID", std::to_string(pid)}, {"NAME", "p" + std::to_string(pid)}}));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"answered 7 0"}));
    // Player 4 arrives after the look-up has completed, so it is neither added nor reported.
    EXPECT_EQ(seven->players.size(), 3u);
    EXPECT_STREQ(seven->GetDetailAttribute("mode"), "drift");
    // Only looked-up games are counted here; games 7 and 8 from the lobby's list do not appear in
    // it by themselves.
    EXPECT_EQ(browser.QueriedGames().size(), 1u);

    // No players: the details complete it. A failed one reports no game.
    recorder.calls.clear();
    browser.QueryGame(1, 8);
    browser.OnAnswer(Message("GDAT", port.transaction, {{"LID", "1"}, {"GID", "8"}, {"AP", "0"}}));
    browser.OnNotice(Message("GDET", port.transaction, {{"LID", "1"}, {"GID", "8"}}));
    browser.QueryGame(1, 9);
    // The server's error is a four-letter code in the packet, which the browser turns into its own
    // number, -303. Listeners get two notices for the failure, the general one and the query's,
    // both with a null game.
    Packet failed = Message("GDAT", port.transaction, {});
    failed.error = int32_t(NetCode("ntfn"));
    browser.OnAnswer(failed);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"answered 8 0", "game 0 -303", "answered 0 -303"}));

    // A hostile player count is not waited for beyond what a game holds.
    browser.QueryGame(1, 10);
    browser.OnAnswer(Message("GDAT", port.transaction, {{"LID", "1"}, {"GID", "10"}, {"AP", "-5"}}));
    // A count of -5 is stored as 0. The game can already be found here, before its details have
    // arrived.
    EXPECT_EQ(browser.FindGame(1, 10)->expectedPlayers, 0);
}

// A look-up's own receiver: Done is static and gets the object back through the pointer given to
// LookUpGame. The same pointer later names the look-up to CancelGameQuery.
struct Caller {
    static void Done(void* self, BrowserGame* game, const BrowserQuery&, int32_t result) {
        // The parameter hides the member of the same name, so the member is reached through the
        // pointer while the plain name is the result code.
        static_cast<Caller*>(self)->result =
            std::to_string(game != nullptr ? game->gameId : 0) + " " + std::to_string(result);
    }
    std::string result;
};

TEST_F(GameBrowserTest, CallerLookUpsAndNotices) {
    Caller caller;
    browser.LookUpGame(2, 20, &Caller::Done, &caller);
    // Without an AP field no players are expected, so the details in the next notice complete the
    // look-up.
    browser.OnAnswer(Message("GDAT", port.transaction, {{"LID", "2"}, {"GID", "20"}}));
    browser.OnNotice(Message("GDET", port.transaction, {{"LID", "2"}, {"GID", "20"}}));
    EXPECT_EQ(caller.result, "20 0");
    EXPECT_TRUE(recorder.calls.empty()); // the caller's alone
    EXPECT_TRUE(browser.QueriedGames().empty());

    browser.LookUpGame(2, 21, &Caller::Done, &caller);
    // Cancelling withdraws the request at the port and still calls the caller back, with a null
    // game and -104. Listeners, who hear nothing of a caller's successful look-up, do get a
    // general notice here, with -602.
    browser.CancelGameQuery(&caller);
    EXPECT_EQ(port.cancelled, std::vector<uint32_t>{port.transaction});
    EXPECT_EQ(caller.result, "0 -104");
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"game 0 -602"}));

    // OnNotice returns whether it knew the kind. PING is answered with an unanswered message of
    // its own, DISC goes to the port as ForcedOff with -208, and an unknown kind such as XXXX
    // returns false.
    EXPECT_TRUE(browser.OnNotice(Message("PING", 0, {})));
    ASSERT_EQ(port.unanswered.size(), 1u);
    EXPECT_TRUE(browser.OnNotice(Message("DISC", 0, {})));
    EXPECT_EQ(port.off, "-208 Forced off by Tollbray.");
    EXPECT_FALSE(browser.OnNotice(Message("XXXX", 0, {})));

    BrowserGame game;
    game.lobbyId = 2, game.gameId = 20;
    browser.ReportAbuse(game, 4, 3, "aimbot");
    // Type 3 is sent as the text "Cheating". Type 9 has no text, so the report still goes out but
    // without a TYPE field.
    browser.ReportAbuse(game, 4, 9, "");
    // Index 0 holds the reply to PING, so the two reports are at 1 and 2.
    EXPECT_NE(port.unanswered[1].find("TYPE=Cheating\nREASON=aimbot"), std::string::npos);
    EXPECT_EQ(port.unanswered[2].find("TYPE"), std::string::npos);
}

std::string Field(const std::string& body, const std::string& key) {
    const size_t at = body.find(key + "=");
    if (at == std::string::npos) return "<none>";
    const size_t from = at + key.size() + 1;
    // On a last line without a newline, find gives npos and the length becomes huge, which substr
    // cuts to the end of the text.
    return body.substr(from, body.find('\n', from) - from);
}

// The lobby's own methods send through its browser and fill in its id. The results then live in
// the lobby's list, which can be read by position or id, sorted, and cleared.
TEST_F(GameBrowserTest, ALobbysOwnRequestsCarryItsFavourites) {
    Lobbies(1);
    browser.OnNotice(Message("LDAT", port.transaction, {{"LID", "4"}}));
    recorder.calls.clear();
    BrowserLobby* lobby = browser.GetLobby(0);
    const int64_t ids[] = {11, 12};
    const char* const games[] = {"g-1", "g-2"};
    // The last two arguments go out as COUNT and GID: 5 games, with 9 as the game id. Favourite
    // ids are joined with semicolons.
    lobby->RequestGames(LobbyListFilter(), {"ann", "docks", ids, 2, games, 2}, 5, 9);
    const std::string body = port.sent.back();
    EXPECT_EQ(Field(body, "LID"), "4");
    EXPECT_EQ(Field(body, "GID"), "9");
    EXPECT_EQ(Field(body, "COUNT"), "5");
    EXPECT_EQ(Field(body, "FAV-PLAYER"), "ann");
    EXPECT_EQ(Field(body, "FAV-GAME"), "docks");
    EXPECT_EQ(Field(body, "FAV-PLAYER-UID"), "11;12");
    EXPECT_EQ(Field(body, "FAV-GAME-UID"), "g-1;g-2");
    const uint32_t list = port.transaction;
    browser.OnAnswer(Message("GLST", list, {{"LID", "4"}, {"NUM-GAMES", "2"}}));
    browser.OnNotice(Message("GDAT", list, {{"LID", "4"}, {"GID", "2"}, {"N", "b"}}));
    browser.OnNotice(Message("GDAT", list, {{"LID", "4"}, {"GID", "3"}, {"N", "a"}}));
    ASSERT_EQ(lobby->ListedGameCount(), 2);
    EXPECT_EQ(lobby->ListedGameById(3)->name, "a");
    // ListedGame takes a position and ListedGameById an id: id 2 is listed, but position 2 is past
    // the end.
    EXPECT_EQ(lobby->ListedGame(2), nullptr);
    lobby->SortGames([](const BrowserGame& a, const BrowserGame& b) { return a.name < b.name; });
    EXPECT_EQ(lobby->ListedGame(0)->gameId, 3);
    // Key 0 is the name and the second 0 means descending, so "b" (game 2) comes before "a" (game
    // 3), the reverse of the comparator sort above.
    const BrowserSortKey byName[] = {{0, 0, nullptr}};
    lobby->SortGamesByKeys(1, byName);
    EXPECT_EQ(lobby->ListedGame(0)->gameId, 2);

    recorder.calls.clear();
    lobby->RequestPlayerCount();
    EXPECT_EQ(Field(port.sent.back(), "LID"), "4");
    browser.OnAnswer(Message("PCNT", port.transaction, {{"LID", "4"}, {"COUNT", "17"}}));
    EXPECT_EQ(lobby->playerCount, 17);
    browser.RequestPlayerCount(4);
    // The lobby is looked up from the answer's LID, not from the request. The request for lobby 4
    // answered for lobby 8 is therefore reported with a null lobby, yet with result 0.
    browser.OnAnswer(Message("PCNT", port.transaction, {{"LID", "8"}, {"COUNT", "3"}})); // no such lobby
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"lobby players 4 0", "lobby players 0 0"}));
    // The list held the games' only references. The browser finds a game just as long as something
    // else keeps it, so clearing the list makes game 2 unfindable.
    lobby->ClearGames();
    EXPECT_EQ(lobby->ListedGameCount(), 0);
    EXPECT_EQ(browser.FindGame(4, 2), nullptr); // its last reference went
}

// Each answered look-up hands listeners the query it was made with. Sending the next query must
// not leave traces of the previous one, so name and user id are checked on all three.
TEST_F(GameBrowserTest, LookUpsKeepACopyOfTheirQuery) {
    EXPECT_EQ(browser.QueryGameOfPlayer("a-name-of-twenty-chars"), 0);
    EXPECT_EQ(Field(port.sent.back(), "USER"), "a-name-of-twenty-chars");
    browser.OnAnswer(Message("GDAT", port.transaction, {{"LID", "1"}, {"GID", "5"}}));
    browser.OnNotice(Message("GDET", port.transaction, {{"LID", "1"}, {"GID", "5"}}));
    EXPECT_EQ(browser.QueryGameOfPlayerId(77), 0);
    Packet failed = Message("GDAT", port.transaction, {});
    failed.error = int32_t(NetCode("ngam"));
    browser.OnAnswer(failed);
    EXPECT_EQ(browser.QueryGame(1, 5), 0);
    browser.OnAnswer(Message("GDAT", port.transaction, {{"LID", "1"}, {"GID", "5"}}));
    browser.OnNotice(Message("GDET", port.transaction, {{"LID", "1"}, {"GID", "5"}}));
    // The lobby server has no look-up by unique id: nothing goes out.
    const size_t sent = port.sent.size();
    EXPECT_EQ(browser.QueryGameOfUniqueId(123456789012LL), -112);
    EXPECT_EQ(port.sent.size(), sent);

    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"answered 5 0", "game 0 -303", "answered 0 -303", "answered 5 0"}));
    ASSERT_EQ(recorder.queries.size(), 3u);
    // The request carries all 22 characters of the name, while the query's copy keeps the first
    // 15.
    EXPECT_STREQ(recorder.queries[0].playerName, "a-name-of-twent"); // 15 characters
    EXPECT_EQ(recorder.queries[0].userId, 0);
    EXPECT_EQ(recorder.queries[1].userId, 77);
    EXPECT_STREQ(recorder.queries[1].playerName, "");
    EXPECT_EQ(recorder.queries[2].userId, 0);
    EXPECT_STREQ(recorder.queries[2].playerName, "");
    // Each successful look-up adds an entry, so game 5, looked up twice, accounts for both; the
    // failed one adds none.
    EXPECT_EQ(browser.QueriedGames().size(), 2u);
    // These entries were what kept game 5 alive, so after the release it can no longer be found.
    browser.ReleaseGames();
    EXPECT_EQ(browser.FindGame(1, 5), nullptr);
}

// Requery and Reload refresh a game in place, each with its own notice, and leave the list of
// queried games alone. The rest checks what ties a game to its browser and how that tie ends.
TEST_F(GameBrowserTest, AGamesOwnLookUpsAndItsDestruction) {
    browser.QueryGame(1, 7);
    browser.OnAnswer(
        Message("GDAT", port.transaction, {{"LID", "1"}, {"GID", "7"}, {"N", "old"}, {"AP", "1"}}));
    browser.OnNotice(Message("GDET", port.transaction, {{"LID", "1"}, {"GID", "7"}, {"D-mode", "grip"}}));
    browser.OnNotice(Message("PDAT", port.transaction, {{"LID", "1"}, {"GID", "7"}, {"PID", "3"}}));
    std::shared_ptr<BrowserGame> game = browser.QueriedGames().at(0);
    // Leaves the local pointer as the only reference, which the later reset needs in order to
    // destroy the game.
    browser.ReleaseGames();
    recorder.calls.clear();

    // Requery updates the record, its details and players.
    ASSERT_TRUE(game->Requery());
    EXPECT_EQ(Field(port.sent.back(), "GID"), "7");
    browser.OnAnswer(
        Message("GDAT", port.transaction, {{"LID", "1"}, {"GID", "7"}, {"N", "new"}, {"AP", "0"}}));
    // The new record drops the old details at once; they stay away until the GDET of this request
    // arrives.
    EXPECT_FALSE(game->HasDetails());
    browser.OnNotice(Message("GDET", port.transaction, {{"LID", "1"}, {"GID", "7"}, {"D-mode", "drift"}}));
    EXPECT_EQ(game->name, "new");
    EXPECT_STREQ(game->GetDetailAttribute("mode"), "drift");
    // The look-up expected 0 players, and player 3 from the first look-up is gone.
    EXPECT_EQ(game->GetReceivedPlayerCount(), 0);
    // Reload reports through its own notice, errors too.
    ASSERT_TRUE(game->Reload());
    Packet failed = Message("GDAT", port.transaction, {});
    failed.error = int32_t(NetCode("ntfn"));
    browser.OnAnswer(failed);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"requeried 7 0", "game 0 -303", "reloaded 0 -303"}));
    EXPECT_TRUE(browser.QueriedGames().empty());

    // A copy belongs to no browser.
    BrowserGame copy = *game;
    const size_t sent = port.sent.size();
    EXPECT_FALSE(copy.Requery());
    copy.ReportAbuse(1, "x");
    EXPECT_EQ(port.sent.size(), sent);
    EXPECT_TRUE(port.unanswered.empty());

    // The last reference going cancels its look-up in flight.
    recorder.calls.clear();
    ASSERT_TRUE(game->Requery());
    const uint32_t pending = port.transaction;
    // Destroying the game cancels its request at the port. Listeners still get the requery's
    // notice, with a null game and -602, since the object is on its way out.
    game.reset();
    EXPECT_EQ(port.cancelled, std::vector<uint32_t>{pending});
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"requeried 0 -602"}));
    // The id is no longer pending, so the late answer must neither recreate game 7 nor cause a
    // second notice.
    browser.OnAnswer(Message("GDAT", pending, {{"LID", "1"}, {"GID", "7"}})); // too late: ignored
    EXPECT_EQ(browser.FindGame(1, 7), nullptr);
    EXPECT_EQ(recorder.calls.size(), 1u);
}

// Players arrive as 4 and then 2, so neither order of arrival nor position matches their ids, and
// each sort below has to move something.
TEST_F(GameBrowserTest, ClearDetailsAndThePlayersOwnReports) {
    browser.QueryGame(1, 7);
    browser.OnAnswer(Message("GDAT", port.transaction, {{"LID", "1"}, {"GID", "7"}, {"AP", "2"}}));
    browser.OnNotice(Message("GDET", port.transaction, {{"LID", "1"}, {"GID", "7"}}));
    for (const char* pid : {"4", "2"})
        browser.OnNotice(
            Message("PDAT", port.transaction,
                    {{"LID", "1"}, {"GID", "7"}, {"PID", pid}, {"NAME", std::string("p") + pid}}));
    BrowserGame* game = browser.FindGame(1, 7);
    ASSERT_EQ(game->GetReceivedPlayerCount(), 2);
    EXPECT_EQ(game->FindPlayer(2)->name, "p2");
    // Position 2 is past the end of two players, although a player with id 2 exists.
    EXPECT_EQ(game->GetPlayer(2), nullptr);
    game->SortPlayers([](const BrowserPlayer& a, const BrowserPlayer& b) { return a.playerId < b.playerId; });
    EXPECT_EQ(game->GetPlayer(0)->playerId, 2);
    const BrowserSortKey byName[] = {{0, 0, nullptr}};
    game->SortPlayersByKeys(1, byName);
    // Name descending puts "p4" first, which makes player 4 the one reported through GetPlayer(0)
    // below.
    EXPECT_EQ(game->GetPlayer(0)->name, "p4");

    game->GetPlayer(0)->ReportAbuse(kAbuseLanguage, "");
    game->ReportAbuse(kAbuseOther, "spam");
    ASSERT_EQ(port.unanswered.size(), 2u);
    EXPECT_EQ(Field(port.unanswered[0], "PID"), "4");
    EXPECT_EQ(Field(port.unanswered[0], "TYPE"), "Language");
    // A report on the game itself names no player, so the PID field is left out.
    EXPECT_EQ(Field(port.unanswered[1], "PID"), "<none>");
    EXPECT_EQ(Field(port.unanswered[1], "REASON"), "spam");

    // Clearing the details takes the received players with them, while the game itself remains
    // usable.
    game->ClearDetails();
    EXPECT_FALSE(game->HasDetails());
    EXPECT_EQ(game->GetReceivedPlayerCount(), 0);
}

TEST(BrowserGameAddress, TheDottedHostAddress) {
    const struct {
        const char* text;
        uint32_t address;
    } cases[] = {{"10.0.0.5", 0x0A000005u},
                 {"255.255.255.255", 0xFFFFFFFFu},
                 {"1.2.3", 0},
                 {"256.1.1.1", 0},
                 {"1.2.3.4x", 0},
                 {"1..2.3", 0},
                 {"0001.2.3.4", 0},
                 {"", 0}};
    for (const auto& c : cases) {
        BrowserGame game;
        game.address = c.text;
        EXPECT_EQ(game.GetAddress(), c.address) << c.text;
    }
}

// The pinger's side as the hub gives it: its game pings reach the browser.
struct PingPort final : PingerPort {
    void RequestPingSites(GameBrowserPinger&) override {}
    void LookUp(const char*, int32_t) override {}
    int32_t SendPing(uint32_t) override { return -1; }
    int32_t SendPingText(const char* address) override {
        pinged.push_back(address);
        return 1;
    }
    // No answer ever comes back, so a game that really is pinged gets no measured value in the
    // test.
    bool NextAnswer(uint16_t&, int16_t&) override { return false; }
    void SetGamePing(int32_t lobbyId, int32_t gameId, int32_t ping) override {
        browser->SetGamePing(lobbyId, gameId, ping);
    }
    GameBrowser* browser = nullptr;
    std::vector<std::string> pinged;
};

TEST_F(GameBrowserTest, GamesPingedThroughTheBrowsersPinger) {
    // Runs a complete look-up of one game in lobby 1. The returned pointer stays valid because the
    // browser's list of queried games holds the game.
    auto record = [&](const char* gid, const char* host) {
        browser.QueryGame(1, std::atoi(gid));
        browser.OnAnswer(
            Message("GDAT", port.transaction, {{"LID", "1"}, {"GID", gid}, {"I", "10.0.0.5"}, {"HU", host}}));
        browser.OnNotice(Message("GDET", port.transaction, {{"LID", "1"}, {"GID", gid}}));
        return browser.FindGame(1, std::atoi(gid));
    };
    BrowserGame* own = record("7", "900");
    BrowserGame* other = record("8", "901");
    own->RequestPing(); // no pinger: not measured
    EXPECT_EQ(own->ping, -1);

    PingPort pings;
    pings.browser = &browser;
    GameBrowserPinger pinger(pings);
    pinger.Start(nullptr, nullptr, 1000);
    browser.SetPinger(&pinger);
    // Makes the local user the host of game 7, whose HU field is 900. Game 8 has the same address
    // but another host, so only the user id tells them apart.
    port.localUser = 900;
    recorder.calls.clear();
    own->RequestPing();
    other->RequestPing();
    // -1 means not measured and -2 that a measurement is under way; both games are at -2, though
    // just one address was sent out.
    EXPECT_EQ(own->ping, -2);
    EXPECT_EQ(other->ping, -2);
    EXPECT_EQ(pings.pinged, std::vector<std::string>{"10.0.0.5"}); // the local host is not pinged
    pinger.Update(1001);
    // The user's own game gets a ping of 1 at the next update without any traffic. Game 8 is still
    // waiting, so there is a single notice.
    EXPECT_EQ(own->ping, 1);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"ping 1 7"}));
    // The pinger is a local and dies before the fixture's browser, so it has to be detached first.
    browser.SetPinger(nullptr);
}

// A game may be held longer than its browser exists. The inner block destroys the browser while a
// requery is in flight, after which the game must work without it, down to its own destruction.
TEST(GameBrowserLifetime, GamesHeldElsewhereOutliveTheBrowser) {
    svctest::LogCapture log;
    Port port;
    std::shared_ptr<BrowserGame> kept;
    {
        GameBrowser browser(port);
        browser.QueryGame(1, 7);
        browser.OnAnswer(Message("GDAT", port.transaction, {{"LID", "1"}, {"GID", "7"}}));
        browser.OnNotice(Message("GDET", port.transaction, {{"LID", "1"}, {"GID", "7"}}));
        kept = browser.QueriedGames().at(0);
        ASSERT_TRUE(kept->Requery());
    }
    // The browser dropped its request on the way out; the game forgot it.
    EXPECT_EQ(port.cancelled, std::vector<uint32_t>{port.transaction});
    EXPECT_EQ(kept->Browser(), nullptr);
    EXPECT_FALSE(kept->Requery());
    // With no browser left, destroying the game must not try to cancel anything there.
    kept.reset();
}

// A sort key is a field number, a direction (1 ascending, 0 descending) and an attribute name for
// keys that need one. Later keys decide where earlier ones tie. The games start as "bac", which no
// case expects, so a sort that does nothing fails.
TEST(GameBrowserSort, ByKeys) {
    auto game = [](const char* name, bool favorite, int32_t mp, int32_t ap, int32_t ping, const char* track) {
        auto g = std::make_shared<BrowserGame>();
        g->name = name, g->favorite = favorite, g->maxPlayers = mp, g->activePlayers = ap, g->ping = ping;
        if (track != nullptr) g->attributes["track"] = track;
        return g;
    };
    const std::vector<std::shared_ptr<BrowserGame>> games = {game("b", false, 4, 1, 50, "docks"),
                                                             game("a", true, 8, 3, 20, nullptr),
                                                             game("c", false, 8, 2, 90, "city")};
    struct Case {
        std::vector<BrowserSortKey> keys;
        const char* order;
    } cases[] = {
        {{{0, 1, nullptr}}, "abc"},
        {{{0, 0, nullptr}}, "cba"},
        {{{1, 0, nullptr}, {0, 1, nullptr}}, "abc"},
        {{{2, 0, nullptr}, {3, 1, nullptr}}, "cab"},
        {{{5, 1, nullptr}}, "abc"},
        {{{6, 1, "track"}, {0, 0, nullptr}}, "cba"}, // a has no track: the next key decides against it
        {{{42, 0, nullptr}, {0, 1, nullptr}}, "abc"},
    };
    for (const Case& c : cases) {
        // Copies the pointers, so each case starts from the same order.
        auto sorted = games;
        SortGamesByKeys(sorted, c.keys.data(), int32_t(c.keys.size()));
        std::string order;
        for (const auto& g : sorted)
            order += g->name;
        EXPECT_EQ(order, c.order);
    }
    std::vector<BrowserPlayer> players(2);
    players[0].name = "zed", players[1].name = "amy";
    players[0].attributes["rank"] = "1", players[1].attributes["rank"] = "2";
    // Players have their own field numbers: 1 is an attribute here, but the favourite flag for
    // games. Descending rank puts amy ("2") before zed ("1").
    const BrowserSortKey byRank[] = {{1, 0, "rank"}};
    SortPlayersByKeys(players, byRank, 1);
    EXPECT_EQ(players[0].name, "amy");
    SortPlayersByKeys(players, nullptr, 1); // no keys: unchanged
    EXPECT_EQ(players[0].name, "amy");
}

} // namespace
} // namespace Zorv
