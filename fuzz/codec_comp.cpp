// Fuzzes the "COMP" decoder. The first two bytes give the unpacked size (up to
// 64 KiB), the rest is the packed data after a header built here. A block
// that unpacks in place must unpack alike into a separate buffer.
#include "files/Compression.h"
#include "files/codecs/Comp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t unpacked = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    const size_t packed = 16 + size - 2;
    CompressionHeader h{{'C', 'O', 'M', 'P'}, kCompVersion, 16, 0, unpacked, static_cast<uint32_t>(packed)};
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

    // The encoder's output for any bytes decodes back to them, in place too.
    std::vector<uint8_t> enc(16 + size + size / 8 + 16);
    const ptrdiff_t n = Codec::CompEncode(data, size, enc.data() + 16, enc.size() - 16);
    if (n < 0) std::abort();
    CompressionHeader e{{'C', 'O', 'M', 'P'},         kCompVersion, 16, 0, static_cast<uint32_t>(size),
                        static_cast<uint32_t>(16 + n)};
    std::memcpy(enc.data(), &e, 16);
    enc.resize(16 + static_cast<size_t>(n));
    std::vector<uint8_t> back(std::max(size, enc.size()));
    std::memcpy(back.data() + back.size() - enc.size(), enc.data(), enc.size());
    if (DecompressBlock(back.data() + back.size() - enc.size(), enc.size(), back.data(), back.size()) !=
            size &&
        size)
        std::abort();
    if (size && std::memcmp(back.data(), data, size) != 0) std::abort();
    return 0;
}
