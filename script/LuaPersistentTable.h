#pragma once
// Persistent script tables: an activity's script table written as a compact
// byte string before the script heap is put back, and built again from it.
//
// A table is a sequence of items, key and value alternating (key first),
// ended by a byte whose bit 7 is clear (0 when written); an empty table is
// the single byte 0. An item is a tag byte and its payload:
//   bit 7 always 1; bit 6 key (1) or value (0); bit 5 compact form (a number
//   in one byte, a packed name); bit 4 a boolean's value; bits 3-0 the type:
//   1 boolean, 3 number, 4 string, 5 table, 7 userdata.
//   boolean: nothing; number: a signed byte (compact) or the 4-byte float,
//   least significant byte first; string: the packed name ending with its
//   zero code (compact) or the characters and a zero byte; table: the nested
//   table's bytes; userdata: a length byte L, the L bytes of its block and the
//   32-bit HashString32 of its class name (0 for none).
//
// Modes: compact (0) packs keys that are identifiers and leaves userdata out;
// full (nonzero) packs nothing and keeps userdata. Light userdata are never
// written, nor are nil, functions and threads, keys of other types than
// boolean, number and string, NaN numbers, userdata blocks of 256 bytes or
// more, and tables nested deeper than kMaxTableDepth.
#include <lua.hpp>

#include <cstdint>

namespace LuaPersistentTable {
constexpr uint32_t kCompact = 0;
constexpr uint32_t kFull = 1;
// Tables nest at most this deep (the outermost table is depth 1).
constexpr uint32_t kMaxTableDepth = 32;
// A packed name unpacks into at most this many bytes, its terminator included.
constexpr uint32_t kMaxPackedName = 128;
} // namespace LuaPersistentTable

// Writes the table on top of the stack into `buffer`, or only measures it
// when the buffer is null; returns the byte count, terminator included. A
// value that is not a table is written as an empty table (1 byte). The table
// stays on the stack.
uint32_t LuaSerializeTable(lua_State* state, void* buffer, uint32_t mode);
// Builds a new table from at most `length` bytes and leaves it on the stack;
// returns the bytes consumed, terminator included. 0 on failure (bytes that
// end early, break the alternation of keys and values, hold a type the mode
// refuses, a NaN, a packed name longer than its buffer, tables nested too
// deep, or a class hash that no registered class has); nothing is then left
// on the stack.
uint32_t LuaDeserializeTable(lua_State* state, const void* bytes, uint32_t length, uint32_t mode);

// The same for a table kept in the interpreter's registry under `name` (an
// activity's script table under its path). Measure gives 0 when the value
// there is not a table; Write fails unless `size` is the measured size; Read
// registers the table it builds under the name and fails, leaving the entry
// as it was, when the bytes do not read. The stack is left as it was.
uint32_t LuaMeasureRegisteredTable(lua_State* state, const char* name, uint32_t mode);
bool LuaWriteRegisteredTable(lua_State* state, const char* name, uint32_t mode, void* out, uint32_t size);
bool LuaReadRegisteredTable(lua_State* state, const char* name, uint32_t mode, const void* bytes,
                            uint32_t size);

// Packs an identifier into 5-bit codes: a-z 1..26, '_' 27, an upper-case
// letter 28 and then its lower-case code, 0 at the end; codes are laid out
// from the least significant bit of the first byte. Returns the packed size,
// 0 when the text holds another character; writes the bytes when `buffer` is
// given.
uint32_t PackIdentifier(const char* text, void* buffer);
// Unpacks a name from at most `length` bytes into `buffer` (`size` bytes,
// terminator included); codes 29-31 are skipped. Returns the bytes consumed,
// 0 when the bytes end before the zero code or the text does not fit.
uint32_t UnpackIdentifier(const void* bytes, uint32_t length, char* buffer, uint32_t size);
