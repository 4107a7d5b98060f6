#pragma once
// Writes the gameplay data file: the pack table (count, name block, one entry
// per pack in ascending name order) followed by each pack's ".bin" and ".vlt"
// parts at 16-byte boundaries. The same bytes are the data file and the
// unpacked image of its compressed copy.
#include <cstdint>
#include <string>
#include <vector>

namespace GameplayData {

struct PackParts {
    std::string name;
    std::vector<uint8_t> bin;
    std::vector<uint8_t> vlt;
};

// Packs are sorted by name before they are written.
std::vector<uint8_t> WriteDataFile(std::vector<PackParts> packs);

// Offsets of the table's fields, for tests that damage them.
constexpr uint32_t kCountOffset = 4;
constexpr uint32_t kNameBlockOffset = 8;
constexpr uint32_t kNameBlockSize = 12;
constexpr uint32_t EntryOffset(uint32_t i) {
    return 16 + 20 * i;
}

} // namespace GameplayData
