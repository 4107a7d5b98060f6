#pragma once
// Builds "big:" archives (tests, fuzz seeds and the sample data): a header followed by the entries' data,
// entry offsets counting from the start of the image.
#include "files/BigHandler.h"

#include <cstdint>
#include <string>
#include <vector>

namespace xj::core::writers {

struct BigArchiveItem {
    std::string name;
    std::vector<uint8_t> data;
};

// The header alone, for entries at the given offsets and sizes, names sorted
// as the format wants them (the items' order does not matter).
struct BigHeaderItem {
    std::string name;
    uint64_t offset;
    uint64_t size;
};
std::vector<uint8_t> WriteBigHeader(std::vector<BigHeaderItem> items, uint64_t dataBytes);

// A whole archive: the header, then each item's data in name order.
std::vector<uint8_t> WriteBigArchive(const std::vector<BigArchiveItem>& items);

} // namespace xj::core::writers
