#pragma once
// The attribute database: classes of collections, collections of keyed
// attribute values with parent chains and reference counts, and the garbage
// list through which unreferenced collections are freed.
//
// Ownership rules:
// - A collection is held by the references on it: every instance bound to
//   it, every child collection that names it as parent and, for a collection
//   loaded from a vault, the vault's own hold until the vault or a caller
//   releases it. A count that reaches zero puts the collection on the garbage
//   list; CollectGarbage frees what is still unreferenced there, runtime and
//   vault collections alike.
// - A class is defined by one loaded vault and lives while that vault or any
//   collection of the class does.
// - Memory goes back to the allocator it came from.
//
// The database is used from the game thread only.
#include "attrib/Allocator.h"
#include "attrib/Key.h"
#include "attrib/Types.h"

#include <cstdint>

namespace Attrib {

class Class;
class Vault;

// Definition of one attribute of a class.
struct Definition {
    enum : uint8_t { kArray = 0x01 };
    static constexpr uint32_t kNoLayoutOffset = 0xFFFFFFFFu;

    uint32_t mKey;
    uint32_t mTypeKey;
    uint16_t mElementSize;
    uint8_t mFlags; // bit 0: array attribute
    uint8_t mReserved;
    uint32_t mLayoutOffset; // offset in the fixed layout, kNoLayoutOffset for a keyed attribute

    uint32_t GetKey() const { return mKey; }
    uint32_t GetTypeKey() const { return mTypeKey; }
    uint32_t GetElementSize() const { return mElementSize; }
    uint8_t GetFlags() const { return mFlags; }
    bool IsArray() const { return (mFlags & kArray) != 0; }
    bool IsLayoutField() const { return mLayoutOffset != kNoLayoutOffset; }
    uint32_t GetLayoutOffset() const { return mLayoutOffset; }
};
static_assert(sizeof(Definition) == 16);

// One keyed value of a collection or of a class's defaults. For an array the
// data is the inline array block; for a layout field the data is null and the
// value lives in the owning collection's layout.
struct Node {
    enum : uint32_t { kOwnedData = 0x01, kLayoutField = 0x02 };

    uint32_t mKey;
    const Definition* mDefinition;
    void* mData;
    uint32_t mFlags;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(void*) == 4, "the layout below holds 32-bit pointer slots");
static_assert(sizeof(Node) == 16);
#endif

// Keyed nodes in stored order with a hash index over them.
struct NodeTable {
    Node* mNodes = nullptr;
    uint16_t* mIndex = nullptr; // node number per slot, kEmpty when free
    uint16_t mCount = 0;
    uint16_t mCapacity = 0;
    uint16_t mIndexMask = 0; // slot count - 1 (a power of two), 0 without an index

    static constexpr uint16_t kEmpty = 0xFFFF;
    static constexpr uint32_t kMaxNodes = 0x4000;

    const Node* Find(uint32_t key) const {
        if (mIndex == nullptr) return nullptr;
        for (uint32_t slot = key & mIndexMask;; slot = (slot + 1) & mIndexMask) {
            uint16_t n = mIndex[slot];
            if (n == kEmpty) return nullptr;
            if (mNodes[n].mKey == key) return &mNodes[n];
        }
    }
    // Slot count for `nodes` nodes: a power of two at least twice as large.
    static uint32_t IndexSlotsFor(uint32_t nodes);
    // Rebuilds the index over the nodes (the index must have room).
    void BuildIndex(uint32_t slots);
};

// 12-byte entry of a class's collection table.
struct CollectionTableEntry {
    uint32_t mKey; // 0: free slot
    Collection* mCollection;
    uint32_t mDistance; // probe distance from the key's home slot
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(CollectionTableEntry) == 12);
#endif

class Collection {
public:
    uint32_t GetKey() const { return mKey; }
    uint32_t GetClassKey() const { return mClassKey; }
    const Class* GetClass() const { return mClass; }
    const Collection* GetParent() const { return mParent; }
    uint32_t GetParentKey() const { return mParent != nullptr ? mParent->mKey : 0; }
    // The vault the collection was loaded from; null for a runtime
    // collection and for one whose vault has been unloaded.
    const Vault* GetVault() const { return mVault; }
    bool IsRuntime() const { return (mFlags & kRuntime) != 0; }
    // Fixed layout block, null when the class has none.
    void* GetLayout() const { return mLayout; }
    int32_t GetRefCount() const { return mRefCount; }
    // True when `ancestor` is this collection's parent, the parent's parent,
    // and so on (the collection itself does not count).
    bool HasAncestor(const Collection* ancestor) const;

    // Reference counting; a count that reaches zero puts the collection on
    // the garbage list.
    void AddRef() const;
    void Release() const;

    // The node of `key` searched in this collection, its parents and the
    // class defaults, with the collection holding it (layout fields are the
    // bound collection's own). Null when absent.
    const Node* Find(uint32_t key, const Collection** owner) const;
    // Pointer to element `index` of attribute `key`, null when absent.
    void* GetAttributePointer(uint32_t key, uint32_t index) const;
    // Own keyed attributes in stored order.
    uint32_t GetNodeCount() const { return mNodes.mCount; }
    const Node* GetNode(uint32_t n) const { return n < mNodes.mCount ? &mNodes.mNodes[n] : nullptr; }

    // Element pointer of a node found for this collection (see Find).
    void* ElementPointer(const Node* node, uint32_t index) const;
    // Array block of an array node found for this collection.
    Array* ArrayBlock(const Node* node) const;

private:
    friend class Database;
    friend class Vault;
    friend class VaultLoader;
    friend class Instance;
    friend class Class;
    friend struct Attribute;

    enum : uint32_t {
        kRuntime = 0x01,       // created at run time, writable
        kVaultHold = 0x02,     // the vault's own reference is still held
        kOnGarbageList = 0x04, // linked on the garbage list
        kInTable = 0x08,       // entered in its class's collection table
        kOwnedLayout = 0x10,   // the layout block was allocated with the collection
    };

    uint32_t mKey = 0;
    uint32_t mClassKey = 0;
    Class* mClass = nullptr;
    Collection* mParent = nullptr;
    Vault* mVault = nullptr;
    mutable int32_t mRefCount = 0;
    uint32_t mFlags = 0;
    void* mLayout = nullptr;
    NodeTable mNodes;
    IAttribAllocator* mAllocator = nullptr; // where this record's memory came from
    uint32_t mBlockSize = 0;
    Collection* mNextInVault = nullptr;
    mutable Collection* mNextGarbage = nullptr;
};

class Class {
public:
    uint32_t GetKey() const { return mKey; }
    uint32_t GetLayoutSize() const { return mLayoutSize; }

    // The collection of `key`, null when the class has none.
    const Collection* GetCollection(uint32_t key) const;
    // Collection keys in table order; 0 at the end (and for an unknown key).
    uint32_t GetFirstCollectionKey() const;
    uint32_t GetNextCollectionKey(uint32_t key) const;
    uint32_t GetCollectionCount() const { return mTableCount; }

    // Attribute definitions, in the order the class lists them.
    const Definition* FindDefinition(uint32_t key) const {
        if (mDefinitionIndex == nullptr) return nullptr;
        for (uint32_t slot = key & mDefinitionIndexMask;; slot = (slot + 1) & mDefinitionIndexMask) {
            uint16_t n = mDefinitionIndex[slot];
            if (n == NodeTable::kEmpty) return nullptr;
            if (mDefinitions[n].mKey == key) return &mDefinitions[n];
        }
    }
    uint32_t GetDefinitionCount() const { return mDefinitionCount; }
    const Definition* GetDefinition(uint32_t n) const {
        return n < mDefinitionCount ? &mDefinitions[n] : nullptr;
    }
    // The class default of `key`, null when the class has none.
    const Node* FindDefault(uint32_t key) const { return mDefaults.Find(key); }

    // Collection table sizing. The owner may hand the class a table of its
    // own (`capacity` 12-byte entries, freed by the owner once the class uses
    // another) or have the database size one; both refuse a capacity below
    // the number of collections the class holds. A full table is replaced by
    // a larger one of the database's.
    bool SetCollectionTable(void* entries, uint32_t capacity);
    bool ResizeCollectionTable(uint32_t capacity);
    uint32_t GetCollectionTableCapacity() const { return mTableCapacity; }

private:
    friend class Database;
    friend class Vault;
    friend class VaultLoader;
    friend class Collection;
    friend class Instance;

    CollectionTableEntry* FindEntry(uint32_t key) const;
    bool Insert(Collection* collection); // the table must have room
    void Remove(uint32_t key);
    bool Reserve(uint32_t extra);
    void Rehash(CollectionTableEntry* entries, uint32_t capacity, bool owned);
    void AddRef() { ++mRefCount; }
    void Release();

    uint32_t mKey = 0;
    uint32_t mLayoutSize = 0;
    int32_t mRefCount = 0;
    const Vault* mVault = nullptr; // defining vault, null once it is unloaded
    Definition* mDefinitions = nullptr;
    uint16_t* mDefinitionIndex = nullptr;
    uint32_t mDefinitionCount = 0;
    uint32_t mDefinitionIndexMask = 0;
    Node* mLayoutNodes = nullptr; // one per definition, used for layout fields
    NodeTable mDefaults;
    CollectionTableEntry* mTable = nullptr;
    uint32_t mTableCapacity = 0;
    uint32_t mTableCount = 0;
    bool mTableOwned = false;
    uint32_t mBlockSize = 0;
};

class Database {
public:
    static Database& Get();

    // The class of `key`, null when no loaded vault defines it.
    Class* GetClass(uint32_t key) const;
    // Frees every collection of the garbage list that is still unreferenced
    // (freeing one may release its parent, which is freed in the same pass).
    // The per-frame service of the database. Returns the number freed.
    uint32_t CollectGarbage();

    // Creates a writable collection with no vault in `cls` under `key` with
    // `parent` (null or a collection of the same class); its layout is a copy
    // of the parent's (zeros without one). Null when the key is used, the
    // parent is of another class or memory is short.
    Collection* CreateRuntimeCollection(Class* cls, uint32_t key, const Collection* parent);
    // Re-parents a runtime collection; false for a loop or another class.
    bool SetParent(Collection* collection, const Collection* parent);
    // Adds (or resizes) attribute `key` of a runtime collection.
    const Node* AddAttribute(Collection* collection, uint32_t key, uint32_t count);
    // Resizes an array node owned by a runtime collection.
    bool ResizeArray(Collection* collection, const Node* node, uint32_t count);

    uint32_t GetClassCount() const { return mClassCount; }
    uint32_t GetGarbageCount() const;

private:
    friend class Vault;
    friend class VaultLoader;
    friend class Collection;
    friend class Class;

    Database() = default;
    bool AddClass(Class* cls); // room must have been reserved
    bool ReserveClasses(uint32_t extra);
    void RemoveClass(Class* cls);
    void OnZeroRefs(const Collection* collection);
    void FreeCollection(Collection* collection);
    void FreeClass(Class* cls);

    Class** mClasses = nullptr; // open addressing by key, power-of-two size
    uint32_t mClassSlots = 0;
    uint32_t mClassCount = 0;
    Collection* mGarbage = nullptr;
};

// The collection `collectionKey` of class `classKey`, null when absent.
const Collection* FindCollection(uint32_t classKey, uint32_t collectionKey);
// The collection, else the class's "default" collection (null when neither).
const Collection* FindCollectionOrDefault(uint32_t classKey, uint32_t collectionKey);

// A collection key not yet used in the class: the key of the prefix, an
// underscore and eight hex digits of a global counter, the counter advancing
// until the key is free.
uint32_t GenerateUniqueCollectionKey(uint32_t classKey, const char* prefix);
class Instance;
uint32_t GenerateUniqueCollectionKey(const Instance& instance, uint32_t classKey, const char* prefix);

} // namespace Attrib
