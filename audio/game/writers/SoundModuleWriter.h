#pragma once
// Writer of sound-object module images (the runtime's named event channels
// and classes of one module id), shared by the tests, the fuzz seeds and
// tarmac-mkdata. The image is the 40-byte header, the symbol then class
// entries of 12 bytes, the variable entries of 16, then the names, padded
// to 4 bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace SoundModuleWriter {

struct NamedEntry {
    uint16_t id;
    std::string name;
};

std::vector<uint8_t> Write(uint16_t moduleId, const std::vector<NamedEntry>& symbols,
                           const std::vector<NamedEntry>& classes,
                           const std::vector<NamedEntry>& variables = {});

} // namespace SoundModuleWriter
