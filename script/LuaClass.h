#pragma once
// Class metatables and object values. Each script class has one metatable in
// the interpreter's registry under its name, with __index the metatable
// itself; the registry also maps the metatable back to its name, which the
// persistent-table writer reads. A game object reaches scripts as a one-word
// full userdata holding its address, with its class metatable.
#include <lua.hpp>

#include <cstdint>

struct GRacerInfo;
class GRuntimeInstance;
class ISimable;

// Creates the class metatable when absent, sets its __index to itself and
// leaves it (new or old) on the stack.
void LuaNewClassMetatable(lua_State* state, const char* className);
// Sets the class metatable on the value on top of the stack; a class without
// metatable leaves the value without one.
void LuaSetClassMetatable(lua_State* state, const char* className);
// Pushes the global table of that name, created and stored when it is nil.
// Nothing happens for a null name.
void LuaGetOrCreateGlobalTable(lua_State* state, const char* name);
// The class name registered for a metatable, null when it has none. The
// metatable is the value at `index`.
const char* LuaClassNameOfMetatable(lua_State* state, int index);

// Pushes a one-word userdata holding `word` with the class metatable.
void LuaPushClassWord(lua_State* state, uint32_t word, const char* className);
// An object value of the class; nil for null.
void LuaPushObject(lua_State* state, const void* object, const char* className);
void LuaPushRacerInfo(lua_State* state, const GRacerInfo* racer);
// An "ISimable" value holding the simable's handle; nil for null.
void LuaPushSimable(lua_State* state, const ISimable* simable);
void LuaPushRuntimeInstance(lua_State* state, const GRuntimeInstance* instance);

// True when the value at `index` is a userdata whose metatable is the class's.
bool LuaIsClassValue(lua_State* state, int index, const char* className);
