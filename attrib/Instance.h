#pragma once
// Attribute instances: 16-byte handles on one collection, the base of every
// generated attribute class. An instance without a collection (or on a
// collection without a layout) reads the zero block, so every attribute
// reads as zero.
#include "attrib/Database.h"

#include <cstdint>

namespace Attrib {

class Instance;

// An attribute found through an instance: {instance, owning collection,
// node, data}, all zero when absent; the data pointer is null for arrays.
struct Attribute {
    const Instance* mInstance = nullptr;
    const Collection* mCollection = nullptr;
    const Node* mNode = nullptr;
    void* mData = nullptr;

    bool IsValid() const { return mNode != nullptr; }
    uint32_t GetKey() const { return mNode != nullptr ? mNode->mKey : 0; }
    uint32_t GetTypeKey() const { return mNode != nullptr ? mNode->mDefinition->mTypeKey : 0; }
    // The array's count, 1 for a scalar, 0 when absent.
    uint32_t GetLength() const;
    // Element `index`; null when out of range or, for a scalar, for any
    // index but 0.
    void* GetElementPointer(uint32_t index) const;
    // Writable: the attribute belongs to the instance's own runtime collection.
    bool IsMutable() const;
    // Sets an array's element count (new elements read zero); false when the
    // attribute is not a mutable array or memory is short.
    bool Resize(uint32_t count);

private:
    const Collection* Owner() const;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(void*) == 4, "the layout below holds 32-bit pointer slots");
static_assert(sizeof(Attribute) == 16);
#endif

// Walks the own attributes of a collection in stored order.
class AttributeIterator {
public:
    AttributeIterator() = default;
    AttributeIterator(const Collection* collection) : mCollection(collection) {}
    bool IsValid() const { return mCollection != nullptr && mIndex < mCollection->GetNodeCount(); }
    uint32_t GetKey() const { return IsValid() ? mCollection->GetNode(mIndex)->mKey : 0; }
    // Advances to the next attribute; false at the end.
    bool Next() {
        if (!IsValid()) return false;
        ++mIndex;
        return IsValid();
    }

private:
    const Collection* mCollection = nullptr;
    uint32_t mIndex = 0;
};

class Instance {
public:
    enum : uint32_t { kRuntime = 0x01 }; // bound to a collection created at run time

    Instance() = default;
    // Takes a reference on the collection and reads its layout.
    explicit Instance(const Collection* collection, const void* owner = nullptr);
    Instance(uint32_t classKey, uint32_t collectionKey, const void* owner = nullptr);
    explicit Instance(const RefSpec& ref, const void* owner = nullptr);
    Instance(const Instance& other);
    Instance& operator=(const Instance& other);
    ~Instance();

    // Rebinds: releases the old collection, references the new one and
    // reloads the layout pointer.
    void ChangeCollection(const Collection* collection);
    void SetRefSpec(const RefSpec& ref);
    void SetRefSpecOrDefault(const RefSpec& ref);

    const Collection* GetCollection() const { return mCollection; }
    const void* GetLayoutPointer() const { return mLayout; }
    // The layout of a writable instance, null otherwise.
    void* GetWritableLayout() const;
    // The object the instance was made for, as its binder gives it (null
    // unless given); the database itself does not use it.
    const void* GetOwner() const { return mOwner; }
    void SetOwner(const void* owner) { mOwner = owner; }
    uint32_t GetFlags() const { return mFlags; }
    bool IsValid() const { return mCollection != nullptr; }
    bool IsWritable() const { return (mFlags & kRuntime) != 0; }

    // Keys of the bound collection, its class and its parent; 0 without one.
    uint32_t GetCollectionKey() const { return mCollection != nullptr ? mCollection->GetKey() : 0; }
    uint32_t GetClassKey() const { return mCollection != nullptr ? mCollection->GetClassKey() : 0; }
    uint32_t GetParentCollectionKey() const {
        return mCollection != nullptr ? mCollection->GetParentKey() : 0;
    }

    // Pointer to element `index` of attribute `key`, searching the
    // collection, its parents and the class defaults; null when unbound or
    // absent (callers then read the zero block).
    void* GetAttributePointer(uint32_t key, uint32_t index) const {
        return mCollection != nullptr ? mCollection->GetAttributePointer(key, index) : nullptr;
    }
    // True when the collection, a parent or the class defaults carry `key`.
    bool HasAttribute(uint32_t key) const;
    Attribute Get(uint32_t key) const;
    AttributeIterator GetIterator() const { return AttributeIterator(mCollection); }

    // Makes the instance writable: a new runtime collection `collectionKey`
    // of class `classKey` whose parent is the old collection and whose
    // layout starts as a copy of the old one; `flags` join the instance's
    // flags. Nothing when already writable. False when the class is unknown,
    // the key is used, the old collection is of another class or memory is
    // short; the instance is then unchanged.
    bool Modify(uint32_t classKey, uint32_t collectionKey, uint32_t flags = 0);
    // Adds attribute `key` with `count` elements (zeros) to a writable
    // instance's own collection, or resizes an own array; false otherwise.
    bool AddAttribute(uint32_t key, uint32_t count);
    // Re-parents a writable instance's collection to the collection of that
    // key in its class (0: no parent); reference counts move with it.
    bool SetParent(uint32_t collectionKey);

private:
    void Bind(const Collection* collection);
    void Unbind();

    const Collection* mCollection = nullptr;
    const void* mLayout = DefaultDataArea(0);
    const void* mOwner = nullptr;
    uint32_t mFlags = 0;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(Instance) == 16);
#endif

} // namespace Attrib
