#pragma once
// Small copy helpers shared by the decoders.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Codec {

// Copies 16 bytes; the load completes before the store, so the ranges may
// overlap when dst <= src.
inline void Copy16(uint8_t* dst, const uint8_t* src) {
    uint8_t t[16];
    std::memcpy(t, src, 16);
    std::memcpy(dst, t, 16);
}

// Repeats the len bytes that end offset bytes before dst (an LZ match with
// offset < len, or any offset) without touching bytes past dst + len.
inline void CopyMatchExact(uint8_t* dst, size_t offset, size_t len) {
    size_t dist = offset;
    while (len > 0) {
        size_t n = len < dist ? len : dist;
        std::memcpy(dst, dst - dist, n);
        dst += n;
        len -= n;
        // The copied data repeats with period offset, so any multiple of it
        // is a valid distance: doubling it makes the chunks grow quickly.
        dist += dist;
    }
}

} // namespace Codec
