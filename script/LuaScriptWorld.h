#pragma once
// What the script side needs of the gameplay runtime instances: the activities
// keep their state and script table in the runtime store and go inactive when
// the heap image is put back, every handler forgets its loaded chunk, runtime
// instances are found by collection key for payloads, and an activity serves a
// delivered message with the handlers of its current state. The gameplay
// runtime installs its own at start-up; until then there are no activities,
// no handlers and no instances.
#include "core/Service.h"

#include <lua.hpp>

#include <cstdint>

class GActivity;
class GRuntimeInstance;
class IMessageFilterContext;

class LuaScriptWorld {
public:
    virtual ~LuaScriptWorld() = default;
    // Saves each active activity's state and script table, clears its
    // registry entry and marks it inactive.
    virtual void CloseActivitiesForReset(lua_State* state) = 0;
    // Marks every handler as not having loaded its chunk.
    virtual void ResetLoadedHandlers() = 0;
    // The runtime instance built from the collection of that key, or null.
    virtual GRuntimeInstance* FindInstanceByKey(uint32_t collectionKey) = 0;
    // The activity serves the delivery: for each handler of its current state
    // that answers the context's kind it records itself and the handler in the
    // context, checks the handler's conditions and, when they hold, has the
    // payload pushed and runs the handler.
    virtual void Deliver(GActivity* activity, IMessageFilterContext& context) = 0;
};

class NullLuaScriptWorld final : public LuaScriptWorld {
public:
    void CloseActivitiesForReset(lua_State*) override {}
    void ResetLoadedHandlers() override {}
    GRuntimeInstance* FindInstanceByKey(uint32_t) override { return nullptr; }
    void Deliver(GActivity*, IMessageFilterContext&) override {}
};

using LuaScriptWorldService = Service<LuaScriptWorld, NullLuaScriptWorld>;
