// Fuzzes the reading of persistent script tables (saved games): the first
// byte picks the mode, the rest is the record. A table that reads is written
// again, and what is written reads back to an equal table: the same keys,
// each with an equal value (nested tables alike, userdata of the same class
// with the same bytes), which writes to as many bytes. The bytes themselves
// may come in another order: items follow the interpreter's walk of the
// table, which depends on the order its keys went in.
#include "script/LuaClass.h"
#include "script/LuaPersistentTable.h"
#include "script/LuaRuntime.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool Equal(lua_State* L, int a, int b, int depth);

int KeyCount(lua_State* L, int t) {
    int n = 0;
    lua_pushnil(L);
    while (lua_next(L, t) != 0) {
        lua_pop(L, 1);
        ++n;
    }
    return n;
}

// As many keys in both, and every key of table a in table b with an equal
// value.
bool TablesEqual(lua_State* L, int a, int b, int depth) {
    if (KeyCount(L, a) != KeyCount(L, b)) return false;
    lua_pushnil(L);
    while (lua_next(L, a) != 0) {
        lua_pushvalue(L, -2);
        lua_rawget(L, b);
        const int top = lua_gettop(L);
        const bool same = Equal(L, top - 1, top, depth + 1);
        lua_pop(L, 2);
        if (!same) {
            lua_pop(L, 1);
            return false;
        }
    }
    return true;
}

bool Equal(lua_State* L, int a, int b, int depth) {
    if (depth > 64 || lua_type(L, a) != lua_type(L, b)) return false;
    switch (lua_type(L, a)) {
    case LUA_TTABLE:
        return TablesEqual(L, a, b, depth);
    case LUA_TUSERDATA: {
        const size_t n = lua_objlen(L, a);
        if (n != lua_objlen(L, b) || std::memcmp(lua_touserdata(L, a), lua_touserdata(L, b), n) != 0)
            return false;
        const int top = lua_gettop(L);
        const bool hasA = lua_getmetatable(L, a) != 0;
        const bool hasB = lua_getmetatable(L, b) != 0;
        const bool same = hasA == hasB && (!hasA || lua_rawequal(L, -1, -2));
        lua_settop(L, top);
        return same;
    }
    default:
        return lua_rawequal(L, a, b) != 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    LuaRuntime runtime;
    lua_State* L = runtime.State();
    // A registered class, so that userdata with its hash can read.
    LuaNewClassMetatable(L, "GRacerInfo");
    lua_pop(L, 1);
    const uint32_t mode = data[0] & 1;
    const uint32_t length = static_cast<uint32_t>(size - 1 > 0x10000 ? 0x10000 : size - 1);
    if (LuaDeserializeTable(L, data + 1, length, mode) == 0) {
        if (lua_gettop(L) != 0) std::abort();
        return 0;
    }
    std::vector<uint8_t> out(LuaSerializeTable(L, nullptr, mode));
    if (LuaSerializeTable(L, out.data(), mode) != out.size()) std::abort();
    if (LuaDeserializeTable(L, out.data(), static_cast<uint32_t>(out.size()), mode) != out.size())
        std::abort();
    if (lua_gettop(L) != 2 || !Equal(L, 1, 2, 0)) std::abort();
    std::vector<uint8_t> again(LuaSerializeTable(L, nullptr, mode));
    if (again.size() != out.size()) std::abort();
    lua_settop(L, 0);
    return 0;
}
