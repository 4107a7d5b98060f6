#pragma once
// The ARC4 (RC4) stream cipher. The tunnel and the SSL client encrypt with
// it, and the SSL client's random generator runs on its keystream.
#include <cstdint>

struct Arc4State {
    uint8_t s[256]; // the permutation
    uint8_t i;
    uint8_t j;
};

// Resets to the identity permutation with i = j = 0, then runs the key
// schedule `passes` times (at least once), j carrying over between passes.
// With a key length below 1 the permutation stays the identity.
void Arc4Init(Arc4State* state, const void* key, int keyLength, int passes);

// Xors length bytes of the buffer with the keystream in place.
void Arc4Crypt(Arc4State* state, void* buffer, int length);

// Advances the keystream by count bytes without output.
void Arc4Skip(Arc4State* state, int count);
