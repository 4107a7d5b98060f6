/*
 * Edits and reads records of name=value text in place. The writers of values go through
 * TagFieldSetupAppend, which drops an old entry of that name, checks the room and returns the
 * position behind the new '='; the writer then adds the value, a line feed and the terminator.
 * Reading takes two steps: TagFieldFind or TagFieldNextToken yields a pointer to a value inside
 * the text, and a getter decodes it or falls back to its default when the pointer is null. Such
 * pointers go stale once a writer or TagFieldDelete moves the text.
 */
#include "net/socket/TagField.h"

#include <cstring>

namespace {

// Only a to z change, whatever the locale: 97 ('a') becomes 65.
int Fold(int c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

// The cast keeps bytes from 128 up from counting as separators where char is signed. The
// terminator is left out so that skipping loops stop at the end of the text.
bool IsSeparator(char c) {
    return uint8_t(c) <= ' ' && c != 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char kHex[] = "0123456789abcdef";

// A blank is not listed, because TagFieldSetString puts a value holding one in quotes instead.
bool NeedsEscape(uint8_t c) {
    return c < 32 || c == '"' || c == '%' || c == '=' || c == 127;
}

// The end of the value starting at value: past the closing quote of a
// quoted value, else at the first blank or control byte.
const char* ValueEnd(const char* value) {
    const char* p = value;
    if (*p == '"') {
        ++p;
        while (*p != 0 && *p != '"')
            ++p;
        // Without a closing quote the value runs to the terminator, which must not be stepped
        // over.
        if (*p == '"') ++p;
        return p;
    }
    while (uint8_t(*p) > ' ')
        ++p;
    return p;
}

// The start of the first entry named name (its name's first byte), or null.
char* FindEntry(char* text, const char* name) {
    const char* value = TagFieldFind(text, name);
    if (value == nullptr) return nullptr;
    // TagFieldFind points behind the '=', so stepping back over it and the name gives the entry's
    // first byte. Using the offset yields a writable pointer without a cast.
    return text + (value - text) - std::strlen(name) - 1;
}

// Removes the entry starting at entry with its value and the separators
// after it.
void RemoveEntry(char* entry) {
    // The entry must be a result of FindEntry, which ensures that strchr meets an '='.
    const char* value = std::strchr(entry, '=') + 1;
    const char* end = ValueEnd(value);
    while (IsSeparator(*end))
        ++end;
    // The ranges overlap, hence memmove; the extra byte carries the terminator along.
    std::memmove(entry, end, std::strlen(end) + 1);
}

} // namespace

const char* TagFieldFind(const char* text, const char* name) {
    if (text == nullptr || name == nullptr || *name == 0) return nullptr;
    const size_t len = std::strlen(name);
    for (const char* p = text; *p != 0; ++p) {
        // A name counts only at the start of the text or after a separator, so ID is not found in
        // the tail of GRID. A blank inside a quoted value qualifies too; the escaping of '=' in
        // written values keeps such text from passing for an entry.
        if (p != text && uint8_t(p[-1]) > ' ') continue;
        size_t i = 0;
        while (i < len && p[i] != 0 && Fold(uint8_t(p[i])) == Fold(uint8_t(name[i])))
            ++i;
        if (i == len && p[len] == '=') return p + len + 1;
    }
    return nullptr;
}

char* TagFieldSetupAppend(char* text, int32_t capacity, const char* name, int32_t valueRoom) {
    if (text == nullptr || text[0] == '=' || capacity <= 0 || valueRoom < 0) return nullptr;
    if (name == nullptr) {
        if (capacity < valueRoom + 2) return nullptr;
        text[0] = 0;
        return text;
    }
    if (*name == 0) return nullptr;
    // The old entry goes before the room is measured, so that its bytes can be used again.
    if (char* old = FindEntry(text, name)) RemoveEntry(old);
    const int32_t length = int32_t(std::strlen(text));
    // Written entries end in a line feed, so a separator is added only when the last byte is 32 or
    // above.
    const int32_t separator = (length > 0 && uint8_t(text[length - 1]) >= 32) ? 1 : 0;
    const int32_t nameLength = int32_t(std::strlen(name));
    // Counts the separator, the '=', the name, the value, the line feed and the terminator: name
    // AB with 3 value bytes and no separator needs 0 + 1 + 2 + 3 + 2 = 8. The 64-bit sum cannot
    // overflow on a large valueRoom.
    const int64_t needed = int64_t(separator) + 1 + nameLength + valueRoom + 2;
    if (int64_t(capacity) - length < needed) return nullptr;
    char* p = text + length;
    if (separator) *p++ = '\n';
    std::memcpy(p, name, size_t(nameLength));
    p += nameLength;
    *p++ = '=';
    *p = 0;
    return p;
}

int32_t TagFieldSetNumber(char* text, int32_t capacity, const char* name, int32_t value) {
    char digits[12];
    int n = 0;
    // Unsigned negation also covers -2147483648, whose magnitude does not fit in int32_t.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    // Digits come out lowest first, 305 as 5, 0, 3, and are copied backwards below. Testing at the
    // end gives 0 its one digit.
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    char* p = TagFieldSetupAppend(text, capacity, name, n + (value < 0 ? 1 : 0));
    if (p == nullptr) return -1;
    if (value < 0) *p++ = '-';
    while (n > 0)
        *p++ = digits[--n];
    *p++ = '\n';
    *p = 0;
    return int32_t(p - text);
}

// The escaped length is not known beforehand, so only a minimum is reserved and each byte is
// checked against limit as it is written.
int32_t TagFieldSetString(char* text, int32_t capacity, const char* name, const char* value) {
    if (value == nullptr) {
        TagFieldDelete(text, name);
        return 0;
    }
    if (text == nullptr || name == nullptr) return -1;
    // Where the text ended before this entry: a failed write restores it.
    char* entry = FindEntry(text, name);
    // Removed before the length is taken, so that the rollback point does not count the old entry.
    if (entry != nullptr) RemoveEntry(entry);
    const int32_t before = int32_t(std::strlen(text));
    char* p = TagFieldSetupAppend(text, capacity, name, 2);
    if (p == nullptr) return -1;
    const bool quoted = std::strpbrk(value, " ,") != nullptr;
    // Room for the closing quote, the line feed and the terminator.
    const char* limit = text + capacity - 2 - (quoted ? 1 : 0);
    bool fits = true;
    if (quoted) {
        if (p + 1 > limit)
            fits = false;
        else
            *p++ = '"';
    }
    for (const char* v = value; fits && *v != 0; ++v) {
        const uint8_t c = uint8_t(*v);
        // An escape takes three bytes and is written whole or not at all: '=' (61) becomes %3d.
        if (NeedsEscape(c)) {
            if (p + 3 > limit) {
                fits = false;
                break;
            }
            *p++ = '%';
            *p++ = kHex[c >> 4];
            *p++ = kHex[c & 15];
        } else {
            if (p + 1 > limit) {
                fits = false;
                break;
            }
            *p++ = char(c);
        }
    }
    if (!fits) {
        // Also cuts off the separator that TagFieldSetupAppend may have put in front.
        text[before] = 0;
        return -1;
    }
    if (quoted) *p++ = '"';
    *p++ = '\n';
    *p = 0;
    return int32_t(p - text);
}

int32_t TagFieldSetBinary(char* text, int32_t capacity, const char* name, const void* bytes, int32_t count) {
    // The upper bound makes 2 * count + 1 at most 0x7FFFFFFF, the largest int32_t.
    if (count < 0 || count > 0x3FFFFFFF || (bytes == nullptr && count > 0)) return -1;
    char* p = TagFieldSetupAppend(text, capacity, name, 2 * count + 1);
    if (p == nullptr) return -1;
    const auto* b = static_cast<const uint8_t*>(bytes);
    *p++ = '$';
    for (int32_t i = 0; i < count; ++i) {
        *p++ = kHex[b[i] >> 4];
        *p++ = kHex[b[i] & 15];
    }
    *p++ = '\n';
    *p = 0;
    return int32_t(p - text);
}

// Reading stops at the first byte that is not a digit. A value without digits gives 0, not the
// default, and too large a number wraps in the unsigned sum.
int32_t TagFieldGetNumber(const char* value, int32_t defaultValue) {
    if (value == nullptr) return defaultValue;
    uint32_t result = 0;
    if (*value == '$') {
        int d;
        for (++value; (d = HexValue(*value)) >= 0; ++value)
            result = result * 16 + uint32_t(d);
        return int32_t(result);
    }
    bool negative = false;
    if (*value == '-') {
        negative = true;
        ++value;
    } else if (*value == '+') {
        ++value;
    }
    for (; *value >= '0' && *value <= '9'; ++value)
        result = result * 10 + uint32_t(*value - '0');
    return int32_t(negative ? 0u - result : result);
}

uint32_t TagFieldGetAddress(const char* value, uint32_t defaultValue) {
    if (value == nullptr) return defaultValue;
    uint32_t a = 0;
    for (; (*value >= '0' && *value <= '9') || *value == '.'; ++value) {
        if (*value == '.')
            a <<= 8;
        else
            a = (a & ~0xFFu) | (((a & 0xFFu) * 10 + uint32_t(*value - '0')) & 0xFFu);
    }
    return a;
}

namespace {

int32_t CopyDefault(const char* defaultText, char* buffer, int32_t size) {
    if (defaultText == nullptr) return -1;
    const int32_t length = int32_t(std::strlen(defaultText));
    if (buffer == nullptr) return length;
    if (size <= 0) return 0;
    const int32_t n = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, defaultText, size_t(n));
    buffer[n] = 0;
    return n;
}

} // namespace

int32_t TagFieldGetString(const char* value, char* buffer, int32_t size, const char* defaultText) {
    if (value == nullptr) return CopyDefault(defaultText, buffer, size);
    if (buffer != nullptr && size <= 0) return -1;
    const char* p = value;
    const char* end;
    if (*p == '"') {
        ++p;
        end = p;
        while (*end != 0 && *end != '"')
            ++end;
    } else {
        end = ValueEnd(p);
    }
    int32_t n = 0;
    while (p < end) {
        char c = *p++;
        if (c == '%') {
            // A doubled '%' stands for one, and %3d gives 3 * 16 + 13 = 61. A '%' with fewer than
            // two bytes left in the value stays as it is.
            if (p < end && *p == '%') {
                ++p;
            } else if (end - p >= 2 && uint8_t(p[0]) >= 32 && uint8_t(p[1]) >= 32) {
                // A non-hexadecimal digit counts as 0.
                const int hi = HexValue(p[0]);
                const int lo = HexValue(p[1]);
                c = char(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
                p += 2;
            }
        }
        if (buffer != nullptr) {
            // Keeps the last byte of the buffer for the terminator.
            if (n >= size - 1) break;
            buffer[n] = c;
        }
        ++n;
    }
    if (buffer != nullptr) buffer[n] = 0;
    return n;
}

int32_t TagFieldGetRaw(const char* value, char* buffer, int32_t size, const char* defaultText) {
    if (value == nullptr) return CopyDefault(defaultText, buffer, size);
    if (buffer != nullptr && size <= 0) return -1;
    bool inQuotes = false;
    int32_t n = 0;
    for (const char* p = value; *p != 0; ++p) {
        const uint8_t c = uint8_t(*p);
        // A quoted blank belongs to the value, but a control byte ends it even inside quotes.
        if (c < 32 || (c == ' ' && !inQuotes)) break;
        if (c == '"') inQuotes = !inQuotes;
        if (buffer != nullptr) {
            if (n >= size - 1) break;
            buffer[n] = char(c);
        }
        ++n;
    }
    if (buffer != nullptr) buffer[n] = 0;
    return n;
}

// A returned value can be passed back as the next position: quoted text is skipped as a whole, and
// other text not followed by '=' is passed over.
const char* TagFieldNextToken(const char* position, char* name, int32_t size) {
    if (position == nullptr) return nullptr;
    const char* p = position;
    for (;;) {
        while (IsSeparator(*p))
            ++p;
        if (*p == 0) return nullptr;
        if (*p == '"') {
            p = ValueEnd(p);
            continue;
        }
        const char* start = p;
        while (uint8_t(*p) > ' ' && *p != '=')
            ++p;
        if (*p == '=' && p > start) {
            if (name != nullptr && size > 0) {
                const int32_t length = int32_t(p - start);
                const int32_t n = length < size - 1 ? length : size - 1;
                std::memcpy(name, start, size_t(n));
                name[n] = 0;
            }
            return p + 1;
        }
        if (*p == '=') ++p; // an '=' without a name
    }
}

int32_t TagFieldDelete(char* text, const char* name) {
    char* entry = FindEntry(text, name);
    if (entry == nullptr) return -1;
    RemoveEntry(entry);
    return 0;
}

int32_t FormatAddressHex(char* buffer, const uint32_t* address) {
    if (buffer == nullptr || address == nullptr || (reinterpret_cast<uintptr_t>(address) & 3) != 0) return 0;
    // Reading byte by byte keeps the stored network order on hosts of either byte order.
    const auto* b = reinterpret_cast<const uint8_t*>(address);
    char* p = buffer;
    *p++ = '$';
    for (int i = 0; i < 4; ++i) {
        *p++ = kHex[b[i] >> 4];
        *p++ = kHex[b[i] & 15];
    }
    *p = 0;
    return 1;
}

int32_t ParseAddressHex(void* address, int32_t size, const char* text) {
    if (size < 4 || address == nullptr || text == nullptr) return 0;
    uint32_t value = 0;
    // In an empty text, index 1 would lie behind the terminator; the address is then 0.
    if (*text != 0) {
        int d;
        // Fewer than eight digits fill the number from the right, so $1 is stored as 0.0.0.1.
        for (int i = 1; i <= 8 && (d = HexValue(text[i])) >= 0; ++i)
            value = value * 16 + uint32_t(d);
    }
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    std::memcpy(address, bytes, 4);
    return 9;
}
