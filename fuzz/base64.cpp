// Base64 decoding of arbitrary text, as message bodies from the network hand
// it over. Whatever is accepted must encode back to the same text, and the
// output buffer is never written past its stated size.
#include "net/crypto/Base64.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16) return 0;
    // The first byte picks the room given to the decoder.
    const int length = int(size - 1);
    const char* text = reinterpret_cast<const char*>(data + 1);
    const int room = data[0] == 0xFF ? length : data[0] % 64;
    std::vector<uint8_t> out(size_t(room) + 8, 0xA5);
    if (Base64Decode(length, text, out.data(), room)) {
        const int decoded = length / 4 * 3 - (length > 0 && text[length - 1] == '=') -
                            (length > 1 && text[length - 2] == '=');
        if (decoded > room) __builtin_trap();
        std::vector<char> back(size_t(Base64EncodedSize(decoded)));
        Base64Encode(decoded, out.data(), back.data());
        // Unused low bits in the last character may differ; compare the
        // decoded bytes of the re-encoding instead.
        std::vector<uint8_t> again(size_t(decoded) + 1);
        if (!Base64Decode(int(strlen(back.data())), back.data(), again.data(), decoded) ||
            memcmp(again.data(), out.data(), size_t(decoded)) != 0)
            __builtin_trap();
    }
    for (size_t k = size_t(room); k < out.size(); ++k)
        if (out[k] != 0xA5) __builtin_trap();
    return 0;
}
