/*
 * Tests the byte format in which Lua tables are saved, and the functions that measure, write and
 * read it. A test builds a table, writes it with LuaSerializeTable, and compares the bytes or
 * reads them back with LuaDeserializeTable, which pushes the new table and returns the number of
 * bytes used, or 0 on failure. Compact mode can pack keys and drops userdata; full mode keeps both
 * as they are. The table to write is taken from the top of the stack, so the tests depend on
 * careful popping and check the stack height.
 */
#include "script/LuaPersistentTable.h"

#include "core/Hash.h"
#include "script/LuaClass.h"
#include "script/LuaRuntime.h"
#include "script/tests/ScriptChunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using LuaPersistentTable::kCompact;
using LuaPersistentTable::kFull;

struct PersistentTable : ::testing::Test {
    void SetUp() override {
        runtime = std::make_unique<LuaRuntime>();
        L = runtime->State();
    }
    void TearDown() override { runtime.reset(); }
    // Builds `t` with the script source and leaves it on the stack.
    void Build(const std::string& source) {
        const std::string chunk = CompileLua(source + "\nfunction get() return t end");
        ASSERT_EQ(LuaLoadChunk(L, chunk.data(), chunk.size(), "Handler"), 0);
        lua_getglobal(L, "get");
        lua_call(L, 0, 1);
    }
    // Measures with a null buffer, then writes into one 8 bytes longer. The extra bytes start as
    // 0xEE and must stay so, which catches a writer that runs past the measured size. The table
    // stays on the stack, so Write can be repeated.
    Bytes Write(uint32_t mode) {
        const uint32_t size = LuaSerializeTable(L, nullptr, mode);
        Bytes out(size + 8, 0xEE);
        EXPECT_EQ(LuaSerializeTable(L, out.data(), mode), size);
        for (size_t i = size; i < out.size(); ++i)
            EXPECT_EQ(out[i], 0xEE) << "written past the measured size";
        out.resize(size);
        return out;
    }
    std::unique_ptr<LuaRuntime> runtime;
    lua_State* L = nullptr;
};

TEST_F(PersistentTable, WritesTheStatedBytes) {
    struct Case {
        const char* table;
        uint32_t mode;
        Bytes bytes;
    };
    // A zero byte closes each table, so an empty one is a single byte. The whole numbers 5, -128
    // and 127 take one byte, while 200 and 2.5 take a four-byte float, low byte first: 200 is
    // 0x43480000, written 00 00 48 43. In compact mode a key is packed where that saves space;
    // Speed2 cannot be packed and stays plain.
    const Case cases[] = {
        {"t = {}", kCompact, {0x00}},
        {"t = {abc = 5}", kCompact, {0xE4, 0x41, 0x0C, 0x00, 0xA3, 0x05, 0x00}},
        {"t = {abc = 5}", kFull, {0xC4, 'a', 'b', 'c', 0x00, 0xA3, 0x05, 0x00}},
        {"t = {count = true}", kCompact, {0xE4, 0xE3, 0x55, 0x47, 0x01, 0x91, 0x00}},
        {"t = {a = false}", kCompact, {0xC4, 'a', 0x00, 0x81, 0x00}}, // packing "a" saves nothing
        {"t = {Speed2 = 200}",
         kCompact,
         {0xC4, 'S', 'p', 'e', 'e', 'd', '2', 0x00, 0x83, 0x00, 0x00, 0x48, 0x43, 0x00}},
        {"t = {[1] = -128}", kCompact, {0xE3, 0x01, 0xA3, 0x80, 0x00}},
        {"t = {[127] = 2.5}", kCompact, {0xE3, 0x7F, 0x83, 0x00, 0x00, 0x20, 0x40, 0x00}},
        {"t = {[-1] = 'x'}", kFull, {0xE3, 0xFF, 0x84, 'x', 0x00, 0x00}},
        {"t = {[true] = {}}", kCompact, {0xD1, 0x85, 0x00, 0x00}},
        // Functions, table keys and light userdata are left out.
        {"t = {f = function() end, [{}] = 1}", kFull, {0x00}},
    };
    for (const Case& c : cases) {
        Build(c.table);
        EXPECT_EQ(Write(c.mode), c.bytes) << c.table << " mode " << c.mode;
        lua_pop(L, 1);
    }
    // A script cannot create a light userdata itself, so the test makes one from an address and
    // passes it in as a global.
    lua_pushlightuserdata(L, this);
    lua_setglobal(L, "light");
    Build("t = {p = light}");
    EXPECT_EQ(Write(kFull), Bytes{0x00});
    lua_pop(L, 1);
    lua_pushnumber(L, 7); // not a table: an empty one
    EXPECT_EQ(Write(kFull), Bytes{0x00});
    lua_pop(L, 1);
}

TEST_F(PersistentTable, IdentifiersPackIntoFiveBitCodes) {
    struct Case {
        const char* text;
        Bytes packed; // empty: not packable
    };
    // Each letter takes five bits, with a as 1, filled from the low bit up and closed by a zero
    // code. For abc that is 1 + 2*32 + 3*1024 = 3137, or 0x0C41, stored as 41 0C. With the closing
    // code it makes 20 bits, hence the third byte.
    const Case cases[] = {
        {"abc", {0x41, 0x0C, 0x00}}, {"count", {0xE3, 0x55, 0x47, 0x01}}, {"a", {0x01, 0x00}}, {"Speed2", {}},
        {"with space", {}},
    };
    for (const Case& c : cases) {
        Bytes out(64, 0);
        const uint32_t n = PackIdentifier(c.text, out.data());
        EXPECT_EQ(PackIdentifier(c.text, nullptr), n);
        out.resize(n);
        EXPECT_EQ(out, c.packed) << c.text;
        if (n == 0) continue;
        char text[128];
        EXPECT_EQ(UnpackIdentifier(out.data(), n, text, sizeof text), n);
        EXPECT_STREQ(text, c.text);
    }
    // Upper case round trips; codes 29 to 31 are skipped.
    Bytes out(64, 0);
    const uint32_t n = PackIdentifier("Race_Time", out.data());
    char text[128];
    EXPECT_EQ(UnpackIdentifier(out.data(), n, text, sizeof text), n);
    EXPECT_STREQ(text, "Race_Time");
    const Bytes skipping = {0x1D | (1 << 5), 0x00}; // 29, 1, 0
    EXPECT_EQ(UnpackIdentifier(skipping.data(), 2, text, sizeof text), 2u);
    EXPECT_STREQ(text, "a");
    // A name longer than the buffer, or bytes that end before the zero code.
    EXPECT_EQ(UnpackIdentifier(out.data(), n, text, 4), 0u);
    EXPECT_EQ(UnpackIdentifier(out.data(), n - 1, text, sizeof text), 0u);
}

TEST_F(PersistentTable, TablesComeBackInEitherMode) {
    Build("t = {name = 'x', Flag = true, off = false, n = 1234.5, [3] = -7,"
          " nested = {deeper = {1, 2, 3}, s = 'y'}, Long_Key_Name = 'long'}");
    const int top = lua_gettop(L);
    for (uint32_t mode : {kCompact, kFull}) {
        const Bytes bytes = Write(mode);
        Bytes padded = bytes;
        padded.push_back(0x99); // bytes behind the record are not read
        ASSERT_EQ(LuaDeserializeTable(L, padded.data(), static_cast<uint32_t>(padded.size()), mode),
                  bytes.size());
        EXPECT_EQ(lua_gettop(L), top + 1);
        // The bytes match only if the rebuilt table is also walked in the same order, so this asks
        // for more than equal contents.
        EXPECT_EQ(Write(mode), bytes) << "mode " << mode; // the same pairs written again
        lua_setglobal(L, "r");
        const std::string chunk = CompileLua(
            "ok = r.name == 'x' and r.Flag == true and r.off == false and r.n == 1234.5 and r[3] == -7"
            " and r.nested.deeper[3] == 3 and r.nested.s == 'y' and r.Long_Key_Name == 'long'");
        ASSERT_EQ(LuaLoadChunk(L, chunk.data(), chunk.size(), "Handler"), 0);
        lua_getglobal(L, "ok");
        EXPECT_TRUE(lua_toboolean(L, -1)) << "mode " << mode;
        lua_pop(L, 1);
    }
    const Bytes empty = {0x00};
    EXPECT_EQ(LuaDeserializeTable(L, empty.data(), 1, kCompact), 1u);
    EXPECT_EQ(Write(kCompact), empty);
    lua_pop(L, 2);
}

TEST_F(PersistentTable, UserdataTravelsWithItsClassInFullModeOnly) {
    LuaNewClassMetatable(L, "GRacerInfo");
    lua_pop(L, 1);
    lua_newtable(L);
    LuaPushClassWord(L, 0x11223344u, "GRacerInfo");
    lua_setfield(L, -2, "racer");
    std::memcpy(lua_newuserdata(L, 8), "\x01\x02\x03\x04\x05\x06\x07\x08", 8); // no class
    lua_setfield(L, -2, "raw");

    EXPECT_EQ(Write(kCompact), Bytes{0x00}); // userdata are left out
    const Bytes full = Write(kFull);
    const uint32_t hash = HashString32("GRacerInfo");
    // The type byte, the length 4, the stored word and the hash of the class name, the last two
    // low byte first.
    const Bytes racer = {0x87,
                         0x04,
                         0x44,
                         0x33,
                         0x22,
                         0x11,
                         uint8_t(hash),
                         uint8_t(hash >> 8),
                         uint8_t(hash >> 16),
                         uint8_t(hash >> 24)};
    // Searched for instead of comparing the whole record, because Lua promises no order between
    // the racer and raw pairs.
    EXPECT_NE(std::search(full.begin(), full.end(), racer.begin(), racer.end()), full.end());
    lua_pop(L, 1);

    ASSERT_EQ(LuaDeserializeTable(L, full.data(), static_cast<uint32_t>(full.size()), kFull), full.size());
    lua_getfield(L, -1, "racer");
    EXPECT_TRUE(LuaIsClassValue(L, -1, "GRacerInfo"));
    EXPECT_EQ(*static_cast<uint32_t*>(lua_touserdata(L, -1)), 0x11223344u);
    lua_getfield(L, -2, "raw");
    ASSERT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    EXPECT_EQ(std::memcmp(lua_touserdata(L, -1), "\x01\x02\x03\x04\x05\x06\x07\x08", 8), 0);
    EXPECT_FALSE(lua_getmetatable(L, -1));
    lua_pop(L, 3);

    // Read in the compact mode, or in a state without that class, it fails.
    const int top = lua_gettop(L);
    EXPECT_EQ(LuaDeserializeTable(L, full.data(), static_cast<uint32_t>(full.size()), kCompact), 0u);
    Bytes unknown = racer;
    // Index 6 is the first byte of the hash, after the type, the length and four data bytes.
    // Changing it names a class this state does not have.
    unknown[6] ^= 0x5A;
    Bytes stream = {0xC4, 'u', 0x00};
    stream.insert(stream.end(), unknown.begin(), unknown.end());
    stream.push_back(0x00);
    EXPECT_EQ(LuaDeserializeTable(L, stream.data(), static_cast<uint32_t>(stream.size()), kFull), 0u);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(PersistentTable, DamagedRecordsAreRefusedWithTheStackUnchanged) {
    // The outermost table counts toward the depth. If the limit were 3, deep would open two tables
    // inside it and close three, which is allowed; deepest would open three and close four, one
    // level too many. The closing zeros match the openings, so depth is the one thing that
    // differs.
    Bytes deep;
    for (uint32_t i = 1; i < LuaPersistentTable::kMaxTableDepth; ++i)
        deep.insert(deep.end(), {0xE3, 0x01, 0x85});
    Bytes deepest = deep;
    deepest.insert(deepest.end(), {0xE3, 0x01, 0x85, 0x00});
    deep.push_back(0x00);
    deepest.insert(deepest.end(), LuaPersistentTable::kMaxTableDepth, 0x00);
    deep.insert(deep.end(), LuaPersistentTable::kMaxTableDepth - 1, 0x00);
    Bytes longName = {0xE4};
    for (int i = 0; i < 100; ++i) // 160 letters: more than the name buffer holds
        longName.insert(longName.end(), {0x21, 0x84, 0x10, 0x42, 0x08});
    // The name is closed properly, and a false value and the end of the table follow, so the
    // length of the name is the sole reason for refusal.
    longName.insert(longName.end(), {0x00, 0x81, 0x00});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint8_t nanBytes[4];
    std::memcpy(nanBytes, &nan, 4);

    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t mode;
        bool ok;
    };
    const Case cases[] = {
        {"nested to the limit", deep, kCompact, true},
        {"nested one deeper", deepest, kCompact, false},
        {"a key without value", {0xE3, 0x01, 0x00}, kCompact, false},
        {"a value where a key belongs", {0xA3, 0x01, 0xA3, 0x01, 0x00}, kCompact, false},
        {"a key where a value belongs", {0xE3, 0x01, 0xE3, 0x01, 0x00}, kCompact, false},
        {"a table as key", {0xC5, 0x00, 0x81, 0x00}, kFull, false},
        {"a NaN",
         {0xC4, 'n', 0x00, 0x83, nanBytes[0], nanBytes[1], nanBytes[2], nanBytes[3], 0x00},
         kCompact,
         false},
        {"a light userdata", {0xC4, 'p', 0x00, 0x82, 1, 2, 3, 4, 0x00}, kFull, false},
        {"an unknown type", {0xC4, 'p', 0x00, 0x86, 0x00}, kFull, false},
        {"a packed name longer than its buffer", longName, kCompact, false},
        {"a text without its zero", {0xC4, 'a', 'b'}, kFull, false},
        {"a userdata longer than the record", {0xC4, 'u', 0x00, 0x87, 0x20, 1, 2}, kFull, false},
    };
    const int top = lua_gettop(L);
    for (const Case& c : cases) {
        const uint32_t n =
            LuaDeserializeTable(L, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.mode);
        EXPECT_EQ(n != 0, c.ok) << c.what;
        // Success pushes a table, which is popped here, and failure must push nothing, so one
        // height check serves both outcomes.
        if (c.ok) {
            EXPECT_EQ(n, c.bytes.size()) << c.what;
            lua_pop(L, 1);
        }
        EXPECT_EQ(lua_gettop(L), top) << c.what;
        // Every shorter prefix of the record fails.
        for (size_t cut = 0; cut < c.bytes.size() && c.ok; ++cut)
            EXPECT_EQ(LuaDeserializeTable(L, c.bytes.data(), static_cast<uint32_t>(cut), c.mode), 0u)
                << c.what << cut;
        EXPECT_EQ(lua_gettop(L), top) << c.what;
    }
    EXPECT_EQ(LuaDeserializeTable(L, nullptr, 4, kFull), 0u);
}

// The writer follows self again and again until the depth bound stops it. Reading gives a finite
// chain of separate tables, not a cycle, and writing that chain yields the same bytes. This works
// only while the bounds of writer and reader agree.
TEST_F(PersistentTable, ATableHoldingItselfIsWrittenToTheDepthBound) {
    Build("t = {x = 1}; t.self = t");
    const Bytes bytes = Write(kCompact);
    lua_pop(L, 1);
    ASSERT_EQ(LuaDeserializeTable(L, bytes.data(), static_cast<uint32_t>(bytes.size()), kCompact),
              bytes.size());
    EXPECT_EQ(Write(kCompact), bytes);
    lua_pop(L, 1);
}

TEST_F(PersistentTable, ARegisteredTableIsSavedAndRestoredUnderItsName) {
    const char* path = "career/race_day";
    EXPECT_EQ(LuaMeasureRegisteredTable(L, path, kCompact), 0u); // nothing there yet
    Build("t = {laps = 3, done = true}");
    lua_setfield(L, LUA_REGISTRYINDEX, path);
    const uint32_t size = LuaMeasureRegisteredTable(L, path, kCompact);
    // An empty table is one byte, so a larger size shows that fields were found.
    ASSERT_GT(size, 1u);
    Bytes saved(size);
    EXPECT_FALSE(LuaWriteRegisteredTable(L, path, kCompact, saved.data(), size - 1));
    ASSERT_TRUE(LuaWriteRegisteredTable(L, path, kCompact, saved.data(), size));
    // Setting nil removes the entry, so the later read has to create it and cannot pass by finding
    // the old table.
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, path);

    // Key 1 with no value after it. The failed read must leave the entry unset, which the measured
    // size of 0 confirms.
    const Bytes damaged = {0xE3, 0x01};
    EXPECT_FALSE(LuaReadRegisteredTable(L, path, kCompact, damaged.data(), 2));
    EXPECT_EQ(LuaMeasureRegisteredTable(L, path, kCompact), 0u);
    ASSERT_TRUE(LuaReadRegisteredTable(L, path, kCompact, saved.data(), size));
    lua_getfield(L, LUA_REGISTRYINDEX, path);
    lua_getfield(L, -1, "laps");
    EXPECT_EQ(lua_tonumber(L, -1), 3);
    lua_pop(L, 2);
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
