/*
 * Computes the save envelope's checksum byte by byte, using the register's old top byte to pick an
 * entry from a shared table.
 */
#include "save/device/BlockCrc.h"

#include "core/Hash.h"

namespace Ostrel {

uint32_t BlockCrc(const void* data, size_t length) {
    // The register load below needs four bytes.
    if (length < 4) return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t r = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    r = ~r;
    for (size_t i = 4; i < length; ++i)
        r = ((r << 8) | p[i]) ^ HashDetail::kCksumTable.entry[r >> 24];
    return ~r;
}

} // namespace Ostrel
