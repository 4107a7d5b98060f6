#pragma once
#include <lua.hpp>

// The native closure bound to every global name beginning with E; its one
// upvalue is the name. Builds the named event from the script's arguments and
// queues it; never raises a script error and returns no results.
int LuaSendEvent(lua_State* state);
