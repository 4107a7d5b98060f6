// The Game functions that set a race up and score it, called from compiled
// script source on the race rig: the race start, the grid, checkpoint and
// lap records, sector points, speed traps and drift sections.
#include "gameplay/GMarker.h"
#include "gameplay/PlayerDriftProgress.h"
#include "script/tests/ScriptFunctionRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace ScriptFunctionTest;
using Lines = std::vector<std::string>;

// Helpers for the grid tests: one reads the kMarker instance's position from the race data, the
// other spells the log line expected when a car is set down, so results are compared as text.
class RaceSetup : public ScriptFunctions {
protected:
    // The marker's place and direction, and the grid slot beside it.
    Vector3 MarkerPlace() {
        Vector3 p{};
        mData.FindInstance(kMarker)->GetPosition(p);
        return p;
    }
    std::string Ground(const char* car, const Vector3& p, const Vector3& d, int flag) {
        return Format("ground %s %g %g %g facing %g %g %g flag %d", car, p.x, p.y, p.z, d.x, d.y, d.z, flag);
    }
};

TEST_F(RaceSetup, SectorPointsRoundUpToTheNextWholePoint) {
    // The two numbers are multiplied: 0.5 * 7 = 3.5 goes up to 4, while 0.5 * 8 = 4 is whole
    // already and stays. In Lua 0/0 is NaN, which has to give 0 points.
    struct Case {
        const char* call;
        const char* points;
    } cases[] = {
        {"Game.CalculateSectorPoints(nil, 0.5, 7)", "4"},
        {"Game.CalculateSectorPoints(nil, 0.5, 8)", "4"},
        {"Game.CalculateSectorPoints(nil, 0.5, 0)", "0"},
        {"Game.CalculateSectorPoints(nil, 0/0, 8)", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(std::string("return ") + c.call), c.points) << c.call;
}

TEST_F(RaceSetup, TheRaceStartSetsLapsAndGivesEachCarItsRaceModeAndHeat) {
    struct Case {
        int type;
        uint32_t activity;
        int laps;
        int modeCode;
    } cases[] = {
        {4, kLapsActivity, 5, 3},  // the activity's own laps replace the race's; speed race
        {7, kPlainActivity, 3, 0}, // no laps of its own: the race's; grip race
        {18, kLapsActivity, 0, 1}, // drag races have no laps
        {25, kPlainActivity, 3, 2},
    };
    const Racer a = AddCar(kPlayer, "a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The same car runs through the cases, and a start with kLapsActivity raises its heat to
        // 3. Without this step the next kPlainActivity case would begin at 3 instead of 1.
        vehicles.heat[a.info->simable] = 1.0f;
        UseDataRace(kPlainRace, c.type);
        Global("activity", c.activity);
        Heard();
        EXPECT_EQ(Run("Game.StartRace(activity) return 1"), "1");
        EXPECT_EQ(mRace->lapCount, c.laps);
        // Heard empties the log as it returns it, so one reading is kept for both searches.
        const Lines heard = Heard();
        EXPECT_NE(std::find(heard.begin(), heard.end(), "screen package 0 Game_StartRace"), heard.end());
        EXPECT_NE(std::find(heard.begin(), heard.end(), Format("race mode a %d", c.modeCode)), heard.end());
        // The heat never drops below what the car has.
        EXPECT_FLOAT_EQ(vehicles.heat[a.info->simable], c.activity == kLapsActivity ? 3.0f : 1.0f);
    }
    // Without an activity nothing starts.
    mRace->lapCount = 9;
    // 9 is a lap count that none of the cases gives. Finding it unchanged shows that neither nil
    // nor RaceStatus, which is no activity, gets as far as setting the laps.
    EXPECT_EQ(Run("Game.StartRace(nil) Game.StartRace(RaceStatus) return 1"), "1");
    EXPECT_EQ(mRace->lapCount, 9);
}

TEST_F(RaceSetup, CarsWithoutCollisionsTakeTheSpotsOfTheOthersInTurn) {
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        const Racer r = AddCar(kLocalAI, name);
        // Letters become places 10 apart: a stands at x 0, b at 10, up to e at 40, so the x in a
        // log line tells whose spot was taken.
        r.car->position = {static_cast<float>(name[0] - 'a') * 10.0f, 0.0f, 0.0f};
    }
    // Slots follow the order of adding, so 3 and 4 are d and e. d gets a's spot at x 0, e gets b's
    // at 10, and c's at 20 is left over.
    mRace->Slot(3).opponent->SetNoCollisions(true);
    mRace->Slot(4).opponent->SetNoCollisions(true);
    Heard();
    Run("Game.ForceGridPlacement()");
    EXPECT_EQ(Heard("ground"),
              (Lines{"ground d 0 0 0 facing 0 0 1 flag 0", "ground e 10 0 0 facing 0 0 1 flag 0"}));
}

TEST_F(RaceSetup, OnePlayerKeepsTheMarkerAsStartTwoPlayersAreSetOnTheGrid) {
    const Racer a = AddCar(kPlayer, "a");
    AddCar(kLocalAI, "x");
    AddPlayer(a.simable);
    Global("marker", kMarker);
    Heard();
    Run("Game.SetPlayerStartPosition(marker)");
    EXPECT_TRUE(Heard("ground").empty()) << "the car is not moved";
    const Vector3 m = MarkerPlace();
    Vector3 d{};
    mData.FindInstance(kMarker)->GetDirection(d);
    EXPECT_EQ(a.info->startPosition.x, m.x);
    EXPECT_EQ(a.info->startPosition.z, m.z);

    const Racer b = AddCar(kPlayer, "b", 1);
    AddPlayer(b.simable);
    // With a second player the same call sets the cars 6 units to either side of the marker along
    // x, and these slots become their start positions.
    Run("Game.SetPlayerStartPosition(marker)");
    EXPECT_EQ(Heard("ground"),
              (Lines{Ground("a", {m.x - 6.0f, m.y, m.z}, d, 1), Ground("b", {m.x + 6.0f, m.y, m.z}, d, 1)}));
    EXPECT_EQ(b.info->startPosition.x, m.x + 6.0f);
    // A road under the slots takes the cars.
    vehicles.road = true;
    vehicles.roadPoint = {1, 2, 3};
    vehicles.roadForward = {0, 0, 1};
    // The call with nil must add no line to the two that the first call logs.
    Run("Game.SetPlayerStartPosition(marker) Game.SetPlayerStartPosition(nil)");
    EXPECT_EQ(Heard("ground"),
              (Lines{Ground("a", {1, 2, 3}, {0, 0, 1}, 1), Ground("b", {1, 2, 3}, {0, 0, 1}, 1)}));
}

TEST_F(RaceSetup, ACheckpointSpeedIsRecordedAndShownToItsPlayer) {
    UseDataRace(kRace, 4);
    const Racer a = AddCar(kPlayer, "a");
    AddPlayer(a.simable);
    // 10 m/s is 36 km/h or 22.37 mph. The sector value is kept in km/h, while front-end value 5052
    // picks the unit of the text: 1 gives 36, 0 gives 22.37.
    a.car->velocity = {10.0f, 0.0f, 0.0f};
    frontEnd.values[5052] = 1;
    Global("car", a.simable);
    Global("trap", kTrap[2]);
    Heard();
    Run("Game.StoreCheckpointSpeed(trap, car) Game.StoreCheckpointSpeed(nil, car)");
    // Not in the race's checkpoint list: checkpoint 0.
    EXPECT_FLOAT_EQ(a.info->results.sectorValues[0], 36.0f);
    EXPECT_FLOAT_EQ(a.info->results.speedScore, 72.0f);
    EXPECT_EQ(Heard("flasher").front(),
              Format("flasher 0 [\nFF41E699:36] 00000000 %08X 1 1 3", StringHash("ZOOMINYELLOW")));
    frontEnd.values[5052] = 0;
    Run("Game.StoreCheckpointSpeed(trap, car)");
    EXPECT_EQ(Heard("flasher").front(),
              Format("flasher 0 [\nFF41EF1B:22.37] 00000000 %08X 1 1 3", StringHash("ZOOMINYELLOW")));
}

TEST_F(RaceSetup, AFinishedLapIsPostedStoredAndStartsTheNextLap) {
    UseDataRace(kRace, 7);
    const Racer a = AddCar(kLocalAI, "a");
    Global("car", a.simable);
    Heard();
    Run("Game.NotifyLapFinished(car, 1) Game.NotifyLapFinished(nil, 2)");
    const Lines heard = Heard("Gameplay MNotifyLapFinished");
    ASSERT_EQ(heard.size(), 1u);
    // The message's last field is cut off at the last space and not compared. The car appears as
    // its address narrowed to int, so the expected text makes the same cast.
    EXPECT_EQ(heard[0].substr(0, heard[0].rfind(' ')),
              Format("Gameplay MNotifyLapFinished %d 1",
                     static_cast<int>(reinterpret_cast<uintptr_t>(a.info->simable))));
    EXPECT_EQ(a.info->results.lapsCompleted, 1) << "lap 2 has started";
}

TEST_F(RaceSetup, SectorsWithoutASectorCountAndRacersOutsideTheRaceDoNothing) {
    UseDataRace(kRace, 10);
    const Racer a = AddCar(kPlayer, "a");
    AddPlayer(a.simable);
    Global("car", a.simable);
    Heard();
    // No sector count is set yet, and 0 and 2 name no racer: domination counts racers from 1 and a
    // is alone in the race.
    Run("Game.NotifySectorCompleted(car, 3) Game.NotifySectorDomination(0) Game.NotifySectorDomination(2) "
        "Game.NotifySectorTriggerEnter(9, 1, 2, 3)");
    EXPECT_TRUE(Heard().empty());
    mRace->SetNumSectors(2);
    // Three calls give two messages, because the domination shows up in the racer's
    // sectorDominated and not in the log.
    Run("Game.NotifySectorCompleted(car, 3) Game.NotifySectorDomination(1) Game.NotifySectorTriggerEnter(1, "
        "4, 2, 3)");
    const Lines heard = Heard();
    ASSERT_EQ(heard.size(), 2u);
    // rfind from position 0 can match at the very start and nowhere else, so the fields after this
    // prefix are left open.
    EXPECT_EQ(heard[0].rfind("Frontend MNotifySectorRecordBroken ", 0), 0u) << heard[0];
    EXPECT_EQ(heard[1].rfind("OnlineHub MNotifySectorTriggerEnter 4 200 ", 0), 0u) << heard[1];
    EXPECT_EQ(a.info->sectorDominated, 1);
}

TEST_F(RaceSetup, ASpeedTrapIsRecordedInItsSlotAndShownInThePlayersUnits) {
    UseDataRace(kRace, 4);
    const Racer a = AddCar(kPlayer, "a");
    AddPlayer(a.simable);
    Global("car", a.simable);
    Global("trap", kTrap[1]);
    Global("race", kPlainActivity);
    frontEnd.values[5052] = 1;
    Heard();
    // The script passes km/h and the racer keeps m/s: 100 / 3.6 = 27.778. The slot follows the
    // trap, not the count: kTrap[1] fills slot 1 although it is the first one passed.
    Run("Game.NotifySpeedTrapTriggered(race, trap, car, 100)");
    EXPECT_NEAR(a.info->trapSpeeds[1], 27.778f, 1e-3f);
    EXPECT_EQ(a.info->trapCount, 1);
    const uint32_t icon = StringHash("SPEEDTRAP_FLASHER_ICON");
    EXPECT_EQ(Heard("flasher"), (Lines{Format("flasher 0 [100 6127965B] %08X 8AB83EDB 1 1 3", icon)}));
    frontEnd.values[5052] = 0;
    Run("Game.NotifySpeedTrapTriggered(nil, trap, car, 100)");
    EXPECT_EQ(Heard("flasher"), (Lines{Format("flasher 0 [62 61279EDD] %08X 8AB83EDB 1 1 3", icon)}));
    // Without a simable nothing is posted.
    Run("Game.NotifySpeedTrapTriggered(race, trap, nil, 100)");
    EXPECT_TRUE(Heard().empty());
}

TEST_F(RaceSetup, ATrapIsHiddenOnceEveryPlayerWithAHudHasPassedIt) {
    UseDataRace(kRace, 5);
    const Racer a = AddCar(kPlayer, "a");
    AddCar(kLocalAI, "b");
    AddPlayer(a.simable);
    Global("listed", kTrap[1]);
    Global("unlisted", kTrap[2]);
    struct Case {
        int passed;
        const char* listed;   // ordinal 2
        const char* unlisted; // ordinal: the list's length + 1 = 3
    } cases[] = {{1, "false", "false"}, {2, "true", "false"}, {3, "true", "true"}};
    for (const Case& c : cases) {
        // A trap is hidden once the count reaches its ordinal. With 2 passed, the listed trap (2
        // >= 2) is hidden and the unlisted one (2 >= 3) is not.
        a.info->trapCount = c.passed;
        EXPECT_EQ(Run("return Game.ShouldHideSpeedTrap(listed), Game.ShouldHideSpeedTrap(unlisted), "
                      "Game.ShouldHideSpeedTrap(nil)"),
                  std::string(c.listed) + " " + c.unlisted + " false")
            << c.passed;
    }
    // No player with an active HUD: never hidden.
    mPlayers.clear();
    // The count is still 3 from the last case, enough for the listed trap, so the false comes from
    // the HUD being off.
    AddPlayer(a.simable, false);
    EXPECT_EQ(Run("return Game.ShouldHideSpeedTrap(listed)"), "false");
    // Only speed races hide traps.
    AddPlayer(a.simable);
    UseDataRace(kRace, 7);
    EXPECT_EQ(Run("return Game.ShouldHideSpeedTrap(listed)"), "false");
}

TEST_F(RaceSetup, DriftSectionsCountFromOneAndOnlyDriftRacesFinalise) {
    UseDataRace(kRace, 7);
    const Racer a = AddCar(kPlayer, "a");
    Global("car", a.simable);
    // The section table is static and outlives a test, so it is emptied before the checks.
    PlayerDriftProgress::ResetTables();
    Run("Game.DriftSectionEntered(car, 2, 7) Game.DriftSectionEntered(car, 5, 9) "
        "Game.SetMaxScoreForSection(4, 900) Game.SetMaxScoreForSection(0, 5) Game.SetMaxScoreForSection(5, "
        "5) "
        "Game.UseSectionsInDrift(false) Game.DriftFinalizeScore(car) Game.ActivateDriftCamera()");
    // Script section 2 is stored as 1. Scripts can name 1 to 4, so entering 5 changes nothing, the
    // maximum for 4 is found at 3, and those for 0 and 5 are dropped.
    EXPECT_EQ(a.info->drift.GetSectionId(), 1);
    EXPECT_FLOAT_EQ(a.info->drift.GetSectionValue(), 7.0f);
    EXPECT_EQ(PlayerDriftProgress::GetMaxScore(3), 900u);
    EXPECT_EQ(PlayerDriftProgress::GetMaxScore(0), 0u);
    EXPECT_EQ(PlayerDriftProgress::GetUseSections(), 0);
    EXPECT_FALSE(a.info->drift.IsFinalised()) << "a grip race";
    EXPECT_TRUE(Heard("drift camera").empty());
    UseDataRace(kRace, 25);
    // Finalising overwrites this 5 with the drift total. The reset in the same run then takes back
    // the finalised mark and the earlier UseSectionsInDrift(false).
    a.info->results.points = 5.0f;
    Run("Game.DriftFinalizeScore(car) Game.ActivateDriftCamera() Game.DriftResetScore()");
    EXPECT_FLOAT_EQ(a.info->results.points, 0.0f) << "the drift total (nothing scored)";
    EXPECT_EQ(Heard("drift camera"), (Lines{"drift camera 1"}));
    EXPECT_FALSE(a.info->drift.IsFinalised()) << "reset";
    EXPECT_EQ(PlayerDriftProgress::GetUseSections(), 1) << "a reset drift display uses sections";
}

} // namespace
