#pragma once
// The car types: the table of 208-byte car-type records of the car headers
// file, and their "car" attribute collections.
#include "core/Hash.h"

#include <cstddef>
#include <cstdint>

namespace Attrib {
class Collection;
}

// Class of the per-car-type attribute collections; a car type's collection
// key is Attrib::HashString of its name.
inline constexpr uint32_t kCarClassKey = Attrib::StringToKey("car");

struct CarTypeInfo {
    char mName[32];       // zero-terminated; the car's folder name
    char mSecondName[32]; // the render collection's and vinyl placement's name
    char mGeometryFile[32];
    char mMemoryClass[32]; // memory budget class name
    uint32_t mKey;         // StringHash of the name
    int32_t mLodFlag;
    uint32_t mRenderCarTypeKey;
    uint8_t mNumberedSkin;
    uint8_t mCompositeSkin;
    uint8_t mDefaultSkin;
    uint8_t mPad;
    uint32_t mStockBodyPaintHash;
    uint8_t mReserved[60];
};
static_assert(sizeof(CarTypeInfo) == 208);
static_assert(offsetof(CarTypeInfo, mKey) == 128 && offsetof(CarTypeInfo, mStockBodyPaintHash) == 144);

namespace CarTypeDatabase {

// Takes the car-type table of a car headers chunk payload (kept in place, not
// copied): the records start at the first 16-byte boundary at or after the
// payload; the count is the whole records that fit. Every record's two names
// must be terminated inside their fields or the table is refused (false,
// nothing changes).
bool LoadTable(const void* payload, uint32_t size);
// Forgets the table (the chunk is being unloaded).
void UnloadTable();
int GetCarTypeCount();
const CarTypeInfo* GetCarTypeInfo(int index);

// The record whose key equals nameHash; null when none.
const CarTypeInfo* FindCarTypeInfoByHash(uint32_t nameHash);
// Same search, by the car type key.
const CarTypeInfo* FindCarTypeInfo(uint32_t carTypeKey);
// The key stored in the record named by nameHash; 0 when unknown.
uint32_t GetCarTypeKey(uint32_t nameHash);
bool IsCarTypeKnown(uint32_t carTypeKey);
// The car type's "car" attribute collection; null when the car type or the
// collection is missing.
const Attrib::Collection* GetCarCollection(uint32_t carTypeKey);

} // namespace CarTypeDatabase
