// The vinyls file's index is read from the data folder: any head of any
// file size must be refused or give entries that lie inside the file, and
// the catalogue built from it must answer inside its table.
//
// Input: the file size (4 bytes), then the file's head.
#include "car/CarPartDatabase.h"
#include "car/vinyl/VinylsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    uint32_t fileSize;
    std::memcpy(&fileSize, data, 4);
    const std::vector<uint8_t> head(data + 4, data + size);
    std::vector<VinylsFile::IndexEntry> index;
    if (!VinylsFile::ParseIndex(head.data(), uint32_t(head.size()), fileSize, &index)) return 0;
    for (const VinylsFile::IndexEntry& e : index) {
        if ((uint64_t(e.mOffset) + e.mSize) * VinylsFile::kUnit > fileSize || e.mSize == 0) __builtin_trap();
    }
    VinylsFile::SetIndex(index);
    for (const VinylsFile::IndexEntry& e : index) {
        uint32_t offset = 0, bytes = 0;
        if (!VinylsFile::Find(e.mId, &offset, &bytes) || offset != e.mOffset * VinylsFile::kUnit)
            __builtin_trap();
        const int at = VinylCatalogueIndex::GetIndex(e.mId);
        if (at < 0 || (at < 0x8000 && VinylCatalogueIndex::GetNameHash(at) != e.mId)) __builtin_trap();
    }
    VinylCatalogueIndex::GetNameHash(-1);
    VinylCatalogueIndex::GetNameHash(int(index.size()));
    VinylsFile::UnloadIndex();
    return 0;
}
