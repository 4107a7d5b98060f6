#include "attrib/VaultChunks.h"

#include "attrib/Key.h"
#include "attrib/Vault.h"
#include "core/Console.h"

#include <cstring>

namespace Attrib {

namespace {

// Reads and checks a vault chunk's header: a terminated, non-empty name and a
// part that lies inside the chunk. Null when the chunk is damaged.
const uint8_t* ReadPart(const ChunkHeader* chunk, VaultChunkHeader& header) {
    if (chunk->size < sizeof(VaultChunkHeader)) {
        ConsolePrintf("vault chunk %08x: %u bytes, too short for its header\n", chunk->id, chunk->size);
        return nullptr;
    }
    std::memcpy(&header, chunk->GetData(), sizeof header);
    if (std::memchr(header.mName, 0, sizeof header.mName) == nullptr || header.mName[0] == 0) {
        ConsolePrintf("vault chunk %08x: the name is empty or not terminated\n", chunk->id);
        return nullptr;
    }
    if (header.mSize > chunk->size - sizeof(VaultChunkHeader)) {
        ConsolePrintf("vault chunk %s: %u bytes stated, %u held\n", header.mName, header.mSize,
                      unsigned(chunk->size - sizeof(VaultChunkHeader)));
        return nullptr;
    }
    return chunk->GetData() + sizeof(VaultChunkHeader);
}

int LoadData(ChunkHeader* chunk) {
    VaultChunkHeader header;
    const uint8_t* part = ReadPart(chunk, header);
    if (part == nullptr) return 0;
    // The data is used in place for as long as the bundle stays loaded.
    if (!RegisterVaultData(header.mName, const_cast<uint8_t*>(part), header.mSize)) {
        ConsolePrintf("vault data %s: refused (already registered, empty or misaligned)\n", header.mName);
        return 0;
    }
    return 1;
}

int UnloadData(ChunkHeader* chunk) {
    VaultChunkHeader header;
    if (ReadPart(chunk, header) == nullptr) return 0;
    // A vault still using the data was loaded from elsewhere and outlives the
    // bundle that holds its data: worth a loud message.
    if (!UnregisterVaultData(header.mName))
        ConsolePrintf("vault data %s: could not be unregistered (still in use?)\n", header.mName);
    return 1;
}

int LoadDirectory(ChunkHeader* chunk) {
    VaultChunkHeader header;
    const uint8_t* part = ReadPart(chunk, header);
    if (part == nullptr) return 0;
    // A second directory under a loaded name would only take a reference on
    // the loaded vault and be ignored: refuse it instead.
    if (Vault::Find(StringToKey(header.mName)) != nullptr) {
        ConsolePrintf("vault %s: already loaded\n", header.mName);
        return 0;
    }
    if (Vault::Load(header.mName, part, header.mSize) == nullptr) {
        ConsolePrintf("vault %s: refused\n", header.mName);
        return 0;
    }
    return 1;
}

int UnloadDirectory(ChunkHeader* chunk) {
    VaultChunkHeader header;
    if (ReadPart(chunk, header) == nullptr) return 0;
    if (!Vault::Release(StringToKey(header.mName)))
        ConsolePrintf("vault %s: was not loaded at unload\n", header.mName);
    return 1;
}

ChunkLoader gDataLoader(kVaultDataChunkId, &LoadData, &UnloadData);
ChunkLoader gDirectoryLoader(kVaultDirectoryChunkId, &LoadDirectory, &UnloadDirectory);

} // namespace

} // namespace Attrib
