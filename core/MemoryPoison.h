#pragma once
// Marks memory that the allocators hold (free blocks, slack after a block,
// bins' free blocks) as unusable in sanitizer builds, so that a stray read or
// write into it is reported where it happens. No effect in other builds.
#include <cstddef>

// TARMAC_ASAN: built with AddressSanitizer. GCC says so with
// __SANITIZE_ADDRESS__, Clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define TARMAC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARMAC_ASAN 1
#endif
#endif

#if defined(TARMAC_ASAN)
#include <sanitizer/asan_interface.h>
inline void MemoryPoison(const void* p, size_t n) {
    if (n != 0) __asan_poison_memory_region(p, n);
}
inline void MemoryUnpoison(const void* p, size_t n) {
    if (n != 0) __asan_unpoison_memory_region(p, n);
}
inline bool MemoryIsPoisoned(const void* p, size_t n) {
    return __asan_region_is_poisoned(const_cast<void*>(p), n) != nullptr;
}
#else
inline void MemoryPoison(const void*, size_t) {}
inline void MemoryUnpoison(const void*, size_t) {}
inline bool MemoryIsPoisoned(const void*, size_t) {
    return false;
}
#endif
