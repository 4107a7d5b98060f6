// The game's script library as a whole: every function the race and career
// scripts call is bound in its table, a heap reset brings them all back, and
// no function lets outside values (nil, foreign or stale userdata, NaN,
// infinities, huge numbers, long strings) raise a script error or reach past
// a table.
#include "script/LuaLibrary.h"
#include "script/LuaRuntime.h"
#include "script/tests/ScriptFunctionRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ScriptFunctionTest;

// The plain functions of the race set-up, race end, world and presentation
// tables, and the method of "ISimable".
const char* const kGameNames[] = {
    // race set-up, timing and scoring
    "SetRaceActivity", "StartRace", "SaveStartPositions", "RestoreStartPositions", "ForceGridPlacement",
    "SetPlayerStartPosition", "SetAllStaging", "SetRacerLapsLeft", "InfiniteLaps", "DumpLapTime", "SetTimer",
    "KillTimer", "GetSimTime", "GetRacerPctComplete", "TimePlayerFacingWrongWay", "StoreCheckpointSpeed",
    "NotifyLapFinished", "NotifySectorTriggerEnter", "NotifySectorCompleted", "CalculateSectorPoints",
    "NotifySectorRecordPosted", "NotifyFailedToPostSectorRecord", "NotifySectorRecordBroken",
    "NotifySectorOwnershipChanged", "NotifySectorDomination", "NotifySpeedTrapTriggered", "IsActiveSpeedTrap",
    "ShouldHideSpeedTrap", "DriftSectionEntered", "DriftSectionExited", "DriftFeedbackTriggerEntered",
    "DriftFinalizeScore", "DriftResetScore", "UseSectionsInDrift", "SetMaxScoreForSection",
    "PrecalculateDriftOpponentScores", "PlayerWasTooSlowInDriftRace", "ActivateDriftCamera",
    "ActivateDriftMode", "DeactivateDriftMode",
    // race end, results, rewards and career
    "NotifyRacerFinished", "NotifyRaceFinished", "KnockoutRacer", "TotalRacer", "SetRaceExpired",
    "AllRacersDone", "AllHumanPlayersDone", "PlayerWon", "YouWon", "AbandonRace", "PlayFinishCamera",
    "ChallengeComplete", "ChallengeCompleted", "NotifyActivityFinsihed", "EnterPostRaceFlow",
    "ShowOnlinePostRaceScreen", "ShowWinningPostRaceScreen", "ShowLosingPostRaceScreen",
    "ShowRaceOverSummary", "HideRaceOverSummary", "CareerPostRaceFlow", "NotifyTurnFinished", "AwardPoints",
    "AwardCash", "AwardPlayerBounty", "GetPlayerBounty", "IsCareerMode", "IsPracticeMode", "IsSlotcarRace",
    "ShouldSkipMatchupScreen", "IsOnlineGame", "IsLANGame", "IsSplitScreen", "GetPlayerClass",
    "SkipCareerIntro", "IsRaceCompleted", "IsRaceUnlocked", "IsTargetRaceUnlocked", "UnlockRace",
    "UpdateScores", "UpdateEventScores", "GetCurrentHubDifficultyLevel", "CheckKingHubDominated",
    "PlayTutorial", "DoSpecialSetup", "DoSpecialFinalization",
    // racers, vehicles, AI, world and triggers
    "GetRacerIndex", "GetRacerElement", "GetPlayerElement", "GetRacerCharacter", "GetSimableSpeedKmh",
    "RacerIsHuman", "SimableIsWingman", "PlayerIsLocal", "SimableDistance", "SimableAngle",
    "DetachCameraFromRacer", "PlayerSteer", "PlayerGas", "PlayerBrake", "PlayerHandBrake", "PlayerNOS",
    "PlayerGetSpeed", "ForceAIControl", "ClearAIControl", "SetVehicleOnGround", "BlowEngine",
    "SabotageEngine", "WindTriggerEntered", "SetWorldHeat", "SetAIGoal", "SetPursuitTarget",
    "SetPursuitOffset", "JackKnife", "SetTrafficSpeed", "SetCopsEnabled", "SpawnCop", "NoNewPursuitsOrCops",
    "ForcePursuitStart", "ResetCopsForRestart", "PreventPlayerBeingBusted", "SpawnCharacter",
    "UnspawnCharacter", "SendCharacterStimulus", "ResetTrigger", "ResetTriggerEntered",
    "ResetPlayerTriggerEntered", "ShowTriggerIcon", "HideTriggerIcon", "EnableTrigger", "IsActiveMenuGate",
    "EnterEngagableTrigger", "ExitEngagableTrigger", "EnterGateZone", "ExitGateZone", "DoZoneMenuAction",
    "SpawnIcons", "WarpPlayerToTrigger", "WarpPlayerAndWingmanToMarker", "WarpToMarkerWhenRoaming",
    "SetFreeRoamStartMarker", "ShowGPS", "NavigatePlayerTo", "SetChanceOfRain", "ReloadWorld",
    "StartRaceFromInGame", "JumpToCarLot", "JumpToSafeHouse", "ShowPauseMenu", "ShowLoadingScreen",
    "HideLoadingScreen", "Fade", "ActivateDefaultCameraOverride", "DeactivateDefaultCameraOverride",
    "AllowEngageEvents", "AllowMenuGates", "AllowEngageSafehouse", "EnterRaceActivity", "ExitRaceActivity"};

// Names with their table in front, in contrast to the list above, which AllNames prefixes with
// Game. IsBound splits at the first dot and looks up one level, so an entry needs exactly one dot.
const char* const kOtherNames[] = {"HUD.ShowMessage",
                                   "HUD.ShowLoopingMessage",
                                   "HUD.HideLoopingMessage",
                                   "HUD.ShowTimeExtension",
                                   "NIS.Play",
                                   "NIS.End",
                                   "NIS.LaunchPIP",
                                   "NIS.DisablePIP",
                                   "NIS.IsPIPLoaded",
                                   "NIS.WaitForPIP",
                                   "NIS.FreezeCamera",
                                   "NIS.IsNISReplacedByMovie",
                                   "Camera.SetGenericCamera",
                                   "Camera.SetSmoothExit",
                                   "Audio.SetFlag",
                                   "Audio.IsCopSpeechPlaying",
                                   "Music.RequestTransition",
                                   "Music.SetWaitState",
                                   "Music.ForceCrewMusic",
                                   "Music.ForceCanyonMusic",
                                   "Music.ForcePursuitMusic",
                                   "Music.ForceLicensedMusic",
                                   "Music.ForceKillMusic",
                                   "Speech.RaceOver",
                                   "Speech.AbandonRace",
                                   "Render.EnableCrashVisualTreatment",
                                   "Render.KillSmoke",
                                   "Movie.RefreshTrackAfterPlaying",
                                   "Track.EnableZoneSwitching",
                                   "Activity.Run",
                                   "Activity.Suspend",
                                   "MiniMap.AddEngagedRace",
                                   "Bin.GetNumChallengesPassed",
                                   "Bin.GetNumRacesWon",
                                   "Racer.ForceCoast",
                                   "Racer.EndForceStop",
                                   "Debug.Print",
                                   "Debug.PrintInstance",
                                   "Debug.Assert",
                                   "Debug.ShowScreenMessage",
                                   "Debug.ScreenPrint",
                                   "Debug.ExecuteDebugScript",
                                   "Debug.IsDebugScriptActive",
                                   "LuaDebug.ExecuteLine",
                                   "Math.RandomInt",
                                   "Table.Randomize",
                                   "Lua.ResetHeap",
                                   "Platform.IsNextGen"};

// Yields 159 names from the first list and then 48 from the second. Both tests walk this one list,
// so a function added to either array gets the binding check and the bad-value calls together,
// once the expected count is raised.
std::vector<std::string> AllNames() {
    std::vector<std::string> names;
    for (const char* n : kGameNames)
        names.push_back(std::string("Game.") + n);
    for (const char* n : kOtherNames)
        names.push_back(n);
    return names;
}

// Whether the table of the name holds a native function under it.
bool IsBound(lua_State* L, const std::string& name) {
    // For HUD.ShowMessage the dot is at 3, giving the global HUD and the field ShowMessage. A name
    // without a dot would use the whole text for both.
    const size_t dot = name.find('.');
    lua_getglobal(L, name.substr(0, dot).c_str());
    bool bound = false;
    // Indexing a missing table with lua_getfield raises an error, and no protected call surrounds
    // it here; the check turns a missing table into a plain false.
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, name.substr(dot + 1).c_str());
        // True for C functions alone, so nil, a number or a function written in Lua does not count
        // as bound.
        bound = lua_iscfunction(L, -1);
        lua_pop(L, 1);
    }
    // Pops the global whether or not it was a table. The stack must end as it began, since the
    // callers repeat this for 207 names in a row.
    lua_pop(L, 1);
    return bound;
}

class GameLibrary : public ScriptFunctions {};

TEST_F(GameLibrary, EveryFunctionOfTheScriptsIsBoundAndComesBackAfterAHeapReset) {
    const std::vector<std::string> names = AllNames();
    // The fixed count catches a name dropped from or added to the arrays by accident, which the
    // loop over the names could not notice. Change it along with them.
    ASSERT_EQ(names.size(), 207u);
    // The ISimable method is reached through an object and not a table, so IsBound cannot test it.
    // A global car is set up and the method is called on it.
    TestSimable car;
    Global("car", &car);
    for (const std::string& name : names)
        EXPECT_TRUE(IsBound(L, name)) << name;
    EXPECT_EQ(RunProbe(L, "return car:IsPlayer()"), "false");

    // The image holds the library: scripts that overwrite a function lose
    // the change when the heap is put back.
    runtime->SaveHeapImage();
    // The reset is asked for by a running script. The probe still reads Game.StartRace as nil
    // after Lua.ResetHeap returns, so the heap is not put back under the script; after EndCall the
    // functions must be there again.
    runtime->BeginCall();
    EXPECT_EQ(RunProbe(L, "Game.StartRace = nil HUD.ShowMessage = 1 Lua.ResetHeap() return Game.StartRace"),
              "nil");
    runtime->EndCall();
    for (const std::string& name : names)
        EXPECT_TRUE(IsBound(L, name)) << name;
}

// Every function called with each kind of bad value in every position.
TEST_F(GameLibrary, BadValuesInEveryPositionRaiseNoErrorAndChangeNothingOutsideTheRace) {
    UseDataRace(kRace, 4);
    const Racer a = AddCar(kPlayer, "a");
    AddCar(kLocalAI, "b");
    AddPlayer(a.simable);
    auto gone = std::make_unique<TestSimable>();
    Global("stale", gone.get());
    // The script's global remains after the object is destroyed, which makes stale a userdata
    // whose object has ended.
    gone.reset();
    // A foreign userdata: a race-status value, and a light userdata holding
    // an address that is no object.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(&HeardLines));
    lua_setglobal(L, "light");
    // These are Lua expressions, pasted into the probe as source. 0/0 is NaN and 1/0 infinity;
    // -2147483649 is one below the smallest 32-bit int and 4294967296 one above the largest
    // unsigned one. 3.4e38 still fits a float, whose limit is about 3.4028e38.
    const char* values[] = {"nil",        "stale", "RaceStatus", "light",       "0/0",
                            "1/0",        "-1/0",  "3.4e38",     "-2147483649", "4294967296",
                            "string.rep", "{}",    "true",       "'LANGUAGE_'", "Game"};
    // string.rep is not opened: a long text is built by concatenation.
    ASSERT_EQ(Run("local s = 'x' for i = 1, 12 do s = s .. s end long = s return #long"), "4096");
    // Index 10 is the string.rep entry. Doubling one letter 12 times gives 2^12 = 4096 characters
    // under the global long. If a value is inserted ahead of that entry, the index must move too:
    // string.rep left in the list would index a nil global and raise an error.
    values[10] = "long";
    for (const std::string& name : AllNames()) {
        // A heap reset would also discard the globals stale, light and long that the remaining
        // names still need.
        if (name == "Lua.ResetHeap") continue;
        std::string body;
        // Each call passes the same value seven times, six from one and a last without a comma, so
        // a single call covers seven positions. For nil that gives Game.StartRace(nil, nil, nil,
        // nil, nil, nil, nil). With 15 values the body holds 15 calls.
        for (const char* v : values) {
            const std::string one = std::string(v) + ", ";
            body += name + "(" + one + one + one + one + one + one + v + ") ";
        }
        // The text ok comes back only when no call before it raised, and the assertion stops at
        // the first name that fails.
        ASSERT_EQ(Run(body + "return 'ok'"), "ok") << name;
        Heard();
    }
    // Two cars were added above, and no bad call may have added or removed a racer.
    EXPECT_EQ(mRace->GetRacerCount(), 2);
}

} // namespace
