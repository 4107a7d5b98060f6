/*
 * Turns script arguments into native values and stores the adapter closures of the registration
 * templates. An integer argument goes through float, then LuaTruncate64, then its low 32 bits. An
 * object argument becomes the 32-bit word its userdata leads to, and LuaToSimable resolves that
 * word as a handle. StoreClosure fills a global or a named table, StoreMethod a class metatable,
 * and both take what they pushed off the stack again.
 */
#include "script/LuaRegister.h"

#include "game/sim/Simable.h"

namespace {

float ReadNumber(lua_State* state, int index) {
    return static_cast<float>(lua_tonumber(state, index));
}

} // namespace

int64_t LuaTruncate64(float value) {
    constexpr float kLimit = 9223372036854775808.0f; // 2^63
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0.
    // Casting such a value would be undefined.
    if (!(value > -kLimit && value < kLimit)) return 0;
    return static_cast<int64_t>(value);
}

bool LuaToBoolean(lua_State* state, int index) {
    return lua_toboolean(state, index) != 0;
}

int32_t LuaToInt(lua_State* state, int index) {
    // Going through unsigned wraps instead of saturating: 3000000000 comes out as -1294967296.
    return static_cast<int32_t>(static_cast<uint32_t>(LuaTruncate64(ReadNumber(state, index))));
}

uint32_t LuaToUnsigned(lua_State* state, int index) {
    return static_cast<uint32_t>(LuaTruncate64(ReadNumber(state, index)));
}

float LuaToFloat(lua_State* state, int index) {
    return ReadNumber(state, index);
}

const char* LuaToText(lua_State* state, int index) {
    return lua_isstring(state, index) ? lua_tostring(state, index) : nullptr;
}

void* LuaToObject(lua_State* state, int index) {
    uint32_t word = 0;
    switch (lua_type(state, index)) {
    case LUA_TUSERDATA:
        if (lua_objlen(state, index) < sizeof word) return nullptr;
        std::memcpy(&word, lua_touserdata(state, index), sizeof word);
        break;
    case LUA_TLIGHTUSERDATA: {
        const void* p = lua_touserdata(state, index);
        if (p == nullptr) return nullptr;
        std::memcpy(&word, p, sizeof word);
        break;
    }
    default:
        return nullptr;
    }
    return reinterpret_cast<void*>(static_cast<uintptr_t>(word));
}

ISimable* LuaToSimable(lua_State* state, int index) {
    void* word = LuaToObject(state, index);
    if (word == nullptr) return nullptr;
    return ISimable::FindInstance(reinterpret_cast<HSIMABLE>(word));
}

namespace LuaAdapters {

void StoreClosure(lua_State* L, const char* name, const char* table, lua_CFunction adapter, int upvalues) {
    lua_pushcclosure(L, adapter, upvalues);
    if (table == nullptr) {
        lua_setfield(L, LUA_GLOBALSINDEX, name);
        return;
    }
    LuaGetOrCreateGlobalTable(L, table);
    lua_pushstring(L, name);
    // The closure lies below the table and the name, so its copy is taken from -3; the final pop
    // removes the table and the original.
    lua_pushvalue(L, -3);
    lua_settable(L, -3);
    lua_pop(L, 2);
}

void StoreMethod(lua_State* L, const char* className, const char* name, lua_CFunction adapter,
                 const void* record, size_t size) {
    LuaNewClassMetatable(L, className);
    lua_pushstring(L, name);
    // A member function pointer can be larger than a void pointer, so the record is copied into a
    // full userdata, which the closure keeps alive as its upvalue.
    std::memcpy(lua_newuserdata(L, size), record, size);
    lua_pushcclosure(L, adapter, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

} // namespace LuaAdapters

void LuaRegisterCFunction(lua_State* state, const char* name, lua_CFunction function, const char* table) {
    LuaAdapters::StoreClosure(state, name, table, function, 0);
}

void LuaRegisterGlobalObject(const char* globalName, lua_State* state, const void* object,
                             const char* className) {
    LuaNewClassMetatable(state, className);
    lua_pop(state, 1);
    LuaPushClassWord(state, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object)), className);
    lua_setfield(state, LUA_GLOBALSINDEX, globalName);
}
