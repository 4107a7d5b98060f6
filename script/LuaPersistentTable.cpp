/*
 * Converts Lua tables to a tagged byte string and back. WriteTable and WriteItem call each other
 * for nested tables and send their output through Writer, which either counts or stores, so the
 * same walk measures and writes. ReadTable and ReadItem mirror them, taking bytes from a bounded
 * Reader and giving up at the first one that does not fit. The registry functions apply both
 * directions to a named entry. To write one, measure it, provide a buffer of that size, then write
 * with the table unchanged in between.
 */
#include "script/LuaPersistentTable.h"

#include "core/Hash.h"
#include "script/LuaClass.h"

#include <cmath>
#include <cstring>

namespace {

using namespace LuaPersistentTable;

// The bits combine into one tag: a compact string key is 0x80 + 0x40 + 0x20 + 4 = 0xE4, and a true
// value is 0x80 + 0x10 + 1 = 0x91.
enum : uint8_t {
    kItem = 0x80,
    kKey = 0x40,
    kCompactForm = 0x20,
    kTrue = 0x10,
    kTypeMask = 0x0F,
};

constexpr uint8_t kBoolean = LUA_TBOOLEAN;     // 1
constexpr uint8_t kLight = LUA_TLIGHTUSERDATA; // 2
constexpr uint8_t kNumber = LUA_TNUMBER;       // 3
constexpr uint8_t kString = LUA_TSTRING;       // 4
constexpr uint8_t kTable = LUA_TTABLE;         // 5
constexpr uint8_t kUserdata = LUA_TUSERDATA;   // 7
// Lua's own type numbers go into the bytes, so a Lua with other numbering must stop the build
// rather than change the format.
static_assert(kBoolean == 1 && kLight == 2 && kNumber == 3 && kString == 4 && kTable == 5 && kUserdata == 7);

// Upper-case letters are the caller's task. Digits have no code, so a name such as lap2 cannot be
// packed.
int Code(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    if (c == '_') return 27;
    return -1;
}

// Counts or writes bytes.
struct Writer {
    uint8_t* out;
    // Both the count so far and the next write position. It grows the same way with or without a
    // buffer, which is why a measured size fits the later write.
    uint32_t size = 0;
    void Byte(uint8_t b) {
        if (out != nullptr) out[size] = b;
        ++size;
    }
    void Bytes(const void* p, uint32_t n) {
        if (out != nullptr) std::memcpy(out + size, p, n);
        size += n;
    }
    // Shifting fixes the byte order on any machine: 0x11223344 is written as 44 33 22 11.
    void Word(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            Byte(static_cast<uint8_t>(v >> (8 * i)));
    }
};

float Narrow(lua_State* state, int index) {
    return static_cast<float>(lua_tonumber(state, index));
}

// The signed byte that holds the number exactly, when there is one.
bool AsSignedByte(float f, int8_t& out) {
    // Comes before the cast because converting an out-of-range float to an integer is undefined.
    // Written as a negated test, it also turns NaN away.
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return false;
    const int32_t t = static_cast<int32_t>(f);
    // Keeps the low byte and checks whether it still equals the number: -5 becomes 0xFB and
    // passes, 200 becomes -56 and fails, 2.5 becomes 2 and fails. Negative zero passes and comes
    // back as 0.
    const int8_t b = static_cast<int8_t>(static_cast<uint8_t>(t & 0xFF));
    if (static_cast<float>(b) != f) return false;
    out = b;
    return true;
}

// Tells whether a value can be stored before its key is written. The depth is that of the table
// holding the value, so a table found at depth 32 is left out.
bool Writable(lua_State* state, int index, uint32_t mode, int depth) {
    switch (lua_type(state, index)) {
    case LUA_TBOOLEAN:
    case LUA_TSTRING:
        return true;
    case LUA_TNUMBER:
        return !std::isnan(Narrow(state, index));
    case LUA_TTABLE:
        return depth < static_cast<int>(kMaxTableDepth);
    case LUA_TUSERDATA:
        // The block's length is stored in a single byte, hence the limit of 255.
        return mode != kCompact && lua_objlen(state, index) < 256;
    default:
        return false; // nil, functions, threads, light userdata
    }
}

void WriteTable(lua_State* state, Writer& w, uint32_t mode, int depth);

void WriteItem(lua_State* state, int index, Writer& w, uint32_t mode, bool key, int depth) {
    const uint8_t base = kItem | (key ? kKey : 0);
    switch (lua_type(state, index)) {
    case LUA_TBOOLEAN:
        w.Byte(base | kBoolean | (lua_toboolean(state, index) ? kTrue : 0));
        break;
    case LUA_TNUMBER: {
        const float f = Narrow(state, index);
        int8_t b;
        if (AsSignedByte(f, b)) {
            w.Byte(base | kCompactForm | kNumber);
            w.Byte(static_cast<uint8_t>(b));
        } else {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            w.Byte(base | kNumber);
            w.Word(bits);
        }
        break;
    }
    case LUA_TSTRING: {
        // Only real strings reach this call. On a number key lua_tostring would change the key in
        // place and confuse the lua_next walk in WriteTable.
        const char* text = lua_tostring(state, index);
        const uint32_t length = static_cast<uint32_t>(std::strlen(text));
        // The length limit guarantees that the name fits ReadItem's buffer when unpacked.
        if (key && mode == kCompact && length + 1 <= kMaxPackedName) {
            const uint32_t packed = PackIdentifier(text, nullptr);
            // Packs only when that saves space. For lap_time, nine codes take 45 bits, so 6 bytes
            // instead of 9; a single letter takes 2 bytes either way and stays plain.
            if (packed >= 1 && packed < length + 1) {
                w.Byte(base | kCompactForm | kString);
                if (w.out != nullptr) PackIdentifier(text, w.out + w.size);
                w.size += packed;
                break;
            }
        }
        w.Byte(base | kString);
        w.Bytes(text, length + 1);
        break;
    }
    case LUA_TTABLE:
        w.Byte(base | kTable);
        // WriteTable works on the top of the stack, so a copy of the nested table is put there and
        // popped afterwards.
        lua_pushvalue(state, index);
        WriteTable(state, w, mode, depth + 1);
        lua_pop(state, 1);
        break;
    case LUA_TUSERDATA: {
        const uint32_t length = static_cast<uint32_t>(lua_objlen(state, index));
        w.Byte(base | kUserdata);
        w.Byte(static_cast<uint8_t>(length));
        w.Bytes(lua_touserdata(state, index), length);
        uint32_t hash = 0;
        if (lua_getmetatable(state, index)) {
            // The class is recorded by a hash of its name, since a metatable's address would mean
            // nothing in another state. The reader searches the registry for the same hash.
            hash = HashString32(LuaClassNameOfMetatable(state, -1));
            lua_pop(state, 1);
        }
        w.Word(hash);
        break;
    }
    default:
        break;
    }
}

// The table is on top of the stack; `depth` counts it.
void WriteTable(lua_State* state, Writer& w, uint32_t mode, int depth) {
    lua_checkstack(state, 4);
    // An absolute index, because the key and value pushed by lua_next shift relative ones.
    const int table = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, table) != 0) {
        const int keyType = lua_type(state, -2);
        const bool keyOk = keyType == LUA_TBOOLEAN || keyType == LUA_TSTRING ||
                           (keyType == LUA_TNUMBER && !std::isnan(Narrow(state, -2)));
        // Both halves are checked before either is written. A key written without its value would
        // break the alternation that ReadTable insists on.
        if (keyOk && Writable(state, -1, mode, depth)) {
            const int top = lua_gettop(state);
            WriteItem(state, top - 1, w, mode, true, depth);
            WriteItem(state, top, w, mode, false, depth);
        }
        // Drops the value but keeps the key, from which lua_next finds the next pair.
        lua_pop(state, 1);
    }
    w.Byte(0);
}

// Reads within [p, end).
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool Byte(uint8_t& b) {
        if (p >= end) return false;
        b = *p++;
        return true;
    }
    bool Word(uint32_t& v) {
        // Compares the bytes left instead of computing p + 4, which might lie beyond the buffer.
        if (end - p < 4) return false;
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return true;
    }
};

// Pushes the metatable of the registered class whose name hashes to `hash`.
bool PushClassMetatable(lua_State* state, uint32_t hash) {
    lua_pushnil(state);
    while (lua_next(state, LUA_REGISTRYINDEX) != 0) {
        // The type test comes first so that lua_tostring never converts a numeric registry key in
        // place during the walk.
        if (lua_type(state, -2) == LUA_TSTRING && lua_istable(state, -1) &&
            HashString32(lua_tostring(state, -2)) == hash) {
            lua_remove(state, -2); // the key; the metatable stays
            return true;
        }
        lua_pop(state, 1);
    }
    return false;
}

bool ReadTable(lua_State* state, Reader& r, uint32_t mode, uint32_t depth);

// Pushes one item whose tag has been read; false on failure (the caller puts
// the stack back).
bool ReadItem(lua_State* state, Reader& r, uint8_t tag, uint32_t mode, bool key, uint32_t depth) {
    // The tag must agree with the place being read, so a value cannot stand where a key belongs,
    // or the reverse.
    if (((tag & kKey) != 0) != key) return false;
    switch (tag & kTypeMask) {
    case kBoolean:
        lua_pushboolean(state, (tag & kTrue) != 0);
        return true;
    case kNumber: {
        float f;
        if ((tag & kCompactForm) != 0) {
            uint8_t b;
            if (!r.Byte(b)) return false;
            f = static_cast<float>(static_cast<int8_t>(b));
        } else {
            uint32_t bits;
            if (!r.Word(bits)) return false;
            std::memcpy(&f, &bits, 4);
        }
        // As a key, NaN would make lua_rawset raise a script error instead of letting this read
        // fail quietly.
        if (std::isnan(f)) return false;
        lua_pushnumber(state, static_cast<lua_Number>(f));
        return true;
    }
    case kString: {
        if ((tag & kCompactForm) != 0) {
            char name[kMaxPackedName];
            const uint32_t used =
                UnpackIdentifier(r.p, static_cast<uint32_t>(r.end - r.p), name, sizeof name);
            if (used == 0) return false;
            r.p += used;
            lua_pushstring(state, name);
            return true;
        }
        // Searches only the remaining bytes, so a string without its zero byte fails instead of
        // running past the end.
        const void* zero = std::memchr(r.p, 0, static_cast<size_t>(r.end - r.p));
        if (zero == nullptr) return false;
        const size_t length = static_cast<const uint8_t*>(zero) - r.p;
        lua_pushlstring(state, reinterpret_cast<const char*>(r.p), length);
        r.p += length + 1;
        return true;
    }
    case kTable:
        return !key && ReadTable(state, r, mode, depth + 1);
    case kUserdata: {
        if (key || mode == kCompact) return false;
        uint8_t length;
        if (!r.Byte(length) || r.end - r.p < length) return false;
        const uint8_t* block = r.p;
        r.p += length;
        uint32_t hash;
        if (!r.Word(hash)) return false;
        // The userdata is created only after its length, block and hash have been read in full.
        std::memcpy(lua_newuserdata(state, length), block, length);
        if (hash != 0) {
            if (!PushClassMetatable(state, hash)) return false;
            lua_setmetatable(state, -2);
        }
        return true;
    }
    default:
        return false; // light userdata are never read back, nor unknown types
    }
}

// Pushes a new table read from `r`.
bool ReadTable(lua_State* state, Reader& r, uint32_t mode, uint32_t depth) {
    // The nesting is dictated by the input bytes, so the limit also bounds the recursion.
    if (depth > kMaxTableDepth || !lua_checkstack(state, 6)) return false;
    lua_newtable(state);
    uint8_t tag;
    if (!r.Byte(tag)) return false;
    // Any tag with bit 7 clear ends the table, not just 0.
    while ((tag & kItem) != 0) {
        if (!ReadItem(state, r, tag, mode, true, depth)) return false;
        if (!r.Byte(tag) || (tag & kItem) == 0) return false; // a key without value
        if (!ReadItem(state, r, tag, mode, false, depth)) return false;
        // Pops key and value, leaving the table on top for the next pair. If a key occurs twice,
        // the later value wins.
        lua_rawset(state, -3);
        if (!r.Byte(tag)) return false;
    }
    return true;
}

} // namespace

uint32_t LuaSerializeTable(lua_State* state, void* buffer, uint32_t mode) {
    Writer w{static_cast<uint8_t*>(buffer)};
    if (!lua_istable(state, -1)) {
        w.Byte(0);
        return w.size;
    }
    WriteTable(state, w, mode, 1);
    return w.size;
}

uint32_t LuaDeserializeTable(lua_State* state, const void* bytes, uint32_t length, uint32_t mode) {
    if (bytes == nullptr || length == 0) return 0;
    const int top = lua_gettop(state);
    Reader r{static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length};
    if (!ReadTable(state, r, mode, 1)) {
        // A failure may leave half-built tables and keys from several levels; restoring the old
        // top drops them together.
        lua_settop(state, top);
        return 0;
    }
    // At least the end byte has been consumed, so success never returns 0.
    return static_cast<uint32_t>(r.p - static_cast<const uint8_t*>(bytes));
}

uint32_t LuaMeasureRegisteredTable(lua_State* state, const char* name, uint32_t mode) {
    if (name == nullptr) return 0;
    lua_getfield(state, LUA_REGISTRYINDEX, name);
    // A missing entry arrives as nil and so measures 0, like any other value that is not a table.
    const uint32_t size = lua_istable(state, -1) ? LuaSerializeTable(state, nullptr, mode) : 0;
    lua_pop(state, 1);
    return size;
}

bool LuaWriteRegisteredTable(lua_State* state, const char* name, uint32_t mode, void* out, uint32_t size) {
    // Measuring again here refuses a table that has changed size since the caller measured it,
    // before anything is written. A null name measures 0 and is refused too.
    if (out == nullptr || size == 0 || LuaMeasureRegisteredTable(state, name, mode) != size) return false;
    lua_getfield(state, LUA_REGISTRYINDEX, name);
    LuaSerializeTable(state, out, mode);
    lua_pop(state, 1);
    return true;
}

bool LuaReadRegisteredTable(lua_State* state, const char* name, uint32_t mode, const void* bytes,
                            uint32_t size) {
    if (name == nullptr || LuaDeserializeTable(state, bytes, size, mode) == 0) return false;
    // Reached only after a complete read, so a failed one leaves the old entry in place.
    // lua_setfield pops the new table, restoring the stack.
    lua_setfield(state, LUA_REGISTRYINDEX, name);
    return true;
}

uint32_t PackIdentifier(const char* text, void* buffer) {
    if (text == nullptr) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t size = 0;
    uint32_t pending = 0;
    int bits = 0;
    // Adds a code above the bits still waiting and emits full bytes. For ab, codes 1 and 2 make 1
    // + (2 << 5) = 0x41; the end code leaves a partial byte 00, so the result is 41 00.
    auto put = [&](uint32_t code) {
        pending |= code << bits;
        bits += 5;
        while (bits >= 8) {
            if (out != nullptr) out[size] = static_cast<uint8_t>(pending);
            ++size;
            pending >>= 8;
            bits -= 8;
        }
    };
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c >= 'A' && *c <= 'Z') {
            put(28);
            put(static_cast<uint32_t>(Code(static_cast<char>(*c - 'A' + 'a'))));
            continue;
        }
        const int code = Code(*c);
        // Bytes stored before the unsuitable character stay in the buffer, so measure with a null
        // buffer first, as WriteItem does.
        if (code < 0) return 0;
        put(static_cast<uint32_t>(code));
    }
    put(0);
    // Flushes the last partial byte, its unused high bits zero.
    if (bits > 0) {
        if (out != nullptr) out[size] = static_cast<uint8_t>(pending);
        ++size;
    }
    return size;
}

uint32_t UnpackIdentifier(const void* bytes, uint32_t length, char* buffer, uint32_t size) {
    if (bytes == nullptr || buffer == nullptr || size == 0) return 0;
    const auto* in = static_cast<const uint8_t*>(bytes);
    uint32_t used = 0;
    uint32_t pending = 0;
    int bits = 0;
    uint32_t written = 0;
    bool upper = false;
    for (;;) {
        // Fetches a byte only when fewer than 5 bits remain. The count therefore stops at the byte
        // holding the end code, which is where the next item starts.
        while (bits < 5) {
            if (used >= length) return 0;
            pending |= uint32_t(in[used++]) << bits;
            bits += 8;
        }
        const uint32_t code = pending & 31;
        pending >>= 5;
        bits -= 5;
        if (code == 0) break;
        char c;
        if (code <= 26) {
            c = static_cast<char>((upper ? 'A' : 'a') + code - 1);
            // The capital mark covers one letter: codes 28, 1, 2 give Ab.
            upper = false;
        } else if (code == 27) {
            c = '_';
        } else {
            if (code == 28) upper = true;
            continue; // 29-31 are skipped
        }
        // Keeps one byte for the terminator, so a 128-byte buffer takes at most 127 characters.
        if (written + 1 >= size) return 0;
        buffer[written++] = c;
    }
    buffer[written] = '\0';
    return used;
}
