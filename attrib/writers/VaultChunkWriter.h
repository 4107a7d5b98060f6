#pragma once
// Payloads of the chunks that carry a vault inside a bundle:
//
//   VaultImage image = writer.Build();
//   bundle.Chunk(kVaultDataChunkId, VaultChunkPayload("cars.bin", image.mBin))
//         .Chunk(kVaultDirectoryChunkId, VaultChunkPayload("cars.vlt", image.mVlt));
#include "attrib/VaultChunks.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Attrib {

// The 64-byte header (name, part size) followed by the part.
inline std::vector<uint8_t> VaultChunkPayload(const std::string& name, const std::vector<uint8_t>& part) {
    VaultChunkHeader header{};
    std::memcpy(header.mName, name.data(),
                name.size() < sizeof header.mName ? name.size() : sizeof header.mName);
    header.mSize = static_cast<uint32_t>(part.size());
    std::vector<uint8_t> out(sizeof header);
    std::memcpy(out.data(), &header, sizeof header);
    out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace Attrib
