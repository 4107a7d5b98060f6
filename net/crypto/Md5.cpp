/*
 * Computes MD5 over data that arrives in pieces of arbitrary length. Md5Init sets the starting
 * chain values, Md5Update compresses whole 64-byte blocks and keeps the remainder in the state's
 * buffer, and Md5Final pads, compresses the last one or two blocks and writes the hash. The byte
 * count does double duty: its low six bits say how full the buffer is, and its full value becomes
 * the length field of the padding. Md5Final wipes the state, so Md5Init has to run again before
 * the state can hash another message.
 */
#include "net/crypto/Md5.h"

#include "net/crypto/SecureMem.h"

#include <cstring>

namespace {

// n must stay within 1 to 31, because shifting a 32-bit value by 32 is undefined; the steps below
// use 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Assembling the word from bytes gives the little-endian value MD5 needs on hosts of either byte
// order, and p needs no alignment.
inline uint32_t Load32Le(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bitwise choice without a NOT: where a bit of x is 1 the inner XOR turns z into y, and where it
// is 0 z stays.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The same choice with z as the selector: x where z has a 1 bit, y where it has a 0.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// The arguments are pasted in several times, so pass plain variables and array elements without
// side effects. Only a is changed.
#define MD5_STEP(f, a, b, c, d, x, t, s) (a) = (b) + Rotl((a) + f((b), (c), (d)) + (x) + (t), (s))

// Mixes one 64-byte block into the chain values. Instead of moving values between the four
// variables, each step names them in a rotated order; the order repeats every four steps, so after
// each group of 16 the names are back in place.
void Md5Block(uint32_t h[4], const uint8_t* p) {
    uint32_t x[16];
    for (int k = 0; k < 16; ++k)
        x[k] = Load32Le(p + 4 * k);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];

    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

    // From here on the message words are no longer taken in sequence: this group moves on by 5
    // modulo 16 (1, 6, 11, 0), the next by 3 and the last by 7.
    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

    // Adding the old chain values, modulo 2^32, ties this block to the ones before it; plain
    // assignment would lose them.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
}

} // namespace

void Md5Init(Md5State* state) {
    state->count = 0;
    state->h[0] = 0x67452301;
    state->h[1] = 0xefcdab89;
    state->h[2] = 0x98badcfe;
    state->h[3] = 0x10325476;
}

void Md5Update(Md5State* state, const void* data, int length) {
    if (length <= 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t left = size_t(length);
    // Read the fill level before count is advanced, since it is derived from count and stored
    // nowhere else.
    size_t used = size_t(state->count & 63);
    state->count += left;
    if (used != 0) {
        // With 60 bytes waiting and 10 arriving, take is 4: the buffer is completed and
        // compressed, and the other 6 bytes end up at its start.
        const size_t take = left < 64 - used ? left : 64 - used;
        memcpy(state->buffer + used, p, take);
        p += take;
        left -= take;
        if (used + take < 64) return;
        Md5Block(state->h, state->buffer);
    }
    // Whole blocks are compressed straight from the caller's data without a copy through the
    // buffer.
    for (; left >= 64; left -= 64, p += 64)
        Md5Block(state->h, p);
    // Fewer than 64 bytes remain here, and the buffer is empty because any earlier content has
    // just been compressed.
    memcpy(state->buffer, p, left);
}

void Md5Final(Md5State* state, void* output, int size) {
    // The padding is written directly into the buffer, not through Md5Update, so count still
    // covers the message alone.
    const uint64_t bits = state->count * 8;
    size_t used = size_t(state->count & 63);
    state->buffer[used++] = 0x80;
    // The length takes the last 8 bytes of a block. With 55 bytes waiting, the marker makes 56 and
    // the length still fits; with 56 it makes 57, so this block is zero-filled and the length goes
    // into another one.
    if (used > 56) {
        memset(state->buffer + used, 0, 64 - used);
        Md5Block(state->h, state->buffer);
        used = 0;
    }
    memset(state->buffer + used, 0, 56 - used);
    for (int k = 0; k < 8; ++k)
        state->buffer[56 + k] = uint8_t(bits >> (8 * k));
    Md5Block(state->h, state->buffer);

    uint8_t raw[16];
    for (int k = 0; k < 16; ++k)
        raw[k] = uint8_t(state->h[k / 4] >> (8 * (k % 4)));
    // The hexadecimal form needs 33 bytes with its terminating zero, hence the limit of 32.
    if (size > 32) {
        static const char kHex[] = "0123456789abcdef";
        char* text = static_cast<char*>(output);
        for (int k = 0; k < 16; ++k) {
            text[2 * k] = kHex[raw[k] >> 4];
            text[2 * k + 1] = kHex[raw[k] & 15];
        }
        text[32] = '\0';
    } else if (size > 0) {
        memcpy(output, raw, size_t(size < 16 ? size : 16));
    }
    SecureWipe(raw, sizeof raw);
    SecureWipe(state, sizeof *state);
}
