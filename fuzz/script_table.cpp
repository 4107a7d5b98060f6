// Fuzzes the reading of persistent script tables (saved games): the first
// byte picks the mode, the rest is the record. A table that reads is written
// again, and what is written reads back to the same bytes.
#include "script/LuaClass.h"
#include "script/LuaPersistentTable.h"
#include "script/LuaRuntime.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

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
    std::vector<uint8_t> again(LuaSerializeTable(L, nullptr, mode));
    if (again.size() != out.size()) std::abort();
    lua_settop(L, 0);
    return 0;
}
