/*
 * Builds a vault as two byte parts: a data part, and a directory of tables that refer to it by
 * offset. Keyed setters append their bytes to the shared data at once and note key and offset on
 * the owning collection or class; an offset that must become a pointer at load also gets a fix-up.
 * Build then writes the gathered records behind a header. Classes must be added before their
 * definitions, and owners before their values, since an unknown one aborts.
 */
#include "attrib/writers/VaultWriter.h"

#include "attrib/Key.h"

#include <algorithm>
#include <cstdlib>

namespace Attrib {

VaultHeader VaultImage::Header() const {
    VaultHeader header{};
    std::memcpy(&header, mVlt.data(), std::min(mVlt.size(), sizeof(header)));
    return header;
}

void VaultImage::SetHeader(const VaultHeader& header) {
    // Overwrites the front in place without growing it, so the directory must already hold a full
    // header's bytes.
    std::memcpy(mVlt.data(), &header, sizeof(header));
}

VaultWriter::VaultWriter(const std::string& name) : mName(name) {}

void VaultWriter::AddClass(uint32_t key, uint32_t layoutSize) {
    mClasses.push_back(ClassEntry{key, layoutSize, {}});
    // The class defaults are kept as an owner with key 0 and no layout, so the keyed setters serve
    // defaults and collections alike.
    mOwners.push_back(Owner{key, 0, 0, kVaultNone, 0, {}});
}

void VaultWriter::Define(uint32_t classKey, uint32_t key, uint32_t typeKey, uint16_t elementSize, bool array,
                         uint32_t layoutOffset) {
    for (ClassEntry& c : mClasses) {
        if (c.mKey == classKey) {
            c.mDefinitions.push_back(
                VaultDefinitionRecord{key, typeKey, elementSize, uint8_t(array ? 1 : 0), 0, layoutOffset});
            return;
        }
    }
    std::abort();
}

void VaultWriter::AddCollection(uint32_t classKey, uint32_t key, uint32_t parentKey, uint32_t layoutSize) {
    for (const ClassEntry& c : mClasses) {
        // A class of this vault overrides the passed size, which counts only for a class that was
        // not added here.
        if (c.mKey == classKey) layoutSize = c.mLayoutSize;
    }
    uint32_t layout = kVaultNone;
    // A zero size leaves the offset at kVaultNone. Otherwise the layout is reserved now as zeros,
    // so a field that is not set later reads as zero.
    if (layoutSize != 0) {
        std::vector<uint8_t> zeros(layoutSize, 0);
        layout = Append(zeros.data(), layoutSize, 16);
    }
    mOwners.push_back(Owner{classKey, key, parentKey, layout, layoutSize, {}});
}

// The reference points into mOwners and holds only until AddClass or AddCollection grows that
// vector; appending data does not disturb it.
VaultWriter::Owner& VaultWriter::FindOwner(uint32_t classKey, uint32_t collectionKey) {
    for (Owner& o : mOwners) {
        if (o.mClassKey == classKey && o.mKey == collectionKey) return o;
    }
    std::abort();
}

// Pads with zeros to a multiple of `align` first: with 5 bytes held and an alignment of 4, the
// result is 8. `bytes` must not point into mBin, since growing may move it.
uint32_t VaultWriter::Append(const void* bytes, uint32_t size, uint32_t align) {
    while (mBin.size() % align != 0)
        mBin.push_back(0);
    uint32_t offset = uint32_t(mBin.size());
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    mBin.insert(mBin.end(), b, b + size);
    return offset;
}

uint32_t VaultWriter::AppendText(const char* text) {
    return Append(text, uint32_t(std::strlen(text) + 1), 1);
}

void VaultWriter::SetBytes(uint32_t classKey, uint32_t collectionKey, uint32_t key, const void* bytes,
                           uint32_t size) {
    Owner& o = FindOwner(classKey, collectionKey);
    o.mNodes.push_back(VaultNodeRecord{key, Append(bytes, size, 4)});
}

void VaultWriter::SetArray(uint32_t classKey, uint32_t collectionKey, uint32_t key, uint16_t elementSize,
                           uint16_t count, const void* elements, uint16_t allocated) {
    // The default 0xFFFF means no spare slots. `count` must not exceed `allocated`, which sizes
    // the block: 4 slots of 4 bytes with 2 in use give 8 + 16 bytes, the last 8 zero.
    if (allocated == 0xFFFF) allocated = count;
    Array header{allocated, count, elementSize, 0};
    std::vector<uint8_t> block(8 + size_t(allocated) * elementSize, 0);
    std::memcpy(block.data(), &header, 8);
    if (count != 0 && elements != nullptr)
        std::memcpy(block.data() + 8, elements, size_t(count) * elementSize);
    Owner& o = FindOwner(classKey, collectionKey);
    o.mNodes.push_back(VaultNodeRecord{key, Append(block.data(), uint32_t(block.size()), 4)});
}

void VaultWriter::SetArrayWithTexts(uint32_t classKey, uint32_t collectionKey, uint32_t key,
                                    uint16_t elementSize, uint16_t count, const void* elements,
                                    uint32_t textOffset, const std::vector<std::string>& texts) {
    // The texts go in before the block, so their offsets are known when the records are filled in.
    std::vector<uint32_t> textAt;
    for (uint16_t i = 0; i < count; ++i)
        textAt.push_back(AppendText(i < texts.size() ? texts[i].c_str() : ""));
    Array header{count, count, elementSize, 0};
    std::vector<uint8_t> block(8 + size_t(count) * elementSize, 0);
    std::memcpy(block.data(), &header, 8);
    if (count != 0 && elements != nullptr)
        std::memcpy(block.data() + 8, elements, size_t(count) * elementSize);
    for (uint16_t i = 0; i < count; ++i)
        std::memcpy(block.data() + 8 + size_t(i) * elementSize + textOffset, &textAt[i], 4);
    const uint32_t at = Append(block.data(), uint32_t(block.size()), 4);
    // Slots are data offsets, known only once the block is placed: with the block at 32, 12-byte
    // records and `textOffset` 4, record 1 has its slot at 32 + 8 + 12 + 4 = 56.
    for (uint16_t i = 0; i < count; ++i)
        mFixups.push_back(
            VaultFixupRecord{at + 8 + uint32_t(i) * elementSize + textOffset, VaultFixupRecord::kText});
    FindOwner(classKey, collectionKey).mNodes.push_back(VaultNodeRecord{key, at});
}

void VaultWriter::SetText(uint32_t classKey, uint32_t collectionKey, uint32_t key, const char* text) {
    uint32_t textAt = AppendText(text);
    uint32_t slot = Append(&textAt, 4, 4);
    FindOwner(classKey, collectionKey).mNodes.push_back(VaultNodeRecord{key, slot});
    mFixups.push_back(VaultFixupRecord{slot, VaultFixupRecord::kText});
}

void VaultWriter::SetBlob(uint32_t classKey, uint32_t collectionKey, uint32_t key, const void* bytes,
                          uint32_t size) {
    const uint32_t dataAt = Append(bytes, size, 16);
    const uint32_t value[2] = {size, dataAt};
    const uint32_t slot = Append(value, 8, 4);
    FindOwner(classKey, collectionKey).mNodes.push_back(VaultNodeRecord{key, slot});
    // Only the second word is a pointer, so the fix-up skips the four bytes of the size.
    mFixups.push_back(VaultFixupRecord{slot + 4, VaultFixupRecord::kData});
}

void VaultWriter::SetStringKeyArray(uint32_t classKey, uint32_t collectionKey, uint32_t key,
                                    const std::vector<std::string>& texts) {
    // All texts are appended first, because one written between the elements would break up the
    // array.
    std::vector<uint32_t> textAt;
    for (const std::string& t : texts)
        textAt.push_back(AppendText(t.c_str()));
    const uint16_t count = uint16_t(texts.size());
    Array header{count, count, 8, 0};
    const uint32_t block = Append(&header, 8, 4);
    for (size_t i = 0; i < texts.size(); ++i) {
        const uint32_t element[2] = {StringToKey(texts[i].c_str()), textAt[i]};
        // Alignment 1 packs the elements behind the header; they stay on 4-byte bounds because
        // header and elements are 8 bytes each. The 4 skips the key.
        const uint32_t slot = Append(element, 8, 1) + 4;
        mFixups.push_back(VaultFixupRecord{slot, VaultFixupRecord::kText});
    }
    FindOwner(classKey, collectionKey).mNodes.push_back(VaultNodeRecord{key, block});
}

void VaultWriter::SetLayoutBytes(uint32_t classKey, uint32_t collectionKey, uint32_t offset,
                                 const void* bytes, uint32_t size) {
    Owner& o = FindOwner(classKey, collectionKey);
    // Writes over the zeros reserved by AddCollection, so the owner needs a layout and `offset +
    // size` must stay within it.
    std::memcpy(mBin.data() + o.mLayoutOffset + offset, bytes, size);
}

void VaultWriter::SetLayoutText(uint32_t classKey, uint32_t collectionKey, uint32_t offset,
                                const char* text) {
    // Appending may move mBin's storage, so it comes before the address of the layout is taken.
    uint32_t textAt = AppendText(text);
    Owner& o = FindOwner(classKey, collectionKey);
    std::memcpy(mBin.data() + o.mLayoutOffset + offset, &textAt, 4);
    mFixups.push_back(VaultFixupRecord{o.mLayoutOffset + offset, VaultFixupRecord::kText});
}

void VaultWriter::SetLayoutPointer(uint32_t classKey, uint32_t collectionKey, uint32_t offset,
                                   uint32_t dataOffset) {
    Owner& o = FindOwner(classKey, collectionKey);
    std::memcpy(mBin.data() + o.mLayoutOffset + offset, &dataOffset, 4);
    mFixups.push_back(VaultFixupRecord{o.mLayoutOffset + offset, VaultFixupRecord::kData});
}

namespace {
template <typename T> void Put(std::vector<uint8_t>& out, const T& record) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&record);
    out.insert(out.end(), b, b + sizeof(T));
}
} // namespace

VaultImage VaultWriter::Build() const {
    VaultImage image;
    image.mBin = mBin;
    // An empty data part also grows, to 16 zero bytes.
    while (image.mBin.size() % 16 != 0 || image.mBin.empty())
        image.mBin.push_back(0);

    std::vector<VaultClassRecord> classes;
    std::vector<VaultDefinitionRecord> definitions;
    std::vector<VaultCollectionRecord> collections;
    std::vector<VaultNodeRecord> nodes;
    for (const ClassEntry& c : mClasses) {
        VaultClassRecord rec{
            c.mKey, c.mLayoutSize, uint32_t(definitions.size()), uint32_t(c.mDefinitions.size()), 0, 0};
        definitions.insert(definitions.end(), c.mDefinitions.begin(), c.mDefinitions.end());
        // The nodes of the class defaults go in together, so that the class record can name them
        // by first index and count.
        for (const Owner& o : mOwners) {
            if (o.mClassKey == c.mKey && o.mKey == 0) {
                rec.mFirstDefault = uint32_t(nodes.size());
                rec.mDefaultCount = uint32_t(o.mNodes.size());
                nodes.insert(nodes.end(), o.mNodes.begin(), o.mNodes.end());
            }
        }
        classes.push_back(rec);
    }
    for (const Owner& o : mOwners) {
        if (o.mKey == 0) continue;
        collections.push_back(VaultCollectionRecord{o.mClassKey, o.mKey, o.mParentKey, o.mLayoutOffset,
                                                    uint32_t(nodes.size()), uint32_t(o.mNodes.size())});
        nodes.insert(nodes.end(), o.mNodes.begin(), o.mNodes.end());
    }
    // Sorting a copy leaves the writer unchanged, so Build can be called again after more values
    // are added.
    std::vector<VaultFixupRecord> fixups = mFixups;
    std::sort(fixups.begin(), fixups.end(), [](const VaultFixupRecord& a, const VaultFixupRecord& b) {
        return a.mSlotOffset < b.mSlotOffset;
    });

    VaultHeader header{};
    header.mMagic = kVaultMagic;
    header.mVersion = kVaultVersion;
    header.mBinNameKey = StringToKey((mName + ".bin").c_str());
    header.mBinSize = uint32_t(image.mBin.size());
    std::vector<uint8_t>& out = image.mVlt;
    // Room for the header comes first, so table offsets count from the start of the directory. The
    // header itself is written last, once the counts and offsets are known.
    out.resize(sizeof(VaultHeader));
    header.mClassCount = uint32_t(classes.size());
    header.mClassOffset = uint32_t(out.size());
    for (const auto& r : classes)
        Put(out, r);
    header.mDefinitionCount = uint32_t(definitions.size());
    header.mDefinitionOffset = uint32_t(out.size());
    for (const auto& r : definitions)
        Put(out, r);
    header.mCollectionCount = uint32_t(collections.size());
    header.mCollectionOffset = uint32_t(out.size());
    for (const auto& r : collections)
        Put(out, r);
    header.mNodeCount = uint32_t(nodes.size());
    header.mNodeOffset = uint32_t(out.size());
    for (const auto& r : nodes)
        Put(out, r);
    header.mFixupCount = uint32_t(fixups.size());
    header.mFixupOffset = uint32_t(out.size());
    for (const auto& r : fixups)
        Put(out, r);
    image.SetHeader(header);
    return image;
}

} // namespace Attrib
