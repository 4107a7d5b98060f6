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
    unnamed.name[0] = '\0';
    manager.HostGame(unnamed, self, 3, 6);
    GameManagerHostedGame* hosted = manager.HostGame(Race(), self, 3, 4);
    manager.HostGame(Race(), self, 3, 5);
    EXPECT_EQ(manager.FindGame(3, 4), hosted);
    manager.Idle(0);
    manager.Idle(1);
    EXPECT_EQ(calls.log,
              (std::vector<std::string>{"created game 0", "created none -615", "created none -618"}));
    EXPECT_EQ(manager.GameCount(), 1);
    EXPECT_EQ(hosted->GameState(), 5);
}

TEST(Manager, EachEndRecordBecomesOneCall) {
    struct Case {
        int32_t state;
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
        game->SetGameState(c.state);
        game->SetEndRecord(c.end);
        manager.Idle(0);
        manager.Idle(1);
        EXPECT_EQ(calls.log, (std::vector<std::string>{c.call})) << c.call;
        EXPECT_EQ(manager.GameCount(), 0);
    }
}

} // namespace
