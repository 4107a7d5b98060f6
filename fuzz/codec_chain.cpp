// Fuzzes the in-place unpacking of block chains: the input is the whole
// buffer, a chain of blocks at its start.
#include "files/Compression.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> buf(data, data + size);
    DecompressChainInPlace(buf.data(), buf.size());
    // Also as a single block, apart and at the end of its output.
    std::vector<uint8_t> out(size * 4 + 64);
    DecompressBlock(data, size, out.data(), out.size());
    return 0;
}
