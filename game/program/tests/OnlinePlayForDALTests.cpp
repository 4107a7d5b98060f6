// The data layer's view of online play as the program wires it: the active
// game's players reach the hub's player list with their names and club
// tags, the online hub answers the layer's hub values, and the hub map's
// custom race-day request reaches the matchmaking manager with its six
// values in order.
#include "game/program/OnlinePlayForDAL.h"

#include "frontend/dal/DALOnline.h"
#include "game/flow/GameMode.h"
#include "online/play/OnlineActiveGame.h"
#include "online/play/OnlineHub.h"
#include "online/play/OnlineMatchmaking.h"
#include "online/play/OnlineRaceFlow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

// Stands in for the peer-to-peer game with three players whose ids are one more than their index:
// index 0 is id 1, the local player, and index 2 is id 3. FindPeer answers non-null for every id,
// so id 3 still counts as a peer although PlayerName refuses it. That pairing gives the player
// list an entry without a name.
class NamedGame final : public OnlinePeerGame {
public:
    void SendToHost(const void*, int, bool) override {}
    void Leave() override {}
    uint32_t LocalPlayerId() override { return 1; }
    int PlayerCount() override { return 3; }
    uint32_t PlayerIdAt(int i) override { return uint32_t(i + 1); }
    const void* FindPeer(uint32_t) override { return this; }
    bool PlayerName(uint32_t id, char* name, int capacity) override {
        if (id == 3) return false; // left the peer game already
        std::snprintf(name, size_t(capacity), "%s", id == 1 ? "Me" : "Rival");
        return true;
    }
};
// Has static storage because the manager only receives its address from the factory; nothing may
// delete it.
NamedGame gNamed;

class OnlinePlayForDALTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before any game is joined, since joining and ending one changes the process-wide
        // flags that TearDown puts back.
        modeBefore = GetGameModeFlags();
        DALOnlinePlayService::Install(&online);
        // The factory ignores the hosted game it is given, which is why the tests can join with
        // null. The release function is empty because gNamed is not heap-allocated.
        manager.SetPeerGameFactory([](Zorv::GameManagerHostedGame*) -> OnlinePeerGame* { return &gNamed; },
                                   [](OnlinePeerGame*) {});
        SetOnlineActiveGameManager(&manager);
    }
    void TearDown() override {
        // Runs after every test, also those that never joined a game. It comes before the flags
        // are restored, because ending a game writes them.
        manager.OnGameEnded();
        SetOnlineActiveGameManager(nullptr);
        SetOnlineHub(nullptr);
        DALOnlinePlayService::Install(nullptr);
        // An ended game leaves the process-wide game mode "disconnected":
        // the tests after this one (and the programs they start) are offline.
        SetGameModeFlags(modeBefore);
    }
    uint32_t modeBefore = 0;
    OnlinePlayForDAL online;
    OnlineActiveGameManager manager;
};

TEST_F(OnlinePlayForDALTest, TheActiveGamesPlayersReachTheHubsPlayerList) {
    // Executed before the join, so it shows that the command succeeds with a count of 0 and does
    // not fail when there is no game.
    DALOnlineCommands::GetOnlinePlayersInfoCommand none;
    ASSERT_TRUE(none.Execute());
    EXPECT_EQ(none.mCount, 0) << "no game, no players";

    manager.OnGameJoined(nullptr, 0, 0, nullptr);
    ActiveGame* game = manager.Game();
    ASSERT_NE(game, nullptr);
    // Lookups here go by player id, while the list below goes by index: id 2 is mPlayers[1], the
    // "Rival" entry that shows the tag in front of the name as "<TRK>Rival".
    game->FindPlayerByPlayerId(2)->SetClubTag("TRK");
    game->FindPlayerByPlayerId(2)->opponentKey = 77;
    game->FindPlayerByPlayerId(2)->latencyBand = 3;
    game->FindPlayerByPlayerId(2)->voiceState = kVoiceMuted;
    game->FindPlayerByPlayerId(2)->active = true;
    game->FindPlayerByPlayerId(1)->SetClubTag("X"); // one character: not shown
    EXPECT_EQ(online.PlayerCount(), 3);

    DALOnlineCommands::GetOnlinePlayersInfoCommand info;
    ASSERT_TRUE(info.Execute());
    ASSERT_EQ(info.mCount, 3);
    EXPECT_STREQ(info.mPlayers[0].displayName, "Me");
    EXPECT_STREQ(info.mPlayers[1].displayName, "<TRK>Rival");
    EXPECT_STREQ(info.mPlayers[2].displayName, "") << "a player the peer game no longer names";
    EXPECT_EQ(info.mPlayers[1].values[0], 3) << "latency band";
    EXPECT_EQ(info.mPlayers[1].values[1], kVoiceMuted);
    EXPECT_EQ(info.mPlayers[1].ready, 1);
    EXPECT_EQ(info.mPlayers[0].ready, 0);
    DALOnlinePlayer rival;
    ASSERT_TRUE(online.GetPlayer(1, rival));
    EXPECT_EQ(rival.opponentKey, 77u);
    // Three players occupy indexes 0 to 2, so 3 is the first index past the end.
    EXPECT_FALSE(online.GetPlayer(3, rival));
}

TEST_F(OnlinePlayForDALTest, TheOnlineHubAnswersTheLayersHubValues) {
    EXPECT_FALSE(online.HasOnlineHub());
    EXPECT_EQ(online.HubPersonaName(), nullptr);
    for (int n = 1; n <= 3; ++n)
        EXPECT_FALSE(online.HubQuery(n)) << n;

    OnlineHub hub;
    SetOnlineHub(&hub);
    // Mode 2 satisfies two queries at once, running and second mode; mode 0 further down turns the
    // running query off.
    hub.room.SetTimer(2, 0.0f, 0.0f);
    hub.SetLeader("Leader", false);
    hub.room.SetRoomState(4);
    EXPECT_TRUE(online.HasOnlineHub());
    EXPECT_STREQ(online.HubPersonaName(), "Leader");
    EXPECT_EQ(online.HubState(), 4);
    EXPECT_TRUE(online.HubFlag()) << "collisions are on in a new hub";
    EXPECT_TRUE(online.HubQuery(1)) << "timer running";
    EXPECT_TRUE(online.HubQuery(2)) << "timer in its second mode";
    EXPECT_FALSE(online.HubQuery(3)) << "room state 4 is not below 3";
    // Only queries 1 to 3 have a meaning, so a number beyond them answers false even with a hub
    // present.
    EXPECT_FALSE(online.HubQuery(4));
    hub.event.collisions = false;
    hub.room.SetRoomState(1);
    hub.room.SetTimer(0, 0.0f, 0.0f);
    EXPECT_FALSE(online.HubFlag());
    EXPECT_FALSE(online.HubQuery(1));
    EXPECT_TRUE(online.HubQuery(3));
    EXPECT_EQ(online.HubReady(), hub.IsRoomIdle());
}

TEST_F(OnlinePlayForDALTest, TheFramesClockAdvanceIsTheOnlineClocksWhileItFollowsAHost) {
    // The clock is one process-wide object and the reference below aliases it, so a copy is kept
    // to put back at the end.
    const OnlineClockState saved = TheOnlineClock();
    OnlineClockState& clock = TheOnlineClock();
    clock = OnlineClockState();
    clock.delta = 0.25f;
    // Starts at a value the clock never holds here, so the 0 checked below proves that a refused
    // call still writes its output.
    float seconds = -1.0f;
    EXPECT_FALSE(online.ClockDelta(seconds)) << "not synchronised: a post-race countdown stands still";
    EXPECT_EQ(seconds, 0.0f);
    clock.synced = true;
    EXPECT_TRUE(online.ClockDelta(seconds));
    EXPECT_FLOAT_EQ(seconds, 0.25f);
    TheOnlineClock() = saved;
}

// Overrides nothing: the test reads only the stored request, so the link's default behaviour is
// enough.
class QuietLink final : public OnlineMatchmakingLink {};

TEST_F(OnlinePlayForDALTest, ACustomRaceDayRequestReachesTheManagerInOrder) {
    // The non-zero values differ from each other, so a swapped pair would show: 3 becomes the hub
    // slot and 0x1234 the option value. The two bytes cross over, the first (7) landing in
    // fourthOption and the second (1) in thirdOption.
    const uint32_t words[4] = {0, 3, 0x1234u, 0};
    const uint8_t bytes[2] = {7, 1};
    EXPECT_FALSE(online.StartCustomRaceDayMultiplayerHub(words, bytes)) << "before matchmaking has started";

    QuietLink link;
    OnlineMatchmakingManager matchmaking(link, nullptr);
    SetOnlineMatchmakingManager(&matchmaking);
    EXPECT_TRUE(online.StartCustomRaceDayMultiplayerHub(words, bytes));
    const OnlineMatchmakingRequest& r = matchmaking.Request();
    EXPECT_TRUE(r.customHost);
    EXPECT_EQ(r.gameKind, 0);
    EXPECT_EQ(r.customHubSlot, 3);
    EXPECT_EQ(r.customOptionValue, 0x1234u);
    EXPECT_EQ(r.secondOption, 0);
    EXPECT_EQ(r.fourthOption, 7u);
    EXPECT_EQ(r.thirdOption, 1);
    EXPECT_EQ(r.hubId, 0);
    // The manager is a local, so the global pointer to it is cleared before it goes out of scope.
    // The checks above are EXPECTs, which do not return early, so this line is reached even when
    // one fails.
    SetOnlineMatchmakingManager(nullptr);
}

} // namespace
