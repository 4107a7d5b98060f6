// The race status and its racers through compiled script chunks: the global
// RaceStatus bound by the game's library, the racer values it hands out and
// their methods, and what a missing race status or racer gives.
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "gameplay/GRaceStatus.h"
#include "script/LuaLibrary.h"
#include "script/LuaRegister.h"
#include "script/LuaRuntime.h"
#include "script/tests/ScriptChunks.h"
#include "script/tests/ScriptProbe.h"
#include "script/tests/TestSimable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The tests that need a race status create it, with its racers, before they call Register, because
// that is when the global RaceStatus is bound to it.
class ScriptRaceStatus : public ::testing::Test {
protected:
    // Event queues and message ports are shared by the whole process, so they are emptied before a
    // test as well as after it; otherwise a message from one test could turn up in the next.
    void SetUp() override {
        EventSys::InitQueues();
        Hermes::ResetPorts();
    }
    void TearDown() override {
        // The script state goes first, while the race status its values refer to still exists. The
        // queues are emptied last, which also removes events posted during the two steps before.
        mRuntime.reset();
        GRaceStatus::DestroyInstance();
        EventSys::InitQueues();
        Hermes::ResetPorts();
    }
    // A script state with the game's library registered.
    void Register() {
        mRuntime = std::make_unique<LuaRuntime>();
        L = mRuntime->State();
        LuaRegisterLibrary(L);
        // Registration has to leave the stack as it found it. A failure here ends Register alone;
        // the calling test goes on.
        ASSERT_EQ(lua_gettop(L), 0);
    }
    std::string Run(const std::string& body) { return RunProbe(L, body); }

    // The state opens no base library: values are written here.
    std::unique_ptr<LuaRuntime> mRuntime;
    // Borrowed from mRuntime and valid as long as that runtime lives; null until Register has run.
    lua_State* L = nullptr;
};

TEST_F(ScriptRaceStatus, ScriptsReachTheRaceStatusAndItsRacers) {
    GRaceStatus* status = GRaceStatus::CreateInstance();
    ASSERT_NE(status, nullptr);
    TestSimable first, second;
    // On the heap, so that the vehicle can be destroyed while its racer stays in the race status
    // with a handle that leads nowhere.
    auto gone = std::make_unique<TestSimable>();
    GRacerInfo* r0 = status->AddRacer(first.GetInstanceHandle());
    GRacerInfo* r1 = status->AddRacer(second.GetInstanceHandle());
    GRacerInfo* r2 = status->AddRacer(gone->GetInstanceHandle());
    ASSERT_TRUE(r0 && r1 && r2);
    gone.reset(); // racer 2's vehicle no longer exists
    std::snprintf(r1->name, sizeof r1->name, "Razor");
    // Index 1 is sector 2 for the scripts, which is why GetSectorDynamicTargetTimeBaseOne(2) gives
    // 12.5 below.
    r1->sectorTargetTimes[1] = 12.5f;
    r1->results.finishReason = kKnockedOut;
    r1->results.lapsCompleted = 3;
    // The states 2, 5 and 7 decide the state checks below. StateCheckAll(2) holds although one
    // racer alone is exactly at 2, so the state is a minimum to reach; StateCheckAll(3) fails on
    // racer 0. StateCheck(6, 1) is true with no racer at 6, because racer 2 is past it at 7.
    r0->state = 2;
    r1->state = 5;
    r2->state = 7;
    Register();
    LuaPushSimable(L, &second);
    lua_setglobal(L, "car");

    struct Case {
        const char* body;
        const char* expected;
    };
    // The cases share one race status and run in this order, so what a chunk changes stays for the
    // later ones. SetHandicap(1) twice from 0 gives 2, and the timer named 'lap' is still busy
    // when 'pit' is tried in the same chunk. The racer whose vehicle is gone still counts in
    // GetNumRacers.
    const Case cases[] = {
        {"return RaceStatus:GetNumRacers()", "3"},
        {"return RaceStatus:GetRacerInfoByIndex(1):GetIndex(), RaceStatus:GetRacerInfoByIndex(1):GetName()",
         "1 Razor"},
        // Slots outside the racers in use give nil.
        {"return RaceStatus:GetRacerInfoByIndex(3), RaceStatus:GetRacerInfoByIndex(-1), "
         "RaceStatus:GetRacerInfoByIndex(8)",
         "nil nil nil"},
        {"return RaceStatus:GetRacerInfo(car):GetIndex(), RaceStatus:GetRacerInfo(nil)", "1 nil"},
        {"return RaceStatus:GetRacerInfoByOpponentId(5)", "nil"},
        // A racer whose vehicle is gone gives nil for its simable.
        {"return RaceStatus:GetRacerInfoByIndex(1):GetSimable() ~= nil, "
         "RaceStatus:GetRacerInfoByIndex(2):GetSimable()",
         "true nil"},
        // Sector target times are counted from 1; outside 1..4 they are 0.
        {"local r = RaceStatus:GetRacerInfoByIndex(1) "
         "return r:GetSectorDynamicTargetTimeBaseOne(2), r:GetSectorDynamicTargetTimeBaseOne(0), "
         "r:GetSectorDynamicTargetTimeBaseOne(5)",
         "12.5 0 0"},
        {"local r = RaceStatus:GetRacerInfoByIndex(1) "
         "return r:GetFinishReason(), r:IsFinishedRacing(), r:HasFinishReason(), r:GetIsKnockedOut(), "
         "r:GetDidDisconnect(), r:GetLapsCompleted()",
         "26 true true true false 3"},
        {"local r = RaceStatus:GetRacerInfoByIndex(0) "
         "return r:IsFinishedRacing(), r:GetIsKnockedOut(), r:GetIsLocalRacer(), r:GetIsLocalPlayer()",
         "false false false false"},
        // The handicap given is added.
        {"local r = RaceStatus:GetRacerInfoByIndex(0) r:SetHandicap(1) r:SetHandicap(1) "
         "return r:GetHandicap()",
         "2"},
        // The second value of the one-state checks is ignored.
        {"return RaceStatus:StateCheckAny(5, 2), RaceStatus:StateCheckFirst(2, 5), "
         "RaceStatus:StateCheckAll(2), RaceStatus:StateCheckAll(3)",
         "true true true false"},
        {"return RaceStatus:StateCheck(6, 1), RaceStatus:StateCheck(6, 2), RaceStatus:StateCheck(6, 3)",
         "true false true"},
        {"return RaceStatus:GetRaceBehaviour()", "1"},
        // One named timer: a busy one under another name refuses.
        {"local r = RaceStatus:GetRacerInfoByIndex(0) return r:SetTimer('lap', 2), r:SetTimer('pit', 1)",
         "true false"},
        {"local r = RaceStatus:GetRacerInfoByIndex(0) r:StartingLineCrossed() r:HitRouteTrigger(1, 2) "
         "return r:GetState()",
         "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Run(c.body), c.expected);
    }
}

TEST_F(ScriptRaceStatus, ScriptWritesReachTheRaceStatus) {
    GRaceStatus* status = GRaceStatus::CreateInstance();
    TestSimable first, second;
    GRacerInfo* r0 = status->AddRacer(first.GetInstanceHandle());
    GRacerInfo* r1 = status->AddRacer(second.GetInstanceHandle());
    // Racer 0 is in the state that StateCatchupAll(3, 6) looks for and racer 1 is one past it, so
    // the first moves to 6 and the second stays at 4.
    r0->state = 3;
    r1->state = 4;
    Register();
    // One chunk makes the whole series of writes and returns nothing, hence the empty text. The
    // checks after it read the C++ side directly and do not rely on the script getters.
    EXPECT_EQ(
        Run("RaceStatus:StateCatchupAll(3, 6) "
            "RaceStatus:SetSectorOwner(1, 3) RaceStatus:SetSectorOwner(9, 1) "
            "RaceStatus:SetSectorBestPoints(4, 250) RaceStatus:SetSectorTime(2, 31.5) "
            "RaceStatus:SetNumSectors(4) RaceStatus:SetHandicap(1.5) RaceStatus:SetTaskTime(90) "
            "RaceStatus:EnterSuddenDeath() RaceStatus:SetIsRestartAllowed(false) "
            "RaceStatus:SetHasBeenWon(1) RaceStatus:SetIsLoading(0) RaceStatus:NotifyScriptWhenLoaded() "
            "RaceStatus:SetWaitForMusicTransition() RaceStatus:AddCheckpoint(RaceStatus) "
            "RaceStatus:GetRacerInfoByIndex(1):SetCountdownDisabled(true) "
            "RaceStatus:GetRacerInfoByIndex(1):SetDistDriven(42)"),
        "");
    EXPECT_EQ(r0->state, 6) << "caught up";
    EXPECT_EQ(r1->state, 4) << "in another state";
    EXPECT_EQ(status->GetSectorOwner(0), 2) << "sector and racer are counted from 1";
    EXPECT_EQ(status->GetSectorOwner(3), -1) << "a sector outside the table is ignored";
    // The script's sector 4 is index 3 here, the same shift by one as for the owner.
    EXPECT_EQ(status->GetSectorBestPoints(3), 250.0f);
    EXPECT_EQ(status->sectorTimes[1], 31.5f);
    EXPECT_EQ(status->sectorCount, 4);
    EXPECT_EQ(status->handicap, 1.5f);
    EXPECT_EQ(status->taskTime, 90.0f);
    EXPECT_EQ(status->suddenDeath, 1);
    EXPECT_EQ(status->restartAllowed, 0);
    EXPECT_EQ(status->hasBeenWon, 1) << "any value but nil and false is true";
    // The script passed 0, and in Lua the number 0 counts as true, unlike in C++.
    EXPECT_EQ(status->isLoading, 1);
    EXPECT_EQ(status->notifyWhenLoaded, 1);
    EXPECT_EQ(status->waitForMusicTransition, 1);
    ASSERT_EQ(status->GetCheckpointCount(), 1);
    // The script hands in the race status itself as the checkpoint. Its pointer is stored as given
    // and is just compared here, not used as a marker.
    EXPECT_EQ(status->checkpoints[0], status);
    EXPECT_TRUE(r1->IsCountdownDisabled());
    EXPECT_EQ(r1->distanceDriven, 42.0f);

    // Unlike the catch-up, the override looks at no state: racers at 6 and 4 both go to 9.
    EXPECT_EQ(Run("RaceStatus:StateOverrideAll(9) RaceStatus:ClearCheckpoints() "
                  "return RaceStatus:GetRacerInfoByIndex(0):GetState(), "
                  "RaceStatus:GetRacerInfoByIndex(1):GetState()"),
              "9 9");
    EXPECT_EQ(status->GetCheckpointCount(), 0);
}

// The finish, statistics, staging and grid methods take the scripts'
// arguments as their signatures say; absent objects and racers outside the
// slots change nothing.
TEST_F(ScriptRaceStatus, FinishAndStagingMethodsTakeTheScriptsArguments) {
    GRaceStatus* status = GRaceStatus::CreateInstance();
    TestSimable first, second;
    GRacerInfo* r0 = status->AddRacer(first.GetInstanceHandle());
    GRacerInfo* r1 = status->AddRacer(second.GetInstanceHandle());
    // Racer 1 never goes through FinishRace. Its finalRaceTime must still come out as the 33 set
    // here, while its finish reason stays 0.
    r1->raceTimer.Reset(33.0f);
    Register();
    struct Case {
        const char* body;
        const char* expected;
    };
    // The last two chunks make many calls, some with nil, -1 or 9 as arguments. Their return value
    // is a plain one: it comes back when the chunk has reached its end without a script error, and
    // shows that the racers are still in place.
    const Case cases[] = {
        // The reason is an int: 2.9 truncates to 2; a second finish is ignored.
        {"local r = RaceStatus:GetRacerInfoByIndex(0) r:FinishRace(2.9) r:FinishRace(10) "
         "return r:GetFinishReason(), r:IsFinishedRacing()",
         "2 true"},
        {"local r = RaceStatus:GetRacerInfoByIndex(1) r:PrePassStatistics() r:ExtrapolateFinish() "
         "return r:GetFinishReason()",
         "0"},
        {"local r = RaceStatus:GetRacerInfoByIndex(1) r:SetNextGoal(nil) r:SetStaging(true) r:EnterStaging() "
         "r:ExitStaging() r:StartCountdown() r:Launch() r:EnableAiControl(false) r:EnableCollisions() "
         "r:DisableCollisions() r:SaveStartPosition() r:StartExtrapolation() r:StopExtrapolation() "
         "return r:GetIndex()",
         "1"},
        {"RaceStatus:ShowTurnIndicator(9, nil) RaceStatus:HideTurnIndicator(-1) RaceStatus:PlaceGrid(nil) "
         "RaceStatus:SetSectorDistances() RaceStatus:SetNextCheckpointPos(nil) RaceStatus:SetupAIRaceLine() "
         "RaceStatus:UpdatePostRaceStats() RaceStatus:CalculateStatistics() RaceStatus:StoreStatistics() "
         "return RaceStatus:GetNumRacers()",
         "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Run(c.body), c.expected);
    }
    EXPECT_EQ(r0->results.finishReason, 2u);
    EXPECT_FLOAT_EQ(r1->results.finalRaceTime, 33.0f);
    EXPECT_EQ(status->nextCheckpoint, nullptr);
}

// The names scripts call, exactly as they spell them.
TEST_F(ScriptRaceStatus, MethodsAreRegisteredUnderTheScriptsNames) {
    // No race status is created here: the methods hang on the class metatables, which exist as
    // soon as the library is registered.
    Register();
    struct Class {
        const char* name;
        std::vector<const char*> methods;
    };
    // Scripts look methods up by text at run time, so a name changed in the registration would
    // still compile and fail when a script calls it. This list catches a name that was changed or
    // dropped.
    const Class classes[] = {
        {"GRaceStatus",
         {"GetNumRacers",
          "GetRacerInfo",
          "GetRacerInfoByIndex",
          "GetRacerInfoByOpponentId",
          "ClearRacers",
          "Prepare",
          "Cleanup",
          "SetRoaming",
          "CalculateRankings",
          "Finish",
          "FinishDisconnected",
          "StateCheckAll",
          "StateCheck",
          "StateCheckAny",
          "StateCheckFirst",
          "StateOverrideAll",
          "StateCatchupAll",
          "EnableDamage",
          "EndStopAll",
          "ChangeToPlayerView",
          "ChangeToCinematicView",
          "ShowTurnIndicator",
          "HideTurnIndicator",
          "NotifyScriptWhenLoaded",
          "SetIsLoading",
          "SetIsRestartAllowed",
          "SetActivelyRacing",
          "SetHasBeenWon",
          "SetWaitForMusicTransition",
          "SetHandicap",
          "GetRaceBehaviour",
          "SetupAIRaceLine",
          "UpdatePostRaceStats",
          "CalculateStatistics",
          "FinalizeStatistics",
          "StoreStatistics",
          "PickBestShadowCarRecording",
          "DoDDayReset",
          "PlaceGrid",
          "ResetRaceData",
          "StartMasterTimer",
          "StopMasterTimer",
          "AwardBonusTime",
          "SetTaskTime",
          "EnterSuddenDeath",
          "SetNumSectors",
          "SetSectorOwner",
          "SetSectorTime",
          "SetSectorBestPoints",
          "SetSectorDistances",
          "ClearCheckpoints",
          "AddCheckpoint",
          "SetNextCheckpointPos"}},
        {"GRacerInfo",
         {"GetIndex",
          "GetName",
          "GetState",
          "SetState",
          "GetSimable",
          "GetIsLocalRacer",
          "GetIsLocalPlayer",
          "GetFinishReason",
          "IsFinishedRacing",
          "HasFinishReason",
          "GetIsKnockedOut",
          "GetDidDisconnect",
          "GetRaceTime",
          "ResetRaceTimer",
          "GetLapsCompleted",
          "GetHandicap",
          "SetHandicap",
          "SetDistDriven",
          "SetSectorPoints",
          "SetForBestSector",
          "GetSectorDynamicTargetTimeBaseOne",
          "IsCountdownDisabled",
          "SetCountdownDisabled",
          "SetTimer",
          "KillTimer",
          "StartRace",
          "FinishRace",
          "ExtrapolateFinish",
          "PrePassStatistics",
          "CheckpointReached",
          "SetNextGoal",
          "SaveStartPosition",
          "EnterStaging",
          "ExitStaging",
          "SetStaging",
          "StartCountdown",
          "Launch",
          "EnableAiControl",
          "ForceStop",
          "EnableCollisions",
          "DisableCollisions",
          "EnableDamage",
          "RaceOver",
          "StartExtrapolation",
          "StopExtrapolation",
          "StartingLineCrossed",
          "HitRouteTrigger"}},
    };
    for (const Class& c : classes) {
        // Pushes nil for an unknown class. The assertion must therefore come before lua_getfield,
        // which would raise a Lua error on nil outside a protected call.
        luaL_getmetatable(L, c.name);
        ASSERT_TRUE(lua_istable(L, -1)) << c.name;
        for (const char* method : c.methods) {
            lua_getfield(L, -1, method);
            EXPECT_TRUE(lua_iscfunction(L, -1)) << c.name << "." << method;
            // Takes the method off again, so that the metatable is back at -1 for the next name.
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
}

// Without a race status the global holds no object: every method does
// nothing and gives its default ("GetRaceBehaviour" gives 1).
TEST_F(ScriptRaceStatus, WithoutARaceStatusMethodsGiveTheirDefaults) {
    // An instance left by another test would be bound by Register and hide the defaults; the
    // DestroyInstance in TearDown keeps this precondition true.
    ASSERT_EQ(GRaceStatus::Get(), nullptr);
    Register();
    // The global is still a value and not nil, because a colon call on nil is an error in Lua. The
    // methods then find no object behind it and answer 0 for a number, nil for a racer, false for
    // a check and 1 for the behaviour.
    EXPECT_EQ(Run("return RaceStatus ~= nil, RaceStatus:GetNumRacers(), RaceStatus:GetRacerInfoByIndex(0), "
                  "RaceStatus:StateCheckAll(1), RaceStatus:GetRaceBehaviour()"),
              "true 0 nil false 1");
    EXPECT_EQ(Run("RaceStatus:SetHandicap(3) RaceStatus:Finish(0) RaceStatus:AddCheckpoint(RaceStatus) "
                  "return RaceStatus:GetRacerInfo(nil)"),
              "nil");
}

} // namespace
