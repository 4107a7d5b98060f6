#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::settings {

// The program's persistent settings, organised as the registry is: keys named
// by paths ("Software\Company\Game"), each holding named, typed values.
// Key paths and value names are matched without regard to case.

enum class Access {
    Read, // queries only
    Full, // queries and changes
};

enum class ValueType { Dword, String };

// An open key; kNoKey stands for "none" (a key that could not be opened).
using Key = uint32_t;
constexpr Key kNoKey = 0;

// A string answer fits a buffer of this many bytes, terminator included:
// longer strings cannot be queried.
constexpr size_t kMaxStringBytes = 256;

class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;

    // Opens an existing key; kNoKey when it is missing.
    virtual Key OpenKey(std::string_view path, Access access) = 0;
    // Creates the key when missing and opens it with full access; kNoKey when
    // it cannot be created.
    virtual Key CreateKey(std::string_view path) = 0;

    // False (and `out` untouched) when the key is not open, the value is
    // absent or of the other type, or a string does not fit kMaxStringBytes.
    virtual bool QueryDword(Key key, std::string_view name, uint32_t& out) = 0;
    virtual bool QueryString(Key key, std::string_view name, std::string& out) = 0;

    // False when the key is not open with full access, the name or text
    // cannot be stored, or the change could not be made lasting; the value
    // then keeps what it had.
    virtual bool SetDword(Key key, std::string_view name, uint32_t value) = 0;
    virtual bool SetString(Key key, std::string_view name, std::string_view value) = 0;
    // Removes the value; true when it is gone (or was never there), false
    // when the key is not open with full access or the change could not be
    // made lasting (the value then stays).
    virtual bool DeleteValue(Key key, std::string_view name) = 0;

    virtual void CloseKey(Key key) = 0;
};

// Opens a key for changes: with full access, or, when that fails, by creating
// it. kNoKey when both fail.
Key OpenKeyForWriting(ISettingsStore& store, std::string_view path);

} // namespace platform::settings
