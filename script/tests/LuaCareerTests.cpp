// The career classes through compiled script chunks: the global
// KelmorathGame, the current hub and tier read as GHub and GTier, and their
// methods acting on the career game's objects.
#include "attrib/Database.h"
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "gameplay/GActivity.h"
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GMoviePlayer.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/tests/CareerFixture.h"
#include "script/LuaCareer.h"
#include "script/LuaClass.h"
#include "script/LuaLibrary.h"
#include "script/LuaRegister.h"
#include "script/LuaRuntime.h"
#include "script/tests/ScriptChunks.h"
#include "script/tests/ScriptProbe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace CareerTest;

// The services are members, so they are installed before SetUp creates the game, whose binders
// come from the installed factory. Because they outlive TearDown's resets, the factory is still
// there when the game goes.
class ScriptCareer : public CareerData {
protected:
    void SetUp() override {
        CareerData::SetUp();
        EventSys::InitQueues();
        Hermes::ResetPorts();
        movies = std::make_unique<GMoviePlayer>();
        game = std::make_unique<GKelmorathGame>();
        // The career is built from the game's hub and tier lists, so the game has to exist first.
        career = std::make_unique<GCareer>(game->HubList(), game->TierList());
        runtime = std::make_unique<LuaRuntime>();
        L = runtime->State();
        // Registration comes after the game and the career exist, as the globals KelmorathGame and
        // Career must refer to them.
        LuaRegisterLibrary(L);
        ASSERT_EQ(lua_gettop(L), 0);
    }
    // Releases things in the reverse order of SetUp. The Lua state goes first because its globals
    // refer to the game and the career. DestroyInstance also runs after tests that created no race
    // status.
    void TearDown() override {
        runtime.reset();
        career.reset();
        game.reset();
        movies.reset();
        GRaceStatus::DestroyInstance();
        EventSys::InitQueues();
        Hermes::ResetPorts();
        CareerData::TearDown();
    }
    // The results come back as one string separated by spaces, with nil written out; a chunk that
    // returns nothing gives an empty string.
    std::string Run(const std::string& body) { return RunProbe(L, body); }

    LuaGameplayCareerObjects objects;
    LuaCareerObjectsService::Scoped installedObjects{objects};
    LuaCareerBinderFactory binders;
    KelmorathBinderFactoryService::Scoped installedBinders{binders};
    std::unique_ptr<GMoviePlayer> movies;
    std::unique_ptr<GKelmorathGame> game;
    std::unique_ptr<GCareer> career;
    std::unique_ptr<LuaRuntime> runtime;
    lua_State* L = nullptr;
};

TEST_F(ScriptCareer, TheCareerGameBindsItsBindersInOrder) {
    ASSERT_GE(ILuaBindable::Count(), 3u);
    const unsigned first = ILuaBindable::Count() - 3;
    EXPECT_NE(dynamic_cast<LuaHubBinder*>(ILuaBindable::Get(first)), nullptr);
    EXPECT_NE(dynamic_cast<LuaTierBinder*>(ILuaBindable::Get(first + 1)), nullptr);
    EXPECT_NE(dynamic_cast<LuaRaceParametersBinder*>(ILuaBindable::Get(first + 2)), nullptr);
    lua_getglobal(L, "KelmorathGame");
    EXPECT_TRUE(LuaIsClassValue(L, -1, "GKelmorathGame"));
    EXPECT_EQ(LuaToObject(L, -1), game.get());
    lua_getglobal(L, "Career");
    EXPECT_TRUE(LuaIsClassValue(L, -1, "GCareer"));
    EXPECT_EQ(LuaToObject(L, -1), career.get());
    lua_pop(L, 2);
    // The Lua global still refers to the destroyed game from here on, so no further script may use
    // it; only the list is examined.
    game.reset();
    EXPECT_EQ(ILuaBindable::Count(), first) << "the binders go with the career game";
}

TEST_F(ScriptCareer, TheCurrentHubAndTierAreReadAtEachUse) {
    EXPECT_EQ(Run("return GHub, GTier"), "nil nil");
    // Only the C++ side is told of the new hub. The globals that just read nil must now give the
    // hub and its tier, without another registration.
    game->SetCurrentHub(game->FindHub(kHubPoints));
    EXPECT_EQ(Run("return GHub:IsCareer(), GHub:IsWon(), GHub:GetEventCount()"), "true false 0");
    // The count lives in the hub and not in the chunk, so later chunks would see it too.
    EXPECT_EQ(Run("GHub:IncrementEventCount() GHub:IncrementEventCount() return GHub:GetEventCount()"), "2");
    // In Lua only nil and false are false, so the 0 switches practice mode on. The index 2.9 is
    // cut to 2.
    EXPECT_EQ(Run("GHub:SetPracticeMode(0) GHub:SetSelectedEventIndex(2.9) return GHub:Unlock(nil, true)"),
              "false");
    EXPECT_TRUE(game->GetCurrentHub()->IsPracticeMode()) << "0 is true to a boolean parameter";
    EXPECT_EQ(game->GetCurrentHub()->GetSelectedEventIndex(), 2);
    EXPECT_EQ(Run("GHub:SetDoneIntroNIS() return GHub:HasDoneIntroNIS(), GHub:HasDoneUnlockNIS()"),
              "true false");

    EXPECT_EQ(Run("return GTier:GetHubWonThreshold(), GTier:GetHubDominatedThreshold(), "
                  "GTier:GetHubRecordThreshold()"),
              "2 1 3");
    // Two of the three hub counters are raised once. The dominated count must stay 0, which shows
    // that each method reaches its own counter.
    EXPECT_EQ(
        Run("GTier:IncrementHubWon() GTier:IncrementHubRecordReached() GTier:IncrementConsecutiveRacesWon() "
            "return GTier:GetHubWonCount(), GTier:GetHubDominatedCount(), GTier:GetHubRecordCount()"),
        "1 0 1");
    EXPECT_EQ(game->GetCurrentTier()->GetConsecutiveRacesWon(), 1u);

    game->SetCurrentHub(game->FindHub(kHubCustom));
    EXPECT_EQ(Run("return GHub:IsCareer(), GTier"), "false nil") << "a hub without tier";
    // A method called on a value of another class calls nothing.
    EXPECT_EQ(Run("return GHub.IsCareer(KelmorathGame)"), "false");
}

TEST_F(ScriptCareer, TheCareerGameMethods) {
    game->SetCurrentHub(game->FindHub(kHubPoints));
    // Number 2 goes from 0 to 1, while 1 and 7 were never raised and must read 0.
    game->IncrementTrackRecordCount(2);
    EXPECT_EQ(Run("return KelmorathGame:GetTrackRecordCount(2), KelmorathGame:GetTrackRecordCount(1), "
                  "KelmorathGame:GetTrackRecordCount(7)"),
              "1 0 0");

    GRaceStatus::CreateInstance()->SetPlayMode(3);
    EXPECT_EQ(Run("KelmorathGame:UnlockEliteOrgTier(3, nil) KelmorathGame:RepairAllLocalPlayers() "
                  "KelmorathGame:RepairAllLocalAIs() KelmorathGame:ShowFireworks()"),
              "");
    // The game is new for each test, so the flags come from the calls above alone.
    // UnlockEliteOrgTier was given nil as its tier and must accept that.
    EXPECT_EQ(game->GetEliteMovieFlags(), 0x02);
    EXPECT_STREQ(movies->GetQueued(0), "FMV06_RogueSpeed");
}

TEST_F(ScriptCareer, RuntimeInstanceArgumentsGiveTheirKeys) {
    game->SetCurrentHub(game->FindHub(kHubPoints));
    // A local object is enough, but it has to live as long as scripts use the global race.
    GActivity activity(kGripLap);
    LuaPushRuntimeInstance(L, &activity);
    lua_setglobal(L, "race");
    EXPECT_EQ(Run("GHub:StartEventFromKey(race)"), "");
    EXPECT_EQ(game->GetCurrentHub()->GetSelectedEventKey(), kGripLap);
    // The global is a class value, not a runtime instance. Its key counts as 0, and that 0
    // replaces the kGripLap selected before instead of leaving it in place.
    EXPECT_EQ(Run("GHub:StartEventFromKey(KelmorathGame)"), "");
    EXPECT_EQ(game->GetCurrentHub()->GetSelectedEventKey(), 0u) << "not a runtime instance";
    // The selection is 0 at this point, so kSpeedRule1 can only come from looking up index 1.
    EXPECT_EQ(Run("GHub:StartEventFromIndex(1)"), "");
    EXPECT_EQ(game->GetCurrentHub()->GetSelectedEventKey(), kSpeedRule1);

    GRaceStatus::CreateInstance()->SetPlayMode(3);
    // This instance carries only the key of the tier; the unlock must show up on the game's own
    // tier with that key.
    GActivity tier(kNextTier);
    LuaPushRuntimeInstance(L, &tier);
    lua_setglobal(L, "tier");
    EXPECT_EQ(Run("KelmorathGame:UnlockEliteOrgTier(2, tier)"), "");
    EXPECT_TRUE(career->IsTierUnlocked(*game->FindTier(kNextTier)));
    // The tier GTier reads names itself.
    career->FindTierEntry(kNextTier)->flags = 0;
    // The entry's flags were just cleared, so the unlock checked below must come from the second
    // call and not the first. The tier is set directly, without changing the hub.
    game->SetCurrentTier(game->FindTier(kNextTier));
    EXPECT_EQ(Run("KelmorathGame:UnlockEliteOrgTier(1, GTier)"), "");
    EXPECT_TRUE(career->IsTierUnlocked(*game->FindTier(kNextTier)));
    // Covers both unlock calls: 0x09 is 0x01 and 0x08 together. The bit 0x02, expected for number
    // 3 in TheCareerGameMethods, must be absent.
    EXPECT_EQ(game->GetEliteMovieFlags(), 0x09);
}

} // namespace
