#pragma once
// The script send table: for each script-visible message kind, by the key of
// its name, the native function a script calls to post it. Kinds register
// their senders at start-up; the globals resolver looks names up here.
#include <lua.hpp>

#include <cstdint>

struct LuaMessageSendEntry {
    uint32_t key;       // UCrc32 of the kind's name
    lua_CFunction send; // null for a kind scripts cannot send
};

// Adds or replaces the entry of a key; the table stays sorted by key.
void RegisterLuaMessageSend(uint32_t key, lua_CFunction send);
// Removes the entry of a key (for tests that add their own kinds).
void UnregisterLuaMessageSend(uint32_t key);
// The entry of exactly this key (binary search), null when there is none.
const LuaMessageSendEntry* FindLuaMessageSend(uint32_t key);
