#pragma once
// Writers of the car part data, shared by the tests, the fuzz corpora and
// tarmac-mkdata: the part pack container, the slot search chains, the
// car-type table, the car-type presets and the vinyls file with its index,
// laid out as their loaders read them.
#include "car/CarPart.h"
#include "car/CarTypeDatabase.h"
#include "car/vinyl/VinylsFile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace CarPartWriters {

using Bytes = std::vector<uint8_t>;

// Chunk ids of the pack's seven parts as written (the loader takes them by
// position): none of them has a loader of its own, so a refused pack also
// refuses the bundle that holds it.
inline constexpr uint32_t kPackPartIds[7] = {0x34603, 0x34604, 0x34605, 0x34606, 0x3460A, 0x3460B, 0x3460C};

// One part as the pack stores it.
struct PartSpec {
    uint32_t carType = 0; // the name hash of the car type it is made for
    std::vector<CarPartAttribute> attributes;
    uint16_t paintFlags = 0;
    bool noAttributes = false; // attribute list 0xFFFF
};

class PartPackWriter {
public:
    // A zero-terminated string in the value pool; its unit index.
    uint32_t AddString(const std::string& text);
    // A car-type hash of the table; its index.
    uint32_t AddCarType(uint32_t hash);
    // A model row; its index. Entries of a flagged row are pool indices.
    uint32_t AddModelRow(uint8_t flag, const std::array<int32_t, 60>& entries);
    void AddPart(const PartSpec& part);
    // The container's payload: header (counts at 0x28, 0x30, 0x38), pool,
    // attribute lists, attributes, model rows, car-type hashes and the parts
    // sorted by car-type index (in the order added within one car type).
    Bytes Payload() const;
    // The whole container chunk.
    Bytes Chunk() const;

private:
    std::vector<uint32_t> mPool;
    std::vector<uint32_t> mHashes;
    std::vector<std::array<int32_t, 61>> mRows; // flag word, then the entries
    std::vector<PartSpec> mParts;
};

// Attribute helpers: keys are StringHash of the names.
CarPartAttribute Attribute(const char* name, uint32_t value);
CarPartAttribute FloatAttribute(const char* name, float value);
// PARTID_UPGRADE_GROUP of a part group and level as the search reads it.
CarPartAttribute UpgradeGroup(int group, int level = 0);

// The slot search chains: 162 default chains (-1 standing for the car type
// searched), then the override records {car type hash, slot, chain}.
struct ChainOverride {
    uint32_t carType;
    uint32_t slot;
    std::array<uint32_t, 32> chain;
};
Bytes SearchChainsPayload(const std::array<uint32_t, 32>& defaultChain,
                          const std::vector<ChainOverride>& overrides);

// The car-type table as a chunk payload placed on a 16-byte boundary.
Bytes CarTypeTablePayload(const std::vector<CarTypeInfo>& types);
CarTypeInfo CarType(const char* name, const char* collectionName, const char* memoryClass, int32_t kind = 0,
                    uint32_t stockBodyPaint = 0);

// A car-type preset record (its links written as zero).
struct CarTypePresetSpec {
    std::string name;
    uint16_t groupHash = 0;
    uint16_t swatchHash = 0;
    float base = 0.0f;
    float finish = 0.0f;
    uint32_t vinylHash = 0;
    uint32_t placement[2] = {};
    struct Colour {
        uint32_t hash;
        uint8_t first;
        uint8_t second;
    } colours[4] = {};
};
Bytes CarTypePresetsPayload(const std::vector<CarTypePresetSpec>& presets);

// The vinyls file: the index of the vinyls by id, then each vinyl's resource
// file on its own 2,048-byte units.
struct VinylFileEntry {
    uint32_t id;
    Bytes resource;
};
Bytes VinylsFileImage(std::vector<VinylFileEntry> vinyls);

} // namespace CarPartWriters
