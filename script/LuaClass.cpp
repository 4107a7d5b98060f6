/*
 * Represents game objects as Lua userdata and recognises them again by class. A pushed value is
 * one 32-bit word, an address or a handle, whose metatable is found in the registry under the
 * class name. LuaNewClassMetatable has to run for a class before its values are pushed, otherwise
 * they carry no metatable and LuaIsClassValue rejects them.
 */
#include "script/LuaClass.h"

#include "game/sim/Simable.h"

#include <cstring>

void LuaNewClassMetatable(lua_State* state, const char* className) {
    if (luaL_newmetatable(state, className) != 0) {
        // Remember the name of the new metatable: registry[metatable] = name.
        lua_pushvalue(state, -1);
        lua_pushstring(state, className);
        lua_rawset(state, LUA_REGISTRYINDEX);
    }
    lua_pushstring(state, "__index");
    lua_pushvalue(state, -2);
    lua_rawset(state, -3);
}

void LuaSetClassMetatable(lua_State* state, const char* className) {
    luaL_getmetatable(state, className);
    // An unknown class gives nil here, which is popped so that the value is on top again either
    // way.
    if (lua_istable(state, -1))
        lua_setmetatable(state, -2);
    else
        lua_pop(state, 1);
}

void LuaGetOrCreateGlobalTable(lua_State* state, const char* name) {
    if (name == nullptr) return;
    lua_getglobal(state, name);
    if (lua_isnil(state, -1)) {
        lua_pop(state, 1);
        lua_newtable(state);
        // lua_setglobal pops one copy, so the duplicate is what stays on the stack for the caller.
        lua_pushvalue(state, -1);
        lua_setglobal(state, name);
    }
}

const char* LuaClassNameOfMetatable(lua_State* state, int index) {
    lua_pushvalue(state, index);
    lua_rawget(state, LUA_REGISTRYINDEX);
    const char* name = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : nullptr;
    lua_pop(state, 1); // the string stays alive: the registry holds it
    return name;
}

void LuaPushClassWord(lua_State* state, uint32_t word, const char* className) {
    void* block = lua_newuserdata(state, sizeof(uint32_t));
    std::memcpy(block, &word, sizeof word);
    LuaSetClassMetatable(state, className);
}

void LuaPushObject(lua_State* state, const void* object, const char* className) {
    if (object == nullptr) {
        lua_pushnil(state);
        return;
    }
    LuaPushClassWord(state, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object)), className);
}

void LuaPushRacerInfo(lua_State* state, const GRacerInfo* racer) {
    LuaPushObject(state, racer, "GRacerInfo");
}

void LuaPushSimable(lua_State* state, const ISimable* simable) {
    if (simable == nullptr) {
        lua_pushnil(state);
        return;
    }
    LuaPushClassWord(state, ISimable::HandleValue(simable->GetInstanceHandle()), "ISimable");
}

void LuaPushRuntimeInstance(lua_State* state, const GRuntimeInstance* instance) {
    LuaPushObject(state, instance, "GRuntimeInstance");
}

bool LuaIsClassValue(lua_State* state, int index, const char* className) {
    // A relative index is made absolute because the pushes below would shift it: with five values
    // on the stack, -1 becomes 5 + -1 + 1 = 5. Pseudo-indices, from LUA_REGISTRYINDEX down, are
    // left alone.
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(state) + index + 1;
    if (lua_type(state, index) != LUA_TUSERDATA || !lua_getmetatable(state, index)) return false;
    luaL_getmetatable(state, className);
    // For an unregistered class the top value is nil, which never equals a metatable.
    const bool same = lua_rawequal(state, -1, -2) != 0;
    lua_pop(state, 2);
    return same;
}
