// The script runtime wired to gameplay, end to end: a gameplay activity
// starts the script world, two activities of the race base run handlers
// compiled from script source, and messages reach them through the post
// office.
#include "script/LuaGameplayWiring.h"

#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/tests/RuntimeFixture.h"
#include "script/LuaPostOffice.h"
#include "script/LuaRuntime.h"
#include "script/tests/ScriptChunks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace RuntimeTest;

const uint32_t kEntering = Hermes::MEnteringGameplay::kKind.GetValue();
const uint32_t kCountdown = Hermes::MCountdownDone::kKind.GetValue();

// The race runtime's start: the two activities are activated and the
// entering message is posted, as the gameplay manager does.
class StartingRace final : public GameplayRaceRuntime {
public:
    void StartGameplay() override {
        for (GActivity* a : activities)
            a->Activate();
        Hermes::MEnteringGameplay().Post(Hermes::Ports::kGameplay);
    }
    std::vector<GActivity*> activities;
};

class ScriptWiring : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        Hermes::ResetPorts();
        ASSERT_TRUE(Build());
        a1 = Find<GActivity>(kA1);
        a2 = Find<GActivity>(kA2);
        ASSERT_NE(a1, nullptr);
        ASSERT_NE(a2, nullptr);
        mRace.activities = {a1, a2};
    }
    void TearDown() override {
        if (mGameplay) {
            mGameplay->Release();
            Sim::FlushDeferredReleases();
        }
        RuntimeFixture::TearDown();
        Hermes::ResetPorts();
    }
    // A handler of the race base's "initial" state for the kind, running
    // the script source.
    void AddScriptHandler(uint32_t templateKey, uint32_t key, uint32_t kind, const std::string& source) {
        const std::string chunk = CompileLua(source);
        ASSERT_NE(AddHandler(templateKey, key, std::vector<uint8_t>(chunk.begin(), chunk.end())), nullptr);
        Attrib::Instance& copy = *mCopies.back();
        ASSERT_TRUE(copy.AddAttribute(GActivityKeys::kMessageId, 1));
        std::memcpy(copy.Get(GActivityKeys::kMessageId).GetElementPointer(0), &kind, sizeof(kind));
    }
    void StartGameplay() {
        mGameplay = GameplayActivity::Construct(Sim::Param{});
        ASSERT_NE(LuaRuntimeBase::Current(), nullptr);
        L = LuaRuntimeBase::Current()->State();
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
    AddScriptHandler(kOnInitialEnter, 0xC0000101, kMStateEnter,
                     "function h_C0000101(activity, payload, t) t.enterNil = payload == nil end");
    AddScriptHandler(kOnInitialPing, 0xC0000102, kEntering,
                     "function h_C0000102(activity, payload, t)\n"
                     "  t.entering = (t.entering or 0) + 1\n"
                     "  t.payload = payload ~= nil and payload.anything == nil\n"
                     "  t.isSelf = activity ~= nil\n"
                     "  if not posted then posted = true MCountdownDone('Gameplay') end\n"
                     "end");
    AddScriptHandler(kOnInitialPing, 0xC0000103, kCountdown,
                     "function h_C0000103(activity, payload, t)\n"
                     "  t.countdown = (t.countdown or 0) + 1\n"
                     "  ChangeState('run')\n"
                     "end");
    StartGameplay();
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(a1->GetCurrentState(), nullptr) << "the states change at the pump";

    EventSys::PumpGeneralQueue();
    EXPECT_EQ(lua_gettop(L), 0) << "balanced after the state entries and the entering message";
    // The script-posted message and the state changes it asks for.
    for (int round = 0; round < 4 && EventSys::PumpGeneralQueue() != 0; ++round)
        EXPECT_EQ(lua_gettop(L), 0) << "balanced after the script-posted message";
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
    // "run" has no handlers: the post office no longer lists the activities.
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
    AddScriptHandler(kOnInitialPing, 0xC0000201, kCountdown,
                     "function h_C0000201(activity, payload, t)\n"
                     "  t.count = (t.count or 0) + 1\n"
                     "  t.name = 'kept'\n"
                     "end");
    StartGameplay();
    EventSys::PumpGeneralQueue();
    Hermes::MCountdownDone().Send(Hermes::Ports::kGameplay);
    EXPECT_EQ(Field(a1, "count"), "1");

    // Outside any script the reset is at once: tables go to the activities'
    // records, the interpreter goes back to its image, handlers forget their
    // chunks.
    LuaRuntimeBase::Current()->RequestReset();
    EXPECT_EQ(Field(a1, "count"), "no table");
    lua_pushstring(L, "h_C0000201");
    lua_rawget(L, LUA_GLOBALSINDEX);
    EXPECT_TRUE(lua_isnil(L, -1)) << "the handler's function is gone with the heap";
    lua_pop(L, 1);

    Hermes::MCountdownDone().Send(Hermes::Ports::kGameplay);
    for (GActivity* a : {a1, a2}) {
        SCOPED_TRACE(a->GetName());
        EXPECT_EQ(Field(a, "count"), "2") << "the table came back from the record";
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
