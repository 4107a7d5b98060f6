#pragma once
// Fixed-size big-number arithmetic for the RSA public-key operation.
// Numbers are arrays of 16-bit words, most significant first.
#include <cstdint>

constexpr int kBigMaxWords = 256; // 4096 bits

// result = a + b over count words; returns the carry out (0 or 1).
// result may be a or b.
uint32_t BigAdd(int count, uint16_t* result, const uint16_t* a, const uint16_t* b);

// result = a - b over count words; returns the borrow out (0 or 1).
// result may be a or b.
uint32_t BigSub(int count, uint16_t* result, const uint16_t* a, const uint16_t* b);

// Loads big-endian bytes into count words, zero-extended at the top.
// Returns false when the bytes do not fit (nothing is written then).
bool BigFromBytes(int count, uint16_t* result, const uint8_t* bytes, int length);

// Stores the low length bytes of a count-word number as big-endian bytes.
void BigToBytes(int count, const uint16_t* number, uint8_t* bytes, int length);

// -1, 0 or 1 as a is below, equal to or above b.
int BigCompare(int count, const uint16_t* a, const uint16_t* b);

// result = a * b mod modulus, by doubling and adding over the bits of a,
// most significant first. a and b must be below the modulus. result may be
// a or b.
void BigModMul(int count, uint16_t* result, const uint16_t* a, const uint16_t* b, const uint16_t* modulus);
