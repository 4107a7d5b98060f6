#pragma once
// Precompiled chunks for the tests, compiled from Lua source by the same
// interpreter library the game links (a private state on the C heap), so the
// bytes are exactly those the 32-bit compiler writes.
#include <lua.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

inline std::string CompileLua(const std::string& source, const char* name = "=test") {
    lua_State* L = luaL_newstate();
    std::string out;
    if (luaL_loadbuffer(L, source.data(), source.size(), name) != 0) {
        ADD_FAILURE() << "compile: " << lua_tostring(L, -1);
    } else {
        lua_dump(
            L,
            [](lua_State*, const void* p, size_t n, void* ud) {
                static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
                return 0;
            },
            &out);
    }
    lua_close(L);
    return out;
}

// The chunk of tests/scripts/<file>.
inline std::string CompileScriptFile(const char* file) {
    std::ifstream in(std::string(TARMAC_SCRIPT_SOURCES) + "/" + file, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "no script " << file;
        return {};
    }
    std::stringstream text;
    text << in.rdbuf();
    return CompileLua(text.str(), (std::string("@") + file).c_str());
}
