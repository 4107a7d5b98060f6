#pragma once
// SHA-1 hashing (FIPS 180-1), used by the SSL client's MACs, handshake
// hashes and certificate checks.
#include <cstdint>

struct Sha1State {
    uint64_t count;    // bytes hashed so far
    uint32_t position; // bytes waiting in the buffer
    uint32_t h[5];
    uint8_t buffer[64];
};

void Sha1Init(Sha1State* state);
void Sha1Update(Sha1State* state, const void* data, int length);
// Finishes the hash and writes its first size bytes (at most 20).
void Sha1Final(Sha1State* state, void* output, int size);
