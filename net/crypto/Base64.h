#pragma once
// Base64 (RFC 2045 alphabet, '=' fill) for the service layer's message
// bodies.
#include <cstdint>

// Characters Base64Encode writes for length bytes, terminating zero included.
constexpr int Base64EncodedSize(int length) {
    return (length + 2) / 3 * 4 + 1;
}

// Encodes length bytes as 4 characters per 3 bytes with '=' fill, followed by
// a terminating zero; output must hold Base64EncodedSize(length) characters.
void Base64Encode(int length, const void* data, char* output);

// Decodes length characters into output, which holds outputSize bytes.
// Returns 1 on success, 0 when the length is negative or not a multiple of 4,
// a character is outside the alphabet, '=' stands anywhere but in the last
// one or two places of the last group, or the result would not fit in
// outputSize bytes. The whole text is checked before anything is written,
// so on failure output is untouched. Output is not terminated.
int Base64Decode(int length, const char* text, uint8_t* output, int outputSize);

// Decodes the characters before the first one outside the alphabet (the '='
// fill stops it too) into at most outputSize bytes; a group cut short still
// gives its whole bytes. Returns the bytes stored. Service bodies carry
// base64 this way: decoding ends where the text does.
int Base64DecodePrefix(const char* text, int length, uint8_t* output, int outputSize);
