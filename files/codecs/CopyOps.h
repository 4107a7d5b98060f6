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

// Copies 8 bytes, the load before the store.
inline void Copy8(uint8_t* dst, const uint8_t* src) {
    uint8_t t[8];
    std::memcpy(t, src, 8);
    std::memcpy(dst, t, 8);
}

// Repeats the bytes that end offset (1 to 15) bytes before dst for len bytes,
// and may write up to 24 bytes past dst + len. Once eight bytes are out, any
// multiple of offset of at least eight is a distance whose 8-byte chunks do
// not overlap their copies.
inline void CopyShortOffsetMatch(uint8_t* dst, size_t offset, size_t len) {
    uint8_t* const end = dst + len;
    if (offset >= 8) {
        do {
            Copy8(dst, dst - offset);
            dst += 8;
        } while (dst < end);
        return;
    }
    for (int i = 0; i < 8; ++i)
        dst[i] = dst[i - static_cast<ptrdiff_t>(offset)];
    const size_t dist = offset * ((8 + offset - 1) / offset);
    for (dst += 8; dst < end; dst += 8)
        Copy8(dst, dst - dist);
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
