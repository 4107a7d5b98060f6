/*
 * Loads the world's collision data from chunks and keeps the registry of packs, boxes and triggers
 * built on it. The main tree comes first: it is handed to the grid and creates the single
 * WCollisionAssets, without which a pack is refused; region trees go to the grid alone. Chunk data
 * is checked and resolved where it lies, so a pack's instances, objects and articles point into
 * chunk memory and must be detached before that memory goes. Triggers are also entered in the
 * grid's cell table by address and circle. Shutdown clears the colliders first and destroys the
 * grid after the registry.
 */
#include "world/collision/WCollisionAssets.h"

#include "attrib/Database.h"
#include "attrib/Key.h"
#include "core/Console.h"
#include "core/FastMem.h"
#include "game/sim/SimSystem.h"
#include "world/WorldRecords.h"
#include "world/collision/WCollider.h"
#include "world/collision/WCollisionTree.h"
#include "world/collision/WGrid.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kSurfaceClass = 0xFB111FEFu;
constexpr uint32_t kDefaultSurfaceKey = 0x90A4D09Au;
constexpr uint32_t kSurfaceEffectEvent = 0x62209A76u; // "ESurfaceEffect"
constexpr uint32_t kSurfaceZoneCreatorFlags = 0x40005u;

// Borrowed from the main tree chunk: set once the grid has accepted the tree, cleared when that
// chunk unloads or at Shutdown.
const CARP::Node* sLoadedWorld = nullptr;
uint32_t sLoadedWorldSize = 0;

// Keeps the low 32 bits. The result serves as a chunk's resolvedAt mark and as a trigger's value
// in the cell table, so adding and removing must both go through it.
uint32_t Address(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// The payload of a world collision chunk starts at the first 16-byte
// boundary at or after the chunk header's end.
bool ChunkPayload(ChunkHeader* chunk, uint8_t** payload, uint32_t* usable) {
    uint8_t* data = chunk->GetData();
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + chunk->size;
    // With data at 0x1008 and size 0x20, the payload starts at 0x1010 and 0x18 bytes are usable.
    // With size 4 the end is 0x100C, before the boundary, and the chunk is refused. A boundary
    // exactly at the end passes with 0 usable bytes, so callers check the size themselves.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(data) + 15) & ~uintptr_t(15);
    if (aligned > end) return false;
    *payload = reinterpret_cast<uint8_t*>(aligned);
    *usable = static_cast<uint32_t>(end - aligned);
    return true;
}

// Resolves the tree behind a region-tree or pack header in place. A tree
// resolved before at another address moves by the difference; one resolved
// at this address keeps its addresses but is checked all the same, since the
// header's flag and address are read from the chunk like the rest of it.
// False when the header or the tree fails its checks (the tree is then
// unchanged).
bool ResolveHeaderedTree(ChunkHeader* chunk, WCollisionChunkHeader** header, CARP::Node** tree,
                         uint32_t* treeSize) {
    uint8_t* payload;
    uint32_t usable;
    if (!ChunkPayload(chunk, &payload, &usable) || usable < 2 * sizeof(WCollisionChunkHeader)) return false;
    auto* h = reinterpret_cast<WCollisionChunkHeader*>(payload);
    // payloadSize counts the header itself, which is why the tree's size is this value less one
    // header.
    if (h->payloadSize < 2 * sizeof(WCollisionChunkHeader) || h->payloadSize > usable) return false;
    const uint32_t size = h->payloadSize - sizeof(WCollisionChunkHeader);
    auto* root = reinterpret_cast<CARP::Node*>(payload + sizeof(WCollisionChunkHeader));
    // A tree resolved at 0x1000 and now at 0x1800 gets delta 0x800. A move the other way wraps in
    // the unsigned subtraction, and the signed cast makes it -0x800.
    if ((h->flags & 1) != 0) {
        // Delta 0 (resolved at this address) only checks the tree.
        const int32_t delta = static_cast<int32_t>(Address(payload) - h->resolvedAt);
        if (!CARP::ResolveTree(1, size, root, delta)) return false;
    } else if (!CARP::ResolveTree(1, size, root, 0)) {
        return false;
    }
    // Written only after the tree has passed. A refused chunk keeps its old flag and address, so a
    // later attempt still computes the right delta.
    h->flags |= 1;
    h->resolvedAt = Address(payload);
    *header = h;
    *tree = root;
    *treeSize = size;
    return true;
}

// ---- pack checks ----------------------------------------------------------------

bool CheckArticle(const uint8_t* data, uint32_t extent) {
    if (data == nullptr || extent < sizeof(WCollisionArticle)) return false;
    const auto* a = reinterpret_cast<const WCollisionArticle*>(data);
    // Strip, barrier and surface offsets all count from the end of the 16-byte header, so each is
    // compared with this size and not with extent.
    const uint32_t body = extent - 16; // bytes after the article header
    if (uint32_t(a->numStrips) * sizeof(WCollisionStripSphere) > body) return false;
    for (uint32_t i = 0; i < a->numStrips; ++i) {
        const WCollisionStripSphere& s = a->Strips()[i];
        // The first vertex must lie inside the body before it is read, because its extra field
        // supplies the strip's length.
        if ((s.stripOffset & 1) != 0 || uint32_t(s.stripOffset) + sizeof(WCollisionPackedVert) > body)
            return false;
        // The count includes this first vertex: the size check below starts at the strip's own
        // offset.
        const uint32_t count = a->StripVerts(s)[0].extra;
        if (uint32_t(s.stripOffset) + count * sizeof(WCollisionPackedVert) > body) return false;
    }
    // The offset is compared with body before it is subtracted from it; in the other order an
    // offset past the end would wrap to a huge remainder and let the count through.
    if ((a->barrierOffset & 3) != 0 || a->barrierOffset > body ||
        uint32_t(a->numBarriers) * sizeof(WCollisionBarrier) > body - a->barrierOffset)
        return false;
    // surfaceOffset is relative to the barriers, not to the body: barrierOffset 64 and
    // surfaceOffset 32 put the table at 96.
    const uint32_t surfaceAt = uint32_t(a->barrierOffset) + a->surfaceOffset;
    if ((surfaceAt & 3) != 0 || surfaceAt > body || uint32_t(a->numSurfaces) * 4u > body - surfaceAt)
        return false;
    return true;
}

// The checked contents of a pack tree.
struct PackView {
    WCollisionInstance* instances = nullptr;
    uint32_t numInstances = 0;
    WCollisionObject* objects = nullptr;
    uint32_t numObjects = 0;
    std::vector<WCollisionArticle*> articles; // per instance, null when absent
};

// Fills the view without changing the tree. A pack without the kTagArti node is valid and empty.
// On false the view may be partly filled and must not be used.
bool CheckPack(const CARP::Node* tree, uint32_t size, PackView* view) {
    using namespace WCollisionIds;
    WCollisionTree bounds;
    if (!bounds.Init(tree, size)) return false;
    const CARP::Node* arti = WCollisionTree::Property(tree, kTagArti);
    if (arti == nullptr) return true;
    if (const CARP::Node* ci = WCollisionTree::Child(arti, kTagCi)) {
        // Whole records only: leftover bytes too few for another instance are ignored.
        view->numInstances = bounds.Extent(ci) / sizeof(WCollisionInstance);
        if (view->numInstances != 0) {
            view->instances = reinterpret_cast<WCollisionInstance*>(
                const_cast<uint8_t*>(bounds.Data(ci, view->numInstances * sizeof(WCollisionInstance))));
            if (view->instances == nullptr) return false;
        }
    }
    if (const CARP::Node* co = WCollisionTree::Child(arti, kTagCo)) {
        view->numObjects = bounds.Extent(co) / sizeof(WCollisionObject);
        if (view->numObjects != 0) {
            view->objects = reinterpret_cast<WCollisionObject*>(
                const_cast<uint8_t*>(bounds.Data(co, view->numObjects * sizeof(WCollisionObject))));
            if (view->objects == nullptr) return false;
        }
    }
    // Instances and objects must not overlap each other's arrays.
    if (view->instances != nullptr && view->objects != nullptr) {
        // Half-open ranges overlap when each starts before the other ends, so arrays that merely
        // touch are accepted. The test matters because AddPack writes article pointers into one
        // array and surface pointers into the other.
        const uintptr_t i0 = reinterpret_cast<uintptr_t>(view->instances),
                        i1 = i0 + view->numInstances * sizeof(WCollisionInstance);
        const uintptr_t o0 = reinterpret_cast<uintptr_t>(view->objects),
                        o1 = o0 + view->numObjects * sizeof(WCollisionObject);
        if (i0 < o1 && o0 < i1) return false;
    }
    // Instances may share an article; remembering the result per node checks each article once.
    std::map<const CARP::Node*, bool> checked;
    view->articles.assign(view->numInstances, nullptr);
    for (uint32_t i = 0; i < view->numInstances; ++i) {
        // The article index is combined into the tag, so each article is a separate child of the
        // same node.
        const CARP::Node* ca = WCollisionTree::Child(arti, kTagCa | view->instances[i].articleIndex);
        // A missing article is no error: the instance stays in the pack with a null article. An
        // article that is present but malformed refuses the whole pack.
        if (ca == nullptr || (ca->flags & CARP::Node::kIndexedTag) == 0) continue;
        auto it = checked.find(ca);
        if (it == checked.end())
            it = checked
                     .emplace(ca, CheckArticle(bounds.Data(ca, sizeof(WCollisionArticle)), bounds.Extent(ca)))
                     .first;
        if (!it->second) return false;
        view->articles[i] = reinterpret_cast<WCollisionArticle*>(const_cast<uint8_t*>(bounds.Data(ca, 16)));
    }
    return true;
}

// Overwrites each stored key with the surface it names, in place. The flag guards against a second
// pass, which would read pointers as keys; AddPack calls this once per instance, so a shared
// article does arrive here repeatedly.
void BindSurfaces(WCollisionArticle* a) {
    if (a == nullptr || a->surfacesBound != 0) return;
    SurfaceAttributes* table = a->Surfaces();
    for (uint32_t i = 0; i < a->numSurfaces; ++i) {
        uint32_t key;
        std::memcpy(&key, &table[i], sizeof key);
        table[i] = LookupSurface(key);
    }
    a->surfacesBound = 1;
}

// ---- chunk handlers ---------------------------------------------------------------

} // namespace

// Returns 1 when the chunk was taken, 0 when it was refused or its id is neither of the two
// handled here.
int WCollisionLoadGridChunk(ChunkHeader* chunk) {
    const uint32_t id = chunk->id & kChunkIdMask;
    if (id == WCollisionIds::kMainTreeChunk) {
        uint8_t* payload;
        uint32_t usable;
        if (!ChunkPayload(chunk, &payload, &usable)) {
            ConsolePrintf("WCollision: main tree chunk too short\n");
            return 0;
        }
        auto* tree = reinterpret_cast<CARP::Node*>(payload);
        // The main tree has no WCollisionChunkHeader in front, so it starts at the payload itself,
        // takes all usable bytes and is resolved with delta 0.
        if (!CARP::ResolveTree(1, usable, tree, 0)) {
            ConsolePrintf("WCollision: main tree refused\n");
            return 0;
        }
        CARP::ResolveReferences(tree, 0, usable);
        WGrid* grid = WGrid::Get();
        // Must succeed before anything else is set up: on refusal no listener is added, no
        // registry is created and sLoadedWorld keeps its value.
        if (!grid->SetMainTree(tree, usable)) {
            ConsolePrintf("WCollision: main tree grid refused\n");
            return 0;
        }
        grid->AddListener(&WTriggerManager::ReinsertAll);
        // Has no effect on a registry that already exists, so loading another main tree keeps the
        // packs, objects and triggers.
        WCollisionAssets::Create(tree);
        sLoadedWorld = tree;
        sLoadedWorldSize = usable;
        return 1;
    }
    if (id == WCollisionIds::kRegionTreeChunk) {
        WCollisionChunkHeader* header;
        CARP::Node* tree;
        uint32_t size;
        if (!ResolveHeaderedTree(chunk, &header, &tree, &size)) {
            ConsolePrintf("WCollision: region tree refused\n");
            return 0;
        }
        if (!WGrid::Get()->SetRegionTree(tree, size, header->keyOrIndex)) {
            ConsolePrintf("WCollision: region tree cells refused\n");
            return 0;
        }
        return 1;
    }
    return 0;
}

// Returns 1 for both handled ids even when there was nothing to detach; 0 means only that the id
// is not one of them.
int WCollisionUnloadGridChunk(ChunkHeader* chunk) {
    const uint32_t id = chunk->id & kChunkIdMask;
    uint8_t* payload;
    uint32_t usable;
    if (id == WCollisionIds::kMainTreeChunk) {
        if (!ChunkPayload(chunk, &payload, &usable)) return 1;
        WGrid* grid = WGrid::Peek();
        const auto* tree = reinterpret_cast<const CARP::Node*>(payload);
        // The grid lets go of the tree only if it still uses this one; a main tree set since then
        // from another chunk stays in place.
        if (WCollisionAssets::Get() != nullptr && grid != nullptr && grid->GetMainTree() == tree)
            grid->SetMainTree(nullptr, 0);
        if (sLoadedWorld == tree) {
            sLoadedWorld = nullptr;
            sLoadedWorldSize = 0;
        }
        return 1;
    }
    if (id == WCollisionIds::kRegionTreeChunk) {
        if (!ChunkPayload(chunk, &payload, &usable) || usable < sizeof(WCollisionChunkHeader)) return 1;
        WGrid* grid = WGrid::Peek();
        const auto* h = reinterpret_cast<const WCollisionChunkHeader*>(payload);
        const auto* tree = reinterpret_cast<const CARP::Node*>(payload + sizeof(WCollisionChunkHeader));
        // A match by address or by key is enough, so a chunk carrying the current region's key
        // detaches it even when the tree lies elsewhere.
        if (grid != nullptr && grid->GetRegionTree() != nullptr &&
            (grid->GetRegionTree() == tree || int32_t(h->keyOrIndex) == grid->GetRegionKey()))
            grid->DetachRegionTree(tree, h->keyOrIndex);
        return 1;
    }
    return 0;
}

namespace {

// Both tree loaders share one pair of functions, which is why those branch on the chunk id.
ChunkLoader sMainTreeLoader(WCollisionIds::kMainTreeChunk, WCollisionLoadGridChunk,
                            WCollisionUnloadGridChunk);
ChunkLoader sRegionTreeLoader(WCollisionIds::kRegionTreeChunk, WCollisionLoadGridChunk,
                              WCollisionUnloadGridChunk);
ChunkLoader sPackLoader(WCollisionIds::kPackChunk, &WCollisionAssets::AddPack, &WCollisionAssets::RemovePack);

// Render frame (z up) -> simulation frame (y up).
Vector3 Conv(const float* v) {
    // (1, 2, 3) becomes (-2, 3, 1).
    return Vector3{-v[1], v[2], v[0]};
}

void ConvertBox(const TrackBoxRecord& r, Matrix4& m, Vector3& half) {
    // The axis rows are reordered along with their components. Conv sends render +y to -x, so the
    // first row is negated to compensate: an unrotated box has matrix[1] = (0, 1, 0), which
    // converts to (-1, 0, 0) and ends as (1, 0, 0), and the whole rotation comes out as identity.
    const Vector3 r0 = Conv(r.matrix[1]), r1 = Conv(r.matrix[2]), r2 = Conv(r.matrix[0]),
                  r3 = Conv(r.matrix[3]);
    const Vector3 rows[4] = {Vector3{-r0.x, -r0.y, -r0.z}, r1, r2, r3};
    for (int i = 0; i < 4; ++i) {
        m.m[i][0] = rows[i].x;
        m.m[i][1] = rows[i].y;
        m.m[i][2] = rows[i].z;
        // The fourth column is copied row for row, without the reordering; for the usual 0, 0, 0,
        // 1 this makes no difference.
        m.m[i][3] = r.matrix[i][3];
    }
    // Half sizes take the same axis order but no sign, since they are lengths: (1, 2, 3) becomes
    // (2, 3, 1).
    half = Vector3{std::fabs(r.half[1]), std::fabs(r.half[2]), std::fabs(r.half[0])};
}

uint32_t TriggerValue(const WTrigger* t) {
    return Address(t);
}

// Built from the trigger's present position and radius. Removal passes this circle as the old one,
// so a trigger that has changed must go through MoveTrigger before it is removed.
WGridCircle TriggerCircle(const WTrigger* t) {
    return WGridCircle{t->position[0], t->position[1], t->position[2], t->radius};
}

} // namespace

// ---- surfaces -----------------------------------------------------------------------

SurfaceAttributes LookupSurface(uint32_t key) {
    // An unknown key falls back to the "unknown" collection. The result is null when the surface
    // class itself is absent, so callers must allow for null.
    const Attrib::Class* cls = Attrib::Database::Get().GetClass(kSurfaceClass);
    if (cls == nullptr) return nullptr;
    if (const Attrib::Collection* c = cls->GetCollection(key)) return c;
    return cls->GetCollection(Attrib::StringToKey("unknown"));
}

const Attrib::Gen::Instance248& NoSurfaceInstance() {
    // Allocated once and never deleted, so the returned reference stays valid through static
    // destruction. The binding is tested on every call and renewed when the collection is null, or
    // has no vault and is not a runtime one.
    static Attrib::Gen::Instance248* instance = new Attrib::Gen::Instance248();
    const Attrib::Collection* bound = instance->GetCollection();
    if (bound == nullptr || (bound->GetVault() == nullptr && !bound->IsRuntime()))
        instance->BindKey(Attrib::StringToKey("unknown"));
    return *instance;
}

void NotifySurfaceAtPoint(SurfaceAttributes, const Vector3&) {}

SurfaceAttributes GetDefaultSurface() {
    const Attrib::Class* cls = Attrib::Database::Get().GetClass(kSurfaceClass);
    return cls != nullptr ? cls->GetCollection(kDefaultSurfaceKey) : nullptr;
}

SurfaceAttributes WCollisionArticle::Surface(unsigned index) const {
    // Until BindSurfaces has run, the table holds keys rather than pointers, so nothing may be
    // read from it as a surface.
    if (surfacesBound == 0 || index >= numSurfaces) return GetDefaultSurface();
    SurfaceAttributes s = Surfaces()[index];
    return s != nullptr ? s : GetDefaultSurface();
}

// ---- registry -------------------------------------------------------------------------

WCollisionAssets::WCollisionAssets() : mPacks(new WCollisionPack*[WCollisionIds::kNumPacks]()) {}

// Frees the pack records but not their instances or objects, which lie in chunk memory. Needs the
// grid still alive to take the triggers out of its cell table.
WCollisionAssets::~WCollisionAssets() {
    for (uint32_t i = 0; i < WCollisionIds::kNumPacks; ++i) {
        WCollisionPack* pack = mPacks[i];
        if (pack == nullptr) continue;
        for (uint32_t k = 0; k < pack->numInstances; ++k)
            pack->instances[k].article = nullptr;
        FastMemFree(pack, sizeof(WCollisionPack));
    }
    delete[] mPacks;
    for (auto& [id, object] : mObjects)
        FastMemFree(object, sizeof(WCollisionObject));
    mObjects.clear();
    WGridCellTable* table = WGrid::Peek() != nullptr ? WGrid::Peek()->GetCellTable() : nullptr;
    for (WTrigger* t : mOwnTriggers) {
        const WGridCircle c = TriggerCircle(t);
        // The entry leaves the cell table before the trigger is freed; otherwise the table would
        // keep a dangling address.
        if (table != nullptr) table->MoveEntry(&c, nullptr, 1, TriggerValue(t));
        // Creator-owned triggers are only unlisted. The others were built by placement new in
        // FastMem blocks, so the event is freed first, while the trigger can still be read, then
        // the destructor is run by hand and the block returned.
        if ((t->flags & WTrigger::kCreatorOwned) == 0) {
            FastMemFree(t->event, sizeof(WTriggerEvent));
            t->~WTrigger();
            FastMemFree(t, sizeof(WTrigger));
        }
    }
    mOwnTriggers.clear();
    mTriggers.clear();
}

// The tree argument is unused. The first call builds everything, later calls return the existing
// registry.
WCollisionAssets* WCollisionAssets::Create(const CARP::Node*) {
    if (sInstance != nullptr) return sInstance;
    sInstance = new WCollisionAssets();
    WTriggerManager::Create();
    Sim::SetHook(Sim::HOOK_OBJECT_TRACKERS, &WCollisionObjectTracker::UpdateAll);
    // Counts down, so ids run against the record order: of three boxes, box 2 gets the first id
    // and box 0 the last.
    for (uint32_t i = GetTrackObbCount(); i-- > 0;) {
        const TrackBoxRecord* r = GetTrackObb(i);
        Matrix4 m;
        Vector3 half;
        ConvertBox(*r, m, half);
        sInstance->CreateObject(half, m, false, nullptr);
    }
    for (uint32_t i = GetSurfaceEffectTriggerCount(); i-- > 0;) {
        const TrackBoxRecord* r = GetSurfaceEffectTrigger(i);
        Matrix4 m;
        Vector3 half;
        ConvertBox(*r, m, half);
        auto* event = static_cast<WTriggerEvent*>(FastMemAlloc(sizeof(WTriggerEvent), "WTriggerEvent"));
        event->type = kSurfaceEffectEvent;
        event->argument = r->key;
        void* block = FastMemAlloc(sizeof(WTrigger), "WTrigger");
        sInstance->AddStaticTrigger(new (block) WTrigger(m, half, event, kSurfaceZoneCreatorFlags));
    }
    return sInstance;
}

// The order matters: colliders refer to pack instances and objects, so they are emptied first, and
// the registry's destructor still uses the grid's cell table, so the grid goes after it.
void WCollisionAssets::Shutdown() {
    WCollider::ClearAll();
    if (sInstance != nullptr) Sim::SetHook(Sim::HOOK_OBJECT_TRACKERS, nullptr);
    delete sInstance;
    sInstance = nullptr;
    WTriggerManager::Destroy();
    WGrid::Destroy();
    sLoadedWorld = nullptr;
}

// Puts the grouped marks back on all attached packs, then empties the colliders so that they
// gather afresh.
void WCollisionAssets::Reset() {
    if (sInstance != nullptr) {
        for (uint32_t i = 0; i < 1024; ++i)
            if (sInstance->mPacks[i] != nullptr) MarkGroupedGeometry(*sInstance->mPacks[i]);
    }
    WCollider::ClearAll();
}

// Only ever sets the bit, so repeated calls are harmless. An instance is marked itself only when
// it has no strips; its barriers are marked in either case. With a non-zero group, an article of 0
// strips and 2 barriers marks the instance and both barriers; with 3 strips, only the barriers.
// Articles can be shared, so such barriers are marked for every instance that uses them.
void WCollisionAssets::MarkGroupedGeometry(const WCollisionPack& pack) {
    for (uint32_t i = 0; i < pack.numInstances; ++i) {
        WCollisionInstance& inst = pack.instances[i];
        const uint8_t mark = inst.groupId != 0 ? WCollisionInstance::kGrouped : 0;
        WCollisionArticle* a = inst.article;
        if (a == nullptr || a->numStrips == 0) inst.flags |= mark;
        if (mark != 0 && a != nullptr) {
            auto* barriers = const_cast<WCollisionBarrier*>(a->Barriers());
            for (uint32_t b = 0; b < a->numBarriers; ++b)
                barriers[b].flags |= mark;
        }
    }
}

int WCollisionAssets::AddPack(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != WCollisionIds::kPackChunk) return 0;
    if (sInstance == nullptr) {
        ConsolePrintf("WCollision: pack without a loaded world\n");
        return 0;
    }
    uint8_t* payload;
    uint32_t usable;
    if (!ChunkPayload(chunk, &payload, &usable) || usable < sizeof(WCollisionChunkHeader)) {
        ConsolePrintf("WCollision: pack chunk too short\n");
        return 0;
    }
    const uint32_t index = reinterpret_cast<const WCollisionChunkHeader*>(payload)->keyOrIndex;
    if (index >= WCollisionIds::kNumPacks) {
        ConsolePrintf("WCollision: pack index %u out of range\n", index);
        return 0;
    }
    // If the index is already taken, the new chunk is neither resolved nor attached; the existing
    // pack is marked again and the call reports success.
    WCollisionPack* pack = sInstance->mPacks[index];
    if (pack == nullptr) {
        WCollisionChunkHeader* header;
        CARP::Node* tree;
        uint32_t size;
        PackView view;
        // Both checks finish before the record is allocated, so a refused pack leaves nothing to
        // free and its slot stays null.
        if (!ResolveHeaderedTree(chunk, &header, &tree, &size) || !CheckPack(tree, size, &view)) {
            ConsolePrintf("WCollision: pack %u refused\n", index);
            return 0;
        }
        pack = static_cast<WCollisionPack*>(FastMemAlloc(sizeof(WCollisionPack), "WCollisionPack"));
        pack->index = index;
        pack->numInstances = view.numInstances;
        pack->instances = view.instances;
        pack->numObjects = view.numObjects;
        pack->objects = view.objects;
        // Identifies the chunk that attached the pack; RemovePack compares it.
        pack->payload = payload;
        for (uint32_t i = 0; i < view.numInstances; ++i) {
            view.instances[i].article = view.articles[i];
            BindSurfaces(view.articles[i]);
        }
        // Stored objects name their surface by key; zero takes the default.
        for (uint32_t i = 0; i < view.numObjects; ++i) {
            uint32_t key;
            std::memcpy(&key, &view.objects[i].surface, sizeof key);
            view.objects[i].surface = key != 0 ? LookupSurface(key) : GetDefaultSurface();
        }
        sInstance->mPacks[index] = pack;
    }
    MarkGroupedGeometry(*pack);
    return 1;
}

// Returns 0 only for a foreign id; a pack that is absent or belongs to another chunk counts as
// already removed.
int WCollisionAssets::RemovePack(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != WCollisionIds::kPackChunk) return 0;
    uint8_t* payload;
    uint32_t usable;
    if (sInstance == nullptr || !ChunkPayload(chunk, &payload, &usable) ||
        usable < sizeof(WCollisionChunkHeader))
        return 1;
    const uint32_t index = reinterpret_cast<const WCollisionChunkHeader*>(payload)->keyOrIndex;
    if (index >= WCollisionIds::kNumPacks) return 1;
    WCollisionPack* pack = sInstance->mPacks[index];
    // Only the chunk that attached the pack detaches it.
    if (pack == nullptr || pack->payload != payload) return 1;
    // Colliders hold references to this pack's instances and objects.
    WCollider::ClearAll();
    // The articles lie in the departing chunk, so the links to them are cut before the record is
    // freed.
    for (uint32_t i = 0; i < pack->numInstances; ++i)
        pack->instances[i].article = nullptr;
    FastMemFree(pack, sizeof(WCollisionPack));
    sInstance->mPacks[index] = nullptr;
    return 1;
}

// The registry owns the object and frees it in its destructor. A null surface takes the default.
WCollisionObject* WCollisionAssets::CreateObject(const Vector3& halfSizes, const Matrix4& matrix,
                                                 bool runTime, SurfaceAttributes surface) {
    auto* o = static_cast<WCollisionObject*>(FastMemAlloc(sizeof(WCollisionObject), "WCollisionObject"));
    o->matrix = matrix;
    o->base[0] = matrix.m[3][0];
    // The base is the centre lowered by the half height: centre y 10 and half height 2 give 8. The
    // box's rotation is not considered.
    o->base[1] = matrix.m[3][1] - halfSizes.y;
    o->base[2] = matrix.m[3][2];
    o->half[0] = halfSizes.x;
    o->half[1] = halfSizes.y;
    o->half[2] = halfSizes.z;
    o->one = 1.0f;
    // Radius in the horizontal plane only: half sizes 3 and 4 in x and z give 5, whatever the
    // height.
    o->radius = std::sqrt(halfSizes.x * halfSizes.x + halfSizes.z * halfSizes.z);
    o->surface = surface != nullptr ? surface : GetDefaultSurface();
    o->flags = WCollisionObject::kAlwaysSet | (runTime ? WCollisionObject::kRunTime : 0);
    o->id = mNextId++;
    mObjects[o->id] = o;
    return o;
}

// Hands the trigger to the registry, to be released in its destructor. Call it once per trigger:
// mOwnTriggers has no duplicate test, and the destructor handles every entry.
void WCollisionAssets::AddStaticTrigger(WTrigger* trigger) {
    AddTrigger(trigger);
    mOwnTriggers.push_back(trigger);
}

void WCollisionAssets::AddTrigger(WTrigger* trigger) {
    // A trigger already listed is left alone, which keeps it from being entered in the cells
    // twice.
    if (!mTriggers.insert(trigger).second) return;
    WGrid* grid = WGrid::Peek();
    WGridCellTable* table = grid != nullptr ? grid->GetCellTable() : nullptr;
    // While the table is missing or unfilled, the trigger is only recorded in mTriggers.
    if (table != nullptr && table->filled) {
        const WGridCircle c = TriggerCircle(trigger);
        table->MoveEntry(nullptr, &c, 1, TriggerValue(trigger));
    }
}

bool WCollisionAssets::RemoveTrigger(WTrigger* trigger) {
    if (mTriggers.erase(trigger) == 0) return false;
    WGrid* grid = WGrid::Peek();
    WGridCellTable* table = grid != nullptr ? grid->GetCellTable() : nullptr;
    if (table != nullptr) {
        const WGridCircle c = TriggerCircle(trigger);
        table->MoveEntry(&c, nullptr, 1, TriggerValue(trigger));
    }
    // Ends the registry's ownership too: a static trigger removed here is no longer freed by the
    // destructor.
    std::erase(mOwnTriggers, trigger);
    return true;
}

// Call after the trigger has changed: the new circle is read from the trigger, the old one comes
// from the arguments and must match what was entered. Unlisted triggers are ignored.
void WCollisionAssets::MoveTrigger(WTrigger* trigger, const float oldPosition[3], float oldRadius) {
    if (mTriggers.count(trigger) == 0) return;
    WGrid* grid = WGrid::Peek();
    WGridCellTable* table = grid != nullptr ? grid->GetCellTable() : nullptr;
    if (table == nullptr || !table->filled) return;
    const WGridCircle from{oldPosition[0], oldPosition[1], oldPosition[2], oldRadius};
    const WGridCircle to = TriggerCircle(trigger);
    table->MoveEntry(&from, &to, 1, TriggerValue(trigger));
}

// The upper 16 bits of a handle select the pack, the lower 16 the instance: 0x00030005 is instance
// 5 of pack 3.
WCollisionInstance* WCollisionAssets::GetInstance(uint32_t handle) const {
    const WCollisionPack* pack = GetPack(handle >> 16);
    if (pack == nullptr || (handle & 0xFFFF) >= pack->numInstances) return nullptr;
    return &pack->instances[handle & 0xFFFF];
}

WCollisionObject* WCollisionAssets::GetObject(uint32_t handle) const {
    if ((handle >> 16) >= WCollisionIds::kNumPacks) return nullptr;
    // Handles below kFirstObjectId index the objects stored in pack 0; the rest are ids given out
    // by CreateObject and are looked up in the map.
    if (handle < WCollisionIds::kFirstObjectId) {
        const WCollisionPack* pack = mPacks[0];
        return pack != nullptr && handle < pack->numObjects ? &pack->objects[handle] : nullptr;
    }
    const auto it = mObjects.find(handle);
    return it != mObjects.end() ? it->second : nullptr;
}

void WCollisionObjectTracker::UpdateAll(float) {}

const CARP::Node* GetLoadedWorldTree() {
    return sLoadedWorld;
}

uint32_t GetLoadedWorldTreeSize() {
    // Shutdown clears only the pointer, so the pointer decides whether the stored size still
    // counts.
    return sLoadedWorld != nullptr ? sLoadedWorldSize : 0;
}
