// The script runtime wired to gameplay, end to end on the sample's race
// flow: the gameplay data are read from the sample data folder that
// tarmac-mkdata's writer makes, through the file layer as start-up reads
// them; a gameplay activity starts the script world, the two races of the
// flow run the handlers whose precompiled scripts the data hold, and
// messages reach them through the post office.
#include "script/LuaGameplayWiring.h"

#include "attrib/Database.h"
#include "files/bFile.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/GameMain.h"
#include "game/sim/GameplayActivity.h"
#include "game/sim/SimObject.h"
#include "gameplay/GActivity.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GRuntimeInstance.h"
#include "script/LuaPostOffice.h"
#include "script/LuaRuntime.h"
#include "tools/mkdata/SampleData.h"
#include "tools/mkdata/SampleScripts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

const uint32_t kCountdown = Hermes::MCountdownDone::kKind.GetValue();

// The race runtime's start: the two races are activated and the entering
// message is posted, as the gameplay manager does.
class StartingRace final : public GameplayRaceRuntime {
public:
    void StartGameplay() override {
        for (GActivity* a : activities)
            a->Activate();
        Hermes::MEnteringGameplay().Post(Hermes::Ports::kGameplay);
    }
    std::vector<GActivity*> activities;
};

class ScriptWiring : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(SampleData::Write(mFolder.Folder(), error)) << error;
        bSetDataFolder(mFolder.Folder().c_str());
        EventSys::InitQueues();
        Hermes::ResetPorts();
        ASSERT_TRUE(mData.LoadCore(kGameplayBundle));
        ASSERT_TRUE(mData.CompleteInitialisation());
        PublishGameplayData(&mData);
        mCore = mData.FindPack("gpcore");
        ASSERT_NE(mCore, nullptr);
        EChangeState::SetAction(
            [](EChangeState& e) { GActivity::OnChangeStateEvent(e.mInstance, e.mState); });
        ASSERT_TRUE(GRuntimeInstanceFactory::Build(mCore));
        GRuntimeInstanceFactory::ResolveAllLinks(&mData);
        a1 = static_cast<GActivity*>(mData.FindInstance(SampleScripts::kFirstRace));
        a2 = static_cast<GActivity*>(mData.FindInstance(SampleScripts::kSecondRace));
        ASSERT_NE(a1, nullptr);
        ASSERT_NE(a2, nullptr);
        mRace.activities = {a1, a2};
    }
    void TearDown() override {
        if (mGameplay) {
            mGameplay->Release();
            Sim::FlushDeferredReleases();
        }
        EChangeState::SetAction(nullptr);
        if (mCore) GRuntimeInstanceFactory::Destroy(mCore);
        EventSys::InitQueues();
        PublishGameplayData(nullptr);
        Attrib::Database::Get().CollectGarbage();
        Hermes::ResetPorts();
    }
    void StartGameplay() {
        mGameplay = GameplayActivity::Construct(Sim::Param{});
        ASSERT_NE(LuaRuntimeBase::Current(), nullptr);
        L = LuaRuntimeBase::Current()->State();
    }
    // Pumps the general queue until it is empty (bounded).
    void Pump() {
        for (int round = 0; round < 8 && EventSys::PumpGeneralQueue() != 0; ++round)
            EXPECT_EQ(lua_gettop(L), 0) << "balanced after each pump";
    }
    // A field of the activity's script table, as text ("nil" when absent).
    std::string Field(GActivity* a, const char* field) {
        lua_getfield(L, LUA_REGISTRYINDEX, a->GetPath());
        std::string text = "no table";
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, field);
            text = lua_isnil(L, -1)       ? "nil"
                   : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                          : lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return text;
    }

    xj::core::testing::FileSysTestFolder mFolder;
    GManagerBase mData;
    GameplayPack* mCore = nullptr;
    LuaGameplayHost mLuaHost;
    LuaGameplayWorld mWorld;
    LuaGameplayInstances mInstances;
    LuaGameplayScriptRuntime mScripts;
    StartingRace mRace;
    GScriptHostService::Scoped mLuaHostGuard{mLuaHost};
    LuaScriptWorldService::Scoped mWorldGuard{mWorld};
    LuaRuntimeInstancesService::Scoped mInstancesGuard{mInstances};
    GameplayScriptRuntimeService::Scoped mScriptsGuard{mScripts};
    GameplayRaceRuntimeService::Scoped mRaceGuard{mRace};
    Sim::IActivity* mGameplay = nullptr;
    GActivity* a1 = nullptr;
    GActivity* a2 = nullptr;
    lua_State* L = nullptr;
};

TEST_F(ScriptWiring, EnteringGameplayRunsInitialAndAScriptPostedMessageReachesBothActivities) {
    StartGameplay();
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(a1->GetCurrentState(), nullptr) << "the states change at the pump";

    // The state entries and the entering message, then the script-posted
    // countdown and the state changes it asks for.
    Pump();
    for (GActivity* a : {a1, a2}) {
        SCOPED_TRACE(a->GetName());
        EXPECT_EQ(Field(a, "enterNil"), "true") << "a state's entry carries no payload";
        EXPECT_EQ(Field(a, "entering"), "1");
        EXPECT_EQ(Field(a, "payload"), "true") << "a kind without fields arrives as an empty table";
        EXPECT_EQ(Field(a, "isSelf"), "true");
        EXPECT_EQ(Field(a, "countdown"), "1") << "one posted message reaches both activities";
        ASSERT_NE(a->GetCurrentState(), nullptr);
        EXPECT_STREQ(a->GetCurrentState()->GetName(), "run") << "ChangeState is bound to each activity";
    }
    // "run" does not answer the countdown: the post office no longer lists
    // the activities for it.
    EXPECT_TRUE(LuaPostOffice::Current()->Subscribers(kCountdown).empty());
    Hermes::MCountdownDone().Send(Hermes::Ports::kGameplay);
    EXPECT_EQ(Field(a1, "countdown"), "1");
    EXPECT_EQ(lua_gettop(L), 0);

    mGameplay->Release();
    Sim::FlushDeferredReleases();
    mGameplay = nullptr;
    EXPECT_EQ(LuaRuntimeBase::Current(), nullptr) << "the script world goes with the gameplay activity";
    EXPECT_EQ(LuaPostOffice::Current(), nullptr);
}

TEST_F(ScriptWiring, AHeapResetKeepsTheActivitiesTablesAndReloadsTheHandlers) {
    StartGameplay();
    Pump(); // both races in "run"
    Hermes::MEnterRaceOverFlow().Send(Hermes::Ports::kGameplay);
    EXPECT_EQ(Field(a1, "finished"), "1");

    // Outside any script the reset is at once: tables go to the activities'
    // records, the interpreter goes back to its image, handlers forget their
    // chunks.
    LuaRuntimeBase::Current()->RequestReset();
    EXPECT_EQ(Field(a1, "finished"), "no table");
    char function[16];
    std::snprintf(function, sizeof function, "h_%08X", unsigned(SampleScripts::kOnRaceOver));
    lua_pushstring(L, function);
    lua_rawget(L, LUA_GLOBALSINDEX);
    EXPECT_TRUE(lua_isnil(L, -1)) << "the handler's function is gone with the heap";
    lua_pop(L, 1);

    Hermes::MEnterRaceOverFlow().Send(Hermes::Ports::kGameplay);
    for (GActivity* a : {a1, a2}) {
        SCOPED_TRACE(a->GetName());
        EXPECT_EQ(Field(a, "finished"), "2") << "the table came back from the record";
        EXPECT_EQ(Field(a, "name"), "kept");
    }
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST(ScriptWiringInstall, InstallScriptsReplacesEveryNullService) {
    GScriptHost* host = &GScriptHostService::Get();
    LuaScriptWorld* world = &LuaScriptWorldService::Get();
    LuaRuntimeInstances* instances = &LuaRuntimeInstancesService::Get();
    GameplayScriptRuntime* runtime = &GameplayScriptRuntimeService::Get();
    InstallScripts();
    EXPECT_NE(dynamic_cast<LuaGameplayHost*>(&GScriptHostService::Get()), nullptr);
    EXPECT_NE(dynamic_cast<LuaGameplayWorld*>(&LuaScriptWorldService::Get()), nullptr);
    EXPECT_NE(dynamic_cast<LuaGameplayInstances*>(&LuaRuntimeInstancesService::Get()), nullptr);
    EXPECT_NE(dynamic_cast<LuaGameplayScriptRuntime*>(&GameplayScriptRuntimeService::Get()), nullptr);
    GScriptHostService::Install(host);
    LuaScriptWorldService::Install(world);
    LuaRuntimeInstancesService::Install(instances);
    GameplayScriptRuntimeService::Install(runtime);
}

} // namespace
