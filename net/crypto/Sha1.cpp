/*
 * Computes SHA-1 over data delivered in pieces. Sha1Update fills the 64-byte buffer, compresses
 * each complete block into the five chain values and keeps the rest, and Sha1Final adds the
 * padding, writes the hash and wipes the state. The state tracks two numbers: count, the total
 * that goes into the padding, and position, the bytes waiting in the buffer. Sha1Init must come
 * before the first update and again after each Sha1Final.
 */
#include "net/crypto/Sha1.h"

#include "net/crypto/SecureMem.h"

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// SHA-1 reads its words big-endian, the reverse of MD5.
inline uint32_t Load32Be(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// One round with the message schedule kept in a 16-word ring.
#define SHA1_W(t)                                                                                            \
    (w[(t)&15] = Rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))
// x is expanded exactly once because SHA1_W stores into the ring as it is evaluated. The f term
// has to use b before the rotation on the next line changes it.
#define SHA1_R(a, b, c, d, e, f, k, x)                                                                       \
    do {                                                                                                     \
        (e) += Rotl((a), 5) + (f) + (k) + (x);                                                               \
        (b) = Rotl((b), 30);                                                                                 \
    } while (0)
// Picks c where b has a 1 bit and d where it has a 0.
#define SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
// Bitwise majority: a result bit is 1 when at least two of the three inputs have it set.
#define SHA1_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))

void Sha1Block(uint32_t h[5], const uint8_t* p) {
    uint32_t w[16];
    for (int k = 0; k < 16; ++k)
        w[k] = Load32Be(p + 4 * k);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];

    // Five rounds per step so the variables rotate back into place.
#define SHA1_FIVE(f, k, x0, x1, x2, x3, x4)                                                                  \
    SHA1_R(a, b, c, d, e, f(b, c, d), k, x0);                                                                \
    SHA1_R(e, a, b, c, d, f(a, b, c), k, x1);                                                                \
    SHA1_R(d, e, a, b, c, f(e, a, b), k, x2);                                                                \
    SHA1_R(c, d, e, a, b, f(d, e, a), k, x3);                                                                \
    SHA1_R(b, c, d, e, a, f(c, d, e), k, x4)

    SHA1_FIVE(SHA1_F1, 0x5a827999u, w[0], w[1], w[2], w[3], w[4]);
    SHA1_FIVE(SHA1_F1, 0x5a827999u, w[5], w[6], w[7], w[8], w[9]);
    SHA1_FIVE(SHA1_F1, 0x5a827999u, w[10], w[11], w[12], w[13], w[14]);
    // From round 16 on a word is derived from those 3, 8, 14 and 16 places back and overwrites the
    // oldest slot. SHA1_W(16) reads slots 13, 8, 2 and 0 and stores into slot 0, so the rounds
    // must expand it once each and in ascending order.
    SHA1_FIVE(SHA1_F1, 0x5a827999u, w[15], SHA1_W(16), SHA1_W(17), SHA1_W(18), SHA1_W(19));
    for (int t = 20; t < 40; t += 5) {
        SHA1_FIVE(SHA1_F2, 0x6ed9eba1u, SHA1_W(t), SHA1_W(t + 1), SHA1_W(t + 2), SHA1_W(t + 3),
                  SHA1_W(t + 4));
    }
    for (int t = 40; t < 60; t += 5) {
        SHA1_FIVE(SHA1_F3, 0x8f1bbcdcu, SHA1_W(t), SHA1_W(t + 1), SHA1_W(t + 2), SHA1_W(t + 3),
                  SHA1_W(t + 4));
    }
    for (int t = 60; t < 80; t += 5) {
        SHA1_FIVE(SHA1_F2, 0xca62c1d6u, SHA1_W(t), SHA1_W(t + 1), SHA1_W(t + 2), SHA1_W(t + 3),
                  SHA1_W(t + 4));
    }
#undef SHA1_FIVE

    // The sums wrap modulo 2^32 and carry the earlier blocks into the new chain values.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

} // namespace

void Sha1Init(Sha1State* state) {
    state->count = 0;
    state->position = 0;
    state->h[0] = 0x67452301;
    state->h[1] = 0xefcdab89;
    state->h[2] = 0x98badcfe;
    state->h[3] = 0x10325476;
    state->h[4] = 0xc3d2e1f0;
}

void Sha1Update(Sha1State* state, const void* data, int length) {
    if (length <= 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t left = size_t(length);
    state->count += left;
    size_t used = state->position & 63;
    if (used != 0) {
        // With 40 bytes waiting and 30 arriving, take is 24; the full buffer is compressed and the
        // remaining 6 bytes start a new one.
        const size_t take = left < 64 - used ? left : 64 - used;
        memcpy(state->buffer + used, p, take);
        p += take;
        left -= take;
        used += take;
        // Still short of a block: record the fill level and wait for more data.
        if (used < 64) {
            state->position = uint32_t(used);
            return;
        }
        Sha1Block(state->h, state->buffer);
    }
    for (; left >= 64; left -= 64, p += 64)
        Sha1Block(state->h, p);
    // The earlier buffer content has been compressed by now, so the tail of under 64 bytes goes to
    // the start.
    memcpy(state->buffer, p, left);
    state->position = uint32_t(left);
}

void Sha1Final(Sha1State* state, void* output, int size) {
    const uint64_t bits = state->count * 8;
    size_t used = state->position & 63;
    state->buffer[used++] = 0x80;
    // The length needs the final 8 bytes. With 60 bytes waiting the marker makes 61, so 3 zeros
    // close this block and the length goes into a second one.
    if (used > 56) {
        memset(state->buffer + used, 0, 64 - used);
        Sha1Block(state->h, state->buffer);
        used = 0;
    }
    memset(state->buffer + used, 0, 56 - used);
    // The bit count is stored big-endian: for a 3-byte message it is 24, so the last byte is 0x18
    // and the seven before it are zero.
    for (int k = 0; k < 8; ++k)
        state->buffer[56 + k] = uint8_t(bits >> (56 - 8 * k));
    Sha1Block(state->h, state->buffer);

    uint8_t raw[20];
    for (int k = 0; k < 20; ++k)
        raw[k] = uint8_t(state->h[k / 4] >> (24 - 8 * (k % 4)));
    // A size of zero or less writes nothing, but the state is still wiped below.
    if (size > 0) memcpy(output, raw, size_t(size < 20 ? size : 20));
    SecureWipe(raw, sizeof raw);
    SecureWipe(state, sizeof *state);
}
