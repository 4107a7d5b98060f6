#pragma once
// One part of a car: a 16-byte copy of a part-database entry, tagged with the
// attribute collection that describes it and the kit it came from. The same
// record fills a slot of a ride configuration, a vinyl layer and a blueprint.
#include <cstddef>
#include <cstdint>

namespace Attrib {
class Collection;
}

// Class of the attribute collections that describe parts.
constexpr uint32_t kCarPartClassKey = 0x201CBC7E;

// One attribute record of the car part database.
struct CarPartAttribute {
    uint32_t mKey;
    uint32_t mValue;
};
static_assert(sizeof(CarPartAttribute) == 8);

struct CarPart {
    static constexpr uint16_t kNoAttributes = 0xFFFF;
    // Paint modes (the word at offset 10 read as a mode).
    static constexpr uint16_t kPaintModeBody = 0;
    static constexpr uint16_t kPaintModeFlagged = 1;
    // Attribute key read by IsMorphTarget.
    static constexpr uint32_t kMorphTargetKey = 0x87557E1E;

    uint8_t mPresent;        // non-zero: the slot holds this part
    uint8_t mCarTypeIndex;   // byte 1: see GetNameTableIndex and GetCarTypeIndex
    uint16_t mAttributeList; // index into the database's attribute lists; 0xFFFF: none
    const Attrib::Collection* mCollection;
    uint16_t mKitNumber;
    uint16_t mPaintFlags; // word at 10: see GetPaintMode and GetPaintFlags
    uint32_t mReserved;

    // Clears the whole record: not present, paint mode 0, no attributes.
    void Clear() { *this = CarPart{0, 0, kNoAttributes, nullptr, 0, 0, 0}; }
    bool IsPresent() const { return mPresent != 0; }
    // Same collection, kit number and paint mode.
    bool IsSame(const CarPart& other) const {
        return mCollection == other.mCollection && mKitNumber == other.mKitNumber &&
               mPaintFlags == other.mPaintFlags;
    }

    // Byte 1 as the index into the car part database's name-hash table.
    uint8_t GetNameTableIndex() const { return mCarTypeIndex; }
    // Byte 1 as the index into the database's car-type hashes (the blueprint
    // and part-list code's reading).
    uint8_t GetCarTypeIndex() const { return mCarTypeIndex; }
    // The word at 10 as a paint mode: 0 body paint, 1 flagged paint, other
    // values the slot's own paint.
    uint16_t GetPaintMode() const { return mPaintFlags; }
    // The word at 10 as paint flags: four 3-bit material kinds (one per paint
    // area), then four painted bits.
    uint16_t GetPaintFlags() const { return mPaintFlags; }

    // Attribute reads from the tables of the pack that holds the part, or,
    // for a copy, from the installed car part database storage.
    // The next record with key (0: any) after `after` (null: from the
    // first); null without attributes, when `after` is last or not in the
    // part's list, or when none matches.
    const CarPartAttribute* GetAttribute(uint32_t key, const CarPartAttribute* after = nullptr) const;
    // Value of the first record with key, else fallback.
    uint32_t GetAttributeInt(uint32_t key, uint32_t fallback) const;
    // Drawing queries: the first attribute of the key, 0 without one.
    // The name hash put in front of the part's model names.
    uint32_t GetNamePrefixHash() const;
    // The hash a wheel's texture names continue from.
    uint32_t GetTextureBaseHash() const;
    // The key of the material that colours the part.
    uint32_t GetMaterialHash() const;
    // A wheel's spoke count (the attribute's absolute value).
    uint32_t GetSpokeCount() const;
    // The string of the "NAME_OFFSET" attribute; null when absent or when the
    // offset or its text leaves the string block.
    const char* GetName() const;
    // Whether "KITNOTPAINT%02d" of the kit number exists and is non-zero.
    bool IsKitNotPaintable() const;
    // From "PARTID_UPGRADE_GROUP": value >> 8 and value & 0x1F (0 without).
    int GetUpgradeLevel() const;
    int GetUpgradeGroup() const;
    // The same attribute as the part search reads it: the part group in
    // bits 8-23 (signed) and the upgrade level in bits 5-7 (0 without).
    int GetSearchGroup() const;
    int GetSearchLevel() const;

    // The car-type hash at the part's car-type index, in the tables of the
    // pack that holds the part (the current tables for a copy); 0 when there
    // are none or the index lies past them.
    uint32_t GetCarTypeHash() const;
    // Attribute 0xEBB03E66: the brand's name hash; 0 without.
    uint32_t GetBrandHash() const;
    // The name hash the part is found by: from "PART_NAME_SELECTOR",
    // "PART_NAME_BASE_HASH" and the pool names of "PART_NAME_OFFSETS".
    uint32_t GetPartNameHash() const;
    // The name hash of the model that draws the part in a model group at a
    // level of detail and morph target (0: the base model); 0 for none.
    uint32_t GetModelNameHash(int group, int lod, int morph) const;
    // The part's RED, GREEN, BLUE colour with its saturation and value
    // replaced by saturation / 255 and value / 255; 0xFFRRGGBB.
    uint32_t GetTintedColour(int saturation, int value) const;
    // Attribute kMorphTargetKey equals 1.
    bool IsMorphTarget() const;
    // Word 5 of the 32-byte generated layout of the part's collection is 1;
    // false for a null or absent part, or a collection that cannot back
    // that layout.
    static bool HasLayoutFlag(const CarPart* part);
    static constexpr uint32_t kLayoutSize = 32;
    static constexpr uint32_t kLayoutFlagOffset = 20;
};
static_assert(sizeof(CarPart) == 16);
static_assert(offsetof(CarPart, mCollection) == 4 && offsetof(CarPart, mKitNumber) == 8);
static_assert(offsetof(CarPart, mPaintFlags) == 10 && offsetof(CarPart, mReserved) == 12);

// The car part database's attribute storage, used in place: attribute lists
// of signed 16-bit words ({count, count record indices}, a part's list found
// by its attribute-list index), the 8-byte records, and the string block that
// text values index in 4-byte units.
struct CarPartAttributeStorage {
    const int16_t* mLists = nullptr;
    uint32_t mListWords = 0;
    const CarPartAttribute* mRecords = nullptr;
    uint32_t mRecordCount = 0;
    const char* mStrings = nullptr;
    uint32_t mStringBytes = 0;

    // The list at index: its count and first entry; false when the index, the
    // count or the list's end lies outside the storage.
    bool GetList(uint32_t index, const int16_t** entries, uint32_t* count) const;
    // Record n, null outside the records.
    const CarPartAttribute* GetRecord(int32_t n) const;
    // The text at offset x 4 of the string block, null when it starts or
    // runs past the block's end.
    const char* GetString(uint32_t offset) const;
};

// Installs the storage the parts' attribute reads use (null: none); the
// caller keeps it alive while installed.
void InstallCarPartAttributeStorage(const CarPartAttributeStorage* storage);
const CarPartAttributeStorage* GetCarPartAttributeStorage();
