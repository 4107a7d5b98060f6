// Tag-field texts as they arrive from the network: every reader walks them
// without leaving the text, and a writer given an arbitrary text never
// writes past its capacity and keeps it terminated.
#include "net/socket/TagField.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16) return 0;
    // The first byte picks the spare room given to the writers.
    const int spare = data[0] % 64;
    std::vector<char> text(size + size_t(spare) + 8, 0);
    std::memcpy(text.data(), data + 1, size - 1);
    const int capacity = int(size - 1) + spare;
    // A guard region after the capacity must stay untouched.
    for (size_t k = size_t(capacity) + 1; k < text.size(); ++k)
        text[k] = char(0xA5);
    text[size_t(capacity)] = 0;

    char name[32];
    char value[64];
    int entries = 0;
    for (const char* v = TagFieldNextToken(text.data(), name, sizeof(name)); v != nullptr && entries < 4096;
         v = TagFieldNextToken(v, name, sizeof(name)), ++entries) {
        const char* found = TagFieldFind(text.data(), name);
        if (found == nullptr && std::strchr(name, '=') == nullptr && name[0] != '"') {
            // Every walked entry whose name was not cut is found again.
            if (std::strlen(name) < sizeof(name) - 1 && static_cast<unsigned char>(name[0]) > ' ') {
                // Names behind a non-separator byte are legitimately skipped
                // by the search, so only check entries that start a token.
                const char* start = v - std::strlen(name) - 1;
                if (start == text.data() || static_cast<unsigned char>(start[-1]) <= ' ') __builtin_trap();
            }
        }
        TagFieldGetNumber(v, 0);
        TagFieldGetAddress(v, 0);
        const int n = TagFieldGetString(v, value, sizeof(value), nullptr);
        if (n < 0 || n >= int(sizeof(value)) || value[n] != 0) __builtin_trap();
        const int whole = TagFieldGetString(v, nullptr, 0, nullptr);
        if (whole < n) __builtin_trap();
        const int raw = TagFieldGetRaw(v, value, sizeof(value), nullptr);
        if (raw < 0 || raw >= int(sizeof(value))) __builtin_trap();
    }

    const uint8_t bytes[3] = {1, 2, 3};
    TagFieldSetString(text.data(), capacity + 1, "NAME", "a b=%c");
    TagFieldSetNumber(text.data(), capacity + 1, "count", -12);
    TagFieldSetBinary(text.data(), capacity + 1, "DATA", bytes, 3);
    TagFieldDelete(text.data(), "name");
    if (std::memchr(text.data(), 0, size_t(capacity) + 1) == nullptr) __builtin_trap();
    for (size_t k = size_t(capacity) + 1; k < text.size(); ++k)
        if (text[k] != char(0xA5)) __builtin_trap();
    return 0;
}
