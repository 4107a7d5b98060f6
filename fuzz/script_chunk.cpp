// Fuzzes the loading of script chunks (gameplay data): any bytes, plain or
// behind a compression header, are loaded into a fresh runtime and never run.
#include "script/LuaRuntime.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LuaRuntime runtime;
    lua_State* L = runtime.State();
    LuaLoadChunkFunction(L, data, size, "Handler");
    lua_settop(L, 0);
    return 0;
}
