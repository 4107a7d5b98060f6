#pragma once
// Builds "ZDIR.BIN" index images for tests.
#include <cstdint>
#include <string>
#include <vector>

namespace xj::core::testing {

// The index for these archive names; `count` overrides the stated count
// when not negative.
std::vector<uint8_t> WriteZDirIndex(const std::vector<std::string>& names, int64_t count = -1);

} // namespace xj::core::testing
