/*
 * Thin wrappers over the C library's fill and copy calls that return without touching either
 * pointer when the count is zero.
 */
#include "core/MemCopy.h"

#include <cstring>

void CLib::MemSet(void* destination, int value, size_t count) {
    if (count != 0) std::memset(destination, value, count);
}

void CLib::MemCpy(void* destination, const void* source, size_t count) {
    if (count != 0) std::memcpy(destination, source, count);
}

void OverlapSafeMemCpy(void* destination, const void* source, size_t length) {
    if (length != 0) std::memmove(destination, source, length);
}
