#pragma once
// What the script runtime needs of the gameplay runtime instances when it
// puts its heap image back: the activities keep their state and script table
// in the runtime store and go inactive, and every handler forgets its loaded
// chunk. The gameplay library installs its own at start-up; until then there
// are no activities and no handlers.
#include "core/Service.h"

#include <lua.hpp>

class LuaScriptWorld {
public:
    virtual ~LuaScriptWorld() = default;
    // Saves each active activity's state and script table, clears its
    // registry entry and marks it inactive.
    virtual void CloseActivitiesForReset(lua_State* state) = 0;
    // Marks every handler as not having loaded its chunk.
    virtual void ResetLoadedHandlers() = 0;
};

class NullLuaScriptWorld final : public LuaScriptWorld {
public:
    void CloseActivitiesForReset(lua_State*) override {}
    void ResetLoadedHandlers() override {}
};

using LuaScriptWorldService = Service<LuaScriptWorld, NullLuaScriptWorld>;
