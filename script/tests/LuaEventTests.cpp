// The event being raced through compiled script chunks: the global GEvent
// bound by the game's library, its methods under the scripts' names, and
// what a missing event gives.
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "gameplay/GEvent.h"
#include "script/LuaLibrary.h"
#include "script/LuaRegister.h"
#include "script/LuaRuntime.h"
#include "script/tests/ScriptChunks.h"
#include "script/tests/ScriptProbe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class ScriptEvent : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        Hermes::ResetPorts();
    }
    void TearDown() override {
        // The runtime goes first, so no script state is left that could reach the event once it is
        // destroyed.
        mRuntime.reset();
        GEvent::Destroy();
        EventSys::InitQueues();
        Hermes::ResetPorts();
    }
    // Separate from SetUp so that a test chooses whether GEvent exists before the library is
    // registered. L is valid until TearDown drops the runtime.
    void Register() {
        mRuntime = std::make_unique<LuaRuntime>();
        L = mRuntime->State();
        LuaRegisterLibrary(L);
        ASSERT_EQ(lua_gettop(L), 0);
    }
    std::string Run(const std::string& body) { return RunProbe(L, body); }
    std::unique_ptr<LuaRuntime> mRuntime;
    lua_State* L = nullptr;
};

TEST_F(ScriptEvent, ScriptsReachTheEventUnderItsMethodNames) {
    GEvent* event = GEvent::Create();
    ASSERT_NE(event, nullptr);
    Register();
    luaL_getmetatable(L, "GEvent");
    // The lookup pushes nil when the type was not registered, and lua_getfield on nil would raise
    // outside a protected call, hence the assertion first.
    ASSERT_TRUE(lua_istable(L, -1));
    for (const char* method : {"Prepare", "Tally", "BestowRewards", "Cleanup", "Reset", "IsFirstHeat",
                               "IsLastHeat", "IsMultiHeat"}) {
        lua_getfield(L, -1, method);
        EXPECT_TRUE(lua_iscfunction(L, -1)) << method;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    // Heats count from 0: of three heats, heat 2 is the last, because 2 is 3 - 1. Reset sets the
    // heat to -1, which is neither first nor last.
    event->SetHeatCount(3);
    event->SetHeat(2);
    EXPECT_EQ(Run("return GEvent:IsFirstHeat(), GEvent:IsLastHeat(), GEvent:IsMultiHeat()"),
              "false true true");
    EXPECT_EQ(Run("GEvent:Reset() return GEvent:IsFirstHeat(), GEvent:IsLastHeat()"), "false false");
    EXPECT_EQ(event->GetHeat(), -1);
    // Heat 0 would answer true to IsFirstHeat, so the false below shows that the heat was taken
    // back.
    event->SetHeat(0);
    EXPECT_EQ(Run("GEvent:Tally() GEvent:Prepare() GEvent:BestowRewards() return GEvent:IsFirstHeat()"),
              "false")
        << "Prepare starts the event again before its first heat";
    EXPECT_EQ(Run("GEvent:Cleanup() return GEvent:IsMultiHeat()"), "false");
    EXPECT_EQ(event->GetHeatCount(), 0);
}

TEST_F(ScriptEvent, AMissingEventDoesNothing) {
    // A method call on a nil global is a Lua error, so GEvent has to be bound even when no event
    // was created.
    Register();
    EXPECT_EQ(Run("GEvent:Prepare() GEvent:Cleanup() return GEvent:IsFirstHeat(), GEvent:IsLastHeat(), "
                  "GEvent:IsMultiHeat()"),
              "false false false");
}

} // namespace
