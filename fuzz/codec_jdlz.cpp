// Fuzzes the "JDLZ" decoder and encoder.
#include "files/codecs/Jdlz.h"
#include "fuzz/CodecFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzCodec("JDLZ", kJdlzVersion, data, size, [](const uint8_t* d, size_t n, std::vector<uint8_t>& out) {
        // Leaves 16 bytes for the header and 16 spare beyond the input's length; a negative result
        // fails, otherwise the buffer is cut to the bytes written.
        out.resize(16 + n + 16);
        const ptrdiff_t packed = Codec::JdlzEncode(d, n, out.data() + 16, out.size() - 16);
        if (packed < 0) return false;
        out.resize(16 + static_cast<size_t>(packed));
        return true;
    });
}
