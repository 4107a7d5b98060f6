/*
 * Compiles Lua scripts to bytecode, feeds the bytes to LuaLoadChunk plain, compressed or damaged,
 * and checks the status, the stack height and the globals left behind. Compressed and Load are the
 * common path into the loader, while RecordAlert serves as the script's _ALERT and collects
 * failure messages in gAlerts. That list is shared by the whole process, so tests clear it before
 * they count. The last test runs its failing handler in a child process, because the error ends
 * the process.
 */
#include "script/LuaRuntime.h"

#include "files/Compression.h"
#include "script/tests/ScriptChunks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gAlerts;
int RecordAlert(lua_State* L) {
    // lua_tostring gives null for a value that is neither a string nor a number. Such an alert is
    // stored as an empty text, so it still counts.
    gAlerts.push_back(lua_tostring(L, 1) != nullptr ? lua_tostring(L, 1) : "");
    return 0;
}

std::string Compressed(const std::string& bytes) {
    // Starts at the bound for the input length and is cut to the count CompressBlock returns. The
    // exact length matters to the damage cases, where dropping one byte must drop packed data and
    // not padding.
    std::string out(CompressBound(bytes.size()), '\0');
    out.resize(CompressBlock(bytes.data(), bytes.size(), out.data()));
    return out;
}

int Load(lua_State* L, const std::string& bytes) {
    return LuaLoadChunk(L, bytes.data(), bytes.size(), "Handler");
}

TEST(LuaChunk, ChunksCarryThe32BitDoubleHeader) {
    const std::string chunk = CompileScriptFile("handler.lua");
    const unsigned char header[] = {0x1B, 0x4C, 0x75, 0x61, 0x51, 0x00, 0x01, 0x04, 0x04, 0x04, 0x08, 0x00};
    ASSERT_GE(chunk.size(), sizeof header);
    EXPECT_EQ(std::memcmp(chunk.data(), header, sizeof header), 0);
}

// Plain and compressed chunks, one unpacked on the stack and one on the heap,
// define their handler functions.
TEST(LuaChunk, PrecompiledChunksLoadPlainOrCompressed) {
    const std::string handler = CompileScriptFile("handler.lua");
    const std::string big =
        CompileLua("local s = '" + std::string(6000, 'x') + "' function h_0000BEEF() return #s end");
    struct Case {
        const char* what;
        std::string bytes;
        const char* global;
    };
    const Case cases[] = {
        {"plain", handler, "h_00000001"},
        {"compressed", Compressed(handler), "h_00000001"},
        {"compressed beyond the stack buffer", Compressed(big), "h_0000BEEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh runtime for each case: h_00000001 left over from the plain load would otherwise
        // satisfy the check for the compressed one.
        LuaRuntime runtime;
        lua_State* L = runtime.State();
        ASSERT_EQ(Load(L, c.bytes), 0);
        EXPECT_EQ(lua_gettop(L), 0);
        lua_getglobal(L, c.global);
        EXPECT_TRUE(lua_isfunction(L, -1));
        lua_pop(L, 1);
    }
}

TEST(LuaChunk, HandlerFunctionsRunUnprotected) {
    LuaRuntime runtime;
    lua_State* L = runtime.State();
    ASSERT_EQ(Load(L, CompileScriptFile("handler.lua")), 0);
    runtime.BeginCall();
    // The rounds pass 40 and 41, so calls must end at 2 and last at 41.
    for (int i = 0; i < 2; ++i) {
        lua_getglobal(L, "h_00000001");
        lua_pushnil(L);
        lua_pushnumber(L, 40 + i);
        lua_newtable(L);
        lua_call(L, 3, 0);
    }
    runtime.EndCall();
    lua_getglobal(L, "calls");
    lua_getglobal(L, "last");
    EXPECT_EQ(lua_tonumber(L, -2), 2);
    EXPECT_EQ(lua_tonumber(L, -1), 41);
    lua_pop(L, 2);
}

// Damaged or foreign chunks fail to load, are reported through "_ALERT", and
// leave the runtime able to load the next chunk.
TEST(LuaChunk, BadChunksFailAndAreReported) {
    const std::string good = CompileScriptFile("handler.lua");
    std::string wideSizeT = good;
    wideSizeT[8] = 8; // a chunk written by a 64-bit compiler
    std::string jdlzWrongVersion = Compressed(good);
    // Picks 1 when the byte is already 2 and 2 otherwise, so the stored version changes whatever
    // the compressor wrote.
    jdlzWrongVersion[4] = static_cast<char>(jdlzWrongVersion[4] == 2 ? 1 : 2);
    std::string longerThanBlob = Compressed(good);
    longerThanBlob.resize(longerThanBlob.size() - 1);
    std::string tooBigForHeap = Compressed(good);
    const uint32_t huge = 0x00FFFFFF;
    std::memcpy(&tooBigForHeap[8], &huge, 4);
    std::string damagedPacked = Compressed(good);
    // Starts at 16 so that the version at byte 4 and the size at byte 8 stay as written and the
    // failure comes from the packed data.
    for (size_t i = 16; i < damagedPacked.size(); ++i)
        damagedPacked[i] = static_cast<char>(0xFF);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"text", "function h_00000001() end"},
        {"empty", ""},
        {"64-bit", wideSizeT},
        {"truncated", good.substr(0, good.size() / 2)},
        {"header only", good.substr(0, 12)},
        {"compression header of a wrong version", jdlzWrongVersion},
        {"packed size beyond the bytes", longerThanBlob},
        {"unpacked size beyond the heap", tooBigForHeap},
        {"damaged packed data", damagedPacked},
        {"main function fails", CompileScriptFile("errors_at_load.lua")},
    };
    // One runtime serves all ten cases, and each case loads twice, so the good chunk at the end
    // follows twenty failed loads.
    LuaRuntime runtime;
    lua_State* L = runtime.State();
    lua_register(L, "_ALERT", RecordAlert);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gAlerts.clear();
        EXPECT_NE(Load(L, c.bytes), 0);
        EXPECT_EQ(gAlerts.size(), 1u);
        EXPECT_EQ(lua_gettop(L), 0);
        lua_getglobal(L, "h_00000001");
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_pop(L, 1);
        // The same bytes fail again; a good chunk loads.
        EXPECT_NE(Load(L, c.bytes), 0);
    }
    EXPECT_EQ(Load(L, good), 0);
}

TEST(LuaChunk, WithoutAlertTheFailureGoesToStandardError) {
    LuaRuntime runtime;
    lua_State* L = runtime.State();
    testing::internal::CaptureStderr();
    EXPECT_NE(Load(L, "return 1"), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Handler"), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(lua_gettop(L), 0);
}

// A chunk whose sizes ask for more than the pool can give fails with a memory
// error instead of ending the program.
TEST(LuaChunk, ARequestThePoolCannotMeetFailsTheLoad) {
    LuaRuntime runtime;
    lua_State* L = runtime.State();
    lua_register(L, "_ALERT", RecordAlert);
    std::string chunk = CompileLua("local s = 'abcdefgh' function h_1() return s end");
    // The first string constant's length is a size_t after the function header;
    // make every string length in the chunk enormous.
    const std::string needle("\x09\x00\x00\x00"
                             "abcdefgh",
                             12);
    // The needle is 4 length bytes and 8 letters; the length 9 counts the string's closing zero.
    // Its size is given as 12 because the zero bytes would end a plain literal early, and the
    // literal is split so that the last hex escape does not swallow the letters after it.
    const size_t at = chunk.find(needle);
    ASSERT_NE(at, std::string::npos);
    const uint32_t huge = 0x7FFFFFF0;
    std::memcpy(&chunk[at], &huge, 4);
    gAlerts.clear();
    EXPECT_NE(Load(L, chunk), 0);
    EXPECT_EQ(gAlerts.size(), 1u);
    EXPECT_EQ(lua_gettop(L), 0);
}

using LuaChunkDeathTest = testing::Test;

TEST_F(LuaChunkDeathTest, AnErrorInsideAHandlerEndsTheProcessWithStatus1) {
    // The exit codes tell the outcomes apart: 2 means the chunk did not load, 3 that lua_call
    // returned, and just 1 passes.
    EXPECT_EXIT(
        {
            LuaRuntime runtime;
            lua_State* L = runtime.State();
            if (Load(L, CompileScriptFile("calls_nil.lua")) != 0) std::exit(2);
            runtime.BeginCall();
            lua_getglobal(L, "h_00000002");
            lua_call(L, 0, 0);
            std::exit(3);
        },
        testing::ExitedWithCode(1), "");
}

} // namespace
