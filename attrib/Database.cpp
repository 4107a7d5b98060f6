/*
 * Stores classes and their collections in hash tables, resolves attributes through layouts, nodes
 * and parents, and manages how long all of it lives. A collection whose count reaches zero is only
 * queued; CollectGarbage frees it later if it is still unreferenced. Each collection created here
 * holds a reference to its class and parent, so freeing one may queue the parent or free the class
 * at once. Creating, reparenting and adding attributes work on runtime collections only, which
 * remember the allocator they came from.
 */
#include "attrib/Database.h"

#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "attrib/Vault.h"
#include "core/Console.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Attrib {

// ---- NodeTable -------------------------------------------------------------

uint32_t NodeTable::IndexSlotsFor(uint32_t nodes) {
    // A power of two lets a mask pick the slot, and twice as many slots as nodes keeps probe runs
    // short and ensures an empty slot to end them. Five nodes need 10, so they get 16.
    uint32_t slots = 4;
    while (slots < nodes * 2)
        slots *= 2;
    return slots;
}

void NodeTable::BuildIndex(uint32_t slots) {
    mIndexMask = static_cast<uint16_t>(slots - 1);
    for (uint32_t s = 0; s < slots; ++s)
        mIndex[s] = kEmpty;
    for (uint32_t n = 0; n < mCount; ++n) {
        // Slots hold positions in `mNodes`, so the nodes themselves stay in the order they were
        // added. With mask 7, keys 0x12 and 0x1A both start at slot 2 and the second settles in
        // slot 3.
        uint32_t slot = mNodes[n].mKey & mIndexMask;
        while (mIndex[slot] != kEmpty)
            slot = (slot + 1) & mIndexMask;
        mIndex[slot] = static_cast<uint16_t>(n);
    }
}

// ---- Collection ------------------------------------------------------------

bool Collection::HasAncestor(const Collection* ancestor) const {
    // The walk starts at the parent, so a collection is not its own ancestor; SetParent tests for
    // that case separately.
    for (const Collection* c = mParent; c != nullptr; c = c->mParent) {
        if (c == ancestor) return true;
    }
    return false;
}

void Collection::AddRef() const {
    ++mRefCount;
}

void Collection::Release() const {
    // An extra release is reported and ignored, so the count does not go negative.
    if (mRefCount <= 0) {
        ConsolePrintf("Attrib: collection 0x%08X released more often than referenced\n", mKey);
        return;
    }
    // Zero only queues the collection. Its memory stays valid until CollectGarbage runs, and a new
    // reference before then saves it.
    if (--mRefCount == 0) Database::Get().OnZeroRefs(this);
}

// The class must define the key, or nothing is found. Layout fields are answered from this
// collection alone; other attributes come from the nearest collection up the parent chain, then
// from the class defaults. `owner` is written only when a node is returned.
const Node* Collection::Find(uint32_t key, const Collection** owner) const {
    const Class* cls = mClass;
    const Definition* definition = cls->FindDefinition(key);
    if (definition == nullptr) return nullptr;
    if (definition->IsLayoutField()) {
        if (mLayout == nullptr) return nullptr;
        *owner = this;
        // `mLayoutNodes` runs parallel to `mDefinitions`, so a definition's position also finds
        // its node.
        return &cls->mLayoutNodes[definition - cls->mDefinitions];
    }
    for (const Collection* c = this; c != nullptr; c = c->mParent) {
        if (const Node* node = c->mNodes.Find(key)) {
            *owner = c;
            return node;
        }
    }
    if (const Node* node = cls->mDefaults.Find(key)) {
        *owner = nullptr;
        return node;
    }
    return nullptr;
}

Array* Collection::ArrayBlock(const Node* node) const {
    // A layout node is shared by the whole class and cannot hold the address, so it is worked out
    // from this collection's own layout block. Other nodes carry their data pointer.
    if ((node->mFlags & Node::kLayoutField) != 0) {
        return reinterpret_cast<Array*>(static_cast<uint8_t*>(mLayout) + node->mDefinition->mLayoutOffset);
    }
    return static_cast<Array*>(node->mData);
}

void* Collection::ElementPointer(const Node* node, uint32_t index) const {
    const Definition* definition = node->mDefinition;
    if (definition->IsArray()) return ArrayBlock(node)->GetElement(index);
    // A single value has element 0 and no other.
    if (index != 0) return nullptr;
    if ((node->mFlags & Node::kLayoutField) != 0) {
        return static_cast<uint8_t*>(mLayout) + definition->mLayoutOffset;
    }
    return node->mData;
}

void* Collection::GetAttributePointer(uint32_t key, uint32_t index) const {
    const Collection* owner = nullptr;
    const Node* node = Find(key, &owner);
    if (node == nullptr) return nullptr;
    return ElementPointer(node, index);
}

// ---- Class -----------------------------------------------------------------

CollectionTableEntry* Class::FindEntry(uint32_t key) const {
    // Key 0 marks an empty slot, so it can never be looked up as a collection.
    if (mTableCapacity == 0 || key == 0) return nullptr;
    uint32_t slot = key % mTableCapacity;
    for (uint32_t distance = 0; distance < mTableCapacity; ++distance) {
        CollectionTableEntry& e = mTable[slot];
        // Insert lets an entry far from its home slot push out one that is nearer. Meeting an
        // entry nearer to home than the search has come therefore proves the key absent, without
        // probing on to an empty slot.
        if (e.mKey == 0 || e.mDistance < distance) return nullptr;
        if (e.mKey == key) return &e;
        if (++slot == mTableCapacity) slot = 0;
    }
    return nullptr;
}

const Collection* Class::GetCollection(uint32_t key) const {
    const CollectionTableEntry* e = FindEntry(key);
    return e != nullptr ? e->mCollection : nullptr;
}

uint32_t Class::GetFirstCollectionKey() const {
    for (uint32_t s = 0; s < mTableCapacity; ++s) {
        if (mTable[s].mKey != 0) return mTable[s].mKey;
    }
    return 0;
}

uint32_t Class::GetNextCollectionKey(uint32_t key) const {
    // The walk follows slot order and finds its place again from the key. If that key has been
    // removed the walk ends with 0, and a rehash between calls changes the order.
    const CollectionTableEntry* e = FindEntry(key);
    if (e == nullptr) return 0;
    for (uint32_t s = static_cast<uint32_t>(e - mTable) + 1; s < mTableCapacity; ++s) {
        if (mTable[s].mKey != 0) return mTable[s].mKey;
    }
    return 0;
}

bool Class::Insert(Collection* collection) {
    // A full table is refused here, since the loop below ends only at an empty slot. Callers make
    // room first with Reserve. Duplicate keys are not tested for.
    if (mTableCount >= mTableCapacity) return false;
    CollectionTableEntry entry{collection->mKey, collection, 0};
    uint32_t slot = entry.mKey % mTableCapacity;
    for (;;) {
        CollectionTableEntry& e = mTable[slot];
        if (e.mKey == 0) {
            e = entry;
            break;
        }
        // With capacity 16 and keys 3, 4 and 19 added in that order, 19 starts at slot 3, reaches
        // slot 4 at distance 1 and takes it from key 4, which is at distance 0. Key 4 then moves
        // on to slot 5.
        if (e.mDistance < entry.mDistance) {
            CollectionTableEntry displaced = e;
            e = entry;
            entry = displaced;
        }
        ++entry.mDistance;
        if (++slot == mTableCapacity) slot = 0;
    }
    ++mTableCount;
    // FreeCollection reads this flag to decide whether the class table still has an entry to take
    // out.
    collection->mFlags |= Collection::kInTable;
    return true;
}

void Class::Remove(uint32_t key) {
    CollectionTableEntry* e = FindEntry(key);
    if (e == nullptr) return;
    // The flag must go first, because the shift below may overwrite this entry.
    e->mCollection->mFlags &= ~Collection::kInTable;
    // Backward shift: pull the following displaced entries one slot back.
    uint32_t slot = static_cast<uint32_t>(e - mTable);
    for (;;) {
        uint32_t next = slot + 1 == mTableCapacity ? 0 : slot + 1;
        CollectionTableEntry& n = mTable[next];
        // An empty slot or an entry already at home ends the run. Shifting past it would put an
        // entry before its home slot, where FindEntry does not look.
        if (n.mKey == 0 || n.mDistance == 0) break;
        mTable[slot] = n;
        // One slot nearer to home means a distance one less; FindEntry's early exit relies on this
        // number.
        --mTable[slot].mDistance;
        slot = next;
    }
    mTable[slot] = CollectionTableEntry{0, nullptr, 0};
    --mTableCount;
}

void Class::Rehash(CollectionTableEntry* entries, uint32_t capacity, bool owned) {
    CollectionTableEntry* oldTable = mTable;
    uint32_t oldCapacity = mTableCapacity;
    bool oldOwned = mTableOwned;
    // All-zero entries have key 0, which makes every slot empty.
    std::memset(static_cast<void*>(entries), 0, capacity * sizeof(CollectionTableEntry));
    // The new table goes in before the loop because Insert works on the member fields; the old one
    // stays reachable through the locals. Distances are worked out afresh, as home slots depend on
    // the capacity.
    mTable = entries;
    mTableCapacity = capacity;
    mTableOwned = owned;
    mTableCount = 0;
    for (uint32_t s = 0; s < oldCapacity; ++s) {
        if (oldTable[s].mKey != 0) Insert(oldTable[s].mCollection);
    }
    // Only a table taken by ResizeCollectionTable is freed; one supplied through
    // SetCollectionTable stays with its supplier.
    if (oldOwned) GetDefaultAllocator()->Free(oldTable, oldCapacity * sizeof(CollectionTableEntry));
}

// The memory stays the caller's and must hold `capacity` entries for as long as the class uses it.
// Its previous contents are wiped.
bool Class::SetCollectionTable(void* entries, uint32_t capacity) {
    if (entries == nullptr || capacity == 0 || capacity < mTableCount) return false;
    Rehash(static_cast<CollectionTableEntry*>(entries), capacity, false);
    return true;
}

bool Class::ResizeCollectionTable(uint32_t capacity) {
    // The last test keeps the byte size within 31 bits, so it fits the allocator's 32-bit
    // argument.
    if (capacity == 0 || capacity < mTableCount || capacity > 0x7FFFFFFFu / sizeof(CollectionTableEntry)) {
        return false;
    }
    void* block = GetDefaultAllocator()->Allocate(capacity * sizeof(CollectionTableEntry));
    if (block == nullptr) return false;
    Rehash(static_cast<CollectionTableEntry*>(block), capacity, true);
    return true;
}

bool Class::Reserve(uint32_t extra) {
    if (mTableCount + extra <= mTableCapacity) return true;
    // Growing to at least twice the need spares a rehash on each addition: 17 collections ask for
    // 34 and get 64 slots.
    uint32_t capacity = 16;
    while (capacity < (mTableCount + extra) * 2)
        capacity *= 2;
    return ResizeCollectionTable(capacity);
}

void Class::Release() {
    // Unlike a collection, a class is freed straight away, so it must not be touched after the
    // last release.
    if (--mRefCount == 0) Database::Get().FreeClass(this);
}

// ---- Database --------------------------------------------------------------

Database& Database::Get() {
    // Never destroyed: static instances of generated classes may release
    // their references during program exit.
    static Database* database = new Database();
    return *database;
}

Class* Database::GetClass(uint32_t key) const {
    if (mClassSlots == 0 || key == 0) return nullptr;
    // The loop has no limit of its own. It ends because AddClass keeps at least half of the slots
    // empty.
    for (uint32_t slot = key & (mClassSlots - 1);; slot = (slot + 1) & (mClassSlots - 1)) {
        Class* cls = mClasses[slot];
        if (cls == nullptr) return nullptr;
        if (cls->mKey == key) return cls;
    }
}

// AddClass never grows the table, so this has to be called before adding. The ninth class needs 18
// slots and moves the table from 16 to 32.
bool Database::ReserveClasses(uint32_t extra) {
    if ((mClassCount + extra) * 2 <= mClassSlots) return true;
    uint32_t slots = 16;
    while (slots < (mClassCount + extra) * 2)
        slots *= 2;
    Class** table = static_cast<Class**>(GetDefaultAllocator()->Allocate(slots * sizeof(Class*)));
    if (table == nullptr) return false;
    std::memset(static_cast<void*>(table), 0, slots * sizeof(Class*));
    Class** old = mClasses;
    uint32_t oldSlots = mClassSlots;
    mClasses = table;
    mClassSlots = slots;
    // AddClass counts each class again as it re-enters, so the count starts from zero.
    mClassCount = 0;
    for (uint32_t s = 0; s < oldSlots; ++s) {
        if (old[s] != nullptr) AddClass(old[s]);
    }
    if (old != nullptr) GetDefaultAllocator()->Free(old, oldSlots * sizeof(Class*));
    return true;
}

bool Database::AddClass(Class* cls) {
    // Refusing to go past half full is what lets every probe loop over this table end.
    if ((mClassCount + 1) * 2 > mClassSlots) return false;
    uint32_t slot = cls->mKey & (mClassSlots - 1);
    while (mClasses[slot] != nullptr)
        slot = (slot + 1) & (mClassSlots - 1);
    mClasses[slot] = cls;
    ++mClassCount;
    return true;
}

void Database::RemoveClass(Class* cls) {
    if (mClassSlots == 0) return;
    uint32_t mask = mClassSlots - 1;
    uint32_t slot = cls->mKey & mask;
    // Compares pointers, not keys, so a different class under the same key is left alone.
    while (mClasses[slot] != cls) {
        if (mClasses[slot] == nullptr) return;
        slot = (slot + 1) & mask;
    }
    mClasses[slot] = nullptr;
    --mClassCount;
    // Re-enter the rest of the probe run so later look-ups still reach it.
    for (uint32_t s = (slot + 1) & mask; mClasses[s] != nullptr; s = (s + 1) & mask) {
        Class* moved = mClasses[s];
        // The class is taken out and uncounted before AddClass puts it back, possibly in this same
        // slot. AddClass cannot refuse it, as the table is now emptier than before.
        mClasses[s] = nullptr;
        --mClassCount;
        AddClass(moved);
    }
}

void Database::OnZeroRefs(const Collection* collection) {
    // A collection can reach zero, be referenced again and drop back to zero while still queued.
    // Linking it twice would corrupt the list.
    if ((collection->mFlags & Collection::kOnGarbageList) != 0) return;
    Collection* c = const_cast<Collection*>(collection);
    c->mFlags |= Collection::kOnGarbageList;
    c->mNextGarbage = mGarbage;
    mGarbage = c;
}

uint32_t Database::GetGarbageCount() const {
    uint32_t count = 0;
    for (const Collection* c = mGarbage; c != nullptr; c = c->mNextGarbage)
        ++count;
    return count;
}

// Works from the head until the list is empty. Freeing a collection may queue its parent, so a
// whole chain of otherwise unreferenced parents goes in one call.
uint32_t Database::CollectGarbage() {
    uint32_t freed = 0;
    while (mGarbage != nullptr) {
        Collection* c = mGarbage;
        // The link is read and the entry unhooked first, because FreeCollection gives back the
        // memory that holds it.
        mGarbage = c->mNextGarbage;
        c->mNextGarbage = nullptr;
        c->mFlags &= ~Collection::kOnGarbageList;
        // Its flag is already cleared, so a later drop to zero can queue it again.
        if (c->mRefCount != 0) continue; // referenced again since
        FreeCollection(c);
        ++freed;
    }
    return freed;
}

void Database::FreeCollection(Collection* c) {
    if ((c->mFlags & Collection::kInTable) != 0) c->mClass->Remove(c->mKey);
    if (c->mVault != nullptr) {
        Vault* vault = c->mVault;
        // Walking the links themselves, not the collections, lets the first entry be unlinked in
        // the same way as the others.
        for (Collection** link = &vault->mCollections; *link != nullptr; link = &(*link)->mNextInVault) {
            if (*link == c) {
                *link = c->mNextInVault;
                break;
            }
        }
    }
    // These are copied out because they are still needed after the collection's own block is gone.
    Collection* parent = c->mParent;
    Class* cls = c->mClass;
    IAttribAllocator* allocator = c->mAllocator;
    // For other collections the nodes and layout are not freed separately here; only the
    // collection's block is.
    if ((c->mFlags & Collection::kRuntime) != 0) {
        for (uint32_t n = 0; n < c->mNodes.mCount; ++n) {
            Node& node = c->mNodes.mNodes[n];
            if ((node.mFlags & Node::kOwnedData) != 0) {
                const Array* array = static_cast<const Array*>(node.mData);
                // The size is the 8-byte array header plus the allocated elements, not the ones in
                // use, since an array that shrank keeps its full block.
                uint32_t size = node.mDefinition->IsArray()
                                    ? 8u + uint32_t(array->mAllocated) * node.mDefinition->mElementSize
                                    : node.mDefinition->mElementSize;
                allocator->Free(node.mData, size);
            }
        }
        if (c->mNodes.mNodes != nullptr)
            allocator->Free(c->mNodes.mNodes, c->mNodes.mCapacity * sizeof(Node));
        if (c->mNodes.mIndex != nullptr) {
            allocator->Free(c->mNodes.mIndex, (c->mNodes.mIndexMask + 1u) * sizeof(uint16_t));
        }
        if ((c->mFlags & Collection::kOwnedLayout) != 0) allocator->Free(c->mLayout, cls->mLayoutSize);
    }
    // The block goes back to the allocator recorded at creation, which need not be the current
    // one.
    allocator->Free(c, c->mBlockSize);
    if (parent != nullptr) parent->Release();
    // Released last, as this may free the class.
    cls->Release();
}

void Database::FreeClass(Class* cls) {
    // A class that was never added, or whose key now belongs to another, must not take the other
    // one out.
    if (GetClass(cls->mKey) == cls) RemoveClass(cls);
    if (cls->mTableOwned) {
        GetDefaultAllocator()->Free(cls->mTable, cls->mTableCapacity * sizeof(CollectionTableEntry));
    }
    GetDefaultAllocator()->Free(cls, cls->mBlockSize);
}

Collection* Database::CreateRuntimeCollection(Class* cls, uint32_t key, const Collection* parent) {
    if (cls == nullptr || key == 0 || cls->GetCollection(key) != nullptr) return nullptr;
    if (parent != nullptr && parent->mClass != cls) return nullptr;
    // Room is made before anything is allocated, so the Insert at the end cannot fail.
    if (!cls->Reserve(1)) return nullptr;
    IAttribAllocator* allocator = GetAllocator();
    Collection* c = static_cast<Collection*>(allocator->Allocate(sizeof(Collection)));
    if (c == nullptr) return nullptr;
    void* layout = nullptr;
    if (cls->mLayoutSize != 0) {
        layout = allocator->Allocate(cls->mLayoutSize);
        if (layout == nullptr) {
            allocator->Free(c, sizeof(Collection));
            return nullptr;
        }
        // The parent's layout is copied once. Find never asks a parent for layout fields, so later
        // changes to the parent's do not show here.
        if (parent != nullptr && parent->mLayout != nullptr) {
            std::memcpy(layout, parent->mLayout, cls->mLayoutSize);
        } else {
            std::memset(layout, 0, cls->mLayoutSize);
        }
    }
    new (c) Collection();
    c->mKey = key;
    c->mClassKey = cls->mKey;
    c->mClass = cls;
    c->mParent = const_cast<Collection*>(parent);
    c->mFlags = Collection::kRuntime | (layout != nullptr ? uint32_t(Collection::kOwnedLayout) : 0u);
    c->mLayout = layout;
    c->mAllocator = allocator;
    c->mBlockSize = sizeof(Collection);
    // References are taken only after the last step that can fail, so the failure paths above have
    // just memory to give back.
    cls->AddRef();
    if (parent != nullptr) parent->AddRef();
    cls->Insert(c);
    return c;
}

bool Database::SetParent(Collection* collection, const Collection* parent) {
    if (collection == nullptr || !collection->IsRuntime()) return false;
    // A parent must be of the same class and must not descend from this collection. A cycle would
    // make Find and HasAncestor loop without end. Null is allowed and detaches the collection.
    if (parent != nullptr &&
        (parent->mClass != collection->mClass || parent == collection || parent->HasAncestor(collection))) {
        return false;
    }
    // The new parent is referenced before the old one is released, so setting the same parent
    // again cannot bring its count to zero in between.
    if (parent != nullptr) parent->AddRef();
    Collection* old = collection->mParent;
    collection->mParent = const_cast<Collection*>(parent);
    if (old != nullptr) old->Release();
    return true;
}

static uint32_t NodeDataSize(const Definition* definition, uint32_t count) {
    // The 8 bytes are the array header: three elements of 4 bytes take 20.
    return definition->IsArray() ? 8u + count * definition->mElementSize : definition->mElementSize;
}

// An attribute the collection already has is reused: arrays are resized to `count`, single values
// are left alone. New data starts zeroed. The returned node stays valid only until the next
// attribute is added, since growing the table moves the nodes.
const Node* Database::AddAttribute(Collection* c, uint32_t key, uint32_t count) {
    if (c == nullptr || !c->IsRuntime()) return nullptr;
    const Definition* definition = c->mClass->FindDefinition(key);
    if (definition == nullptr) return nullptr;
    if (definition->IsLayoutField()) {
        const Node* node = &c->mClass->mLayoutNodes[definition - c->mClass->mDefinitions];
        if (definition->IsArray() && !ResizeArray(c, node, count)) return nullptr;
        return node;
    }
    if (const Node* existing = c->mNodes.Find(key)) {
        if (definition->IsArray() && !ResizeArray(c, existing, count)) return nullptr;
        return existing;
    }
    // An array keeps its counts in 16 bits.
    if (definition->IsArray() && count > 0xFFFFu) return nullptr;
    if (c->mNodes.mCount >= NodeTable::kMaxNodes) return nullptr;
    // The collection's own allocator is used, because FreeCollection returns everything to it.
    IAttribAllocator* allocator = c->mAllocator;
    uint32_t dataSize = NodeDataSize(definition, count);
    void* data = allocator->Allocate(dataSize);
    if (data == nullptr) return nullptr;
    std::memset(data, 0, dataSize);
    if (definition->IsArray()) {
        Array* array = static_cast<Array*>(data);
        array->mAllocated = static_cast<uint16_t>(count);
        array->mCount = static_cast<uint16_t>(count);
        array->mElementSize = definition->mElementSize;
    }
    NodeTable& table = c->mNodes;
    if (table.mCount == table.mCapacity) {
        uint32_t capacity = table.mCapacity == 0 ? 4u : table.mCapacity * 2u;
        if (capacity > NodeTable::kMaxNodes) capacity = NodeTable::kMaxNodes;
        uint32_t slots = NodeTable::IndexSlotsFor(capacity);
        Node* nodes = static_cast<Node*>(allocator->Allocate(capacity * sizeof(Node)));
        uint16_t* index = static_cast<uint16_t*>(allocator->Allocate(slots * sizeof(uint16_t)));
        // Both blocks must be in hand before the old ones are freed, so a failure leaves the
        // collection as it was.
        if (nodes == nullptr || index == nullptr) {
            if (nodes != nullptr) allocator->Free(nodes, capacity * sizeof(Node));
            if (index != nullptr) allocator->Free(index, slots * sizeof(uint16_t));
            allocator->Free(data, dataSize);
            return nullptr;
        }
        if (table.mCount != 0)
            std::memcpy(static_cast<void*>(nodes), table.mNodes, table.mCount * sizeof(Node));
        if (table.mNodes != nullptr) allocator->Free(table.mNodes, table.mCapacity * sizeof(Node));
        if (table.mIndex != nullptr)
            allocator->Free(table.mIndex, (table.mIndexMask + 1u) * sizeof(uint16_t));
        table.mNodes = nodes;
        table.mIndex = index;
        table.mCapacity = static_cast<uint16_t>(capacity);
        table.mIndexMask = static_cast<uint16_t>(slots - 1);
    }
    Node& node = table.mNodes[table.mCount++];
    node = Node{key, definition, data, Node::kOwnedData};
    // The index is rebuilt in full after each addition. This enters the new node and also fills a
    // fresh index after growth.
    table.BuildIndex(table.mIndexMask + 1u);
    return &node;
}

bool Database::ResizeArray(Collection* c, const Node* node, uint32_t count) {
    if (c == nullptr || !c->IsRuntime() || !node->mDefinition->IsArray() || count > 0xFFFFu) return false;
    Array* array = c->ArrayBlock(node);
    uint32_t elementSize = node->mDefinition->mElementSize;
    // Shrinking or growing within the block keeps the allocation and changes only the count.
    if (count <= array->mAllocated) {
        if (count > array->mCount) {
            // Elements past the old count may hold earlier values. An array cut from 5 to 3 and
            // then set to 6 has elements 3, 4 and 5 cleared. `array + 1` is the first element,
            // right behind the header.
            std::memset(reinterpret_cast<uint8_t*>(array + 1) + array->mCount * elementSize, 0,
                        (count - array->mCount) * elementSize);
        }
        array->mCount = static_cast<uint16_t>(count);
        return true;
    }
    // Only an array the collection allocated itself can grow; a layout
    // field keeps the room its layout gives it.
    if ((node->mFlags & Node::kOwnedData) == 0) return false;
    Node* own = const_cast<Node*>(node);
    uint32_t newSize = 8u + count * elementSize;
    Array* grown = static_cast<Array*>(c->mAllocator->Allocate(newSize));
    if (grown == nullptr) return false;
    // Clearing the whole block first leaves the added elements at zero once the old ones are
    // copied over.
    std::memset(static_cast<void*>(grown), 0, newSize);
    std::memcpy(static_cast<void*>(grown), array, 8u + array->mCount * elementSize);
    grown->mAllocated = static_cast<uint16_t>(count);
    grown->mCount = static_cast<uint16_t>(count);
    c->mAllocator->Free(array, 8u + array->mAllocated * elementSize);
    // The data has moved, so element pointers taken before the call are no longer valid.
    own->mData = grown;
    return true;
}

// ---- Look-ups --------------------------------------------------------------

const Collection* FindCollection(uint32_t classKey, uint32_t collectionKey) {
    const Class* cls = Database::Get().GetClass(classKey);
    return cls != nullptr ? cls->GetCollection(collectionKey) : nullptr;
}

const Collection* FindCollectionOrDefault(uint32_t classKey, uint32_t collectionKey) {
    const Class* cls = Database::Get().GetClass(classKey);
    if (cls == nullptr) return nullptr;
    const Collection* c = cls->GetCollection(collectionKey);
    // Still null when the class has no default collection either.
    return c != nullptr ? c : cls->GetCollection(kDefaultCollectionKey);
}

// Shared by all classes and prefixes, and it advances for rejected names too.
static uint32_t gUniqueKeyCounter = 0;

// Tries numbered names until one hashes to a key that is neither 0 nor taken in the class. Nothing
// is reserved, so a collection should be created under the key before it can be relied on. The
// prefix must be at most 246 characters to leave room for the underscore, eight digits and the
// terminator.
uint32_t GenerateUniqueCollectionKey(uint32_t classKey, const char* prefix) {
    const Class* cls = Database::Get().GetClass(classKey);
    char text[256];
    for (;;) {
        std::snprintf(text, sizeof(text), "%s_%08x", prefix != nullptr ? prefix : "", gUniqueKeyCounter++);
        uint32_t key = StringToKey(text);
        if (key != 0 && (cls == nullptr || cls->GetCollection(key) == nullptr)) return key;
    }
}

uint32_t GenerateUniqueCollectionKey(const Instance&, uint32_t classKey, const char* prefix) {
    return GenerateUniqueCollectionKey(classKey, prefix);
}

} // namespace Attrib
