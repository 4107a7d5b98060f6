#pragma once
#include <cstddef>
#include <cstdint>

namespace Ostrel {

// The checksum of the save envelope: a most-significant-bit-first CRC-32
// (polynomial 0x04C11DB7) whose register starts as the first four bytes,
// read big-endian and inverted, and takes every following byte in; no zero
// bytes are appended at the end. Blocks shorter than 4 bytes give 0.
uint32_t BlockCrc(const void* data, size_t length);

} // namespace Ostrel
