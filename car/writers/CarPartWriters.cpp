/*
 * Builds binary images of car part data in memory: the part pack with its nested chunks, search
 * chains, car types, presets and the vinyls file. PartPackWriter gathers its input through the Add
 * methods, and Payload lays it out without changing it, so more can be added and the pack built
 * again. The other functions turn their arguments straight into bytes. Values are written as they
 * lie in memory, so a reader needs the same byte order and struct layout.
 */
#include "car/writers/CarPartWriters.h"

#include "car/CarPartPack.h"
#include "car/writers/VinylWriters.h"
#include "core/Hash.h"

#include <algorithm>
#include <cstring>

namespace CarPartWriters {

namespace {

template <class T> void Put(Bytes& out, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

void PadTo4(Bytes& out) {
    while (out.size() % 4 != 0)
        out.push_back(0);
}

} // namespace

// Returns an index in words, not bytes. The terminating zero is added before padding, so "abc"
// takes one word, "abcd" two, and an empty string still one.
uint32_t PartPackWriter::AddString(const std::string& text) {
    const auto index = uint32_t(mPool.size());
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    PadTo4(bytes);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t word;
        std::memcpy(&word, &bytes[i], 4);
        mPool.push_back(word);
    }
    return index;
}

// A hash already present keeps its index, so the indexes stay dense and in order of first use.
uint32_t PartPackWriter::AddCarType(uint32_t hash) {
    for (size_t i = 0; i < mHashes.size(); ++i) {
        if (mHashes[i] == hash) return uint32_t(i);
    }
    mHashes.push_back(hash);
    return uint32_t(mHashes.size() - 1);
}

uint32_t PartPackWriter::AddModelRow(uint8_t flag, const std::array<int32_t, 60>& entries) {
    std::array<int32_t, 61> row;
    row[0] = flag;
    std::copy(entries.begin(), entries.end(), row.begin() + 1);
    mRows.push_back(row);
    return uint32_t(mRows.size() - 1);
}

// Registering the car type here is what lets Payload find an index for every part.
void PartPackWriter::AddPart(const PartSpec& part) {
    AddCarType(part.carType);
    mParts.push_back(part);
}

Bytes PartPackWriter::Payload() const {
    std::vector<const PartSpec*> parts;
    for (const PartSpec& p : mParts)
        parts.push_back(&p);
    auto index = [this](const PartSpec* p) {
        return size_t(std::find(mHashes.begin(), mHashes.end(), p->carType) - mHashes.begin());
    };
    // Groups the parts by car type index; the stable sort keeps parts of one type in the order
    // they were added.
    std::stable_sort(parts.begin(), parts.end(),
                     [&](const PartSpec* a, const PartSpec* b) { return index(a) < index(b); });

    Bytes header(kCarPartPackHeaderSize, 0);
    const uint32_t hashCount = uint32_t(mHashes.size()), rowCount = uint32_t(mRows.size()),
                   partCount = uint32_t(parts.size());
    std::memcpy(&header[kCarPartPackHashCountOffset], &hashCount, 4);
    std::memcpy(&header[kCarPartPackRowCountOffset], &rowCount, 4);
    std::memcpy(&header[kCarPartPackPartCountOffset], &partCount, 4);

    Bytes pool, lists, attributes, rows, hashes, records;
    for (uint32_t w : mPool)
        Put(pool, w);
    for (const auto& row : mRows) {
        // The flag is stored as an int in memory but written as one byte and three zeros, so a row
        // takes 4 + 60 * 4 = 244 bytes.
        Put(rows, uint8_t(row[0]));
        rows.insert(rows.end(), 3, 0);
        for (int i = 1; i < 61; ++i)
            Put(rows, row[size_t(i)]);
    }
    for (uint32_t h : mHashes)
        Put(hashes, h);
    uint32_t attributeCount = 0;
    for (const PartSpec* p : parts) {
        uint16_t list = CarPart::kNoAttributes;
        if (!p->noAttributes) {
            // A list is named by its start in 16-bit units and holds a count followed by attribute
            // indexes. If the first part has two attributes, its list is 2, 0, 1 and the next
            // part's list starts at 3. Equal attributes are not shared between parts.
            list = uint16_t(lists.size() / 2);
            Put(lists, int16_t(p->attributes.size()));
            for (const CarPartAttribute& a : p->attributes) {
                Put(lists, int16_t(attributeCount++));
                Put(attributes, a);
            }
        }
        CarPart record;
        record.Clear();
        record.mCarTypeIndex = uint8_t(index(p));
        record.mAttributeList = list;
        record.mPaintFlags = p->paintFlags;
        Put(records, record);
    }
    // Padded once the loop is done, as padding between lists would shift the starts already
    // recorded.
    PadTo4(lists);

    Bytes out;
    // The order must match kPackPartIds, which gives each payload its chunk id by position.
    const Bytes* partsInOrder[7] = {&header, &pool, &lists, &attributes, &rows, &hashes, &records};
    for (int i = 0; i < 7; ++i)
        VinylWriters::AppendChunk(out, kPackPartIds[i], *partsInOrder[i]);
    return out;
}

Bytes PartPackWriter::Chunk() const {
    Bytes out;
    VinylWriters::AppendChunk(out, kCarPartDatabaseChunk, Payload());
    return out;
}

CarPartAttribute Attribute(const char* name, uint32_t value) {
    return CarPartAttribute{StringHash(name), value};
}

// Stores the float's bit pattern, not a converted number: 1.0f becomes 0x3F800000.
CarPartAttribute FloatAttribute(const char* name, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return CarPartAttribute{StringHash(name), bits};
}

// The group goes in bits 8 to 23 and the level in bits 5 to 7: group 3, level 2 gives 0x300 | 0x40
// = 0x340. A level above 7 loses its upper bits.
CarPartAttribute UpgradeGroup(int group, int level) {
    return Attribute("PARTID_UPGRADE_GROUP", uint32_t(uint16_t(group)) << 8 | uint32_t(level & 7) << 5);
}

Bytes SearchChainsPayload(const std::array<uint32_t, 32>& defaultChain,
                          const std::vector<ChainOverride>& overrides) {
    Bytes out;
    // Each of the 162 slots gets the same 32-word chain, 162 * 128 = 20736 bytes, and the
    // overrides follow from there.
    for (int slot = 0; slot < 162; ++slot) {
        for (uint32_t w : defaultChain)
            Put(out, w);
    }
    for (const ChainOverride& o : overrides) {
        Put(out, o.carType);
        Put(out, o.slot);
        for (uint32_t w : o.chain)
            Put(out, w);
    }
    return out;
}

Bytes CarTypeTablePayload(const std::vector<CarTypeInfo>& types) {
    Bytes out;
    for (const CarTypeInfo& t : types)
        Put(out, t);
    return out;
}

CarTypeInfo CarType(const char* name, const char* collectionName, const char* memoryClass, int32_t kind,
                    uint32_t stockBodyPaint) {
    CarTypeInfo info = {};
    // One byte less than the field is copied into the zeroed record, so a long name is cut but
    // still ends in a zero.
    std::strncpy(info.mBaseName, name, sizeof(info.mBaseName) - 1);
    std::strncpy(info.mCollectionName, collectionName, sizeof(info.mCollectionName) - 1);
    info.mCarTypeHash = StringHash(name);
    info.mCarTypeKey = StringHash(name);
    info.mCarKind = kind;
    info.mMemoryClassHash = StringHash(memoryClass);
    info.mStockBodyPaint = stockBodyPaint;
    return info;
}

Bytes CarTypePresetsPayload(const std::vector<CarTypePresetSpec>& presets) {
    Bytes out;
    for (const CarTypePresetSpec& p : presets) {
        CarTypeDatabase::PresetRide record = {};
        std::strncpy(record.mName, p.name.c_str(), sizeof(record.mName) - 1);
        Bytes data;
        Put(data, p.groupHash);
        Put(data, p.swatchHash);
        Put(data, p.base);
        Put(data, p.finish);
        Put(data, p.vinylHash);
        Put(data, p.placement[0]);
        Put(data, p.placement[1]);
        for (const auto& c : p.colours) {
            Put(data, c.hash);
            Put(data, c.first);
            Put(data, c.second);
            data.insert(data.end(), 2, 0);
        }
        // The copy takes the full size of mData, so the fields put above must add up to at least
        // that many bytes.
        std::memcpy(record.mData, data.data(), sizeof(record.mData));
        Put(out, record);
    }
    return out;
}

// Offsets and sizes are in units. Three vinyls need a head of 4 + 3 * 12 = 40 bytes, which rounds
// up to one unit, so the first vinyl starts at unit 1.
Bytes VinylsFileImage(std::vector<VinylFileEntry> vinyls) {
    std::sort(vinyls.begin(), vinyls.end(),
              [](const VinylFileEntry& a, const VinylFileEntry& b) { return a.id < b.id; });
    const uint32_t unit = VinylsFile::kUnit;
    const uint32_t headBytes = 4 + uint32_t(vinyls.size()) * sizeof(VinylsFile::IndexEntry);
    uint32_t next = (headBytes + unit - 1) / unit;
    Bytes out;
    Put(out, uint32_t(vinyls.size()));
    Bytes data;
    for (const VinylFileEntry& v : vinyls) {
        // Rounds up, so 5000 bytes take 3 units of 2048; an empty resource still gets one, since
        // the index reader refuses a size of 0.
        const uint32_t units = std::max<uint32_t>(1, (uint32_t(v.resource.size()) + unit - 1) / unit);
        Put(out, VinylsFile::IndexEntry{v.id, next, units});
        Bytes padded = v.resource;
        padded.resize(size_t(units) * unit, 0);
        data.insert(data.end(), padded.begin(), padded.end());
        next += units;
    }
    // Fills the head up to the unit where the first offset points; without this the data would
    // start too early.
    out.resize(size_t((headBytes + unit - 1) / unit) * unit, 0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace CarPartWriters
