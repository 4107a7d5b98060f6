#pragma once
// Attribute vaults carried in bundles: a data chunk holds a vault's ".bin"
// data and a directory chunk its ".vlt" directory (attrib/FORMATS.md, "Vaults
// in bundles"). Their loaders are registered with the chunk registry, so
// loading a bundle registers the data and loads the vault, and unloading it
// releases the vault and unregisters the data.
#include "core/Chunk.h"

#include <cstdint>

namespace Attrib {

constexpr uint32_t kVaultDataChunkId = 0x0003F300u;      // ".bin" data
constexpr uint32_t kVaultDirectoryChunkId = 0x0003F301u; // ".vlt" directory

// The header at the start of both chunks' payloads; the part's bytes follow
// it at payload offset 64.
struct VaultChunkHeader {
    char mName[56]; // "<vault>.bin" / "<vault>.vlt", zero-terminated
    uint32_t mSize; // bytes of the part after the header
    uint32_t mReserved;
};
static_assert(sizeof(VaultChunkHeader) == 64, "a vault chunk header is 64 bytes");

} // namespace Attrib
