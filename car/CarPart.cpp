/*
 * Reads a car part's attributes and derives names, groups and colours from them. A query finds the
 * storage that belongs to the part, takes its attribute list there and walks the records the list
 * points to; text values lead on into the string block. Model and part names are never assembled
 * as text: their pieces are fed one after another into a running hash. The installed storage is
 * shared state, used for parts that no loaded pack holds.
 */
#include "car/CarPart.h"

#include "attrib/Gen.h"
#include "car/CarPartDatabaseList.h"
#include "core/Hash.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Borrowed, not owned; null until one is installed.
const CarPartAttributeStorage* gStorage = nullptr;

// Hue in [0, 6), saturation and value in [0, 1].
void ToHsv(float r, float g, float b, float* h, float* s, float* v) {
    const float high = std::max(r, std::max(g, b));
    const float low = std::min(r, std::min(g, b));
    const float range = high - low;
    *v = high;
    *s = high > 0.0f ? range / high : 0.0f;
    // A grey has no hue and would divide by zero, so it gets 0. For red the + 6 and the remainder
    // keep the hue from going negative: (1, 0, 0.5) gives -0.5 + 6 = 5.5.
    if (range <= 0.0f) {
        *h = 0.0f;
    } else if (high == r) {
        *h = std::fmod((g - b) / range + 6.0f, 6.0f);
    } else if (high == g) {
        *h = (b - r) / range + 2.0f;
    } else {
        *h = (r - g) / range + 4.0f;
    }
}

// The whole part of the hue picks one of six sectors, the rest is the way through it. Here p is
// the lowest channel, q falls and t rises across the sector. Hue 5.5 at full saturation and value
// gives q = 0.5 and so (1, 0, 0.5).
void FromHsv(float h, float s, float v, float* r, float* g, float* b) {
    const int sector = std::min(5, std::max(0, int(h)));
    const float f = h - float(sector);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    switch (sector) {
    case 0:
        *r = v, *g = t, *b = p;
        break;
    case 1:
        *r = q, *g = v, *b = p;
        break;
    case 2:
        *r = p, *g = v, *b = t;
        break;
    case 3:
        *r = p, *g = q, *b = v;
        break;
    case 4:
        *r = t, *g = p, *b = v;
        break;
    default:
        *r = v, *g = p, *b = q;
        break;
    }
}

// Clamping keeps a channel within its 8 bits, so it can't spill into its neighbour in the packed
// colour; 0.5 rounds to 128.
uint32_t ToByte(float x) {
    return uint32_t(std::lround(std::min(1.0f, std::max(0.0f, x)) * 255.0f));
}

} // namespace

bool CarPartAttributeStorage::GetList(uint32_t index, const int16_t** entries, uint32_t* count) const {
    if (mLists == nullptr || index >= mListWords) return false;
    const int16_t n = mLists[index];
    // The index was checked first, so the subtraction can't wrap. In a block of 10 words a list at
    // 7 may count 2 entries at most. A count of 0 is a valid, empty list.
    if (n < 0 || uint32_t(n) > mListWords - index - 1) return false;
    *entries = mLists + index + 1;
    *count = uint32_t(n);
    return true;
}

// List entries are signed, so a negative one has to be turned away before the unsigned comparison.
const CarPartAttribute* CarPartAttributeStorage::GetRecord(int32_t n) const {
    return mRecords != nullptr && n >= 0 && uint32_t(n) < mRecordCount ? &mRecords[n] : nullptr;
}

const char* CarPartAttributeStorage::GetString(uint32_t offset) const {
    // Dividing the block size, rather than multiplying the offset, rules out overflow. A 10-byte
    // block accepts offsets 0 and 1; the text at 1 starts at byte 4 and must have its zero by byte
    // 9.
    if (mStrings == nullptr || offset >= mStringBytes / 4) return nullptr;
    const char* text = mStrings + size_t(offset) * 4;
    return std::memchr(text, 0, mStringBytes - size_t(offset) * 4) != nullptr ? text : nullptr;
}

void InstallCarPartAttributeStorage(const CarPartAttributeStorage* storage) {
    gStorage = storage;
}

const CarPartAttributeStorage* GetCarPartAttributeStorage() {
    return gStorage;
}

// The storage a part's attributes are read from: its own pack's for a
// database entry, the installed one for a copy.
static const CarPartAttributeStorage* StorageOf(const CarPart* part) {
    const LoadedCarPartDatabase* pack = CarPartDatabaseList::PackOf(part);
    // Still null when no pack holds the part and nothing is installed.
    return pack != nullptr ? &pack->mStorage : gStorage;
}

const CarPartAttribute* CarPart::GetAttribute(uint32_t key, const CarPartAttribute* after) const {
    const CarPartAttributeStorage* storage = StorageOf(this);
    const int16_t* entries = nullptr;
    uint32_t count = 0;
    if (mAttributeList == kNoAttributes || storage == nullptr ||
        !storage->GetList(mAttributeList, &entries, &count))
        return nullptr;
    uint32_t i = 0;
    if (after != nullptr) {
        // The caller holds only a record, so its place is found again by address from the front of
        // the list. Its key needn't match the one asked for.
        while (i < count && storage->GetRecord(entries[i]) != after)
            ++i;
        if (i == count) return nullptr; // not in this part's list
        ++i;
    }
    for (; i < count; ++i) {
        const CarPartAttribute* record = storage->GetRecord(entries[i]);
        // List entries that point outside the records are skipped rather than ending the search.
        if (record != nullptr && (key == 0 || record->mKey == key)) return record;
    }
    return nullptr;
}

uint32_t CarPart::GetAttributeInt(uint32_t key, uint32_t fallback) const {
    // A record that stores 0 returns 0; the fallback is for a missing record only.
    const CarPartAttribute* record = GetAttribute(key);
    return record != nullptr ? record->mValue : fallback;
}

const char* CarPart::GetName() const {
    const CarPartAttribute* record = GetAttribute(StringHash("NAME_OFFSET"));
    // A record can only have come from a storage, so the pointer needs no null check here.
    return record != nullptr ? StorageOf(this)->GetString(record->mValue) : nullptr;
}

bool CarPart::IsKitNotPaintable() const {
    char name[32];
    // Kit 3 looks for "KITNOTPAINT03". A 16-bit kit number has at most five digits, so the name
    // fits easily.
    std::snprintf(name, sizeof(name), "KITNOTPAINT%02d", int(mKitNumber));
    return GetAttributeInt(StringHash(name), 0) != 0;
}

// The four readers below split one word differently. 0x263 gives level 2 and group 3 here, but
// search group 2 and search level 3.
int CarPart::GetUpgradeLevel() const {
    return int(GetAttributeInt(StringHash("PARTID_UPGRADE_GROUP"), 0) >> 8);
}

int CarPart::GetUpgradeGroup() const {
    return int(GetAttributeInt(StringHash("PARTID_UPGRADE_GROUP"), 0) & 0x1Fu);
}

int CarPart::GetSearchGroup() const {
    // Cut to 16 bits and then read as signed: 0x00FFFF00 gives -1, where GetUpgradeLevel gives
    // 65535.
    return int(int16_t(uint16_t(GetAttributeInt(StringHash("PARTID_UPGRADE_GROUP"), 0) >> 8)));
}

int CarPart::GetSearchLevel() const {
    return int((GetAttributeInt(StringHash("PARTID_UPGRADE_GROUP"), 0) >> 5) & 7u);
}

uint32_t CarPart::GetCarTypeHash() const {
    const LoadedCarPartDatabase* tables = CarPartDatabaseList::TablesFor(this);
    return tables != nullptr ? tables->CarTypeHashAt(mCarTypeIndex) : 0;
}

uint32_t CarPart::GetBrandHash() const {
    return GetAttributeInt(0xEBB03E66u, 0);
}

namespace {

// A pool string of the part's tables; "" when the index lies past them.
const char* PoolString(const CarPart& part, uint32_t index) {
    const CarPartAttributeStorage* storage = StorageOf(&part);
    const char* text = storage != nullptr ? storage->GetString(index) : nullptr;
    return text != nullptr ? text : "";
}

// A 16.16 pair of pool indices: the low half always names a string, the
// high half only below 0xFFFF0000.
void NamePair(const CarPart& part, uint32_t offsets, const char** first, const char** second) {
    *first = PoolString(part, offsets & 0xFFFFu);
    *second = offsets < 0xFFFF0000u ? PoolString(part, offsets >> 16) : nullptr;
}

// Passing the hash so far as the start value lets a name grow piece by piece, even when only the
// hash of its front is known.
uint32_t Continue(uint32_t hash, const char* text) {
    return StringHash33(text, hash);
}

} // namespace

uint32_t CarPart::GetPartNameHash() const {
    const uint32_t selector = GetAttributeInt(StringHash("PART_NAME_SELECTOR"), 0xFFFFFFFFu);
    const uint32_t baseHash = GetAttributeInt(StringHash("PART_NAME_BASE_HASH"), 0xFFFFFFFFu);
    // Without a selector the base hash is the whole answer and no pool names are added.
    if (selector == 0xFFFFFFFFu) return baseHash;
    uint32_t hash = selector == 0   ? GetCarTypeHash()
                    : selector == 1 ? GetBrandHash()
                    : selector == 2 ? baseHash
                                    : 0xFFFFFFFFu;
    const char* first = nullptr;
    const char* second = nullptr;
    // 0x00050002 names string 2 and then string 5. When the attribute is missing, the low half
    // asks for string 0xFFFF, which reads as "" if it lies past the pool, and there is no second
    // name.
    NamePair(*this, GetAttributeInt(StringHash("PART_NAME_OFFSETS"), 0xFFFFFFFFu), &first, &second);
    hash = Continue(Continue(hash, "_"), first);
    if (second != nullptr) hash = Continue(Continue(hash, "_"), second);
    return hash;
}

// A part with a model table row is answered from that row alone; the name is hashed only for parts
// without one. 0 means there is no model to draw.
uint32_t CarPart::GetModelNameHash(int group, int lod, int morph) const {
    if (lod < 0) return 0;
    const CarPartAttribute* rowIndex = GetAttribute(StringHash("MODEL_TABLE_OFFSET"));
    if (rowIndex != nullptr) {
        const LoadedCarPartDatabase* tables = CarPartDatabaseList::TablesFor(this);
        // Levels lie 12 entries apart, so group 0, level 2, morph 3 is entry 27. The sum is made
        // in 64 bits so that large arguments can't overflow before the range check.
        const int64_t entry = int64_t(CarPartModelTableRow::kNumEntries) * group + 12 * int64_t(lod) + morph;
        if (tables == nullptr || rowIndex->mValue >= tables->mModelRowCount || entry < 0 ||
            entry >= CarPartModelTableRow::kNumEntries)
            return 0;
        const CarPartModelTableRow& row = tables->mModelRows[rowIndex->mValue];
        const int32_t value = row.mEntries[entry];
        // An entry of -1, or a flag on the row, means no model.
        return value == -1 || row.mFlag != 0 ? 0 : uint32_t(value);
    }
    const uint32_t selector = GetAttributeInt(StringHash("LOD_NAME_PREFIX_SELECTOR"), 0xFFFFFFFFu);
    uint32_t hash = selector == 0   ? GetCarTypeHash()
                    : selector == 1 ? GetBrandHash()
                    : selector == 2 ? GetAttributeInt(StringHash("LOD_NAME_PREFIX_NAMEHASH"), 0)
                                    : 0xFFFFFFFFu;
    const CarPartAttribute* maxLod = GetAttribute(StringHash("MAX_LOD"));
    // The limit is inclusive: a MAX_LOD of 2 admits levels 0 to 2. Without the attribute there is
    // no model at all.
    if (maxLod == nullptr || int32_t(maxLod->mValue) < lod) return 0;
    // This only asks whether the part has morph targets; the number isn't compared with the one
    // requested.
    if (morph >= 1 && GetAttributeInt(StringHash("MORPHTARGET_NUM"), 0) == 0) return 0;
    // The level's character; past the end of the string there is none, and
    // the name ends before it as a formatted "%c" of 0 would end it.
    const char* characters = PoolString(*this, GetAttributeInt(StringHash("LOD_CHARACTERS_OFFSET"), 0xFFFFu));
    const char c = size_t(lod) < std::strlen(characters) ? characters[lod] : 0;
    const char* first = nullptr;
    const char* second = nullptr;
    NamePair(*this, GetAttributeInt(StringHash("LOD_BASE_NAME"), 0xFFFFFFFFu), &first, &second);
    hash = Continue(Continue(hash, "_"), first);
    if (second != nullptr) hash = Continue(Continue(hash, "_"), second);
    if (morph >= 1) {
        char target[16];
        // Targets count from 1 in the argument but from 0 in the name: morph 1 adds "_T0".
        std::snprintf(target, sizeof(target), "_T%d", morph - 1);
        hash = Continue(hash, target);
    }
    // The level comes last. With names "A" and "B", morph 1 and level character "C", the prefix
    // hash continues with "_A_B_T0_C". A zero character ends the text after the underscore.
    const char tail[3] = {'_', c, 0};
    return Continue(hash, tail);
}

// Only the hue of the stored colour survives. A grey has hue 0, so 100, 100, 100 at saturation 255
// and value 255 comes out as pure red, 0xFFFF0000.
uint32_t CarPart::GetTintedColour(int saturation, int value) const {
    const float red = float(GetAttributeInt(StringHash("RED"), 0) & 0xFFu) / 255.0f;
    const float green = float(GetAttributeInt(StringHash("GREEN"), 0) & 0xFFu) / 255.0f;
    const float blue = float(GetAttributeInt(StringHash("BLUE"), 0) & 0xFFu) / 255.0f;
    float h = 0.0f, s = 0.0f, v = 0.0f;
    ToHsv(red, green, blue, &h, &s, &v);
    float r = 0.0f, g = 0.0f, b = 0.0f;
    FromHsv(h, float(saturation) / 255.0f, float(value) / 255.0f, &r, &g, &b);
    return 0xFF000000u | ToByte(r) << 16 | ToByte(g) << 8 | ToByte(b);
}

bool CarPart::IsMorphTarget() const {
    return GetAttributeInt(kMorphTargetKey, 0) == 1;
}

bool CarPart::HasLayoutFlag(const CarPart* part) {
    if (part == nullptr || !part->IsPresent()) return false;
    const Attrib::Gen::TypedInstance<kCarPartClassKey, kLayoutSize> layout(part->mCollection);
    uint32_t word = 0;
    // The layout is handled as raw bytes, so the word is copied out; its four bytes at 20 end well
    // within the 32.
    std::memcpy(&word, layout.GetLayoutBytes() + kLayoutFlagOffset, sizeof(word));
    return word == 1;
}
