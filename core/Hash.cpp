#include "core/Hash.h"

#include "core/Format.h"
#include "core/Types.h" // whole words are read little-endian

#include <cstdarg>

namespace HashDetail {

uint32_t Lookup2Words(const unsigned char* bytes, uint32_t length, uint32_t initial) {
    uint32_t a = kLookup2Golden, b = kLookup2Golden, c = initial;
    const unsigned char* p = bytes;
    uint32_t left = length;
    while (left >= 12) {
        uint32_t w[3];
        std::memcpy(w, p, sizeof w); // whole little-endian words, any alignment
        a += w[0];
        b += w[1];
        c += w[2];
        Lookup2Mix(a, b, c);
        p += 12;
        left -= 12;
    }
    // The tail of fewer than 12 bytes, zero-padded: absent bytes add nothing,
    // exactly as the byte-wise form. The low byte of c holds the length.
    unsigned char tail[12] = {};
    std::memcpy(tail, p, left);
    c += length;
    a += Word(tail);
    b += Word(tail + 4);
    c += Word(tail + 8) << 8;
    Lookup2Mix(a, b, c);
    return c;
}

} // namespace HashDetail

uint32_t FEHashFormat(const char* format, ...) {
    char name[256];
    va_list args;
    va_start(args, format);
    VFormatStringN(name, sizeof name, format, args);
    va_end(args);
    return FEHashUpper(name);
}
