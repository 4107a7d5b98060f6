/*
 * Compares and clears memory through volatile pointers so that each byte access is really
 * performed; differences are gathered with OR instead of an early exit, and zero length compares
 * equal.
 */
#include "net/crypto/SecureMem.h"

#include <cstdint>

bool ConstantTimeEqual(const void* a, const void* b, size_t length) {
    const volatile uint8_t* x = static_cast<const volatile uint8_t*>(a);
    const volatile uint8_t* y = static_cast<const volatile uint8_t*>(b);
    uint8_t diff = 0;
    for (size_t i = 0; i < length; ++i)
        diff = uint8_t(diff | (x[i] ^ y[i]));
    return diff == 0;
}

void SecureWipe(void* block, size_t length) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(block);
    for (size_t i = 0; i < length; ++i)
        p[i] = 0;
}
