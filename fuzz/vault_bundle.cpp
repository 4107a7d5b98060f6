// Feeds bundles carrying attribute vaults to the chunk layer with the vault
// chunk loaders in place. The input is the bundle, copied to a 128-byte
// aligned block; a bundle that loads is unloaded again, and in every case no
// vault data may stay registered and no vault loaded afterwards.
#include "attrib/Database.h"
#include "attrib/Vault.h"
#include "files/Bundle.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> store(size + 128);
    uint8_t* block = store.data() + ((128 - reinterpret_cast<uintptr_t>(store.data()) % 128) % 128);
    if (size != 0) std::memcpy(block, data, size);
    void* memory = block;
    int bytes = static_cast<int>(size);
    if (LoadChunksInPlace(&memory, &bytes, 0x2000, "fuzz")) UnloadChunks(memory, bytes, "fuzz");
    Attrib::Database::Get().CollectGarbage();
    // The seeds name their vaults "fuzz"; nothing of any vault may remain.
    if (Attrib::IsVaultDataRegistered("fuzz.bin") || Attrib::Database::Get().GetClassCount() != 0)
        std::abort();
    return 0;
}
