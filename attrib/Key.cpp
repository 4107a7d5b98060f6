/*
 * Hashes a name after lowering A to Z in a copy, so "Foo" and "FOO" share one key.
 */
#include "attrib/Key.h"

#include <string>

namespace Attrib {

uint32_t HashString(const char* text) {
    if (text == nullptr || text[0] == '\0') return 0;
    std::string lower(text);
    for (char& ch : lower) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return StringToKey(lower.c_str());
}

} // namespace Attrib
