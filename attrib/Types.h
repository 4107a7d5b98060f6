#pragma once
// Value types stored in attribute data, and the zero block that stands in
// for an absent value or layout.
#include "core/Types.h"

#include <cstdint>

namespace Attrib {

class Collection;

// Size of the static zero block. It covers the largest fixed layout a class
// may have; vaults with larger layouts are refused.
inline constexpr uint32_t kDefaultDataAreaSize = 4096;

// A static zero-filled block read in place of an absent layout or value: an
// int 0, a float 0, an empty text, a reference to nothing. The size argument
// plays no part. Nothing may write to it.
const void* DefaultDataArea(uint32_t size);

// Header of an inline array value; the elements follow from offset 8.
struct Array {
    uint16_t mAllocated;   // elements there is room for
    uint16_t mCount;       // elements in use
    uint16_t mElementSize; // bytes per element
    uint16_t mFlags;       // kept as stored

    // Element count of an array block; 0 for a null block.
    static uint32_t GetLength(const Array* array) { return array != nullptr ? array->mCount : 0; }
    uint32_t GetLength() const { return mCount; }
    uint32_t GetElementSize() const { return mElementSize; }
    // Element `index`, null when out of range.
    void* GetElement(uint32_t index) {
        return index < mCount ? reinterpret_cast<uint8_t*>(this + 1) + index * mElementSize : nullptr;
    }
    const void* GetElement(uint32_t index) const { return const_cast<Array*>(this)->GetElement(index); }
};
static_assert(sizeof(Array) == 8);

// A stored reference from one collection to another: {class key, collection
// key, cached collection}.
class RefSpec {
public:
    RefSpec() = default;
    RefSpec(uint32_t classKey, uint32_t collectionKey) : mClassKey(classKey), mCollectionKey(collectionKey) {}
    RefSpec(const RefSpec& other) = default;
    RefSpec& operator=(const RefSpec& other) = default;

    uint32_t GetClassKey() const { return mClassKey; }
    uint32_t GetCollectionKey() const { return mCollectionKey; }
    void SetCollection(uint32_t classKey, uint32_t collectionKey);

    // The collection the reference names, null when it cannot be resolved.
    // The name is resolved on every call and the result cached, so the
    // cache never hands out a collection that has been freed since.
    const Collection* GetCollection() const;
    // The collection, else the "default" collection of the class.
    const Collection* GetCollectionOrDefault() const;
    // Forgets the cached collection.
    void ReleaseCollection() const;

    // References sort by class key, then collection key.
    bool operator<(const RefSpec& other) const {
        return mClassKey != other.mClassKey ? mClassKey < other.mClassKey
                                            : mCollectionKey < other.mCollectionKey;
    }

private:
    uint32_t mClassKey = 0;
    uint32_t mCollectionKey = 0;
    mutable const Collection* mCollection = nullptr;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(void*) == 4, "the layout below holds 32-bit pointer slots");
static_assert(sizeof(RefSpec) == 12);
#endif

// A key with its text: {32-bit key, text pointer}.
struct StringKey {
    uint32_t mKey;
    const char* mString;

    uint32_t GetKey() const { return mKey; }
    // The key's text, the empty text when it has none.
    const char* GetString() const { return mString != nullptr ? mString : ""; }
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(StringKey) == 8);
#endif

// A size-prefixed block of bytes, the value of blob attributes.
struct Blob {
    uint32_t mSize;
    const uint8_t* mData;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(Blob) == 8);
#endif

// The value types attribute definitions name, by the key of the type name.
struct TypeRecord {
    uint32_t mTypeKey;
    const char* mName;
};

class TypeTable {
public:
    static uint32_t GetCount();
    // Record `index` in table order; null past the end.
    static const TypeRecord* GetRecord(uint32_t index);
    // The name of a type key, null when the table does not hold it.
    static const char* FindName(uint32_t typeKey);
};

// Keys of the type names the database itself treats specially.
uint32_t RefSpecTypeKey();

} // namespace Attrib
