/*
 * Converts between bytes and Base64 text by packing four 6-bit values into 24 bits. Both decoders
 * look characters up through Value, whose -1 marks anything outside the alphabet, '=' included.
 * Base64Decode is strict and makes two passes, one to validate and size, one to write.
 * Base64DecodePrefix makes a single pass with a bit accumulator and stops at the first foreign
 * character.
 */
#include "net/crypto/Base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a character of the alphabet, or -1.
int Value(char c) {
    if (c < '+' || c > 'z') return -1;
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

void Base64Encode(int length, const void* data, char* output) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    int o = 0;
    for (int k = 0; k < length; k += 3) {
        const int left = length - k;
        // Missing bytes count as zero bits. The single byte 0x4D gives v = 0x4D0000, whose top two
        // 6-bit values are 19 and 16, so the text is "TQ==".
        const uint32_t v = uint32_t(p[k]) << 16 | (left > 1 ? uint32_t(p[k + 1]) << 8 : 0) |
                           (left > 2 ? uint32_t(p[k + 2]) : 0);
        output[o++] = kAlphabet[(v >> 18) & 63];
        output[o++] = kAlphabet[(v >> 12) & 63];
        output[o++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        output[o++] = left > 2 ? kAlphabet[v & 63] : '=';
    }
    output[o] = '\0';
}

int Base64Decode(int length, const char* text, uint8_t* output, int outputSize) {
    if (length < 0 || length % 4 != 0 || (length > 0 && text == nullptr)) return 0;
    // Check everything and size the result first.
    int fill = 0;
    for (int k = 0; k < length; ++k) {
        const char c = text[k];
        if (c == '=') {
            const int place = k % 4;
            const bool lastGroup = k >= length - 4;
            // A '=' in place 2 needs another after it. In place 3 the test ends before text[k + 1]
            // is read, so it never looks past the text.
            if (!lastGroup || place < 2 || (place == 2 && text[k + 1] != '=')) return 0;
            ++fill;
        } else if (Value(c) < 0) {
            return 0;
        }
    }
    // Each '=' takes one byte off the three per group: "TQ==" gives 3 - 2 = 1.
    const int decoded = length / 4 * 3 - fill;
    if (decoded > outputSize || (decoded > 0 && output == nullptr)) return 0;
    int o = 0;
    for (int k = 0; k < length; k += 4) {
        const int c0 = Value(text[k]), c1 = Value(text[k + 1]);
        const int c2 = text[k + 2] == '=' ? 0 : Value(text[k + 2]);
        const int c3 = text[k + 3] == '=' ? 0 : Value(text[k + 3]);
        const uint32_t v = uint32_t(c0) << 18 | uint32_t(c1) << 12 | uint32_t(c2) << 6 | uint32_t(c3);
        output[o++] = uint8_t(v >> 16);
        if (text[k + 2] != '=') output[o++] = uint8_t(v >> 8);
        if (text[k + 3] != '=') output[o++] = uint8_t(v);
    }
    return 1;
}

int Base64DecodePrefix(const char* text, int length, uint8_t* output, int outputSize) {
    uint32_t bits = 0;
    int held = 0;
    int n = 0;
    for (int i = 0; i < length; ++i) {
        const int v = Value(text[i]);
        if (v < 0) break;
        bits = (bits << 6) | uint32_t(v);
        held += 6;
        // At most 6 bits are left over after a step, so one character completes at most one byte.
        // Older bits stay in the accumulator, but the cast drops them. "TWE" stores 0x4D and 0x61
        // and discards its last 2 bits.
        if (held >= 8) {
            held -= 8;
            // Once the output is full, scanning goes on but nothing more is stored.
            if (n < outputSize) output[n++] = uint8_t(bits >> held);
        }
    }
    return n;
}
