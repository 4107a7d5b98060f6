#pragma once
// MD5 hashing (RFC 1321), used by the SSL client's MACs, handshake hashes
// and certificate checks.
#include <cstdint>

struct Md5State {
    uint64_t count; // bytes hashed so far
    uint8_t buffer[64];
    uint32_t h[4];
};

void Md5Init(Md5State* state);
void Md5Update(Md5State* state, const void* data, int length);
// Finishes the hash. With size above 32 the output receives the hash as 32
// lower-case hexadecimal digits and a terminating zero; otherwise the first
// size bytes (at most 16) of the raw hash.
void Md5Final(Md5State* state, void* output, int size);
