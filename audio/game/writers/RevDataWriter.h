#pragma once
// Writer of cinematic engine-rev data: 38 actor lists back to back in actor
// order ("car1" to "car30", then "cop1" to "cop8"), each a little-endian
// record count followed by that many records of three 32-bit words.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace RevDataWriter {

constexpr int kActors = 38;

using Record = std::array<uint32_t, 3>;

// lists[i] holds actor i's records; missing actors are empty.
std::vector<uint8_t> Write(const std::vector<std::vector<Record>>& lists);

} // namespace RevDataWriter
