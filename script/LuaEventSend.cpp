#include "script/LuaEventSend.h"

int LuaSendEvent(lua_State*) {
    // No script-visible event kind is registered yet: every name sends nothing.
    return 0;
}
