// Feeds memory-file images to the file layer. The input is the image, copied
// to a 4-byte aligned block. An image that registers is read through every
// range it claims and unregistered, and must then be byte for byte what it
// was; a refused image must be untouched.
#include "files/MemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint32_t> store(size / 4 + 1);
    auto* image = reinterpret_cast<uint8_t*>(store.data());
    if (size != 0) std::memcpy(image, data, size);
    if (RegisterMemoryFile(image, static_cast<uint32_t>(size))) {
        uint32_t count;
        std::memcpy(&count, image + 4, 4);
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < count; ++i) {
            MemoryFileEntry e;
            std::memcpy(&e, image + sizeof(MemoryFileHeader) + i * sizeof e, sizeof e);
            uint32_t fileSize = 0;
            if (!FindMemoryFile(e.NameHash, &fileSize)) std::abort();
            out.resize(e.Size + 1);
            if (!ReadMemoryFile(e.NameHash, e.FileOffset, out.data(), e.Size)) std::abort();
            // One byte past the entry's range: answered without reading
            // outside the image (another range may hold it).
            ReadMemoryFile(e.NameHash, e.FileOffset, out.data(), e.Size + 1);
        }
        if (!UnregisterMemoryFile(image)) std::abort();
    }
    if (size != 0 && std::memcmp(image, data, size) != 0) std::abort();
    return 0;
}
