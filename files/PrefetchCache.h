#pragma once
// The prefetch cache "cache.dat". Reads are served straight from the data
// folder, so the cache holds nothing: opening it creates no file and reads
// none, and no lookup ever hits. It exists so that start-up can open and
// close it by name and size like any other device.
#include <cstdint>

namespace xj::core {

constexpr const char* kPrefetchCacheName = "cache.dat";

class PrefetchCache {
public:
    // Remembers the size asked for; always succeeds.
    bool Open(const char* path = kPrefetchCacheName, uint32_t bytes = 0);
    void Close();
    bool IsOpen() const { return mOpen; }
    uint32_t GetSize() const { return mBytes; }
    // Whether a path's data is held: never.
    bool Contains(const char* path) const;

private:
    bool mOpen = false;
    uint32_t mBytes = 0;
};

} // namespace xj::core
