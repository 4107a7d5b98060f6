// The Game functions for racers, vehicles, the world and its triggers,
// called from compiled script source on the race rig: finding racers and
// players, scripted driving, the camera override, rain, and the warps that
// stream the world while they wait.
#include "gameplay/GameplayServices.h"
#include "gameplay/RaceServices.h"
#include "script/tests/ScriptFunctionRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ScriptFunctionTest;
using Lines = std::vector<std::string>;

// The streamer reports loads pending for its first `pending` answers.
class StreamingWorld final : public GameplayWorld {
public:
    int pending = 0;
    // With pending at 2 the answers are true, true, then false; the counter then drops below zero
    // and the answer stays false.
    bool WaitForCurrentLoadingToComplete() override { return pending-- > 0; }
    void EnableZoneSwitching() override { Say("zone switching on"); }
    void StreamWorldAround(const Vector3& p, bool wait) override {
        Say(Format("stream %g %g %g wait %d", p.x, p.y, p.z, wait ? 1 : 0));
    }
};
class LoadingFrames final : public RacePreparation {
public:
    void RunLoadingFrame() override { Say("loading frame"); }
};

class WorldFunctions : public ScriptFunctions {
protected:
    // The action is a plain function outside the fixture and would outlast it, so TearDown removes
    // it before the base cleans up.
    void SetUp() override {
        ScriptFunctions::SetUp();
        ELoadingScreenOn::SetAction(
            [](ELoadingScreenOn& e) { Say(Format("loading on %d %d", e.mKind, e.mValue)); });
    }
    void TearDown() override {
        ELoadingScreenOn::SetAction(nullptr);
        ScriptFunctions::TearDown();
    }
    Vector3 MarkerPlace() {
        Vector3 p{};
        mData.FindInstance(kMarker)->GetPosition(p);
        return p;
    }
    // Each double is declared before the Scoped that installs it. Members are destroyed in
    // reverse, so the service is uninstalled before its double goes away.
    StreamingWorld world;
    GameplayWorldService::Scoped worldInstalled{world};
    LoadingFrames frames;
    RacePreparationService::Scoped framesInstalled{frames};
};

TEST_F(WorldFunctions, RacersAndPlayersAreFoundByNumberAndVehicle) {
    EXPECT_EQ(Run("return Game.GetPlayerElement(0), Game.GetPlayerElement(1)"), "nil nil");
    const Racer a = AddCar(kPlayer, "a");
    const Racer b = AddCar(kLocalAI, "b");
    AddPlayer(a.simable);
    vehicles.driverClass[a.info->simable] = 0;
    vehicles.driverClass[b.info->simable] = 3;
    Global("car", a.simable);
    Global("other", b.simable);
    // Racers are numbered from 1 in the order they were added; a value that is no racer, such as
    // RaceStatus, gives -1.
    EXPECT_EQ(Run("return Game.GetPlayerElement(1) ~= nil, Game.GetRacerIndex(Game.GetPlayerElement(1)), "
                  "Game.GetRacerIndex(other), Game.GetRacerIndex(RaceStatus)"),
              "true 1 2 -1")
        << "one player is the first and the last";
    // With two cars, 3 and 0 lie outside the numbering and answer false instead of raising an
    // error.
    EXPECT_EQ(
        Run("return Game.RacerIsHuman(1), Game.RacerIsHuman(2), Game.RacerIsHuman(3), Game.RacerIsHuman(0)"),
        "true false false false");
    EXPECT_EQ(Run("return Game.PlayerIsLocal(car), Game.PlayerIsLocal(other), Game.GetRacerElement(3)"),
              "true false nil");
    Global("marker", kMarker);
    // A missing element on either side gives 0, so a script cannot tell it from a real distance or
    // angle of zero.
    EXPECT_EQ(Run("return Game.SimableDistance(nil, marker), Game.SimableAngle(car, nil)"), "0 0");
}

TEST_F(WorldFunctions, TheScriptedCarTakesControlsAndAnyNonZeroNitrousPresses) {
    const Racer a = AddCar(kPlayer, "a");
    // The control functions act on the car in this list; emptying it below turns them into no-ops.
    vehicles.lists[1] = {a.info->simable};
    // Drops what the setup recorded, since the next comparison is of the whole list.
    Heard();
    // In Lua 0/0 is not a number, which compares unequal to zero and so counts as pressed.
    // Steering arrives as control 0 and gas as control 1.
    Run("Game.PlayerNOS(0) Game.PlayerNOS(0.01) Game.PlayerNOS(0/0) Game.PlayerSteer(-0.5) "
        "Game.PlayerGas(1)");
    EXPECT_EQ(Heard(),
              (Lines{"nitrous a 0", "nitrous a 1", "nitrous a 1", "control a 0 -0.5", "control a 1 1"}));
    vehicles.lists[1].clear();
    Run("Game.PlayerNOS(1) Game.PlayerBrake(1)");
    EXPECT_TRUE(Heard().empty()) << "no scripted car";
}

TEST_F(WorldFunctions, RainStopsBelowOneChanceInAHundred) {
    struct Case {
        const char* chance;
        const char* rain;
    } cases[] = {
        {"0.005", "rain -1"}, {"-3", "rain -1"}, {"0.5", "rain 0"}, {"7", "rain 0"}, {"0/0", "rain -1"}};
    // The limit is 0.01: 0.005 and -3 fall below it and give -1, while 0.5 and 7 give 0, with no
    // upper limit applied. Not a number is treated like a chance that is too low.
    for (const Case& c : cases) {
        Run(std::string("Game.SetChanceOfRain(") + c.chance + ")");
        EXPECT_EQ(Heard(), (Lines{c.rain})) << c.chance;
    }
}

TEST_F(WorldFunctions, TheCameraOverrideForcesARaceViewAndGivesTheSavedOneBack) {
    // View 4 is in use when the override starts, so 4 is what the deactivation must bring back.
    frontEnd.cameraView = 4;
    Run("Game.ActivateDefaultCameraOverride('POV_OUTSIDE_TUNING')");
    EXPECT_EQ(Heard(), (Lines{"camera view 3"})) << "view 8 is driven as 3";
    Run("Game.DeactivateDefaultCameraOverride()");
    EXPECT_EQ(Heard(), (Lines{"camera view 4"}));
    // A name not in the list, or a view the car does not allow, changes
    // nothing but is still the override.
    frontEnd.cameraView = 2;
    frontEnd.viewAllowed = false;
    // The lower-case name fails because names are matched by case; the upper-case one is known but
    // refused by viewAllowed.
    Run("Game.ActivateDefaultCameraOverride('pov_hood') Game.ActivateDefaultCameraOverride('POV_HOOD')");
    EXPECT_TRUE(Heard().empty());
    // The current view is moved away from 2, so the 2 heard below can only be the one saved at
    // activation.
    frontEnd.cameraView = 0;
    Run("Game.DeactivateDefaultCameraOverride()");
    EXPECT_EQ(Heard(), (Lines{"camera view 2"}));
}

TEST_F(WorldFunctions, AWarpStreamsTheWorldRunsFramesWhileItLoadsAndPlacesThePlayers) {
    const Racer a = AddCar(kPlayer, "a");
    AddPlayer(a.simable);
    Global("marker", kMarker);
    const Vector3 m = MarkerPlace();
    world.pending = 2;
    Heard();
    // The warp to nil must add nothing: all five lines expected below belong to the first call.
    Run("Game.WarpPlayerToTrigger(marker) Game.WarpPlayerToTrigger(nil)");
    const Lines heard = Heard();
    ASSERT_EQ(heard.size(), 5u);
    EXPECT_EQ(heard[0], "zone switching on");
    // Streaming is asked not to block; the wait is spent running loading frames instead.
    EXPECT_EQ(heard[1], Format("stream %g %g %g wait 0", m.x, m.y, m.z));
    EXPECT_EQ(heard[2], "loading frame");
    // Searching from position 0 for a match at 0 tests the start of the line only, so the facing
    // that follows is left open.
    EXPECT_EQ(heard[3].rfind(Format("ground a %g %g %g ", m.x, m.y, m.z), 0), 0u) << "exactly on the marker";
    EXPECT_EQ(heard[4], "loading on 5 0");
    // Two local players take the grid slots behind the marker.
    const Racer b = AddCar(kPlayer, "b", 1);
    AddPlayer(b.simable);
    Run("Game.WarpPlayerAndWingmanToMarker(marker, true)");
    EXPECT_EQ(Heard("ground").size(), 2u);
    // The second player stands 6 units along x from the marker, whereas a lone player is put right
    // on it.
    EXPECT_FLOAT_EQ(b.info->startPosition.x, m.x + 6.0f);
}

TEST_F(WorldFunctions, AResetTriggerActsOnlyForARacerOnTheGridOrRacing) {
    const Racer a = AddCar(kPlayer, "a");
    AddPlayer(a.simable);
    a.info->startPosition = {1, 2, 3};
    a.info->startDirection = {0, 0, 1};
    Global("marker", kMarker);
    Global("car", a.simable);
    // The fixture handles only the loading-on event, so this test sets the loading-off action and
    // clears it itself.
    ELoadingScreenOff::SetAction([](ELoadingScreenOff& e) { Say(Format("loading off %d", e.mKind)); });
    // State 5 is neither on the grid nor racing, so the trigger must do nothing.
    a.info->state = 5;
    Heard();
    Run("Game.ResetPlayerTriggerEntered(marker, car)");
    EXPECT_TRUE(Heard().empty()) << "not even streaming";
    a.info->state = kRacerStateOnGrid;
    Run("Game.ResetPlayerTriggerEntered(marker, car)");
    const Lines heard = Heard();
    ASSERT_EQ(heard.size(), 4u);
    // The car goes to its own start position and direction, set above as 1 2 3 and 0 0 1, and not
    // to the marker that was entered.
    EXPECT_EQ(heard[2], "ground a 1 2 3 facing 0 0 1 flag 1");
    EXPECT_EQ(heard[3], "loading off 10");
    ELoadingScreenOff::SetAction(nullptr);
}

TEST_F(WorldFunctions, TriggersAndMarkersOfTheWrongKindAreNotTaken) {
    Global("marker", kMarker);
    Global("trap", kTrap[0]);
    Global("activity", kPlainActivity);
    // An activity is no trigger or character; a trigger is no activity.
    Run("Game.ResetTrigger(activity) Game.UnspawnCharacter(trap) Game.JackKnife(marker) "
        "Game.SpawnCharacter(trap, marker, nil, 10) Activity.Suspend(trap) Game.SetRaceActivity(trap)");
    // Still null because SetRaceActivity was given a trigger and refused it.
    EXPECT_EQ(mRace->GetRaceParameters(), nullptr);
    EXPECT_TRUE(Heard().empty());
    Run("Game.WarpToMarkerWhenRoaming(marker) Game.WarpToMarkerWhenRoaming(nil)");
    // The warp is only noted as a pending handle, and the later call with nil does not clear it.
    EXPECT_EQ(mRace->pendingHandle, kMarker);
}

} // namespace
