#pragma once
// Writes solid packs: a list header (record and hash table sorted by name
// hash) followed by its solids, each with its header, texture table, light
// material table and markers.
#include "files/writers/BundleWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace render {

struct SolidSpec {
    std::string name;
    std::vector<std::string> textures;
    std::vector<uint32_t> lightMaterials;
    std::vector<std::string> markers;
    uint16_t flags = 0;
    float boxMin[3] = {-1, -1, -1};
    float boxMax[3] = {1, 1, 1};
};

class SolidPackWriter {
public:
    explicit SolidPackWriter(std::string listName) : mListName(std::move(listName)) {}
    SolidPackWriter& Add(SolidSpec solid);
    // The pack container with the list and its solids.
    void WritePack(FileWriters::BundleWriter& bundle) const;
    // A streaming pack's list header: the record, the hash table and the
    // entry table, its payload 8 bytes in (the header is read on its own).
    void WriteListHeader(FileWriters::BundleWriter& bundle, const FileWriters::Bytes& streamEntries) const;
    const std::vector<SolidSpec>& Solids() const { return mSolids; }
    // One solid chunk alone; a streaming entry starts with it (align 8: the
    // chunk first, its parts aligned as in a bundle).
    static void WriteSolid(FileWriters::BundleWriter& bundle, const SolidSpec& solid, uint32_t align = 16);

private:
    void ListRecordAndTable(FileWriters::Bytes* record, FileWriters::Bytes* table) const;

    std::string mListName;
    std::vector<SolidSpec> mSolids;
};

} // namespace render
