/*
 * Tracks an open flag and a requested size and nothing else, so both path arguments go unused.
 */
#include "files/PrefetchCache.h"

namespace xj::core {

bool PrefetchCache::Open(const char* path, uint32_t bytes) {
    (void)path;
    mOpen = true;
    mBytes = bytes;
    return true;
}

void PrefetchCache::Close() {
    mOpen = false;
    mBytes = 0;
}

bool PrefetchCache::Contains(const char* path) const {
    (void)path;
    return false;
}

} // namespace xj::core
