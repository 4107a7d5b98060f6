// Byte order, address texts and bounded text routines shared by every
// protocol module of the socket library.
#include "core/Format.h"
#include "net/socket/Socket.h"

#include <cstring>

// Swaps unconditionally, which suits a little-endian host. A swap undoes itself, so the same
// function also converts from network order.
uint16_t SocketHtons(uint16_t value) {
    return uint16_t((value >> 8) | (value << 8));
}

uint32_t SocketHtonl(uint32_t value) {
    return __builtin_bswap32(value);
}

// Orders by family, then by the bytes behind it. For family 2 these are port and address, so the
// port decides before the address, and the padding after them is ignored. The copies avoid
// unaligned reads.
int32_t SocketAddressCompare(const void* a, const void* b) {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    uint16_t fx, fy;
    std::memcpy(&fx, x, 2);
    std::memcpy(&fy, y, 2);
    if (fx != fy) return fx < fy ? -1 : 1;
    const int r = std::memcmp(x + 2, y + 2, fx == 2 ? 6 : 14);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Writes just the four address bytes in network order, not a whole socket address. A missing dot,
// or null text, gives -1 and zeros. Text after the fourth number is not looked at.
int32_t SocketAddressFromText(void* address, const char* text) {
    uint8_t bytes[4] = {};
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        uint32_t v = 0;
        while (p != nullptr && *p >= '0' && *p <= '9')
            v = v * 10 + uint32_t(*p++ - '0');
        bytes[part] = uint8_t(v);
        if (part < 3) {
            if (p == nullptr || *p != '.') {
                std::memset(address, 0, 4);
                return -1;
            }
            ++p;
        }
    }
    std::memcpy(address, bytes, 4);
    return 0;
}

// Takes a whole socket address, with the IPv4 bytes at offset 4. The longest text has 15
// characters, so the buffer needs 16 bytes; a smaller one gets an empty text and the result is
// null.
char* SocketAddressToText(const void* address, char* buffer, int32_t size) {
    if (buffer == nullptr) return nullptr;
    if (size <= 15) {
        if (size > 0) buffer[0] = 0;
        return nullptr;
    }
    const auto* a = static_cast<const uint8_t*>(address) + 4;
    BoundedFormat(buffer, size, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return buffer;
}

// Takes host order. The text lives in one static buffer, so the next call replaces it; copy it to
// keep it.
const char* SocketAddressText(uint32_t address) {
    static char text[20];
    BoundedFormat(text, sizeof(text), "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

int32_t ParseAddressPortText(uint32_t* address, int32_t* port, int32_t* extra, const char* text) {
    int32_t result = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p != 0 && *p <= ' ')
        ++p;
    uint32_t a = 0;
    // A dot shifts the finished parts up and a digit changes the low byte alone: "1.2" goes
    // through 1 and 0x100 to 0x102.
    while ((*p >= '0' && *p <= '9') || *p == '.') {
        if (*p == '.')
            a <<= 8;
        else
            a = (a & ~0xFFu) | (((a & 0xFFu) * 10 + uint32_t(*p - '0')) & 0xFFu);
        ++p;
    }
    if (address != nullptr) *address = a;
    if (a != 0) result |= 1;
    // Skips anything up to the colon, so "name:80" gives address 0, port 80 and the result 2.
    while (*p != 0 && *p != ':')
        ++p;
    if (*p == ':') {
        ++p;
        int32_t v = 0;
        while (*p >= '0' && *p <= '9')
            v = v * 10 + (*p++ - '0');
        if (port != nullptr) *port = v;
        result |= 2;
        if (extra != nullptr && *p == ':') {
            ++p;
            int32_t e = 0;
            while (*p >= '0' && *p <= '9')
                e = e * 10 + (*p++ - '0');
            *extra = e;
            result |= 4;
        }
    }
    return result;
}

namespace {
struct BoundedWriter {
    char* buffer;
    int32_t size;
    int32_t length;
};

void WriteBounded(void* context, const char* text, int length) {
    auto* w = static_cast<BoundedWriter*>(context);
    for (int i = 0; i < length; ++i) {
        // Text past the end is dropped but still counted, which is how BoundedFormatV notices that
        // it did not fit.
        if (w->length < w->size - 1) w->buffer[w->length] = text[i];
        ++w->length;
    }
}
} // namespace

int32_t BoundedFormatV(char* buffer, int32_t size, const char* format, va_list args) {
    if (buffer == nullptr || size <= 0) return 0;
    BoundedWriter w{buffer, size, 0};
    VFormatStringToWriter(WriteBounded, &w, format, args);
    // Text that does not fit is discarded whole, not cut: with a size of 4, "abc" is kept and
    // "abcd" leaves an empty text and returns 0.
    if (w.length >= size) {
        buffer[0] = 0;
        return 0;
    }
    buffer[w.length] = 0;
    return w.length;
}

int32_t BoundedFormat(char* buffer, int32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = BoundedFormatV(buffer, size, format, args);
    va_end(args);
    return n;
}

namespace {
// Folds ASCII letters to upper case and leaves other values alone, independent of the locale.
int Fold(int c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}
} // namespace

// Returns the first match inside text, or null. Unlike strstr, an empty search text finds nothing.
const char* FindTextNoCase(const char* text, const char* find) {
    if (text == nullptr || find == nullptr || *text == 0 || *find == 0) return nullptr;
    for (; *text != 0; ++text) {
        int i = 0;
        while (find[i] != 0 && Fold(uint8_t(text[i])) == Fold(uint8_t(find[i])))
            ++i;
        if (find[i] == 0) return text;
    }
    return nullptr;
}

// The sign follows the upper-case forms, so '_' sorts after the letters. Stops at a shared
// terminator or after count characters; a count of 0 compares equal.
int32_t CompareTextNoCaseN(const char* a, const char* b, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const int x = Fold(uint8_t(a[i]));
        const int y = Fold(uint8_t(b[i]));
        if (x != y) return x - y;
        if (x == 0) return 0;
    }
    return 0;
}

int32_t CompareTextNoCase(const char* a, const char* b) {
    return CompareTextNoCaseN(a, b, 0x7FFFFFFF);
}

// Cuts the text to fit and terminates it; a null source gives an empty text.
void CopyTextBounded(char* destination, const char* source, int32_t size) {
    if (destination == nullptr || size <= 0) return;
    int32_t i = 0;
    if (source != nullptr)
        for (; i < size - 1 && source[i] != 0; ++i)
            destination[i] = source[i];
    destination[i] = 0;
}

// Takes at most count characters. The count is tested before the character is read, so a source of
// that length needs no terminator.
void CopyTextCount(char* destination, int32_t size, const char* source, int32_t count) {
    if (destination == nullptr || size <= 0) return;
    int32_t i = 0;
    if (source != nullptr)
        for (; i < size - 1 && i < count && source[i] != 0; ++i)
            destination[i] = source[i];
    destination[i] = 0;
}

// The size is that of the whole destination. With a size of 8, "abcde" plus "xyz" becomes
// "abcdexy".
void AppendTextBounded(char* destination, const char* source, int32_t size) {
    if (destination == nullptr || size <= 0) return;
    int32_t end = 0;
    while (end < size && destination[end] != 0)
        ++end;
    // No terminator within the size: the last byte becomes one and nothing is appended.
    if (end >= size) {
        destination[size - 1] = 0;
        return;
    }
    CopyTextBounded(destination + end, source, size - end);
}

// Each step shifts the hash up by five, mixes the top bits back in and adds the character by xor:
// "ab" gives 3138. The right shift and the characters are signed, so changing either type changes
// hashes of some texts.
int32_t HashTextXor(const char* text) {
    int32_t h = 0;
    for (const char* p = text; *p != 0; ++p)
        h = int32_t(uint32_t(h) << 5) ^ (h >> 27) ^ int32_t(static_cast<signed char>(*p));
    return h;
}

// Compares from the end, case-sensitively. A '*' reached in the pattern accepts whatever text is
// left, even none: "*.b.net" matches "a.b.net". Without one, both must be used up together.
bool SocketWildcardMatch(const char* text, const char* pattern) {
    int32_t t = int32_t(std::strlen(text));
    int32_t p = int32_t(std::strlen(pattern));
    while (t > 0 && p > 0 && text[t - 1] == pattern[p - 1]) {
        --t;
        --p;
    }
    if (p > 0 && pattern[p - 1] == '*') return true;
    return t == p && std::memcmp(text, pattern, size_t(t)) == 0;
}

// Turns a failed call's system error into the library's codes. Results of 0 or more pass through
// without a look at the error. The first group becomes 0, so callers see no data instead of a
// failure.
int32_t SocketTranslateError(int32_t result, int32_t error) {
    if (result >= 0) return result;
    switch (error) {
    case 10035:
    case 10054:
    case 997:
        return 0;
    case 10051:
    case 10065:
        return -5;
    case 10057:
        return -2;
    case 10061:
        return -6;
    case 10022:
        return -11;
    default:
        return -7;
    }
}
