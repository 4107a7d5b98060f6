/*
 * Checks what follows when the player's online game ends, whether by switching away from the
 * window, by removal or by a report from another part. The monitor tells the matchmaking and
 * changes the game mode flags, and a voluntary exit leaves the flags as they are. The fixture puts
 * its own hooks and monitor into global slots and counts the calls. Other tests use the objects
 * that InstallOnlineRaceFlow registers, and the last one follows a race statistic into the update
 * list.
 */
#include "online/play/OnlineMonitor.h"

#include "game/flow/GameMode.h"
#include "gameplay/RaceProgressTable.h"
#include "online/play/OnlineMatchmaking.h"
#include "online/play/OnlineRaceFlow.h"
#include "online/play/OnlineStartup.h"
#include "online/play/race/OnlineRaceState.h"
#include "online/play/stats/OnlineStatUpdateList.h"
#include "render/device/RenderServices.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int gLost = 0;
int gLeaves = 0;
bool gHasGame = false;
// In order: whether an online mode is on, whether there is a game to leave, and the leaving
// itself. Leaving also clears gHasGame, so the next deactivation finds nothing to leave.
const OnlineDeactivationHooks kHooks{[] { return IsOnlineGameMode(); }, [] { return gHasGame; },
                                     [] { ++gLeaves, gHasGame = false; }};

class Monitor : public ::testing::Test {
protected:
    void SetUp() override {
        gLost = gLeaves = 0;
        gHasGame = true;
        SetOnlineDeactivationHooks(&kHooks);
        SetOnlineMatchmakingGameLost([] { ++gLost; });
        SetOnlineMonitor(&monitor);
        SetOnlineVoluntaryExit(false);
        SetGameModeFlags(kGameMode_Online);
    }
    // The slots are global and one of them points at the fixture's monitor, so all are emptied
    // before it is destroyed.
    void TearDown() override {
        SetOnlineDeactivationHooks(nullptr);
        SetOnlineMatchmakingGameLost(nullptr);
        SetOnlineMonitor(nullptr);
        SetOnlineVoluntaryExit(false);
        SetGameModeFlags(0);
    }
    OnlineMonitor monitor;
};

TEST_F(Monitor, SwitchingAwayLeavesTheGameAtOnceAndBreaksTheRaceOff) {
    // The window's activation changes arrive through the renderer's link.
    InstallOnlineRenderLink();
    render::OnlineLink& link = render::OnlineLinkService::Get();
    EXPECT_FALSE(link.Ads().IsActive());
    link.ActivationChanged(true);
    UpdateOnline();
    EXPECT_EQ(gLeaves, 0) << "becoming active does nothing";
    link.ActivationChanged(false);
    EXPECT_EQ(gLeaves, 0) << "heard on the window's thread";
    // One step does it all: the game is left through the hook, the matchmaking is told, and the
    // flags change from online to disconnected.
    UpdateOnline();
    EXPECT_EQ(gLeaves, 1) << "left at the game thread's online step";
    EXPECT_EQ(gLost, 1);
    EXPECT_EQ(GetGameModeFlags(), uint32_t(kGameMode_Disconnected));
    link.ActivationChanged(false);
    UpdateOnline();
    EXPECT_EQ(gLeaves, 1) << "no game left to leave";
    // The link installed by InstallOnlineRenderLink would otherwise stay in place for later tests.
    render::OnlineLinkService::Install(nullptr);
}

TEST_F(Monitor, AVoluntaryExitIsToldToTheMatchmakingButKeepsTheMode) {
    // The front end hears it after the matchmaking.
    static std::string order;
    // The lambdas capture nothing and can reach this string only because it is static; being
    // static, it is also emptied here for a repeated run.
    order.clear();
    SetOnlineMatchmakingGameLost([] { order += "m"; });
    SetOnlineGameLostReport([] { order += "f"; });
    monitor.OnRemovedFromGame(-1);
    EXPECT_EQ(order, "mf");
    SetOnlineGameLostReport(nullptr);
    // Puts the counting hook back. The removal above went to the string, so gLost is still 0 at
    // this point.
    SetOnlineMatchmakingGameLost([] { ++gLost; });
    // The removal above took the online flag away, and the next part has to show that a voluntary
    // exit keeps it.
    SetGameModeFlags(kGameMode_Online);

    SetOnlineVoluntaryExit(true);
    monitor.OnRemovedFromGame(-1);
    EXPECT_EQ(gLost, 1);
    EXPECT_EQ(GetGameModeFlags(), uint32_t(kGameMode_Online));

    // Without a matchmaking only the mode changes.
    SetOnlineVoluntaryExit(false);
    SetOnlineMatchmakingGameLost(nullptr);
    monitor.OnRemovedFromGame(3);
    EXPECT_EQ(gLost, 1);
    EXPECT_EQ(GetGameModeFlags(), uint32_t(kGameMode_Disconnected));
}

TEST_F(Monitor, TheTimeLimitEndsTheGameThroughTheMonitor) {
    // The online objects of a logged-in player: the monitor hears the ends
    // that other parts report.
    SetOnlineMonitor(nullptr);
    InstallOnlineRaceFlow();
    // Registering returns the object that was in the slot. Putting null in is how the test gets
    // hold of it, and the second call puts it back.
    OnlineObject* object = RegisterOnlineObject(OnlineObjectSlot::Monitor, nullptr);
    ASSERT_NE(object, nullptr);
    RegisterOnlineObject(OnlineObjectSlot::Monitor, object);
    object->Create();
    ASSERT_NE(GetOnlineMonitor(), nullptr);
    // The report travels from the game service to the monitor that Create has just made, and from
    // there to the counting hook set in SetUp.
    OnlineGameService::Get().ReportGameEnded(-1);
    EXPECT_EQ(gLost, 1);
    EXPECT_EQ(GetGameModeFlags(), uint32_t(kGameMode_Disconnected));
    object->Destroy();
    EXPECT_EQ(GetOnlineMonitor(), nullptr);
}

} // namespace

namespace {

TEST(LoggedInObjects, TheMatchmakingHearsHubDataAndTheGamesLoss) {
    InstallOnlineRaceFlow();
    // Taken out of its slot and put back, as in the monitor test above, to get a pointer to the
    // registered object.
    OnlineObject* object = RegisterOnlineObject(OnlineObjectSlot::Matchmaking, nullptr);
    ASSERT_NE(object, nullptr);
    RegisterOnlineObject(OnlineObjectSlot::Matchmaking, object);
    object->Create();
    OnlineMatchmakingManager* manager = GetOnlineMatchmakingManager();
    ASSERT_NE(manager, nullptr);
    // No statistics can be read here: the search waits for the player.
    manager->StartQuickMatch(3);
    EXPECT_EQ(manager->CurrentState(), OnlineMatchmakingManager::kWaitingForInput);
    // This monitor is not put in the global slot; its method is called directly. The loss still
    // reaches the manager, because creating the matchmaking object connected it to the report.
    OnlineMonitor monitor;
    monitor.OnRemovedFromGame(-1);
    EXPECT_EQ(manager->CurrentState(), OnlineMatchmakingManager::kIdle);
    object->Destroy();
    EXPECT_EQ(GetOnlineMatchmakingManager(), nullptr);
    // The removal changed the global mode flags, so they are cleared for the tests that follow.
    SetGameModeFlags(0);
}

} // namespace

namespace {

TEST(LoggedInObjects, TheRaceStatisticsJoinTheUpdateList) {
    InstallOnlineRaceFlow();
    // The list is shared by the whole program, so it is emptied before counting to 1.
    TheOnlineStatUpdateList().Clear();
    OnlineStatUpdatesService::Get().Add(73, 12.5f, 1, "1A2B");
    ASSERT_EQ(TheOnlineStatUpdateList().Count(), 1);
    const OnlineStatUpdate& row = TheOnlineStatUpdateList().Row(0);
    EXPECT_EQ(row.value, 12.5f);
    EXPECT_EQ(row.OwnerId(), 0u) << "the logged-in user";
    // The string given to Add, "1A2B", ends up inside the row's key after an underscore.
    EXPECT_NE(std::string(row.key).find("_1A2B"), std::string::npos) << row.key;
    OnlineStatUpdatesService::Get().Submit(); // not logged in: the list is emptied unsent
    TheOnlineStatUpdateList().Clear();
}

} // namespace
