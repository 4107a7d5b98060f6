/*
 * Applies a keystream cipher by xor, so the same call encrypts and decrypts. Arc4Init must run
 * first, since it fills the state that Arc4Crypt and Arc4Skip then advance. Both take identical
 * steps and save i and j at the end, so a stream can be split over calls of any lengths.
 */
#include "net/crypto/Arc4.h"

void Arc4Init(Arc4State* state, const void* key, int keyLength, int passes) {
    uint8_t* s = state->s;
    for (int k = 0; k < 256; ++k)
        s[k] = uint8_t(k);
    state->i = 0;
    state->j = 0;
    if (keyLength < 1 || key == nullptr) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(key);
    if (passes < 1) passes = 1;
    uint8_t j = 0;
    for (int pass = 0; pass < passes; ++pass) {
        int at = 0;
        for (int k = 0; k < 256; ++k) {
            const uint8_t t = s[k];
            j = uint8_t(j + t + bytes[at]);
            s[k] = s[j];
            s[j] = t;
            // The key repeats to cover all 256 steps, and each pass starts again at its first
            // byte.
            if (++at == keyLength) at = 0;
        }
    }
}

void Arc4Crypt(Arc4State* state, void* buffer, int length) {
    uint8_t* s = state->s;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    uint32_t i = state->i, j = state->j;
    for (int k = 0; k < length; ++k) {
        i = (i + 1) & 0xFF;
        const uint32_t a = s[i];
        j = (j + a) & 0xFF;
        const uint32_t b = s[j];
        s[i] = uint8_t(b);
        s[j] = uint8_t(a);
        // The swap leaves a + b unchanged, so the values read before it still give the right
        // index.
        p[k] ^= s[(a + b) & 0xFF];
    }
    state->i = uint8_t(i);
    state->j = uint8_t(j);
}

void Arc4Skip(Arc4State* state, int count) {
    uint8_t* s = state->s;
    uint32_t i = state->i, j = state->j;
    for (int k = 0; k < count; ++k) {
        i = (i + 1) & 0xFF;
        const uint32_t a = s[i];
        j = (j + a) & 0xFF;
        s[i] = s[j];
        s[j] = uint8_t(a);
    }
    state->i = uint8_t(i);
    state->j = uint8_t(j);
}
