#pragma once
// Runtime instances: the live objects built from the gameplay collections of
// the loaded packs while gameplay runs. Each is bound to its collection, kept
// in its kind's circular list, registered by collection key with the
// gameplay data and linked to the instances its collection names.
#include "core/Vector.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GameplayClass.h"

#include <cstdint>
#include <vector>

struct GameplayPack;
class GManagerBase;

class GRuntimeInstance : public Attrib::Gen::gameplay {
public:
    // Instance flags; triggers keep their type bits here too.
    enum : uint16_t {
        kFlagAlive = 0x0001,
        kFlagLinksResolved = 0x0002,
        kFlagHeapLinks = 0x0004, // the link table is a heap block of its own
    };

    // A link {key, target}; key = (attribute key >> link-key shift) << 8 | element.
    struct Link {
        uint32_t key;
        GRuntimeInstance* target;
    };
    static_assert(sizeof(Link) == 8);

    // Binds the instance to the collection, enters it at the end of its
    // kind's list and in the registry, and marks it alive.
    GRuntimeInstance(uint32_t collectionKey, int kind);
    // Over a writable copy of the source's collection (a new collection of
    // class `gameplay` with the source's attributes and parent), then as
    // above.
    GRuntimeInstance(const GRuntimeInstance* source, int kind);
    // The same over a writable copy of a collection (none for null).
    GRuntimeInstance(const Attrib::Collection* source, int kind);
    // Leaves the registry and the list, frees a heap link table, clears the
    // alive bit and releases the collection.
    virtual ~GRuntimeInstance();
    // Instances live in their kind's list and the registry: never copied.
    GRuntimeInstance(const GRuntimeInstance&) = delete;
    GRuntimeInstance& operator=(const GRuntimeInstance&) = delete;

    virtual int GetKind() const { return mKind; }

    uint16_t GetFlags() const { return mFlags; }
    void SetFlags(uint16_t bits) { mFlags = static_cast<uint16_t>(mFlags | bits); }
    void ClearFlags(uint16_t bits) { mFlags = static_cast<uint16_t>(mFlags & ~bits); }
    bool IsAlive() const { return (mFlags & kFlagAlive) != 0; }

    // Layout reads: name and path ("" when absent), stored position and heading.
    const char* GetName() const;
    const char* GetPath() const;
    const GameplayLayout* Layout() const;
    // The collection key of the instance (its registry key).
    uint32_t GetKey() const { return GetCollectionKey(); }

    // Position and facing for placement: triggers and markers answer, other
    // kinds give false.
    bool GetPosition(Vector3& out) const;
    bool GetDirection(Vector3& out) const;

    // Links.
    uint16_t GetLinkCount() const { return mLinkCount; }
    uint16_t GetLinkCapacity() const { return mLinkCapacity; }
    const Link* GetLinks() const { return mLinks; }
    // The target of (attribute key, element index), null when none.
    GRuntimeInstance* FindLink(uint32_t attributeKey, uint32_t index) const;
    // Gives the instance room for `capacity` links (a table in its pack's
    // runtime block, or a heap block it owns when `heap` is set).
    void SetLinkTable(Link* table, uint32_t capacity, bool heap);
    // Builds a heap link table sized by the collection's link count.
    bool AllocateHeapLinks();
    // Rebuilds the link table from the collection and its ancestors; links
    // beyond the table's room are left out.
    void ResolveLinks(uint32_t linkKeyShift);

    // The kind's circular list.
    GRuntimeInstance* GetNext() const { return mNext; }
    GRuntimeInstance* GetPrev() const { return mPrev; }
    static GRuntimeInstance* ListHead(int kind);
    // The instance of the kind's list with the collection key, null when none.
    static GRuntimeInstance* FindOfKind(int kind, uint32_t key);

    // The kind of a collection: the kind whose base collection is among its
    // ancestors (not itself), -1 for a template or none.
    static int KindOfCollection(const Attrib::Collection* collection);
    // Whether `ancestorKey` names the collection's parent, its parent's parent...
    static bool HasAncestor(const Attrib::Collection* collection, uint32_t ancestorKey);
    static bool HasAncestor(uint32_t collectionKey, uint32_t ancestorKey);
    // The keys of every gameplay collection with `base` among its ancestors,
    // in the class's collection order.
    static std::vector<uint32_t> DerivedCollections(uint32_t base);

private:
    void Enter();
    void Leave();

    uint16_t mFlags = 0;
    uint16_t mLinkCount = 0;
    Link* mLinks = nullptr;
    GRuntimeInstance* mPrev = nullptr;
    GRuntimeInstance* mNext = nullptr;
    uint16_t mLinkCapacity = 0;
    uint8_t mKind = 0;
    uint8_t mRegistered = 0;
};

// The base collection key of each kind.
constexpr uint32_t kKindBaseCollection[kNumRuntimeKinds] = {
    0x7FCB7ABAu, // activity
    0xBB61C9E5u, // messagehandler
    0x5F91F83Du, // state
    0xFF4FE4B0u, // character
    0x3C779B79u, // trigger
    0xA7BCCF63u, // marker
    0x52772ADDu, // track_layout
};

// Masked walk of one kind's list: starts on the first instance whose flags
// AND mask is not zero; Next moves to the following such instance and gives
// null once the walk comes back to the head.
template <class T, int Kind> class GRuntimeIterator {
public:
    explicit GRuntimeIterator(uint16_t mask = 0xFFFF) : mMask(mask) {
        GRuntimeInstance* head = GRuntimeInstance::ListHead(Kind);
        mCurrent = head && (head->GetFlags() & mMask) ? head : (head ? Advance(head) : nullptr);
    }
    T* Get() const { return static_cast<T*>(mCurrent); }
    T* Next() {
        if (mCurrent) mCurrent = Advance(mCurrent);
        return Get();
    }

private:
    GRuntimeInstance* Advance(GRuntimeInstance* from) const {
        GRuntimeInstance* head = GRuntimeInstance::ListHead(Kind);
        for (GRuntimeInstance* i = from->GetNext(); i && i != head; i = i->GetNext())
            if (i->GetFlags() & mMask) return i;
        return nullptr;
    }
    uint16_t mMask;
    GRuntimeInstance* mCurrent = nullptr;
};

class GActivity;
class GHandler;
class GState;
class GTrigger;
class GCharacter;
class GMarker;
class GTrackLayout;
using ActivityIterator = GRuntimeIterator<GActivity, kKindActivity>;
using HandlerIterator = GRuntimeIterator<GHandler, kKindHandler>;
using StateIterator = GRuntimeIterator<GState, kKindState>;
using TriggerIterator = GRuntimeIterator<GTrigger, kKindTrigger>;
using CharacterIterator = GRuntimeIterator<GCharacter, kKindCharacter>;
using MarkerIterator = GRuntimeIterator<GMarker, kKindMarker>;

// The head of a pack's runtime block: the pack, the build cursor and, per
// kind, its instance count, object size and section.
struct GRuntimeTable {
    struct Section {
        uint32_t count;
        uint32_t objectSize;
        uint8_t* array;
    };
    GameplayPack* pack;
    uint32_t cursor;
    Section kinds[kNumRuntimeKinds];
    uint32_t pad;
};
static_assert(sizeof(GRuntimeTable) == 96);

// Builds and destroys the runtime instances of a pack in its runtime block.
class GRuntimeInstanceFactory {
public:
    // Empties the runtime table and builds every instance of the pack's
    // collections, kind by kind (handlers, states, activities, characters,
    // markers, track layouts, triggers), each section followed by the link
    // tables of its instances. False (nothing left built) when the pack has
    // no runtime block or the instances would pass it.
    static bool Build(GameplayPack* pack);
    // Destroys the pack's instances in place (track layouts, triggers,
    // markers, characters, activities, states, handlers) and clears the table.
    static void Destroy(GameplayPack* pack);
    // Rebuilds the link tables of every registered instance.
    static void ResolveAllLinks(GManagerBase* data);
};

// The per-kind lookups of the runtime lists.
GActivity* FindActivityByKey(uint32_t key);
GCharacter* FindCharacterByKey(uint32_t key);
GTrigger* FindTriggerByKey(uint32_t key);
GMarker* FindMarkerByKey(uint32_t key);
