// The manager of games: hosting checked and reported once, and each ended
// game removed with exactly one listener call for its end record.
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Zorv::GameManagerHostedGame;

// Turns each listener call into one line of text, so a test can compare the calls, their order and
// their arguments in a single check. A null game is written as "none": a failed join with code
// -603 and extra 0 reads "joined none -603 0".
struct Calls final : Zorv::GameManagerListener {
    void OnGameJoined(GameManagerHostedGame* game, int32_t code, int32_t extra,
                      Zorv::GameManagerPacketBuffer*) override {
        log.push_back(std::string("joined ") + (game ? "game " : "none ") + std::to_string(code) + " " +
                      std::to_string(extra));
    }
    void OnGameCreated(GameManagerHostedGame* game, int32_t code) override {
        log.push_back(std::string("created ") + (game ? "game " : "none ") + std::to_string(code));
    }
    void OnGameEnded() override { log.push_back("ended"); }
    void OnRemovedFromGame(int32_t reason) override { log.push_back("removed " + std::to_string(reason)); }
    void OnGameLost() override { log.push_back("lost"); }
    std::vector<std::string> log;
};

// Valid properties, returned by value so that a test can spoil its own copy. The capacity of 4
// also sets the free slots reported later: 4 less the host itself gives "slots 3".
Zorv::GameProperties Race() {
    Zorv::GameProperties p;
    std::strcpy(p.name, "race");
    p.participantCapacity = 4;
    return p;
}

TEST(Manager, HostingIsCheckedAndReportedOnce) {
    svctest::LogCapture capture;
    Calls calls;
    Zorv::GameManager manager(&calls);
    Zorv::RosterElement self;
    self.playerId = 1;
    Zorv::GameProperties unnamed = Race();
    // Ending the string at its first character is enough to make the name empty; the capacity
    // stays valid, so the name alone causes the refusal.
    unnamed.name[0] = '\0';
    manager.HostGame(unnamed, self, 3, 6);
    GameManagerHostedGame* hosted = manager.HostGame(Race(), self, 3, 4);
    // Ids 3 and 5 are unused, but the manager already hosts game 4, so this call is refused with
    // -618.
    manager.HostGame(Race(), self, 3, 5);
    EXPECT_EQ(manager.FindGame(3, 4), hosted);
    manager.Idle(0);
    manager.Idle(1);
    // The hosted game is reported ahead of the two refusals, although the unnamed game was tried
    // first. Both updates have run by now, so a report repeated by the second one would lengthen
    // the log and fail here.
    EXPECT_EQ(calls.log,
              (std::vector<std::string>{"created game 0", "created none -615", "created none -618"}));
    EXPECT_EQ(manager.GameCount(), 1);
    EXPECT_EQ(hosted->GameState(), 5);
}

// A listener that shuts the manager down from inside a call about a game
// (the player logs out) still finds the game whole until the call returns;
// the game is freed once it has.
TEST(Manager, AGameOutlivesTheCallsThatHoldIt) {
    struct Quitter final : Zorv::GameManagerListener {
        void OnFreeSlotsChanged(int32_t free) override {
            if (quitOnSlots) manager->Shutdown();
            log.push_back("slots " + std::to_string(free));
        }
        void OnGameCreated(GameManagerHostedGame* game, int32_t) override {
            // Shutdown comes before the game is read, on purpose: the manager already counts 0
            // games, yet the pointer must still give state 5.
            manager->Shutdown();
            log.push_back("created, state " + std::to_string(game->GameState()) + " of " +
                          std::to_string(manager->GameCount()) + " games");
        }
        Zorv::GameManager* manager = nullptr;
        bool quitOnSlots = false;
        std::vector<std::string> log;
    };
    // One run shuts down in the slots call, which comes before the hosting report, and the other
    // in the hosting report itself.
    for (const bool quitOnSlots : {true, false}) {
        svctest::LogCapture capture;
        Quitter quitter;
        quitter.quitOnSlots = quitOnSlots;
        Zorv::GameManager manager(&quitter);
        // The manager needs its listener when it is built, so the way back can be set only now. It
        // must be set before the first update, because the callbacks use it without a null check.
        quitter.manager = &manager;
        Zorv::RosterElement self;
        self.playerId = 1;
        ASSERT_NE(manager.HostGame(Race(), self, 3, 4), nullptr);
        // The update's slot count goes first, then the hosting.
        manager.Idle(0);
        EXPECT_EQ(manager.GameCount(), 0);
        // After a shutdown in the slots call the hosting report is dropped, so only one line is
        // logged. Otherwise both calls arrive.
        const std::vector<std::string> expected =
            quitOnSlots ? std::vector<std::string>{"slots 3"}
                        : std::vector<std::string>{"slots 3", "created, state 5 of 0 games"};
        EXPECT_EQ(quitter.log, expected);
        manager.Idle(1);
        EXPECT_EQ(manager.GameCount(), 0);
    }
}

TEST(Manager, EachEndRecordBecomesOneCall) {
    struct Case {
        int32_t state;
        // The first number picks the listener call and the other two feed its arguments: {4, -605,
        // 3} gives "joined none -605 3". Kind 1 depends on the state as well: "lost" in state 5,
        // but a failed join with -603 in state 2, where the player never got in.
        Zorv::GameEndRecord end;
        const char* call;
    } cases[] = {
        {5, {1, 0, 0}, "lost"},
        {2, {1, 0, 0}, "joined none -603 0"},
        {5, {2, 0, 0}, "ended"},
        {5, {3, 1, 0}, "removed 1"},
        {4, {4, -604, 0}, "joined none -604 0"},
        {1, {4, -605, 3}, "joined none -605 3"},
        {1, {6, -606, 0}, "joined none -606 0"},
    };
    for (const Case& c : cases) {
        svctest::LogCapture capture;
        Calls calls;
        Zorv::GameManager manager(&calls);
        GameManagerHostedGame* game = manager.JoinGame(3, 4, 5);
        // State and end record are set by hand, so each row starts from an exact ending without
        // any network traffic.
        game->SetGameState(c.state);
        game->SetEndRecord(c.end);
        manager.Idle(0);
        // The second update would show an end record reported twice, since the log must hold
        // exactly one entry.
        manager.Idle(1);
        EXPECT_EQ(calls.log, (std::vector<std::string>{c.call})) << c.call;
        EXPECT_EQ(manager.GameCount(), 0);
    }
}

} // namespace

namespace {

struct Channel final : Zorv::LobbyChannel {
    // Gives each request a new number, the first being 41, which a test puts into a reply to make
    // it match. One-way packets get no number.
    uint32_t Send(Zorv::Packet& request) override {
        kinds.push_back(request.kind);
        return ++tid;
    }
    void SendOneWay(Zorv::Packet& request) override { kinds.push_back(request.kind); }
    std::vector<uint32_t> kinds;
    uint32_t tid = 40;
};

Zorv::Packet LobbyMessage(const char* kind, int32_t lid, int32_t gid) {
    Zorv::Packet p;
    p.kind = Zorv::LobbyKind(kind);
    p.SetNumber("LID", lid);
    p.SetNumber("GID", gid);
    return p;
}

// The lobby server's messages reach the game they name, through the lobby
// link the manager gave it, and the replies the link waits for come back.
TEST(Manager, LobbyNoticesAndRepliesReachTheirGame) {
    svctest::LogCapture capture;
    Channel channel;
    Zorv::GameManager manager;
    manager.SetLobbyChannel(&channel);
    Zorv::RosterElement self;
    self.playerId = 1;
    GameManagerHostedGame* hosted = manager.HostGame(Race(), self, 3, 4);
    manager.Idle(0);

    Zorv::Packet request = LobbyMessage("EGRQ", 3, 4);
    request.SetString("NAME", "rival");
    request.SetString("UID", "300");
    request.SetString("PID", "3");
    EXPECT_TRUE(manager.OnLobbyNotice(request, 0));
    // The whole list is compared, so the answer to the join request must be the first and only
    // packet sent so far.
    ASSERT_EQ(channel.kinds, std::vector<uint32_t>{Zorv::LobbyKind("EGRS")});
    ASSERT_NE(hosted->FindPlayer(3), nullptr);

    // A refused answer removes the player; a reply nobody waits for does
    // nothing.
    Zorv::Packet stray = LobbyMessage("EGRS", 3, 4);
    // The channel numbers its requests from 41 up, so no request can be waiting under 7. Player 3
    // must stay despite the error.
    stray.tid = 7;
    stray.error = -1;
    manager.OnLobbyReply(stray);
    EXPECT_NE(hosted->FindPlayer(3), nullptr);
    Zorv::Packet refused = stray;
    // Only the number differs from the stray reply. With the last number the channel gave out, the
    // error now belongs to the answer sent for player 3.
    refused.tid = channel.tid;
    manager.OnLobbyReply(refused);
    EXPECT_EQ(hosted->FindPlayer(3), nullptr);

    // Another game's notice, or an ended game's, is logged and dropped.
    EXPECT_FALSE(manager.OnLobbyNotice(LobbyMessage("GREM", 3, 5), 0));
    EXPECT_TRUE(capture.Contains("(LR=3, GR=5): Game not found in GameManager!"));
    // The first removal notice is taken and ends the game. The same notice again returns false, as
    // the ended game no longer accepts it.
    EXPECT_TRUE(manager.OnLobbyNotice(LobbyMessage("GREM", 3, 4), 0));
    EXPECT_FALSE(manager.OnLobbyNotice(LobbyMessage("GREM", 3, 4), 0));
}

} // namespace
