#pragma once
// Name hashes. Names are compared as 32-bit keys throughout the program:
//  - the lookup2 key (initial value 0xabcdef00) for attribute, factory,
//    message and port names (`UCrc32`, `HashBytes32`, `HashString32`);
//  - the x33 string hash (h = 0xFFFFFFFF, then h * 33 + byte) for files,
//    textures, parts, chunks and front-end names (`StringHash` and variants);
//  - the cksum CRC-32 for content keys and checksums (`CksumCrc32`).
// Everything here is constexpr, allocates nothing and may be used by static
// initialisers before main. Bytes are taken unsigned.
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace HashDetail {

constexpr uint32_t kLookup2Golden = 0x9e3779b9u;
constexpr uint32_t kLookup2Initial = 0xabcdef00u;

// clang-format off
constexpr void Lookup2Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
}
// clang-format on

// Little-endian word from four bytes.
constexpr uint32_t Word(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The lookup2 hash of `length` bytes, read one byte at a time. `Byte` maps an
// index to the byte at that index so the same code serves char and unsigned
// char sources in constant evaluation.
template <typename Bytes> constexpr uint32_t Lookup2(Bytes bytes, uint32_t length, uint32_t initial) {
    uint32_t a = kLookup2Golden, b = kLookup2Golden, c = initial;
    uint32_t pos = 0, left = length;
    auto at = [&](uint32_t i) { return uint32_t(static_cast<unsigned char>(bytes[pos + i])); };
    while (left >= 12) {
        a += at(0) | (at(1) << 8) | (at(2) << 16) | (at(3) << 24);
        b += at(4) | (at(5) << 8) | (at(6) << 16) | (at(7) << 24);
        c += at(8) | (at(9) << 8) | (at(10) << 16) | (at(11) << 24);
        Lookup2Mix(a, b, c);
        pos += 12;
        left -= 12;
    }
    c += length;
    switch (left) { // the low byte of c holds the length, so the tail starts at bit 8
    case 11:
        c += at(10) << 24;
        [[fallthrough]];
    case 10:
        c += at(9) << 16;
        [[fallthrough]];
    case 9:
        c += at(8) << 8;
        [[fallthrough]];
    case 8:
        b += at(7) << 24;
        [[fallthrough]];
    case 7:
        b += at(6) << 16;
        [[fallthrough]];
    case 6:
        b += at(5) << 8;
        [[fallthrough]];
    case 5:
        b += at(4);
        [[fallthrough]];
    case 4:
        a += at(3) << 24;
        [[fallthrough]];
    case 3:
        a += at(2) << 16;
        [[fallthrough]];
    case 2:
        a += at(1) << 8;
        [[fallthrough]];
    case 1:
        a += at(0);
        [[fallthrough]];
    default:
        break;
    }
    Lookup2Mix(a, b, c);
    return c;
}

// The same hash reading whole 32-bit words where it can (run time only).
uint32_t Lookup2Words(const unsigned char* bytes, uint32_t length, uint32_t initial);

// Usable in constant expressions; the library's strlen at run time.
constexpr uint32_t StrLength(const char* text) {
    return uint32_t(__builtin_strlen(text));
}

constexpr uint32_t FoldUpper(uint32_t c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

} // namespace HashDetail

// The lookup2 key of `length` bytes with initial value 0xabcdef00, reading
// 32-bit words. An empty (or null) name gives 0, not the algorithm's value for
// no bytes. The char overload is also usable in constant expressions.
inline uint32_t HashBytes32(const void* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0) return 0;
    return HashDetail::Lookup2Words(static_cast<const unsigned char*>(bytes), length,
                                    HashDetail::kLookup2Initial);
}

constexpr uint32_t HashBytes32(const char* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0) return 0;
    if (std::is_constant_evaluated()) return HashDetail::Lookup2(bytes, length, HashDetail::kLookup2Initial);
    return HashDetail::Lookup2Words(reinterpret_cast<const unsigned char*>(bytes), length,
                                    HashDetail::kLookup2Initial);
}

// The same key computed one byte at a time; identical to HashBytes32.
constexpr uint32_t HashBytes32Unaligned(const char* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0) return 0;
    return HashDetail::Lookup2(bytes, length, HashDetail::kLookup2Initial);
}

inline uint32_t HashBytes32Unaligned(const void* bytes, uint32_t length) {
    return HashBytes32Unaligned(static_cast<const char*>(bytes), length);
}

// The lookup2 key of a zero-terminated name without its terminator; 0 for
// null or the empty string.
constexpr uint32_t HashString32(const char* name) {
    if (name == nullptr) return 0;
    return HashBytes32(name, HashDetail::StrLength(name));
}

namespace HashDetail {
constexpr uint64_t kLookup8Golden = 0x9e3779b97f4a7c13ull;
constexpr uint64_t kLookup8Initial = 0xabcdef0011223344ull;

constexpr void Lookup8Mix(uint64_t& a, uint64_t& b, uint64_t& c) {
    a -= b;
    a -= c;
    a ^= (c >> 43);
    b -= c;
    b -= a;
    b ^= (a << 9);
    c -= a;
    c -= b;
    c ^= (b >> 8);
    a -= b;
    a -= c;
    a ^= (c >> 38);
    b -= c;
    b -= a;
    b ^= (a << 23);
    c -= a;
    c -= b;
    c ^= (b >> 5);
    a -= b;
    a -= c;
    a ^= (c >> 35);
    b -= c;
    b -= a;
    b ^= (a << 49);
    c -= a;
    c -= b;
    c ^= (b >> 11);
    a -= b;
    a -= c;
    a ^= (c >> 12);
    b -= c;
    b -= a;
    b ^= (a << 18);
    c -= a;
    c -= b;
    c ^= (b >> 22);
}

// The 64-bit lookup hash of `length` bytes: 24-byte blocks into three 64-bit
// words, the tail's last word taking the length in its low byte.
constexpr uint64_t Lookup8(const char* bytes, uint32_t length, uint64_t initial) {
    uint64_t a = initial, b = initial, c = kLookup8Golden;
    auto word = [&](uint32_t at, uint32_t count) {
        uint64_t w = 0;
        for (uint32_t i = 0; i < count; ++i)
            w |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        return w;
    };
    uint32_t at = 0, left = length;
    while (left >= 24) {
        a += word(at, 8);
        b += word(at + 8, 8);
        c += word(at + 16, 8);
        Lookup8Mix(a, b, c);
        at += 24;
        left -= 24;
    }
    c += length;
    if (left > 16) c += word(at + 16, left - 16) << 8;
    if (left > 8) b += word(at + 8, left > 16 ? 8 : left - 8);
    a += word(at, left > 8 ? 8 : left);
    Lookup8Mix(a, b, c);
    return c;
}
} // namespace HashDetail

// The 64-bit lookup key of a zero-terminated text (initial value
// 0xabcdef0011223344); 0 for null or the empty string.
constexpr uint64_t HashString64(const char* text) {
    if (text == nullptr || text[0] == '\0') return 0;
    return HashDetail::Lookup8(text, HashDetail::StrLength(text), HashDetail::kLookup8Initial);
}

// The 32-bit key of a name (the lookup2 key above). The empty key is 0.
class UCrc32 {
public:
    constexpr UCrc32() = default;
    constexpr UCrc32(const char* name) : mCRC(HashString32(name)) {}
    constexpr UCrc32(uint32_t key) : mCRC(key) {}
    constexpr UCrc32(int key) : mCRC(static_cast<uint32_t>(key)) {} // so that UCrc32(0) is the empty key

    constexpr uint32_t GetValue() const { return mCRC; }
    constexpr bool IsNull() const { return mCRC == 0; }
    constexpr explicit operator uint32_t() const { return mCRC; }

    friend constexpr bool operator==(UCrc32 a, UCrc32 b) { return a.mCRC == b.mCRC; }
    friend constexpr bool operator<(UCrc32 a, UCrc32 b) { return a.mCRC < b.mCRC; }

private:
    uint32_t mCRC = 0;
};
static_assert(sizeof(UCrc32) == 4, "a UCrc32 key is one 32-bit word in stored records");

namespace Attrib {
// The attribute database's key of a name: the same lookup2 key (0 for null or
// empty).
constexpr uint32_t StringToKey(const char* name) {
    return HashString32(name);
}
} // namespace Attrib

// The x33 hash continued from `seed`: h = seed, then h = h * 33 + byte for
// every byte. StringHash(a + b) == StringHash33(b, StringHash(a)). A null
// text leaves the seed unchanged.
constexpr uint32_t StringHash33(const char* text, uint32_t seed) {
    uint32_t h = seed;
    if (text == nullptr) return h;
    for (; *text != '\0'; ++text)
        h = h * 33u + static_cast<unsigned char>(*text);
    return h;
}

// The x33 hash of a zero-terminated string, case-sensitive:
// 0xFFFFFFFF for null and for the empty string.
constexpr uint32_t StringHash(const char* text) {
    return StringHash33(text, 0xFFFFFFFFu);
}

// StringHash with a-z folded to upper case.
constexpr uint32_t StringHashNoCase(const char* text) {
    uint32_t h = 0xFFFFFFFFu;
    if (text == nullptr) return h;
    for (; *text != '\0'; ++text)
        h = h * 33u + HashDetail::FoldUpper(static_cast<unsigned char>(*text));
    return h;
}

// The front end's name hash: the case-folding StringHash (-1 for null).
constexpr uint32_t FEHashUpper(const char* text) {
    return StringHashNoCase(text);
}

// Formats a name (at most 255 characters, into a 256-byte buffer) with the
// printf engine of core/Format.h and returns its FEHashUpper.
uint32_t FEHashFormat(const char* format, ...);
// The hash of a name numbered by one or two integers ("SET_%d",
// "SLOT_%d_%d"), the arguments taken as int.
inline uint32_t FEHashNumbered(const char* format, int a, int b = 0) {
    return FEHashFormat(format, a, b);
}

namespace HashDetail {
constexpr uint32_t kCksumPolynomial = 0x04C11DB7u;

struct CksumTable {
    uint32_t entry[256];
};

constexpr CksumTable MakeCksumTable() {
    CksumTable t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x80000000u) ? (r << 1) ^ kCksumPolynomial : (r << 1);
        t.entry[i] = r;
    }
    return t;
}

inline constexpr CksumTable kCksumTable = MakeCksumTable();

constexpr uint32_t CksumByte(uint32_t crc, uint32_t byte) {
    return (crc << 8) ^ kCksumTable.entry[((crc >> 24) ^ byte) & 0xFFu];
}
} // namespace HashDetail

// CRC-32 as the POSIX cksum program computes it: most significant bit first,
// polynomial 0x04C11DB7, starting from `seed`, over the bytes and then over
// the length's bytes, low byte first, as many as the length needs (none for
// 0, one below 256, ...), and the result complemented. With seed 0 it is the
// value that cksum prints for the same bytes. Content keys use seed -1.
// A null pointer counts as no bytes.
inline uint32_t CksumCrc32(const void* bytes, uint32_t length, uint32_t seed) {
    uint32_t crc = seed;
    if (bytes != nullptr) {
        const unsigned char* p = static_cast<const unsigned char*>(bytes);
        for (uint32_t i = 0; i < length; ++i)
            crc = HashDetail::CksumByte(crc, p[i]);
    } else {
        length = 0;
    }
    for (uint32_t n = length; n != 0; n >>= 8)
        crc = HashDetail::CksumByte(crc, n & 0xFFu);
    return ~crc;
}
