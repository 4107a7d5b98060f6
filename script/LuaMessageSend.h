#pragma once
// The script send table: for each script-visible message kind, by the key of
// its name, the native function a script calls to post it. Every script-visible
// kind registers its sender at start-up; the globals resolver looks names up
// here.
#include <lua.hpp>

#include <cstdint>

namespace Hermes {
struct ScriptMessageKind;
}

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

// The script send function of a kind: called with the port name and one
// argument per payload field, it posts the message on the general queue, so
// the port's handlers hear it when that queue is next pumped. With another
// number of arguments nothing is sent. Never raises a script error; no
// results.
//  - int, unsigned, float: the argument as a number (a numeric string counts,
//    anything else is 0), narrowed to float; integers truncate toward zero,
//    unsigned through 64 bits keeping the low 32;
//  - bool: the argument's truth;
//  - text: the string (a number becomes its text); the message carries a
//    copy held outside the script heap until the queue has run, null for
//    other values;
//  - HSIMABLE: the first word of a full userdata's block, 0 for other values;
//  - wrapped values: the block of a userdata without metatable of exactly the
//    field's width (a value received with such a field), 0 otherwise;
//  - Vector3, collection keys and references: zero.
int LuaPostScriptMessage(lua_State* state, const Hermes::ScriptMessageKind& kind);
// True when every script-visible kind has its entry.
bool LuaMessageSendTableComplete();
