#pragma once
// Runs a snippet of script as a compiled function in a test's state and gives
// its results as text, so a test states what a call answers in one line.
#include "script/LuaRuntime.h"
#include "script/tests/ScriptChunks.h"

#include <lua.hpp>

#include <cstdio>
#include <string>

// One stack value as text: nil, true/false, numbers as %g, strings as they
// are, anything else by its type name.
inline std::string ProbeValueText(lua_State* L, int i) {
    char number[32];
    switch (lua_type(L, i)) {
    case LUA_TNIL:
        return "nil";
    case LUA_TBOOLEAN:
        return lua_toboolean(L, i) ? "true" : "false";
    case LUA_TNUMBER:
        std::snprintf(number, sizeof number, "%g", lua_tonumber(L, i));
        return number;
    case LUA_TSTRING:
        return lua_tostring(L, i);
    default:
        return lua_typename(L, lua_type(L, i));
    }
}

// Compiles `function probe() <body> end`, runs it and gives its results
// separated by spaces; "load failed" or "error: <message>" when it fails.
// The stack is left as it was.
inline std::string RunProbe(lua_State* L, const std::string& body) {
    const std::string chunk = CompileLua("function probe() " + body + " end");
    if (LuaLoadChunk(L, chunk.data(), chunk.size(), "probe") != 0) return "load failed";
    const int base = lua_gettop(L);
    lua_getglobal(L, "probe");
    if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
        std::string error = lua_tostring(L, -1);
        lua_settop(L, base);
        return "error: " + error;
    }
    std::string text;
    for (int i = base + 1; i <= lua_gettop(L); ++i)
        text += (text.empty() ? "" : " ") + ProbeValueText(L, i);
    lua_settop(L, base);
    return text;
}
