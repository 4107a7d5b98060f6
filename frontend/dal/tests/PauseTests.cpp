// Pause requests: the counter sequences, and CanPauseGame's tests in order,
// each failing alone, with the data layer's own checks.
#include "frontend/dal/DALVehicle.h"
#include "frontend/dal/tests/DALWorld.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/GameMode.h"
#include "game/flow/Pause.h"
#include "game/main/Frame.h"
#include "game/main/StartupOptions.h"
#include "game/sim/Player.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace DALTest;

// Exercises pause requests through two counters: a request made while nothing is paused waits in
// the pending count, ApplyPendingPauses folds that into the active count, and ReleasePause takes
// requests back. CanPauseGame guards unforced requests by consulting the race state, the online
// query and the installed PauseChecks. All of this is reached through free functions and outlives
// a test, so the fixture resets it on both sides of each one.
class Pause : public World {
protected:
    void SetUp() override {
        World::SetUp();
        TheGameFlowManager().Reset();
        ResetStartupOptions();
        ResetPauseRequests();
        ClearFrameHooks();
    }
    // Clears the online query as well, which SetUp does not do, so a query left installed by one
    // test cannot answer in the next.
    void TearDown() override {
        TheGameFlowManager().Reset();
        ResetPauseRequests();
        SetOnlineGameQuery(nullptr);
        World::TearDown();
    }
    // Boots into a race and runs frames until the flow settles. The limit of 16 frames turns a
    // flow that never settles into a failure instead of a hang. ASSERT_EQ returns only from this
    // helper, so a caller has to check for itself that the race is running.
    void Race() {
        TheGameFlowManager().SetPendingTrack("X", 0);
        TheGameFlowManager().BootIntoRace();
        for (int i = 0; i < 16 && !TheGameFlowManager().IsSettled(); ++i)
            RunFrame(uint32_t(16) << 16);
        ASSERT_EQ(GetGameFlowState(), kGameFlowState_Racing);
    }
};

TEST_F(Pause, RequestsCountOnFrameBoundaries) {
    // A request waits for the frame's fold-in.
    EXPECT_TRUE(RequestPause(true));
    EXPECT_FALSE(IsPauseRequested());
    ApplyPendingPauses();
    EXPECT_TRUE(IsPauseRequested());
    ReleasePause();
    EXPECT_FALSE(IsPauseRequested());

    // Two in one frame: two releases to unpause.
    RequestPause(true);
    RequestPause(true);
    ApplyPendingPauses();
    // The requests add up instead of merging into one flag, so one release leaves 2 - 1 = 1 and
    // the game stays paused.
    EXPECT_EQ(ActivePauseRequests(), 2);
    ReleasePause();
    EXPECT_TRUE(IsPauseRequested());
    ReleasePause();
    EXPECT_FALSE(IsPauseRequested());

    // A request released before the fold-in never pauses.
    RequestPause(true);
    // With nothing active, the release takes back the pending request (1 to 0), and the fold-in
    // has nothing to add.
    ReleasePause();
    ApplyPendingPauses();
    EXPECT_FALSE(IsPauseRequested());

    // Releases with nothing active keep both counters at 0.
    for (int i = 0; i < 3; ++i)
        ReleasePause();
    // A count that went down to -3 here would swallow the next three requests.
    EXPECT_EQ(ActivePauseRequests(), 0);
    EXPECT_EQ(PendingPauseRequests(), 0);
}

TEST_F(Pause, EachTestFailingAloneRefusesThePause) {
    EXPECT_FALSE(CanPauseGame()) << "outside a race";
    Race();
    // Shows that nothing refuses the pause beforehand, so each refusal below comes from the one
    // condition that was changed.
    ASSERT_TRUE(CanPauseGame());

    SetOnlineGameQuery([] { return true; });
    EXPECT_FALSE(CanPauseGame()) << "online";
    SetOnlineGameQuery(nullptr);

    using Check = bool (PauseChecks::*)();
    // Each name must equal the string OneFails records for the same check, since the two are
    // compared through asked.back().
    const std::vector<std::pair<std::string, Check>> checks = {
        {"cinematic", &PauseChecks::NoCinematicPlaying}, {"flasher", &PauseChecks::NoCinematicFlasher},
        {"hud", &PauseChecks::HudAllowsPause},           {"modal", &PauseChecks::NoModalScreen},
        {"loading", &PauseChecks::NoStreamerLoading},    {"cars", &PauseChecks::APlayerCanDrive},
        {"post-race", &PauseChecks::NotPostRace}};
    for (const auto& [name, failing] : checks) {
        // A local class cannot use the enclosing function's variables, so the failing check and
        // the log reach it as members.
        struct OneFails final : PauseChecks {
            Check failing;
            std::vector<std::string>* asked;
            // Logs the question before answering, so the last entry is the last check CanPauseGame
            // consulted.
            bool Answer(Check self, const char* what) {
                asked->push_back(what);
                return self != failing;
            }
            bool NoCinematicPlaying() override {
                return Answer(&PauseChecks::NoCinematicPlaying, "cinematic");
            }
            bool NoCinematicFlasher() override { return Answer(&PauseChecks::NoCinematicFlasher, "flasher"); }
            bool HudAllowsPause() override { return Answer(&PauseChecks::HudAllowsPause, "hud"); }
            bool NoModalScreen() override { return Answer(&PauseChecks::NoModalScreen, "modal"); }
            bool NoStreamerLoading() override { return Answer(&PauseChecks::NoStreamerLoading, "loading"); }
            bool APlayerCanDrive() override { return Answer(&PauseChecks::APlayerCanDrive, "cars"); }
            bool NotPostRace() override { return Answer(&PauseChecks::NotPostRace, "post-race"); }
        } one;
        std::vector<std::string> asked;
        one.failing = failing;
        one.asked = &asked;
        // Declared after one and asked, so it is destroyed before them at the end of each pass.
        PauseChecksService::Scoped installed(one);
        EXPECT_FALSE(CanPauseGame()) << name;
        EXPECT_EQ(asked.back(), name) << "the tests after a failing one are not asked";
        EXPECT_FALSE(RequestPause(false)) << name;
        // A refused request must not leave a count behind, or the next fold-in would pause the
        // game anyway.
        EXPECT_EQ(PendingPauseRequests(), 0) << name;
    }

    // Already paused: an unforced request is refused, a forced one counts.
    ASSERT_TRUE(RequestPause(false));
    ApplyPendingPauses();
    EXPECT_FALSE(CanPauseGame());
    EXPECT_FALSE(RequestPause(false));
    EXPECT_TRUE(RequestPause(true));
    // The forced request shows in the active count at once, 1 + 1 = 2, with no second
    // ApplyPendingPauses.
    EXPECT_EQ(ActivePauseRequests(), 2);
}

TEST_F(Pause, TheDataLayersChecksNeedALocalPlayerAndADrivableCar) {
    DALPauseChecks checks;
    EXPECT_FALSE(checks.HudAllowsPause()) << "an empty local-player list";
    // Constructing the object is enough to put a player in the local list, which turns the HUD
    // answer from false to true.
    struct Local final : UCOM::Object, IPlayer {
        Local() : IPlayer(this, true) {}
    } player;
    EXPECT_TRUE(checks.HudAllowsPause());

    // Outside a race code the cars do not count.
    EXPECT_TRUE(checks.APlayerCanDrive());
    StandInLayer event, vehicle;
    // Gives id 3013, the race code, a value; from here on the cars are asked.
    event.ints[{3013, -1}] = 20;
    ScopedLayer eventInstalled(3, event);
    ScopedLayer vehicleInstalled(2, vehicle);
    EXPECT_FALSE(checks.APlayerCanDrive()) << "neither car answers";
    // Selector 1 is the second player. One drivable car is enough, even though selector 0 still
    // has no answer.
    vehicle.ints[{2022, 1}] = 1;
    EXPECT_TRUE(checks.APlayerCanDrive()) << "player 2's car can be driven";
}

// The data layer's own sub-layers are in the manager after start-up, and a
// registration from elsewhere replaces them whatever the order.
TEST(DataLayerRegistrations, SurviveStaticLinkingAndGiveWay) {
    // Runs before this test calls Init, so the creators have to come from start-up registration. A
    // static-library object file that the linker leaves out would show up here as nullptr.
    for (int index : {1, 2, 3, 4, 5, 6, 12, 14, 16, 17, 18})
        EXPECT_NE(DALManager::GetSubLayerCreator(index), nullptr) << index;
    DALManager::Get().Init();
    for (int index : {1, 2, 3, 4, 5, 6, 12, 14, 16, 17, 18})
        EXPECT_NE(DALManager::Get().GetSubLayer(index), nullptr) << index;

    // Kept so the real creator can be put back at the end; the manager is shared with other tests.
    const DALSubLayerCreate mine = DALManager::GetSubLayerCreator(5);
    const DALSubLayerCreate other = []() -> DALInterface* { return nullptr; };
    EXPECT_TRUE(DALManager::RegisterSubLayer(5, other));
    EXPECT_FALSE(DALManager::RegisterDefaultSubLayer(5, mine)) << "a default never replaces a registration";
    EXPECT_EQ(DALManager::GetSubLayerCreator(5), other);
    DALManager::RegisterSubLayer(5, mine);
    EXPECT_EQ(DALManager::GetSubLayerCreator(5), mine);
}

} // namespace
