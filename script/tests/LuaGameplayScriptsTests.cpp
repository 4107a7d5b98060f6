/*
 * Starts and stops LuaGameplayScripts and checks that its parts appear and disappear together: the
 * current runtime, post office and attributes, and the tick handler on the gameplay port. The same
 * object goes through two full rounds, with an extra Stop before the first and an extra Start in
 * each.
 */
#include "script/LuaGameplayScripts.h"

#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"

#include <gtest/gtest.h>

namespace {

bool RegistryHas(lua_State* L, const char* name) {
    lua_getfield(L, LUA_REGISTRYINDEX, name);
    const bool has = lua_istable(L, -1);
    lua_pop(L, 1);
    return has;
}

TEST(LuaGameplayScripts, StartBuildsTheScriptWorldAndStopTakesItDown) {
    Hermes::ResetPorts();
    const UCrc32 kind = Hermes::MNotifySimTick::kKind;
    LuaGameplayScripts scripts;
    scripts.Stop(); // nothing to take down
    // The second round shows that Start works again after Stop and builds a complete script world,
    // not one that relies on leftovers.
    for (int round = 0; round < 2; ++round) {
        scripts.Start(102400);
        ASSERT_TRUE(scripts.Running());
        EXPECT_EQ(LuaRuntimeBase::Current(), scripts.Runtime());
        EXPECT_EQ(LuaPostOffice::Current(), scripts.PostOffice());
        EXPECT_NE(LuaAttributes::Current(), nullptr);
        EXPECT_EQ(Hermes::CountHandlers(Hermes::Ports::kGameplay, kind), 1u);
        lua_State* L = scripts.Runtime()->State();
        EXPECT_TRUE(RegistryHas(L, "GRuntimeInstance"));
        EXPECT_TRUE(RegistryHas(L, "LuaAttribArrayInfo"));
        lua_getglobal(L, "Lua"); // the library is registered
        lua_getfield(L, -1, "ResetHeap");
        EXPECT_TRUE(lua_isfunction(L, -1));
        // Pops the function and the Lua table under it; the height check below needs both gone.
        lua_pop(L, 2);
        // The image holds all of it and the stack is empty.
        EXPECT_EQ(scripts.Runtime()->ImageLength(), scripts.Runtime()->Used());
        EXPECT_EQ(lua_gettop(L), 0);
        // A second registration would raise the handler count to 2.
        scripts.Start(102400); // already running: nothing changes
        EXPECT_EQ(Hermes::CountHandlers(Hermes::Ports::kGameplay, kind), 1u);

        scripts.Stop();
        EXPECT_FALSE(scripts.Running());
        EXPECT_EQ(LuaRuntimeBase::Current(), nullptr);
        EXPECT_EQ(LuaPostOffice::Current(), nullptr);
        EXPECT_EQ(LuaAttributes::Current(), nullptr);
        EXPECT_EQ(Hermes::CountHandlers(Hermes::Ports::kGameplay, kind), 0u);
    }
}

} // namespace
