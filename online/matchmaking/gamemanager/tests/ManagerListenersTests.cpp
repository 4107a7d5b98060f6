// The manager's listener list and queued joins: every listener hears each
// end record once, in the order added and then the extra slot; a queued
// join's game is looked up through the game browser before it is reported
// ready; the current, hosted and joining views follow the game's state.
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/playnow/GameBrowser.h"
#include "online/service/Packet.h"
#include "online/service/Playgroup.h"
#include "online/service/ServiceHub.h"
#include "online/service/Telemetry.h"
#include "online/service/TitleParameters.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Zorv::GameManagerHostedGame;

struct Named final : Zorv::GameManagerListener {
    Named(std::vector<std::string>& log, const char* name) : log(log), name(name) {}
    void OnGameLost() override {
        log.push_back(name + " lost");
        if (removes != nullptr) manager->RemoveListener(removes);
    }
    void OnGameJoined(GameManagerHostedGame* game, int32_t code, int32_t extra,
                      Zorv::GameManagerPacketBuffer*) override {
        log.push_back(name + " joined " + (game ? "game " : "none ") + std::to_string(code) + " " +
                      std::to_string(extra));
    }
    void OnQueuedGameReady(Zorv::GameManagerQueueView* view) override {
        log.push_back(name + " ready " + std::to_string(view->DequeuedGame()->gameId) + " " +
                      std::to_string(view->QueuePosition()) + "/" + std::to_string(view->QueueLength()));
    }
    void OnQueuedGameLeft(Zorv::GameManagerQueueView* view) override {
        log.push_back(name + " queue left " + (view != nullptr ? "view" : "none"));
    }
    void OnQueuedGameLost(Zorv::GameManagerQueueView*) override { log.push_back(name + " queue lost"); }
    void OnGameEnded() override { log.push_back(name + " ended"); }
    std::vector<std::string>& log;
    std::string name;
    Zorv::GameManager* manager = nullptr;
    Zorv::GameManagerListener* removes = nullptr;
};

TEST(ManagerListeners, EveryListenerInOrderThenTheExtraSlot) {
    svctest::LogCapture capture;
    std::vector<std::string> log;
    Named extra(log, "extra"), first(log, "first"), second(log, "second");
    Zorv::GameManager manager(&extra);
    manager.AddListener(&first);
    manager.AddListener(&second);
    manager.AddListener(&first); // once only
    // The first listener takes the second out during the call: it is
    // skipped at once and hears nothing more.
    first.manager = &manager;
    first.removes = &second;
    GameManagerHostedGame* game = manager.JoinGame(3, 4, 5);
    game->SetGameState(5);
    game->SetEndRecord({1, 0, 0});
    manager.Idle(0);
    EXPECT_EQ(log, (std::vector<std::string>{"first lost", "extra lost"}));

    log.clear();
    first.removes = nullptr;
    manager.RemoveListener(&first);
    manager.JoinGame(3, 4, 5)->SetEndRecord({6, -606, 0});
    manager.Idle(1);
    EXPECT_EQ(log, (std::vector<std::string>{"extra joined none -606 0"}));
}

// Each removed game leaves its usage events: leaving logs the leave, and a
// join that failed logs the manager's code as an error, the lost-before-
// joining code as well as the refused one.
TEST(ManagerListeners, RemovedGamesLogTheirUsageEvents) {
    struct Recorder final : Zorv::TelemetryManager {
        void Destroy() override {}
        int32_t LogText(uint32_t category, uint32_t event, const char* text) override {
            std::string line;
            for (uint32_t code : {category, event})
                for (int shift = 24; shift >= 0; shift -= 8)
                    line += char((code >> shift) & 0xFF);
            logged.push_back(line + " " + (text != nullptr ? text : ""));
            return 0;
        }
        void SetUserOptIn(bool) override {}
        int32_t GetCountryClass() override { return 0; }
        void LogSystemInfo() override {}
        std::vector<std::string> logged;
    } recorder;
    svctest::LogCapture capture;
    Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
    ASSERT_EQ(0, Zorv::Init(t));
    Zorv::GetServiceHub()->SetTelemetryManager(&recorder);
    struct Case {
        int32_t state;
        Zorv::GameEndRecord end;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {1, {1, 0, 0}, {"GMGRERRR -603"}},
        {5, {1, 0, 0}, {}},
        {5, {2, 0, 0}, {"GMGRACTL "}},
        {1, {4, int32_t(0x6A64656E) /* "jden" */, 3}, {"GMGRERRR -605"}},
        {1, {4, -604, 0}, {"GMGRERRR -604"}},
        {1, {6, -606, 0}, {}},
    };
    for (const Case& c : cases) {
        recorder.logged.clear();
        Zorv::GameManager manager;
        GameManagerHostedGame* game = manager.JoinGame(3, 4, 5);
        game->SetGameState(c.state);
        game->SetEndRecord(c.end);
        manager.Idle(0);
        EXPECT_EQ(recorder.logged, c.logged) << c.state << " " << c.end.reason;
    }
    Zorv::GetServiceHub()->SetTelemetryManager(nullptr);
    Zorv::Shutdown();
}

struct Channel final : Zorv::LobbyChannel {
    uint32_t Send(Zorv::Packet& request) override {
        kinds.push_back(request.kind);
        return ++tid;
    }
    void SendOneWay(Zorv::Packet& request) override { kinds.push_back(request.kind); }
    std::vector<uint32_t> kinds;
    uint32_t tid = 40;
};

struct BrowserPort final : Zorv::GameBrowserPort {
    uint32_t Send(Zorv::Packet&) override { return ++transaction; }
    void SendUnanswered(Zorv::Packet&) override {}
    void Cancel(uint32_t id) override { cancelled.push_back(id); }
    void ForcedOff(int32_t, const char*) override {}
    int64_t LocalUserId() override { return 0; }
    uint32_t transaction = 100;
    std::vector<uint32_t> cancelled;
};

Zorv::Packet Message(const char* kind, uint32_t transaction, int32_t lid, int32_t gid) {
    Zorv::Packet p;
    p.kind = Zorv::LobbyKind(kind);
    p.tid = transaction;
    p.code = transaction;
    p.SetNumber("LID", lid);
    p.SetNumber("GID", gid);
    return p;
}

// A join the lobby queues: its ids come with the reply, the browser looks
// the game up and the listeners get the view with the queue's place.
struct QueuedJoin : ::testing::Test {
    QueuedJoin() : browser(port), extra(log, "l"), manager(&extra) {
        manager.SetLobbyChannel(&channel);
        manager.SetGameBrowser(&browser);
        game = manager.JoinGameOfUser("rival", nullptr, false);
    }
    void Queue() {
        Zorv::Packet reply = Message("EGAM", channel.tid, 7, 70);
        reply.error = int32_t(NetCode("queu"));
        reply.SetNumber("QPOS", 2);
        reply.SetNumber("QLEN", 5);
        manager.OnLobbyReply(reply);
    }
    svctest::LogCapture capture;
    BrowserPort port;
    Zorv::GameBrowser browser;
    Channel channel;
    std::vector<std::string> log;
    Named extra;
    Zorv::GameManager manager;
    GameManagerHostedGame* game = nullptr;
};

TEST_F(QueuedJoin, ReadyOnceTheGameIsLookedUp) {
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(channel.kinds, std::vector<uint32_t>{Zorv::LobbyKind("EGAM")});
    EXPECT_TRUE(manager.IsJoining());
    // One current game: the other forms of the request are ignored.
    EXPECT_EQ(manager.JoinAnyGame(nullptr, false), nullptr);
    EXPECT_EQ(manager.JoinGameOfUserId(300, nullptr, false), nullptr);
    EXPECT_EQ(manager.JoinGame(7, 70, nullptr, true), nullptr);
    EXPECT_EQ(channel.kinds.size(), 1u);
    Queue();
    EXPECT_EQ(game->GameState(), 3);
    EXPECT_EQ(manager.FindGame(7, 70), game);
    EXPECT_TRUE(manager.IsJoining());
    EXPECT_TRUE(log.empty());
    browser.OnAnswer(Message("GDAT", port.transaction, 7, 70));
    browser.OnNotice(Message("GDET", port.transaction, 7, 70));
    EXPECT_EQ(log, (std::vector<std::string>{"l ready 70 2/5"}));
    // Looked up, it no longer counts as joining and cannot be cancelled.
    EXPECT_FALSE(manager.IsJoining());
    manager.CancelJoin();
    EXPECT_EQ(game->EndRecord().reason, 0);
    EXPECT_EQ(manager.GetCurrentGame(), nullptr);
    // Leaving the queue sends nothing and is reported as a queued game.
    manager.QueueViewOf(game)->Leave();
    manager.Idle(0);
    EXPECT_EQ(log.back(), "l queue left view");
    EXPECT_EQ(manager.GameCount(), 0);
}

TEST_F(QueuedJoin, AFailedLookUpEndsTheJoin) {
    Queue();
    // The browser's look-up is cancelled (-104): the join fails with it.
    browser.CancelGameQuery(manager.QueueViewOf(game));
    manager.Idle(0);
    EXPECT_EQ(log, (std::vector<std::string>{"l joined none -602 0"}));
}

TEST_F(QueuedJoin, ARemovedGameCancelsItsLookUp) {
    Queue();
    game->SetEndRecord({1, 0, 0});
    manager.Idle(0);
    EXPECT_EQ(log, (std::vector<std::string>{"l queue lost"}));
    EXPECT_EQ(port.cancelled, std::vector<uint32_t>{port.transaction});
    // The game's answer arriving late finds no one waiting.
    browser.OnAnswer(Message("GDAT", port.transaction, 7, 70));
    browser.OnNotice(Message("GDET", port.transaction, 7, 70));
    EXPECT_EQ(log.size(), 1u);
}

struct Changes final : Zorv::GameManagerObserver {
    void OnCurrentGameChanged(Change change, GameManagerHostedGame*) override {
        static const char* const kNames[] = {"joined", "hosted", "dequeued", "removed", "queue removed"};
        seen.push_back(kNames[int(change)]);
    }
    std::vector<std::string> seen;
};

// The observers hear the current game come (joined, hosted), its queued
// game looked up, and the game and its queue place go.
TEST(ManagerObservers, TheCurrentGamesChangesReachThem) {
    svctest::LogCapture capture;
    BrowserPort port;
    Zorv::GameBrowser browser(port);
    Channel channel;
    Zorv::GameManager manager;
    manager.SetLobbyChannel(&channel);
    manager.SetGameBrowser(&browser);
    Changes changes;
    manager.AddObserver(&changes);

    GameManagerHostedGame* game = manager.JoinGame(7, 70, nullptr, false);
    ASSERT_NE(game, nullptr);
    Zorv::Packet reply = Message("EGAM", channel.tid, 7, 70);
    reply.error = int32_t(NetCode("queu"));
    manager.OnLobbyReply(reply);
    browser.OnAnswer(Message("GDAT", port.transaction, 7, 70));
    browser.OnNotice(Message("GDET", port.transaction, 7, 70));
    manager.QueueViewOf(game)->Leave();
    manager.Idle(0);
    EXPECT_EQ(changes.seen, (std::vector<std::string>{"joined", "dequeued", "removed", "queue removed"}));

    changes.seen.clear();
    Zorv::HostSettings settings;
    std::snprintf(settings.properties.name, sizeof settings.properties.name, "race");
    settings.properties.participantCapacity = 4;
    Zorv::RosterElement self;
    self.playerId = 1;
    GameManagerHostedGame* hosted = manager.HostGame(settings, self);
    ASSERT_NE(hosted, nullptr);
    hosted->SetEndRecord({5, -601, 0});
    manager.Idle(0);
    // Removed, an observer hears nothing more.
    manager.RemoveObserver(&changes);
    manager.JoinGame(7, 71, nullptr, false);
    EXPECT_EQ(changes.seen, (std::vector<std::string>{"hosted", "removed"}));
}

// The logged-in user's playgroup shapes a join: an observer cannot watch from
// one (refused at the next idle, nothing sent); a leader brings its members;
// any member names its group.
TEST(ManagerPlaygroups, JoinsCarryOrRefuseTheGroup) {
    // What each enter request says of the group (packets hold their lines
    // only while they are sent).
    struct Recorder final : Zorv::LobbyChannel {
        uint32_t Send(Zorv::Packet& p) override {
            char type[4] = {};
            p.GetString("PTYPE", type, sizeof type);
            char text[96];
            std::snprintf(text, sizeof text, "%s pg=%llx members=%d", type,
                          static_cast<unsigned long long>(p.GetInt64("R-GROUPID", 0)),
                          int(p.GetNumber("GROUP.[]", -1)));
            std::string request = text;
            for (int i = 0; i < p.GetNumber("GROUP.[]", 0); ++i)
                request += (i == 0 ? ": " : " ") +
                           std::to_string(p.GetInt64(("GROUP." + std::to_string(i)).c_str(), 0));
            sent.push_back(request);
            return ++tid;
        }
        void SendOneWay(Zorv::Packet&) override { sent.push_back("one way"); }
        std::vector<std::string> sent;
        uint32_t tid = 10;
    };
    struct Case {
        const char* what;
        bool enabled;
        int64_t group;
        bool leader;
        bool observer;
        // The enter request's group fields; "" for nothing sent.
        const char* request;
    };
    const Case cases[] = {
        {"observer in an enabled group", true, 0x1234567890LL, false, true, ""},
        {"observer, groups off", false, 0x77, false, true, "O pg=77 members=-1"},
        {"observer outside a group", true, 0, true, true, "O pg=0 members=-1"},
        {"leader", true, 0x77, true, false, "P pg=77 members=2: 501 502"},
        {"member", true, 0x77, false, false, "P pg=77 members=-1"},
        {"no group", true, 0, false, false, "P pg=0 members=-1"},
    };
    const int64_t members[] = {501, 502};
    for (const Case& c : cases) {
        svctest::LogCapture capture;
        std::vector<std::string> log;
        Named extra(log, "l");
        Zorv::GameManager manager(&extra);
        Recorder channel;
        manager.SetLobbyChannel(&channel);
        Zorv::Playgroup group;
        group.SetEnabled(c.enabled);
        group.Set(c.group, c.leader, members, 2);
        manager.SetPlaygroup(&group);
        GameManagerHostedGame* game = manager.JoinGame(7, 70, nullptr, c.observer);
        ASSERT_NE(game, nullptr) << c.what;
        const std::string request = channel.sent.empty() ? "" : channel.sent.front();
        EXPECT_EQ(request, c.request) << c.what;
        if (*c.request != 0) continue;
        // Refused: not the current game, reported once at the next idle.
        EXPECT_EQ(manager.GetCurrentGame(), nullptr);
        EXPECT_FALSE(manager.IsJoining());
        EXPECT_TRUE(log.empty());
        manager.Idle(0);
        EXPECT_EQ(log, std::vector<std::string>{"l joined none -605 8"});
        EXPECT_EQ(manager.GameCount(), 0);
        // The participant join that follows goes out.
        EXPECT_NE(manager.JoinGame(7, 70, nullptr, false), nullptr);
        EXPECT_EQ(channel.sent.size(), 1u);
    }
}

TEST(ManagerViews, CurrentAndHostedFollowTheState) {
    svctest::LogCapture capture;
    Zorv::GameManager manager;
    GameManagerHostedGame* joined = manager.JoinGame(3, 4, 5);
    struct Case {
        int32_t state;
        bool current, joining;
    } cases[] = {{1, false, true}, {2, false, true},  {3, false, true}, {4, false, true},
                 {5, true, false}, {6, false, false}, {7, true, false}, {8, true, false}};
    for (const Case& c : cases) {
        joined->SetGameState(c.state);
        EXPECT_EQ(manager.GetCurrentGame() == joined, c.current) << c.state;
        EXPECT_EQ(manager.IsJoining(), c.joining) << c.state;
    }
    joined->SetEndRecord({2, 0, 0});
    EXPECT_EQ(manager.GetCurrentGame(), nullptr);
    EXPECT_FALSE(manager.IsJoining());
    manager.Idle(0);

    Zorv::RosterElement self;
    self.playerId = 1;
    Zorv::GameProperties race;
    std::snprintf(race.name, sizeof(race.name), "%s", "race");
    race.participantCapacity = 4;
    GameManagerHostedGame* hosted = manager.HostGame(race, self, 3, 9);
    EXPECT_EQ(manager.GetHostedGame(), hosted);
    EXPECT_EQ(manager.GetGame(0), hosted);
    EXPECT_EQ(manager.GetGame(1), nullptr);
    EXPECT_EQ(manager.GetGame(-1), nullptr);
    hosted->SetGameState(6);
    EXPECT_EQ(manager.GetHostedGame(), nullptr);
}

} // namespace
