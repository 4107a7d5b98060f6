// Fuzzes the in-place unpacking of block chains: the input is the whole
// buffer, a chain of blocks at its start. Then the input as a single block,
// apart and at the end of its output: a block that unpacks both ways must
// give the same bytes.
#include "files/Compression.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> buf(data, data + size);
    DecompressChainInPlace(buf.data(), buf.size());

    std::vector<uint8_t> apart(size * 4 + 64);
    const uint32_t got = DecompressBlock(data, size, apart.data(), apart.size());
    std::vector<uint8_t> room(std::max(apart.size(), size));
    const size_t at = room.size() - size;
    if (size != 0) std::memcpy(room.data() + at, data, size);
    const uint32_t gotInPlace = DecompressBlock(room.data() + at, size, room.data(), room.size());
    if (got != 0 && gotInPlace != 0 &&
        (got != gotInPlace || std::memcmp(room.data(), apart.data(), got) != 0))
        std::abort();
    return 0;
}
