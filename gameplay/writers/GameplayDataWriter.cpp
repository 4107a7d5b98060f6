/*
 * Builds the data file in one growing byte vector: the table is reserved first as zeros, the names
 * follow it, and each pack's entry is filled in once its parts are appended and their places
 * known. Part and name block offsets count from the start of the file, name offsets from the start
 * of the name block.
 */
#include "gameplay/writers/GameplayDataWriter.h"

#include <algorithm>
#include <cstring>

namespace GameplayData {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t at, uint32_t value) {
    std::memcpy(out.data() + at, &value, 4);
}

void Align16(std::vector<uint8_t>& out) {
    out.resize((out.size() + 15) & ~size_t(15), 0);
}

} // namespace

std::vector<uint8_t> WriteDataFile(std::vector<PackParts> packs) {
    std::sort(packs.begin(), packs.end(),
              [](const PackParts& a, const PackParts& b) { return a.name < b.name; });
    const uint32_t count = static_cast<uint32_t>(packs.size());
    std::vector<uint8_t> out(EntryOffset(count), 0);
    std::vector<uint32_t> nameOffsets;
    std::string names;
    for (const PackParts& p : packs) {
        nameOffsets.push_back(static_cast<uint32_t>(names.size()));
        names += p.name;
        names.push_back('\0');
    }
    // For packs "ab" and "c" the table takes 16 + 2 * 20 = 56 bytes, so the names start at 56 with
    // offsets 0 and 3 and a size of 5, and the first bin part starts at 64.
    const uint32_t nameBlock = static_cast<uint32_t>(out.size());
    out.insert(out.end(), names.begin(), names.end());
    Put32(out, 0, 0);
    Put32(out, kCountOffset, count);
    Put32(out, kNameBlockOffset, nameBlock);
    Put32(out, kNameBlockSize, static_cast<uint32_t>(names.size()));
    for (uint32_t i = 0; i < count; ++i) {
        Align16(out);
        const uint32_t bin = static_cast<uint32_t>(out.size());
        out.insert(out.end(), packs[i].bin.begin(), packs[i].bin.end());
        Align16(out);
        const uint32_t vlt = static_cast<uint32_t>(out.size());
        out.insert(out.end(), packs[i].vlt.begin(), packs[i].vlt.end());
        Align16(out);
        const uint32_t e = EntryOffset(i);
        Put32(out, e, nameOffsets[i]);
        // The stored sizes leave out the padding.
        Put32(out, e + 4, static_cast<uint32_t>(packs[i].bin.size()));
        Put32(out, e + 8, static_cast<uint32_t>(packs[i].vlt.size()));
        Put32(out, e + 12, bin);
        Put32(out, e + 16, vlt);
    }
    Align16(out);
    return out;
}

} // namespace GameplayData
