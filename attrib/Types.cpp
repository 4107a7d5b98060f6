/*
 * Backs the attribute value types: the shared zero block, the table that maps type keys to names,
 * and references that name a collection by class key and collection key. A reference is looked up
 * in the database again on each GetCollection call, and its cached pointer merely records the last
 * result.
 */
#include "attrib/Types.h"

#include "attrib/Database.h"
#include "attrib/Key.h"

namespace Attrib {
namespace {

alignas(16) const uint8_t gDefaultDataArea[kDefaultDataAreaSize] = {};

const char* const kTypeNames[] = {
    "QZ::Reflection::Float",
    "QZ::Reflection::Double",
    "QZ::Reflection::Int64",
    "QZ::Reflection::UInt64",
    "QZ::Reflection::Int32",
    "QZ::Reflection::Int16",
    "QZ::Reflection::Int8",
    "QZ::Reflection::UInt32",
    "QZ::Reflection::UInt16",
    "QZ::Reflection::UInt8",
    "QZ::Reflection::Char",
    "QZ::Reflection::Bool",
    "QZ::Reflection::Text",
    "Attrib::StringKey",
    "GCollectionKey",
    "Attrib::RefSpec",
    "Curve",
    "AxlePair",
    "Attrib::Blob",
};
constexpr uint32_t kTypeCount = sizeof(kTypeNames) / sizeof(kTypeNames[0]);

// Hashes the names on the first call; later calls return the same static array, so record pointers
// stay valid.
const TypeRecord* Records() {
    static TypeRecord records[kTypeCount];
    static bool built = false;
    if (!built) {
        for (uint32_t i = 0; i < kTypeCount; ++i)
            records[i] = TypeRecord{StringToKey(kTypeNames[i]), kTypeNames[i]};
        built = true;
    }
    return records;
}

} // namespace

const void* DefaultDataArea(uint32_t) {
    return gDefaultDataArea;
}

uint32_t TypeTable::GetCount() {
    return kTypeCount;
}

const TypeRecord* TypeTable::GetRecord(uint32_t index) {
    return index < kTypeCount ? &Records()[index] : nullptr;
}

const char* TypeTable::FindName(uint32_t typeKey) {
    for (uint32_t i = 0; i < kTypeCount; ++i) {
        if (Records()[i].mTypeKey == typeKey) return Records()[i].mName;
    }
    return nullptr;
}

uint32_t RefSpecTypeKey() {
    static const uint32_t key = StringToKey("Attrib::RefSpec");
    return key;
}

// The cached pointer belonged to the old keys, so it is dropped with them.
void RefSpec::SetCollection(uint32_t classKey, uint32_t collectionKey) {
    mClassKey = classKey;
    mCollectionKey = collectionKey;
    mCollection = nullptr;
}

const Collection* RefSpec::GetCollection() const {
    const Collection* c = FindCollection(mClassKey, mCollectionKey);
    // Written only on a change: a reference read from the zero block stays
    // untouched.
    if (c != mCollection) mCollection = c;
    return c;
}

// Falls back within the same class; the result is still null when that class has no default
// collection.
const Collection* RefSpec::GetCollectionOrDefault() const {
    const Collection* c = GetCollection();
    return c != nullptr ? c : FindCollection(mClassKey, kDefaultCollectionKey);
}

// Tests before writing, so a reference read from the constant zero block is left alone.
void RefSpec::ReleaseCollection() const {
    if (mCollection != nullptr) mCollection = nullptr;
}

} // namespace Attrib
