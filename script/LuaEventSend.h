#pragma once
#include "game/events/EventSys.h"

#include <lua.hpp>

#include <cstdint>

// The native closure bound to every global name beginning with E; its one
// upvalue is the name. Builds the named event from the script's arguments and
// queues it; never raises a script error and returns no results.
int LuaSendEvent(lua_State* state);

// Texts a script hands by address to a queued event or message, copied
// outside the script heap so they outlive a heap restore or the runtime's end
// until the queue that reads them has run.
namespace LuaHeldTexts {
// A copy of the text whose address stays valid until released.
const char* Hold(const char* text);
// Releases the texts held so far once `event`'s queue has processed it (at
// once for null or an event in no queue).
void ReleaseAfter(const EventSys::Event* event);
// Releases them once queue `queueIndex` has processed what was posted to it so
// far (at once for a negative index).
void ReleaseAfterQueue(int queueIndex);
uint32_t Count();
// Drops every held text (shutdown and tests).
void Clear();
} // namespace LuaHeldTexts
