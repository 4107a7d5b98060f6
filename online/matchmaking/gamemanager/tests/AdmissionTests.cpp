// The host's admission of players, its properties and the start and end of
// the race, with the lobby server's side recorded.
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Zorv::GameManagerHostedGame;

// Stands in for the lobby server. Each join answer is stored as text, such as "5 no 7" for player
// 5 refused with reason 7, so a test can compare the whole sequence. A test sets enterCode to make
// a player's entry fail, and buddy to choose the one user who counts as a buddy.
struct RecordingLobby final : Zorv::HostedGameLobby {
    int32_t AnswerJoinRequest(GameManagerHostedGame&, int32_t id, bool allowed, int32_t reason) override {
        answers.push_back(std::to_string(id) + (allowed ? " yes " : " no ") + std::to_string(reason));
        return 0;
    }
    int32_t PlayerEntered(GameManagerHostedGame&, int32_t) override { return enterCode; }
    void PlayerLeft(GameManagerHostedGame&, int32_t) override {}
    void RefreshGameEntry(GameManagerHostedGame&) override {}
    void RefreshPlayerList(GameManagerHostedGame&) override {}
    void DetailsChanged(GameManagerHostedGame&) override {}
    bool IsBuddy(int64_t userId) override { return userId == buddy; }
    bool IsRecentPlayer(int64_t) override { return false; }
    bool InGroup(int64_t) override { return false; }
    std::vector<std::string> answers;
    int32_t enterCode = 0;
    int64_t buddy = -1;
};

struct Heard final : Zorv::GameManagerListener {
    void OnGameStarted() override { log.push_back("started"); }
    void OnGameEnding() override { log.push_back("ending"); }
    void OnJoinRequest(const char* name, int64_t, int32_t id, const char*, const int64_t*, int32_t) override {
        log.push_back(std::string("ask ") + name + " " + std::to_string(id));
    }
    std::vector<std::string> log;
};

// A hosted race with player 1, user 100, as host, and room for 4 participants and 2 observers. The
// game is declared after the log, lobby and listener, so it is destroyed before them and its
// pointers to them stay valid.
class Host : public ::testing::Test {
protected:
    Host() : game(&heard) {
        game.SetLobby(&lobby);
        game.Configure(nullptr, 1, 2, 1, 100);
        Zorv::GameProperties properties;
        std::strcpy(properties.name, "race");
        properties.participantCapacity = 4;
        properties.observerCapacity = 2;
        Zorv::RosterElement self;
        self.playerId = 1;
        self.userId = 100;
        EXPECT_EQ(game.HostGame(properties, self), 0);
        game.SetGameState(5);
    }
    // Type 0 asks as a participant and type 1 as an observer. The name lives in the fixture, so
    // its pointer outlasts the call; ids must stay below 64 to fit the array. The user id is the
    // player id times 100, which the buddy and query tests rely on: player 4 is user 400.
    void Request(int32_t id, int32_t type, const char* ticket = "t", uint32_t now = 0) {
        std::snprintf(names[id], sizeof(names[id]), "p%d", int(id));
        Zorv::JoinRequest r;
        r.name = names[id];
        r.playerId = id;
        r.userId = id * 100;
        r.type = type;
        r.ticket = ticket;
        game.OnJoinRequest(r, now);
    }
    void Hello(int32_t id, int16_t version, const char* ticket) {
        Zorv::HelloPacket hello;
        hello.version = version;
        std::strcpy(hello.ticket, ticket);
        Zorv::SystemPacket packet(Zorv::kPacketHello);
        hello.Write(packet);
        Feed(id, packet);
    }
    // Processes the packet right after receiving it, so a test can check the effect on its next
    // line.
    void Feed(int32_t sender, const Zorv::GameManagerPacketBuffer& packet) {
        game.ReceiveFromLink(sender, packet.Data(), packet.Length(), true, false);
        game.ProcessIncomingSystemPackets();
    }

    svctest::LogCapture log;
    RecordingLobby lobby;
    Heard heard;
    GameManagerHostedGame game;
    char names[64][8] = {};
};

TEST(HostedGameSetUp, RefusesWhatCannotBeHosted) {
    struct Case {
        const char* name;
        uint16_t participants;
        uint16_t observers;
        // The rows with 30 participants mark the limit on both sides: 30 + 3 = 33 places are
        // refused with -612, while 30 + 2 = 32 are accepted.
        int32_t code;
    } cases[] = {{"", 4, 0, -615}, {"race", 30, 3, -612}, {"race", 0, 2, -611}, {"race", 30, 2, 0}};
    for (const Case& c : cases) {
        GameManagerHostedGame game;
        Zorv::GameProperties properties;
        std::strcpy(properties.name, c.name);
        properties.participantCapacity = c.participants;
        properties.observerCapacity = c.observers;
        EXPECT_EQ(game.HostGame(properties, Zorv::RosterElement()), c.code) << c.name << c.participants;
        EXPECT_EQ(game.EndRecord().reason, c.code != 0 ? 5 : 0);
        EXPECT_EQ(game.IsHost(), c.code == 0);
    }
}

TEST_F(Host, DeniesObserversItHasNoRoomFor) {
    Request(3, 1);
    Request(4, 1);
    // Both kinds of observer take up a place: with a capacity of 2, one connected and one still
    // joining leave no room for player 5, who gets reason 7.
    game.MarkConnected(game.FindPlayer(3)); // one connected, one pending
    Request(5, 1);
    EXPECT_EQ(lobby.answers, (std::vector<std::string>{"3 yes 0", "4 yes 0", "5 no 7"}));
    EXPECT_TRUE(log.Contains("Denying observer p5 (id = 5) because game has no available observer slots\n"));
    EXPECT_EQ(game.FindPlayer(5), nullptr);

    game.SetCapacity(1, 3);
    EXPECT_EQ(game.GetCapacity(1), 3);
    game.SetCapacity(1, 1); // below the observers present
    EXPECT_EQ(game.GetCapacity(1), 3);
    // A participant capacity of zero is ignored as well, and the earlier 4 stays.
    game.SetCapacity(0, 0);
    EXPECT_EQ(game.GetCapacity(0), 4);
}

// Each request meets a different rule, and the reasons are compared together at the end: 6 for no
// observer places, 3 for a participant under policy 2, 2 under policy 0, and -602 for the unknown
// policy 9.
TEST_F(Host, JoinPolicies) {
    game.SetCapacity(1, 0);
    Request(3, 1);
    EXPECT_TRUE(log.Contains("Denying observer p3 (id = 3) because game doesn't support observers\n"));
    game.SetCapacity(1, 2);
    game.SetJoinPolicy(2);
    Request(4, 0);
    Request(5, 1);
    game.SetJoinPolicy(0);
    Request(6, 0);
    game.SetJoinPolicy(4);
    Request(7, 0);
    EXPECT_EQ(heard.log, (std::vector<std::string>{"ask p7 7"}));
    // Policy 4 leaves the decision to the listener, so the lobby hears nothing about player 7
    // until this call, and the reason 9 given here is passed on unchanged.
    game.AnswerJoinRequest(7, false, 9);
    game.SetJoinPolicy(9);
    Request(8, 0);
    EXPECT_EQ(lobby.answers,
              (std::vector<std::string>{"3 no 6", "4 no 3", "5 yes 0", "6 no 2", "7 no 9", "8 no -602"}));
    // Players still joining are dropped when joining is closed.
    game.Update(0);
    EXPECT_EQ(game.FindPlayer(5), nullptr);

    // A closed game in progress denies participants.
    game.SetJoinPolicy(1);
    game.SetProgFlag(false);
    game.StartGame();
    Request(10, 0);
    EXPECT_TRUE(log.Contains("Denying participant p10 (id = 10) because game is closed\n"));
}

TEST_F(Host, RelationshipPolicyAsksThePlayers) {
    game.SetJoinPolicy(3);
    game.SetJoinRestrictionFlags(0x08);
    // Nobody to ask: refused once the second has passed.
    Request(3, 0, "t", 500);
    // The request came at 500, so 1499 is 999 later and the player is still waiting; at 1500 the
    // full 1000 have passed and the refusal goes out with reason 4.
    game.Update(1499);
    EXPECT_NE(game.FindPlayer(3), nullptr);
    game.Update(1500);
    EXPECT_EQ(game.FindPlayer(3), nullptr);
    EXPECT_EQ(lobby.answers.back(), "3 no 4");

    // The host's buddy passes at once.
    lobby.buddy = 400;
    Request(4, 0);
    EXPECT_EQ(lobby.answers.back(), "4 yes 0");
    // Sets the state directly instead of going through the hello exchange; player 4's answer then
    // decides whether player 5 gets in.
    game.FindPlayer(4)->state = 6;
    Request(5, 0);
    Zorv::JoinQueryResultPacket answer;
    // The answer names the joiner by user id, not player id: 500 is player 5.
    answer.userId = 500;
    answer.result = 1;
    Zorv::SystemPacket packet(Zorv::kPacketJoinQueryResult);
    answer.Write(packet);
    Feed(4, packet);
    EXPECT_EQ(lobby.answers.back(), "5 yes 0");
    // The first answer settled the query, so the same packet again is reported as late and changes
    // nothing for player 5.
    Feed(4, packet);
    EXPECT_TRUE(
        log.Contains("OnPlayerJoinQueryResultReceived, but the query already timed out. From UID:400\n"));
    // No request in this test has user id 77, so the answer can't be matched to a joiner. The 400
    // in the message is the sender's user id.
    answer.userId = 77;
    Zorv::SystemPacket unknown(Zorv::kPacketJoinQueryResult);
    answer.Write(unknown);
    Feed(4, unknown);
    EXPECT_TRUE(log.Contains("OnPlayerJoinQueryResultReceived, user id '77' is invalid. From UID:400\n"));
}

TEST_F(Host, HelloCheck) {
    Request(3, 0, "good");
    // A different protocol version is only logged; the matching ticket still lets the player go
    // on.
    Hello(3, 21, "good");
    EXPECT_TRUE(log.Contains("GM: GameManager Protocol Version for player 3 does not match!\n"));
    EXPECT_EQ(game.FindPlayer(3)->state, 4); // roster sent
    // Here the version raises no complaint and the ticket is wrong, which removes the player.
    Request(4, 0, "good");
    Hello(4, 20, "bad");
    EXPECT_TRUE(log.Contains("GM: Player 4 dropped, ticket mismatch!.\n"));
    EXPECT_EQ(game.FindPlayer(4), nullptr);
    Hello(3, 20, "good"); // not awaiting a hello any more
    EXPECT_TRUE(log.Contains("GM: Player 3 dropped, not approved!.\n"));
    // Makes the lobby refuse the entry after a correct hello, so the player is removed although
    // version and ticket were fine.
    lobby.enterCode = -5;
    Request(5, 0, "good");
    Hello(5, 20, "good");
    EXPECT_TRUE(log.Contains("GM: Error (-5) on activation, removing player 5\n"));
    Zorv::SystemPacket cut(Zorv::kPacketHello);
    // One byte can't even hold the 16-bit version, so reading the packet fails. The player isn't
    // dropped for it and stays in state 1.
    cut.WriteU8(1);
    Request(6, 0);
    Feed(6, cut);
    EXPECT_TRUE(log.Contains("Packet encoding error!"));
    EXPECT_EQ(game.FindPlayer(6)->state, 1);
}

TEST_F(Host, StartAndEndOnce) {
    int32_t managerError = -605; // an earlier failure of the manager
    game.SetManagerError(&managerError);
    game.StartGame();
    EXPECT_EQ(managerError, 0) << "a start clears the manager's last error";
    // The second start has no effect: the starting message is logged once and the listener hears a
    // single "started".
    game.StartGame();
    EXPECT_TRUE(
        log.Contains("GM: GameManagerHostedGame::StartGame() ignored; game is already in progress...\n"));
    EXPECT_EQ(log.Count("game starting..."), 1);
    EXPECT_TRUE(game.IsStarted());
    game.Update(0);
    game.EndGame();
    // Only this second call is reported as ignored, which shows that the first one ended the race.
    game.EndGame();
    EXPECT_EQ(log.Count("GM: GameManagerHostedGame::EndGame() ignored; game is not in progress...\n"), 1);
    EXPECT_EQ(heard.log, (std::vector<std::string>{"started", "ending"}));
}

} // namespace
