// The game browser against a recording port: lobby and game lists, look-ups
// completed by their details and players, keep-alive and forced-off
// notices, abuse reports and the sorting tables.
#include "online/matchmaking/playnow/GameBrowser.h"

#include "net/socket/Socket.h"
#include "online/service/Packet.h"
#include "online/service/tests/support/LogCapture.h"
#include "online/service/tests/support/PacketText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zorv {
namespace {

struct Port final : GameBrowserPort {
    uint32_t Send(Packet& request) override {
        sent.push_back(svctest::BodyText(request));
        return ++transaction;
    }
    void SendUnanswered(Packet& request) override {
        unanswered.push_back(std::string(reinterpret_cast<const char*>(&request.kind), 4) + " " +
                             svctest::BodyText(request));
    }
    void Cancel(uint32_t id) override { cancelled.push_back(id); }
    void ForcedOff(int32_t code, const char* text) override { off = std::to_string(code) + " " + text; }
    uint32_t transaction = 0;
    std::vector<std::string> sent, unanswered;
    std::vector<uint32_t> cancelled;
    std::string off;
};

struct Recorder final : GameBrowserListener {
    void OnLobbiesReceived(int32_t r) override { calls.push_back("lobbies " + std::to_string(r)); }
    void OnPlayerCountReceived(int32_t c, int32_t r) override {
        calls.push_back("players " + std::to_string(c) + " " + std::to_string(r));
    }
    void OnLobbyGamesReceived(BrowserLobby* lobby, int32_t r) override {
        calls.push_back("games " + std::to_string(lobby != nullptr ? lobby->id : 0) + " " +
                        std::to_string(r));
    }
    void OnGameReceived(BrowserGame* g, int32_t r) override {
        calls.push_back("game " + std::to_string(g != nullptr ? g->gameId : 0) + " " + std::to_string(r));
    }
    void OnGameQueryAnswered(BrowserGame* g, int32_t r) override {
        calls.push_back("answered " + std::to_string(g != nullptr ? g->gameId : 0) + " " + std::to_string(r));
    }
    std::vector<std::string> calls;
};

Packet Message(const char* kind, uint32_t transaction,
               const std::vector<std::pair<std::string, std::string>>& kv) {
    Packet p;
    for (const auto& [k, v] : kv)
        p.SetString(k.c_str(), v.c_str());
    p.kind = uint32_t(NetCode(*reinterpret_cast<const char(*)[5]>(kind)));
    p.code = transaction;
    return p;
}

struct GameBrowserTest : ::testing::Test {
    GameBrowserTest() { browser.AddListener(&recorder); }
    ~GameBrowserTest() override { browser.RemoveListener(&recorder); }
    void Lobbies(int32_t count) {
        browser.RequestLobbies(LobbyListFilter(), nullptr, nullptr, nullptr, 0, nullptr, 0);
        browser.OnAnswer(Message("LLST", port.transaction, {{"NUM-LOBBIES", std::to_string(count)}}));
    }
    svctest::LogCapture log;
    Port port;
    GameBrowser browser{port};
    Recorder recorder;
};

TEST_F(GameBrowserTest, LobbyLists) {
    Lobbies(0);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"lobbies 0"}));
    recorder.calls.clear();
    Lobbies(-3); // refused, nothing allocated
    Lobbies(3);
    const uint32_t list = port.transaction;
    browser.OnNotice(Message("LDAT", list - 1, {{"LID", "9"}})); // an older list's
    browser.OnNotice(
        Message("LDAT", list, {{"LID", "1"}, {"NAME", "Docks"}, {"LOCALE", "enUS"}, {"NUM-GAMES", "4"}}));
    browser.OnNotice(Message("LDAT", list, {{"LID", "2"}}));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"lobbies -602"}));
    browser.OnNotice(Message("LDAT", list, {{"LID", "-2"}}));
    browser.OnNotice(Message("LDAT", list, {{"LID", "5"}})); // beyond the count
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"lobbies -602", "lobbies 0"}));
    ASSERT_EQ(browser.GetLobbyCount(), 3);
    EXPECT_EQ(browser.GetLobby(0)->name, "Docks");
    EXPECT_EQ(browser.GetLobby(0)->gameCount, 4);
    EXPECT_FALSE(browser.FindLobby(-2)->IsOnline());
    EXPECT_EQ(browser.GetLobby(3), nullptr);

    const int64_t ids[] = {1234567890123LL, 1234567890123LL, 1234567890123LL, 1234567890123LL,
                           1234567890123LL, 1234567890123LL, 1234567890123LL, 1234567890123LL,
                           1234567890123LL, 1234567890123LL, 1234567890123LL, 1234567890123LL,
                           1234567890123LL, 1234567890123LL, 1234567890123LL, 1234567890123LL,
                           1234567890123LL, 1234567890123LL, 1234567890123LL, 1234567890123LL};
    browser.RequestLobbies(LobbyListFilter(), nullptr, nullptr, ids, 20, nullptr, 0);
    const std::string& body = port.sent.back();
    const size_t at = body.find("FAV-PLAYER-UID=") + 15;
    const std::string joined = body.substr(at, body.find('\n', at) - at);
    EXPECT_EQ(joined.size(), 18u * 14 - 1); // 18 whole ids fit below 256 bytes
    EXPECT_EQ(joined.substr(joined.size() - 13), "1234567890123");
}

TEST_F(GameBrowserTest, GameListsAndLookUps) {
    Lobbies(1);
    browser.OnNotice(Message("LDAT", port.transaction, {{"LID", "1"}}));
    recorder.calls.clear();
    BrowserLobby* lobby = browser.FindLobby(1);
    browser.RequestGames(*lobby, LobbyListFilter(), 10, 0);
    browser.OnAnswer(Message("GLST", port.transaction, {{"LID", "1"}, {"NUM-GAMES", "0"}}));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"games 1 0"}));
    recorder.calls.clear();
    browser.RequestGames(*lobby, LobbyListFilter(), 10, 0);
    const uint32_t list = port.transaction;
    browser.OnAnswer(Message("GLST", list, {{"LID", "1"}, {"NUM-GAMES", "2"}}));
    browser.OnNotice(Message(
        "GDAT", list, {{"LID", "1"}, {"GID", "7"}, {"N", "a"}, {"B-U-track", "docks"}, {"B-U-empty", ""}}));
    BrowserGame* seven = browser.FindGame(1, 7);
    ASSERT_NE(seven, nullptr);
    EXPECT_STREQ(seven->GetAttribute("track"), "docks");
    EXPECT_EQ(seven->GetAttribute("empty"), nullptr);
    browser.OnNotice(Message("GDAT", list, {{"LID", "1"}, {"GID", "7"}, {"N", "a"}})); // the same game again
    EXPECT_EQ(lobby->games.size(), 1u);
    browser.OnNotice(Message("GDAT", list, {{"LID", "1"}, {"GID", "8"}, {"N", "b"}}));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"game 7 0", "game 7 0", "game 8 0", "games 1 0"}));
    EXPECT_EQ(seven->GetAttribute("track"), nullptr); // filled anew from each record

    // A look-up of three players completes with the third; a fourth is ignored.
    recorder.calls.clear();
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
    EXPECT_EQ(seven->players.size(), 3u);
    EXPECT_STREQ(seven->GetDetailAttribute("mode"), "drift");
    EXPECT_EQ(browser.QueriedGames().size(), 1u);

    // No players: the details complete it. A failed one reports no game.
    recorder.calls.clear();
    browser.QueryGame(1, 8);
    browser.OnAnswer(Message("GDAT", port.transaction, {{"LID", "1"}, {"GID", "8"}, {"AP", "0"}}));
    browser.OnNotice(Message("GDET", port.transaction, {{"LID", "1"}, {"GID", "8"}}));
    browser.QueryGame(1, 9);
    Packet failed = Message("GDAT", port.transaction, {});
    failed.error = int32_t(NetCode("ntfn"));
    browser.OnAnswer(failed);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"answered 8 0", "game 0 -303", "answered 0 -303"}));

    // A hostile player count is not waited for beyond what a game holds.
    browser.QueryGame(1, 10);
    browser.OnAnswer(Message("GDAT", port.transaction, {{"LID", "1"}, {"GID", "10"}, {"AP", "-5"}}));
    EXPECT_EQ(browser.FindGame(1, 10)->expectedPlayers, 0);
}

struct Caller {
    static void Done(void* self, BrowserGame* game, int32_t result) {
        static_cast<Caller*>(self)->result =
            std::to_string(game != nullptr ? game->gameId : 0) + " " + std::to_string(result);
    }
    std::string result;
};

TEST_F(GameBrowserTest, CallerLookUpsAndNotices) {
    Caller caller;
    browser.LookUpGame(2, 20, &Caller::Done, &caller);
    browser.OnAnswer(Message("GDAT", port.transaction, {{"LID", "2"}, {"GID", "20"}}));
    browser.OnNotice(Message("GDET", port.transaction, {{"LID", "2"}, {"GID", "20"}}));
    EXPECT_EQ(caller.result, "20 0");
    EXPECT_TRUE(recorder.calls.empty()); // the caller's alone
    EXPECT_TRUE(browser.QueriedGames().empty());

    browser.LookUpGame(2, 21, &Caller::Done, &caller);
    browser.CancelGameQuery(&caller);
    EXPECT_EQ(port.cancelled, std::vector<uint32_t>{port.transaction});
    EXPECT_EQ(caller.result, "0 -104");
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"game 0 -602"}));

    EXPECT_TRUE(browser.OnNotice(Message("PING", 0, {})));
    ASSERT_EQ(port.unanswered.size(), 1u);
    EXPECT_TRUE(browser.OnNotice(Message("DISC", 0, {})));
    EXPECT_EQ(port.off, "-208 Forced off by Tollbray.");
    EXPECT_FALSE(browser.OnNotice(Message("XXXX", 0, {})));

    BrowserGame game;
    game.lobbyId = 2, game.gameId = 20;
    browser.ReportAbuse(game, 4, 3, "aimbot");
    browser.ReportAbuse(game, 4, 9, "");
    EXPECT_NE(port.unanswered[1].find("TYPE=Cheating\nREASON=aimbot"), std::string::npos);
    EXPECT_EQ(port.unanswered[2].find("TYPE"), std::string::npos);
}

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
    const BrowserSortKey byRank[] = {{1, 0, "rank"}};
    SortPlayersByKeys(players, byRank, 1);
    EXPECT_EQ(players[0].name, "amy");
    SortPlayersByKeys(players, nullptr, 1); // no keys: unchanged
    EXPECT_EQ(players[0].name, "amy");
}

} // namespace
} // namespace Zorv
