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
    // One solid chunk alone.
    static void WriteSolid(FileWriters::BundleWriter& bundle, const SolidSpec& solid);

private:
    std::string mListName;
    std::vector<SolidSpec> mSolids;
};

} // namespace render
