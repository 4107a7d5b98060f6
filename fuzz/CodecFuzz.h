#pragma once
// The checks shared by the decoder fuzz targets. The first two input bytes
// give the unpacked size (up to 64 KiB), the rest is packed data behind a
// header built here; a block that unpacks in place must unpack alike into a
// separate buffer. Then the encoder's output for the whole input must decode
// back to it, in place too.
#include "files/Compression.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// `encode` writes the packed form of (data, size) after a 16-byte header slot
// of `out` (resizing it) and returns false on failure.
template <class Encode>
int FuzzCodec(const char (&magic)[5], uint8_t version, const uint8_t* data, size_t size, Encode encode) {
    if (size < 2) return 0;
    const uint32_t unpacked = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    const size_t packed = 16 + size - 2;
    CompressionHeader h{{magic[0], magic[1], magic[2], magic[3]}, version, 16, 0, unpacked,
                        static_cast<uint32_t>(packed)};
    std::vector<uint8_t> block(packed);
    std::memcpy(block.data(), &h, 16);
    std::memcpy(block.data() + 16, data + 2, size - 2);

    std::vector<uint8_t> apart(unpacked);
    const uint32_t got = DecompressBlock(block.data(), block.size(), apart.data(), apart.size());

    std::vector<uint8_t> buf(std::max<size_t>(unpacked, packed));
    const size_t at = buf.size() - packed;
    std::memcpy(buf.data() + at, block.data(), packed);
    const uint32_t gotInPlace = DecompressBlock(buf.data() + at, packed, buf.data(), buf.size());
    if (gotInPlace && (gotInPlace != got || std::memcmp(buf.data(), apart.data(), unpacked) != 0))
        std::abort();

    std::vector<uint8_t> enc;
    if (!encode(data, size, enc)) std::abort();
    CompressionHeader e{{magic[0], magic[1], magic[2], magic[3]}, version, 16, 0, static_cast<uint32_t>(size),
                        static_cast<uint32_t>(enc.size())};
    std::memcpy(enc.data(), &e, 16);
    std::vector<uint8_t> back(std::max(size, enc.size()));
    std::memcpy(back.data() + back.size() - enc.size(), enc.data(), enc.size());
    if (DecompressBlock(back.data() + back.size() - enc.size(), enc.size(), back.data(), back.size()) != size &&
        size)
        std::abort();
    if (size && std::memcmp(back.data(), data, size) != 0) std::abort();
    return 0;
}
