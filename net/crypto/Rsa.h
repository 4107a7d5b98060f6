#pragma once
// RSA public-key operations for the SSL client: encryption of the
// pre-master secret in a PKCS#1 v1.5 block of type 2, and checking of
// PKCS#1 v1.5 signatures (block type 1) on certificates.
#include <cstdint>

constexpr int kRsaMaxBytes = 512; // 4096-bit moduli at most

struct RsaOperation {
    uint8_t modulus[kRsaMaxBytes]; // big-endian, modulusLength bytes
    int modulusLength;             // 0 while no usable key is set
    uint32_t exponent;
    uint8_t block[kRsaMaxBytes]; // message in, result out; modulusLength bytes
};

// Source of random bytes for padding: fills length bytes and returns false
// when no randomness could be had. The system's generator goes here, never
// a clock.
using RsaRandomFn = bool (*)(void* context, uint8_t* bytes, int length);

// Takes a copy of the public key (big-endian modulus and exponent). The
// exponent is used as a 32-bit number; one with more significant bits, a
// modulus of zero, longer than kRsaMaxBytes or empty is refused (false), and
// the operation then computes nothing until a usable key is set.
bool RsaSetKey(RsaOperation* op, const uint8_t* modulus, int modulusLength, const uint8_t* exponent,
               int exponentLength);

// The block becomes 0x00, 0x02, nonzero random padding, 0x00, message.
// False when no key is set, when the message leaves fewer than 8 padding
// bytes, or when the random source fails (the block is wiped then).
bool RsaSetBlockType2(RsaOperation* op, const uint8_t* message, int length, RsaRandomFn random,
                      void* context);

// block = block ^ exponent mod modulus. Exponents 3, 17 and 65537 run fixed
// square-and-multiply sequences; any other goes bit by bit from the least
// significant end. False when no key is set or the block is not below the
// modulus (the block is left as it was).
bool RsaCompute(RsaOperation* op);

enum class RsaHash { Md5, Sha1 };

// Checks a PKCS#1 v1.5 signature: the signature must be exactly as long as
// the modulus and below it, and the recovered block must equal, as a whole,
// 00 01, at least 8 bytes of FF, 00, the DER algorithm header of the hash and
// the hash. Comparing only the trailing hash would accept forgeries made
// for small exponents.
bool RsaVerifySignature(const uint8_t* modulus, int modulusLength, const uint8_t* exponent,
                        int exponentLength, const uint8_t* signature, int signatureLength, RsaHash hash,
                        const uint8_t* hashValue);
