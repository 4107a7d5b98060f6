// Fuzzes the "HUFF" decoder and encoder.
#include "files/codecs/Huff.h"
#include "fuzz/CodecFuzz.h"

// Sizes the output exactly from HuffEncodedSize, behind 16 bytes for the header, and reports
// success only if HuffEncode fills it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzCodec("HUFF", kHuffVersion, data, size, [](const uint8_t* d, size_t n, std::vector<uint8_t>& out) {
        out.resize(16 + Codec::HuffEncodedSize(d, n));
        return 16 + Codec::HuffEncode(d, n, out.data() + 16) == out.size();
    });
}
