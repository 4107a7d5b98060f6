/*
 * Turns a pack's gameplay collections into live objects inside the pack's runtime block and lets
 * code find them by kind, key or link. Build sorts the collections by kind, constructs the objects
 * in place and gives each an empty link table; construction enters an object in its kind's ring
 * and, when gameplay data exists, in the registry. ResolveAllLinks has to follow, since link
 * targets are looked up in that registry and may be built later than the objects naming them.
 * Destroy runs the destructors, which undo those entries, and does not free the block.
 */
#include "gameplay/GRuntimeInstance.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "attrib/Vault.h"
#include "core/Console.h"
#include "core/MemoryPool.h"
#include "gameplay/GActivity.h"
#include "gameplay/GCharacter.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GMarker.h"
#include "gameplay/GTrigger.h"
#include "gameplay/GameplayPack.h"
#include "world/collision/WTrigger.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// One ring per kind, null while the kind has no instance. The head's mPrev is the tail, so no
// separate tail pointer is kept.
GRuntimeInstance* gListHeads[kNumRuntimeKinds] = {};

// Parent chains are walked at most this deep: a chain never holds more
// collections than the database does, and a damaged one cannot loop us.
constexpr int kMaxDepth = 256;

// Both slash styles split the path: "a/b\c" gives "c", and a path ending in a separator gives "".
// The result points into the argument, which must not be null.
const char* LastPathPart(const char* path) {
    const char* last = path;
    for (const char* s = path; *s; ++s)
        if (*s == '/' || *s == '\\') last = s + 1;
    return last;
}

} // namespace

// Adding 15 and clearing the low four bits rounds up to 16, so a 100-byte class takes 112. The
// table is indexed by kind number and must keep the order of GRuntimeKind; a kind out of range
// gives 0.
uint32_t RuntimeObjectSize(int kind) {
    static constexpr uint32_t kSize[kNumRuntimeKinds] = {
        (sizeof(GActivity) + 15) & ~15u,    (sizeof(GHandler) + 15) & ~15u, (sizeof(GState) + 15) & ~15u,
        (sizeof(GCharacter) + 15) & ~15u,   (sizeof(GTrigger) + 15) & ~15u, (sizeof(GMarker) + 15) & ~15u,
        (sizeof(GTrackLayout) + 15) & ~15u,
    };
    return kind >= 0 && kind < kNumRuntimeKinds ? kSize[kind] : 0;
}

GRuntimeInstance::GRuntimeInstance(uint32_t collectionKey, int kind)
    : Attrib::Gen::gameplay(collectionKey), mKind(static_cast<uint8_t>(kind)) {
    // The collection is bound by now, so the key is valid, but a derived class's constructor body
    // has not run yet although the object can already be found.
    Enter();
}

// Null is passed on as a null collection, which skips the copy. The source's links and flags are
// not taken over.
GRuntimeInstance::GRuntimeInstance(const GRuntimeInstance* source, int kind)
    : GRuntimeInstance(source ? source->GetCollection() : nullptr, kind) {}

GRuntimeInstance::GRuntimeInstance(const Attrib::Collection* from, int kind)
    : Attrib::Gen::gameplay(from), mKind(static_cast<uint8_t>(kind)) {
    if (from) {
        const uint32_t parent = from->GetParentKey();
        const uint32_t key = Attrib::GenerateUniqueCollectionKey(kGameplayClassKey, "GRuntimeInstance");
        if (Modify(kGameplayClassKey, key)) {
            // The copy holds the source's own attributes under the source's parent.
            for (uint32_t n = 0; n < from->GetNodeCount(); ++n) {
                const Attrib::Node* node = from->GetNode(n);
                // A node without a definition has no element size to copy by, and layout fields
                // are not added as attributes here.
                if (!node || !node->mDefinition || (node->mFlags & Attrib::Node::kLayoutField)) continue;
                Attrib::Instance src(from);
                const Attrib::Attribute a = src.Get(node->mKey);
                if (!a.IsValid()) continue;
                const uint32_t count = node->mDefinition->IsArray() ? a.GetLength() : 1;
                if (!AddAttribute(node->mKey, count)) continue;
                const Attrib::Attribute b = Get(node->mKey);
                const uint32_t size = node->mDefinition->mElementSize;
                for (uint32_t i = 0; i < count && b.IsValid(); ++i) {
                    // Elements are copied as raw bytes, one by one: an array of 3 elements of 12
                    // bytes makes three copies of 12. An element missing on either side is
                    // skipped.
                    const void* s = a.GetElementPointer(i);
                    void* d = b.GetElementPointer(i);
                    if (s && d) std::memcpy(d, s, size);
                }
            }
            SetParent(parent);
        } else {
            ConsolePrintf("GRuntimeInstance: no writable copy of collection 0x%08X\n", from->GetKey());
        }
    }
    // Runs after the copy so that the instance is listed and registered under the key it ends up
    // with; it also runs when no copy could be made.
    Enter();
}

GRuntimeInstance::~GRuntimeInstance() {
    // Derived destructors have finished here, but the attribute base has not, so Leave can still
    // read the collection key.
    Leave();
}

void GRuntimeInstance::Enter() {
    GRuntimeInstance*& head = gListHeads[mKind];
    if (!head) {
        // A lone instance points at itself both ways, which Leave uses to recognise the last one.
        mPrev = mNext = this;
        head = this;
    } else {
        mNext = head;
        mPrev = head->mPrev;
        // The old tail must be linked to this instance before head->mPrev is overwritten, because
        // that pointer is the way to reach it.
        head->mPrev->mNext = this;
        head->mPrev = this;
    }
    if (GManagerBase* data = TheGameplayData())
        mRegistered = data->RegisterInstance(GetCollectionKey(), this) ? 1 : 0;
    mFlags |= kFlagAlive;
}

// Undoes Enter and drops the link table. The table goes before the flags are cleared, as
// kFlagHeapLinks tells whether this instance owns it; a table in a runtime block is just
// forgotten.
void GRuntimeInstance::Leave() {
    if (mRegistered) {
        if (GManagerBase* data = TheGameplayData()) {
            // Only our own entry leaves: another instance may hold the key.
            if (data->FindInstance(GetCollectionKey()) == this) data->UnregisterInstance(GetCollectionKey());
        }
        mRegistered = 0;
    }
    if (mFlags & kFlagHeapLinks) delete[] mLinks;
    mLinks = nullptr;
    mLinkCount = mLinkCapacity = 0;
    GRuntimeInstance*& head = gListHeads[mKind];
    // The ring has three cases: alone, the head becomes null; among others, the neighbours are
    // joined and the head moves on if it was this one; with a null mNext the instance is in no
    // ring and nothing is unlinked.
    if (mNext == this) {
        if (head == this) head = nullptr;
    } else if (mNext) {
        mPrev->mNext = mNext;
        mNext->mPrev = mPrev;
        if (head == this) head = mNext;
    }
    mPrev = mNext = nullptr;
    mFlags = static_cast<uint16_t>(mFlags & ~(kFlagAlive | kFlagHeapLinks));
}

const GameplayLayout* GRuntimeInstance::Layout() const {
    return GetCollection() ? GameplayLayoutOf(GetCollection()) : nullptr;
}

const char* GRuntimeInstance::GetName() const {
    const GameplayLayout* l = Layout();
    return l && l->name ? l->name : "";
}

const char* GRuntimeInstance::GetPath() const {
    const GameplayLayout* l = Layout();
    return l && l->path ? l->path : "";
}

// mKind decides the downcast and static_cast does not check it, so an instance made with the
// trigger or marker kind must really be of that class. For other kinds `out` is left untouched.
bool GRuntimeInstance::GetPosition(Vector3& out) const {
    if (mKind == kKindTrigger) {
        out = static_cast<const GTrigger*>(this)->GetTriggerPosition();
        return true;
    }
    if (mKind == kKindMarker) {
        out = static_cast<const GMarker*>(this)->GetMarkerPosition();
        return true;
    }
    return false;
}

bool GRuntimeInstance::GetDirection(Vector3& out) const {
    if (mKind == kKindTrigger) {
        out = static_cast<const GTrigger*>(this)->GetFacing();
        return true;
    }
    if (mKind == kKindMarker) {
        out = static_cast<const GMarker*>(this)->GetFacing();
        return true;
    }
    return false;
}

// Binary search, which relies on ResolveLinks having sorted the table with the same shift. For
// attribute 0x12345678, shift 8 and index 2 the key is 0x123456 << 8 | 2 = 0x12345602. Before
// links are resolved the count is 0 and the result is null.
GRuntimeInstance* GRuntimeInstance::FindLink(uint32_t attributeKey, uint32_t index) const {
    const GManagerBase* data = TheGameplayData();
    const uint32_t shift = data ? data->LinkKeyShift() : 0;
    const uint32_t key = ((attributeKey >> shift) << 8) | (index & 0xFF);
    uint32_t lo = 0, hi = mLinkCount;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (mLinks[mid].key == key) return mLinks[mid].target;
        if (mLinks[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

void GRuntimeInstance::SetLinkTable(Link* table, uint32_t capacity, bool heap) {
    if (mFlags & kFlagHeapLinks) delete[] mLinks;
    mLinks = table;
    // The field has 16 bits: without the cap a capacity of 70000 would be stored as 4464.
    mLinkCapacity = static_cast<uint16_t>(std::min<uint32_t>(capacity, 0xFFFF));
    mLinkCount = 0;
    if (heap)
        mFlags |= kFlagHeapLinks;
    else
        mFlags = static_cast<uint16_t>(mFlags & ~kFlagHeapLinks);
}

// The new table is empty until ResolveLinks runs. If the allocation fails, the current table stays
// in place; a collection without links gets a null table and still succeeds.
bool GRuntimeInstance::AllocateHeapLinks() {
    const uint32_t count = std::min<uint32_t>(CountCollectionLinks(GetCollection()), 0xFFFF);
    Link* table = count ? new (std::nothrow) Link[count] : nullptr;
    if (count && !table) return false;
    SetLinkTable(table, count, table != nullptr);
    return true;
}

// Can be run again at any time, as it starts from an empty table and refills the same room.
void GRuntimeInstance::ResolveLinks(uint32_t shift) {
    mFlags = static_cast<uint16_t>(mFlags & ~kFlagLinksResolved);
    mLinkCount = 0;
    const GManagerBase* data = TheGameplayData();
    const Attrib::Collection* self = GetCollection();
    if (!data || !self) {
        // With nothing to look up, the instance counts as resolved with no links.
        mFlags |= kFlagLinksResolved;
        return;
    }
    auto add = [this](uint32_t key, GRuntimeInstance* target) {
        if (mLinkCount < mLinkCapacity) mLinks[mLinkCount++] = Link{key, target};
    };
    const uint32_t typeKey = CollectionKeyTypeKey();
    int depth = 0;
    for (const Attrib::Collection* c = self; c && depth < kMaxDepth; c = c->GetParent(), ++depth) {
        Attrib::Instance owner(c);
        for (uint32_t n = 0; n < c->GetNodeCount(); ++n) {
            const Attrib::Node* node = c->GetNode(n);
            // Children are left to the block after this loop, because they are keyed by name and
            // not by attribute.
            if (!node || !node->mDefinition || node->mKey == kChildrenAttribute) continue;
            // Four bytes are read from each element below, so smaller elements are passed over.
            if (node->mDefinition->mTypeKey != typeKey || node->mDefinition->mElementSize < 4) continue;
            const Attrib::Attribute a = owner.Get(node->mKey);
            const uint32_t count = node->mDefinition->IsArray() ? a.GetLength() : 1;
            for (uint32_t i = 0; i < count; ++i) {
                const void* p = a.GetElementPointer(i);
                if (!p) continue;
                uint32_t target = 0;
                std::memcpy(&target, p, 4);
                // A zero key or one with no registered instance adds nothing, so the count may
                // stay below the capacity.
                if (GRuntimeInstance* t = target ? data->FindInstance(target) : nullptr)
                    add(((node->mKey >> shift) << 8) | (i & 0xFF), t);
            }
        }
    }
    const Attrib::Attribute children = Get(kChildrenAttribute);
    if (children.IsValid() && children.mNode->mDefinition->mElementSize >= 4) {
        for (uint32_t i = 0; i < children.GetLength(); ++i) {
            const void* p = children.GetElementPointer(i);
            if (!p) continue;
            uint32_t key = 0;
            std::memcpy(&key, p, 4);
            GRuntimeInstance* child = key ? data->FindInstance(key) : nullptr;
            if (!child || !child->GetCollection()) continue;
            // A child is keyed by the hash of its last path part with element 0, so a child at
            // "race/start/gate" is found by FindLink(StringToKey("gate"), 0).
            add((Attrib::StringToKey(LastPathPart(child->GetPath())) >> shift) << 8, child);
        }
    }
    std::sort(mLinks, mLinks + mLinkCount, [](const Link& a, const Link& b) { return a.key < b.key; });
    mFlags |= kFlagLinksResolved;
}

GRuntimeInstance* GRuntimeInstance::ListHead(int kind) {
    return kind >= 0 && kind < kNumRuntimeKinds ? gListHeads[kind] : nullptr;
}

// Linear walk from the head. Since Enter appends at the tail, the longest-listed instance wins
// when several share a key.
GRuntimeInstance* GRuntimeInstance::FindOfKind(int kind, uint32_t key) {
    GRuntimeInstance* head = ListHead(kind);
    if (!head) return nullptr;
    GRuntimeInstance* i = head;
    // The test comes after the step because the walk begins at the head, which is also where it
    // must stop.
    do {
        if (i->GetCollectionKey() == key) return i;
        i = i->mNext;
    } while (i && i != head);
    return nullptr;
}

bool GRuntimeInstance::HasAncestor(const Attrib::Collection* collection, uint32_t ancestorKey) {
    int depth = 0;
    // Starts at the parent, so a collection is not its own ancestor merely by having the key.
    for (const Attrib::Collection* c = collection ? collection->GetParent() : nullptr; c && depth < kMaxDepth;
         c = c->GetParent(), ++depth)
        if (c->GetKey() == ancestorKey) return true;
    return false;
}

bool GRuntimeInstance::HasAncestor(uint32_t collectionKey, uint32_t ancestorKey) {
    return HasAncestor(Attrib::FindCollection(kGameplayClassKey, collectionKey), ancestorKey);
}

std::vector<uint32_t> GRuntimeInstance::DerivedCollections(uint32_t base) {
    std::vector<uint32_t> keys;
    Attrib::Class* cls = GameplayClass();
    // Key 0 ends the collection order and also stands in for a missing class, which gives an empty
    // list.
    for (uint32_t key = cls != nullptr ? cls->GetFirstCollectionKey() : 0; key != 0;
         key = cls->GetNextCollectionKey(key))
        if (key != base && HasAncestor(key, base)) keys.push_back(key);
    return keys;
}

int GRuntimeInstance::KindOfCollection(const Attrib::Collection* collection) {
    const GameplayLayout* layout = GameplayLayoutOf(collection);
    if (!layout || layout->isTemplate) return -1;
    // Kinds are tried in number order, so a collection below two base collections gets the lower
    // kind.
    for (int k = 0; k < kNumRuntimeKinds; ++k)
        if (HasAncestor(collection, kKindBaseCollection[k])) return k;
    return -1;
}

// ---- factory -------------------------------------------------------------------------

namespace {

// `at` must offer RuntimeObjectSize(kind) bytes with suitable alignment. The object does not own
// that memory, so it is ended by a direct destructor call and never by delete.
GRuntimeInstance* Construct(int kind, void* at, uint32_t key) {
    switch (kind) {
    case kKindActivity:
        return new (at) GActivity(key);
    case kKindHandler:
        return new (at) GHandler(key);
    case kKindState:
        return new (at) GState(key);
    case kKindCharacter:
        return new (at) GCharacter(key);
    case kKindTrigger:
        return new (at) GTrigger(key);
    case kKindMarker:
        return new (at) GMarker(key);
    case kKindTrackLayout:
        return new (at) GTrackLayout(key);
    default:
        return nullptr;
    }
}

// Objects lie at a fixed stride: with an objectSize of 112, object 2 starts at byte 224. The cast
// needs the GRuntimeInstance part to sit at the front of each class.
GRuntimeInstance* At(const GRuntimeTable::Section& s, uint32_t i) {
    return reinterpret_cast<GRuntimeInstance*>(s.array + size_t(i) * s.objectSize);
}

// Handlers go last, having been built first, so they outlive the states and activities. The
// virtual destructor picks the right class, and zeroing each section makes a second pass find
// nothing.
void DestroySections(GRuntimeTable* table) {
    static constexpr int kOrder[] = {kKindTrackLayout, kKindTrigger, kKindMarker, kKindCharacter,
                                     kKindActivity,    kKindState,   kKindHandler};
    for (int kind : kOrder) {
        GRuntimeTable::Section& s = table->kinds[kind];
        for (uint32_t i = 0; i < s.count; ++i)
            At(s, i)->~GRuntimeInstance();
        s = GRuntimeTable::Section{};
    }
}

} // namespace

bool GRuntimeInstanceFactory::Build(GameplayPack* pack) {
    if (!pack || !pack->runtimeBlock || pack->runtimeSize < sizeof(GRuntimeTable) || !pack->vault)
        return false;
    auto* table = reinterpret_cast<GRuntimeTable*>(pack->runtimeBlock);
    // This wipes the section counts without running destructors, so instances of an earlier build
    // must be destroyed before building again.
    std::memset(static_cast<void*>(table), 0, sizeof(GRuntimeTable));
    table->pack = pack;
    table->cursor = sizeof(GRuntimeTable);
    pack->runtimeTable = table;
    Attrib::Class* cls = GameplayClass();
    // Without the gameplay class there is nothing to build, and an empty table counts as success.
    if (!cls) return true;

    static constexpr int kOrder[] = {kKindHandler, kKindState,       kKindActivity, kKindCharacter,
                                     kKindMarker,  kKindTrackLayout, kKindTrigger};
    std::vector<const Attrib::Collection*> mine;
    for (uint32_t key = cls->GetFirstCollectionKey(); key; key = cls->GetNextCollectionKey(key)) {
        const Attrib::Collection* c = cls->GetCollection(key);
        // The class spans the collections of different vaults; those of this pack's vault are
        // kept.
        if (c && c->GetVault() == pack->vault) mine.push_back(c);
    }
    for (int kind : kOrder) {
        std::vector<const Attrib::Collection*> gathered;
        for (const Attrib::Collection* c : mine)
            if (GRuntimeInstance::KindOfCollection(c) == kind) gathered.push_back(c);
        if (gathered.empty()) continue;
        const uint32_t objectSize = RuntimeObjectSize(kind);
        std::vector<uint32_t> links(gathered.size());
        // One section holds all objects of the kind and then their link tables at 8 bytes a link.
        // Two objects of 96 bytes with 3 and 0 links need 192 + 24 = 216, rounded up to 224. The
        // sum is 64-bit so that a total beyond 32 bits is noticed and refused.
        uint64_t bytes = uint64_t(objectSize) * gathered.size();
        for (size_t i = 0; i < gathered.size(); ++i) {
            links[i] = std::min<uint32_t>(CountCollectionLinks(gathered[i]), 0xFFFF);
            bytes += 8ull * links[i];
        }
        bytes = (bytes + 15) & ~uint64_t(15);
        // A local cursor is claimed from, and the table's own moves on once the whole section is
        // built.
        uint32_t cursor = table->cursor;
        auto* section = bytes <= 0xFFFFFFFFu
                            ? static_cast<uint8_t*>(pack->ClaimRuntime(&cursor, uint32_t(bytes)))
                            : nullptr;
        if (!section) {
            ConsolePrintf("GRuntimeInstanceFactory: the instances of \"%s\" pass its runtime block\n",
                          pack->name ? pack->name : "?");
            // Takes down the kinds already finished; the failing kind still has a count of 0.
            Destroy(pack);
            return false;
        }
        GRuntimeTable::Section& s = table->kinds[kind];
        s.objectSize = objectSize;
        s.array = section;
        auto* linkRoom =
            reinterpret_cast<GRuntimeInstance::Link*>(section + size_t(objectSize) * gathered.size());
        for (size_t i = 0; i < gathered.size(); ++i) {
            GRuntimeInstance* instance = Construct(kind, section + i * objectSize, gathered[i]->GetKey());
            // Raised per object, so the count covers exactly the constructed ones, which is what
            // DestroySections walks.
            ++s.count;
            instance->SetLinkTable(links[i] ? linkRoom : nullptr, links[i], false);
            linkRoom += links[i];
        }
        table->cursor = cursor;
    }
    return true;
}

// Must run while the block's memory is still valid, since the rings and the registry point into
// it. A second call finds no table and returns.
void GRuntimeInstanceFactory::Destroy(GameplayPack* pack) {
    if (!pack || !pack->runtimeTable) return;
    auto* table = static_cast<GRuntimeTable*>(pack->runtimeTable);
    DestroySections(table);
    table->cursor = sizeof(GRuntimeTable);
    pack->runtimeTable = nullptr;
}

void GRuntimeInstanceFactory::ResolveAllLinks(GManagerBase* data) {
    if (!data) return;
    const uint32_t shift = data->LinkKeyShift();
    // The pointers are gathered first, so the registry is not being iterated while ResolveLinks
    // searches it. Links are plain pointers that Leave does not remove from other instances'
    // tables, so a rebuild is needed after instances come or go.
    std::vector<GRuntimeInstance*> all;
    data->Registry().ForEach([&all](uint32_t, GRuntimeInstance* i) { all.push_back(i); });
    for (GRuntimeInstance* i : all)
        i->ResolveLinks(shift);
}

// The downcasts here rest on each ring holding instances of its own kind; a null result stays
// null.
GActivity* FindActivityByKey(uint32_t key) {
    return static_cast<GActivity*>(GRuntimeInstance::FindOfKind(kKindActivity, key));
}
GCharacter* FindCharacterByKey(uint32_t key) {
    return static_cast<GCharacter*>(GRuntimeInstance::FindOfKind(kKindCharacter, key));
}
GTrigger* FindTriggerByKey(uint32_t key) {
    return static_cast<GTrigger*>(GRuntimeInstance::FindOfKind(kKindTrigger, key));
}
GMarker* FindMarkerByKey(uint32_t key) {
    return static_cast<GMarker*>(GRuntimeInstance::FindOfKind(kKindMarker, key));
}
