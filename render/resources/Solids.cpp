#include "render/resources/Solids.h"

#include "render/resources/StreamingPacks.h"

#include "core/CheckedData.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "core/SlotPool.h"
#include "render/handoff/FrameHandOff.h"
#include "render/handoff/MergedMesh.h"
#include "render/handoff/PlatformMesh.h"
#include "render/lighting/Lighting.h"
#include "render/resources/Models.h"
#include "render/resources/TexturePacks.h"
#include "render/resources/Textures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace render {
namespace {

constexpr uint16_t kSolidFlagNoDuplicateCheck = 0x10;
constexpr int kCloneListSize = 256;
constexpr int kClonePoolCount = 512;

SolidList* gListsHead = nullptr;
SolidList* gListsTail = nullptr;
eSolid* gLoadedHead = nullptr;
eSolid* gLoadedTail = nullptr;
eSolid* gFailedHead = nullptr;
uint16_t gPresence[kPresenceFilterSize];
uint32_t gRegistered = 0;
SlotPool* gClonePool = nullptr;

// A runtime list of clones: a list record and its own table of 256 entries.
struct CloneList {
    SolidList record;
    SolidHashEntry entries[kCloneListSize];
};
std::vector<CloneList*> gCloneLists;

uintptr_t AlignUp(uintptr_t x, uintptr_t n) {
    return (x + n - 1) & ~(n - 1);
}

bool Aligned4(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 3u) == 0;
}

// The payload of a chunk from its 16-aligned start, and the bytes from
// there to the chunk's end; null when the alignment passes the end.
uint8_t* Aligned16(ChunkHeader* c, uint32_t* bytes) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(c->GetData());
    const uintptr_t start = AlignUp(begin, 16);
    if (start > begin + c->size) return nullptr;
    *bytes = uint32_t(begin + c->size - start);
    return reinterpret_cast<uint8_t*>(start);
}

void LinkList(SolidList* list) {
    list->next = nullptr;
    list->prev = gListsTail;
    if (gListsTail)
        gListsTail->next = list;
    else
        gListsHead = list;
    gListsTail = list;
}

void UnlinkList(SolidList* list) {
    if (list->prev)
        list->prev->next = list->next;
    else if (gListsHead == list)
        gListsHead = list->next;
    if (list->next)
        list->next->prev = list->prev;
    else if (gListsTail == list)
        gListsTail = list->prev;
    list->next = list->prev = nullptr;
}

bool IsLinkedList(const SolidList* list) {
    for (SolidList* l = gListsHead; l; l = l->next)
        if (l == list) return true;
    return false;
}

SolidHashEntry* Search(SolidList* list, uint32_t hash) {
    return FindFirstByHash(list->hashes, list->entryCount, hash);
}

// The first registered solid of the hash among equal entries of a list.
eSolid* FirstIn(SolidList* list, uint32_t hash) {
    SolidHashEntry* e = Search(list, hash);
    for (; e && e < list->hashes + list->entryCount && e->nameHash == hash; ++e)
        if (e->solid) return e->solid;
    return nullptr;
}

// The solid's own entry among equal entries of a list, else the first free
// one: a free entry ahead of its own must not hide it, or removing the solid
// would leave it in the table.
SolidHashEntry* EntryOf(SolidList* list, const eSolid* solid) {
    SolidHashEntry* free = nullptr;
    SolidHashEntry* e = Search(list, solid->nameHash);
    for (; e && e < list->hashes + list->entryCount && e->nameHash == solid->nameHash; ++e) {
        if (e->solid == solid) return e;
        if (!e->solid && !free) free = e;
    }
    return free;
}

void AppendSolid(eSolid*& head, eSolid*& tail, eSolid* s) {
    s->next = nullptr;
    s->prev = tail;
    if (tail)
        tail->next = s;
    else
        head = s;
    tail = s;
}

void UnlinkLoaded(eSolid* s) {
    if (s->prev)
        s->prev->next = s->next;
    else if (gLoadedHead == s)
        gLoadedHead = s->next;
    if (s->next)
        s->next->prev = s->prev;
    else if (gLoadedTail == s)
        gLoadedTail = s->prev;
    s->next = s->prev = nullptr;
}

bool IsLoaded(const eSolid* s) {
    for (eSolid* l = gLoadedHead; l; l = l->next)
        if (l == s) return true;
    return false;
}

void ResolveTables(eSolid* s) {
    auto* textures = static_cast<TextureHashEntry*>(s->textureTable);
    for (int i = 0; textures && i < s->textureCount; ++i)
        textures[i].texture = GetTextureInfo(textures[i].nameHash, 1);
    auto* lights = static_cast<uint32_t*>(s->lightMaterialTable);
    for (int i = 0; lights && i < s->lightMaterialCount; ++i) {
        void* m = FindLightMaterial(lights[i * 2]);
        if (!m) m = DefaultLightMaterial();
        std::memcpy(&lights[i * 2 + 1], &m, 4);
    }
}

// The parts of a solid chunk, checked; nothing is written.
struct SolidParts {
    eSolid* header = nullptr;
    TextureHashEntry* textures = nullptr;
    uint32_t* lights = nullptr;
    eMarker* markers = nullptr;
    ChunkHeader* mesh = nullptr;
};

bool ReadSolid(ChunkHeader* chunk, SolidParts* p) {
    uint32_t textureBytes = 0, lightBytes = 0, markerBytes = 0;
    ChunkWalker walker(chunk);
    while (ChunkHeader* c = walker.Next()) {
        switch (c->id) {
        case kSolidHeaderChunk: {
            uint32_t bytes = 0;
            uint8_t* at = Aligned16(c, &bytes);
            if (p->header || !at || bytes < sizeof(eSolid)) return false;
            p->header = reinterpret_cast<eSolid*>(at);
            if (!std::memchr(p->header->name, 0, sizeof(p->header->name))) return false;
            break;
        }
        case kSolidTextureTableChunk:
            if (p->textures || !Aligned4(c->GetData())) return false;
            p->textures = reinterpret_cast<TextureHashEntry*>(c->GetData());
            textureBytes = c->size;
            break;
        case kSolidLightTableChunk:
            if (p->lights || !Aligned4(c->GetData())) return false;
            p->lights = reinterpret_cast<uint32_t*>(c->GetData());
            lightBytes = c->size;
            break;
        case kSolidMarkerChunk: {
            uint8_t* at = Aligned16(c, &markerBytes);
            if (p->markers || !at) return false;
            p->markers = reinterpret_cast<eMarker*>(at);
            break;
        }
        case kMeshContainerChunk:
            if (p->mesh || !ValidatePlatformMesh(c)) return false;
            p->mesh = c;
            break;
        default:
            break;
        }
    }
    if (walker.Failed() || !p->header) return false;
    const eSolid& h = *p->header;
    if (h.textureCount < 0 || h.lightMaterialCount < 0 || h.markerCount < 0) return false;
    if (h.textureCount > 0 && (!p->textures || uint32_t(h.textureCount) * 8 > textureBytes)) return false;
    if (h.lightMaterialCount > 0 && (!p->lights || uint32_t(h.lightMaterialCount) * 8 > lightBytes))
        return false;
    if (h.markerCount > 0 && (!p->markers || uint32_t(h.markerCount) * sizeof(eMarker) > markerBytes))
        return false;
    return true;
}

struct ListParts {
    SolidList* record = nullptr;
    SolidHashEntry* hashes = nullptr;
    uint32_t count = 0;
    void* entries = nullptr;
};

bool ReadList(ChunkHeader* chunk, ListParts* p) {
    ChunkWalker walker(chunk);
    while (ChunkHeader* c = walker.Next()) {
        if (c->id == kSolidListRecordChunk) {
            if (p->record || c->size < sizeof(SolidList) || !Aligned4(c->GetData())) return false;
            p->record = reinterpret_cast<SolidList*>(c->GetData());
            if (!std::memchr(p->record->name, 0, sizeof(p->record->name))) return false;
        } else if (c->id == kSolidHashTableChunk) {
            if (p->hashes || c->size % 8 != 0 || !Aligned4(c->GetData())) return false;
            p->hashes = reinterpret_cast<SolidHashEntry*>(c->GetData());
            p->count = c->size / 8;
        } else if (c->id == kSolidStreamEntryChunk) {
            if (p->entries || c->size % 24 != 0) return false;
            p->entries = c->GetData();
        }
    }
    if (walker.Failed() || !p->record) return false;
    for (uint32_t i = 1; i < p->count; ++i)
        if (p->hashes[i - 1].nameHash > p->hashes[i].nameHash) return false;
    return true;
}

SolidList* AdoptList(const ListParts& p) {
    SolidList* list = p.record;
    list->hashes = p.hashes;
    list->entryCount = p.count;
    list->streamEntries = p.entries;
    list->parsed = 1;
    list->dependencyCount = 0xFFFF;
    list->defaultSlotCount = 0;
    for (uint32_t i = 0; i < p.count; ++i)
        p.hashes[i].solid = nullptr;
    LinkList(list);
    return list;
}

// A chunk that lies whole inside [data, data + size).
ChunkHeader* WholeChunk(uint8_t* data, uint32_t size) {
    if (!data || size < sizeof(ChunkHeader) || !Aligned4(data)) return nullptr;
    auto* c = reinterpret_cast<ChunkHeader*>(data);
    if (c->size > size - sizeof(ChunkHeader)) return nullptr;
    return c;
}

void BuildSolid(ChunkHeader* chunk, SolidList* list) {
    SolidParts p;
    ReadSolid(chunk, &p);
    eSolid* s = p.header;
    s->morphTargetTable = nullptr;
    s->offsetTable = nullptr;
    s->models = eRecordList{nullptr, nullptr};
    s->reserved168 = 0;
    s->parent = nullptr;
    s->clones = eRecordList{nullptr, nullptr};
    s->textureTable = p.textures;
    s->lightMaterialTable = p.lights;
    s->markerTable = p.markers;
    s->platformMesh = nullptr;
    s->next = s->prev = nullptr;
    // A second solid of a registered name: both are marked duplicates.
    if (!(s->flags & eSolid::kDuplicateName) && !(s->flags & kSolidFlagNoDuplicateCheck)) {
        if (eSolid* other = eFindSolid(s->nameHash, nullptr)) {
            const uint16_t mark = eSolid::kDuplicateName | eSolid::kDuplicateOutsideSection;
            s->flags |= mark;
            other->flags |= mark;
        }
    }
    PlatformMeshHeader* mesh = nullptr;
    bool built = true;
    if (p.mesh) built = LoadPlatformMesh(p.mesh, &mesh);
    s->platformMesh = mesh;
    s->prepared = 1;
    ResolveTables(s);
    SolidHashEntry* entry = EntryOf(list, s);
    if (built && entry) {
        entry->solid = s;
        AppendSolid(gLoadedHead, gLoadedTail, s);
        ++gRegistered;
        ++gPresence[s->nameHash & (kPresenceFilterSize - 1)];
    } else {
        // Failed solids stay out of the table: no model binds to them.
        s->next = gFailedHead;
        gFailedHead = s;
    }
    SolidsChanged = true;
}

void DetachModels(eSolid* s) {
    eSolid* heir = nullptr;
    if (s->flags & eSolid::kDuplicateName) heir = eFindSolid(s->nameHash, nullptr);
    while (eModel* m = FirstModelOf(s))
        BindModel(m, heir);
}

void RemoveSolid(ChunkHeader* chunk, SolidList* list) {
    SolidParts p;
    if (!ReadSolid(chunk, &p)) return;
    eSolid* s = p.header;
    const bool failed = !IsLoaded(s);
    if (failed) {
        for (eSolid** at = &gFailedHead; *at; at = &(*at)->next)
            if (*at == s) {
                *at = s->next;
                break;
            }
        return;
    }
    s->flags &= uint16_t(~(0x2000 | 0x4000));
    eDestroyClones(s);
    if (auto* mesh = static_cast<PlatformMeshHeader*>(s->platformMesh)) {
        WaitForRenderThreadIdle();
        ReleaseMeshBuffers(*mesh);
        if (p.mesh) UnloadPlatformMesh(p.mesh);
    }
    s->platformMesh = nullptr;
    if (SolidHashEntry* entry = list ? EntryOf(list, s) : nullptr) entry->solid = nullptr;
    --gRegistered;
    --gPresence[s->nameHash & (kPresenceFilterSize - 1)];
    UnlinkLoaded(s);
    DetachModels(s);
    SolidsChanged = true;
}

eSolid* FindInLists(uint32_t hash) {
    for (SolidList* l = gListsHead; l; l = l->next) {
        if (eSolid* s = FirstIn(l, hash)) {
            if (l != gListsHead) {
                UnlinkList(l);
                l->next = gListsHead;
                gListsHead->prev = l;
                gListsHead = l;
            }
            return s;
        }
    }
    return nullptr;
}

const ChunkLoader gSolidPackLoader(kSolidPackChunk, eLoadSolidPackChunk, eUnloadSolidPackChunk);

} // namespace

eSolid* eFindSolid(uint32_t hash, void* list) {
    if (gPresence[hash & (kPresenceFilterSize - 1)] == 0) return nullptr;
    if (list) return FirstIn(static_cast<SolidList*>(list), hash);
    return FindInLists(hash);
}

void eResolveModelsForList(SolidList* list) {
    if (!list) return;
    eModel* m = FirstUnboundModel();
    while (m) {
        eModel* following = m->next;
        if (m->nameHash != 0)
            if (eSolid* s = FirstIn(list, m->nameHash)) BindModel(m, s);
        m = following;
    }
}

int eLoadSolidPackChunk(ChunkHeader* chunk) {
    // Checked whole first: a list record before any solid, every solid named
    // in its list's table.
    {
        ListParts current;
        ChunkWalker walker(chunk);
        while (ChunkHeader* c = walker.Next()) {
            if (c->id == kSolidListHeaderChunk) {
                current = ListParts{};
                if (!ReadList(c, &current)) return 0;
            } else if (c->id == kSolidChunk) {
                SolidParts p;
                if (!current.record || !ReadSolid(c, &p)) return 0;
                SolidList probe{};
                probe.hashes = current.hashes;
                probe.entryCount = current.count;
                if (!Search(&probe, p.header->nameHash)) return 0;
            }
        }
        if (walker.Failed()) return 0;
    }
    SolidList* list = nullptr;
    ChunkWalker walker(chunk);
    while (ChunkHeader* c = walker.Next()) {
        if (c->id == kSolidListHeaderChunk) {
            eResolveModelsForList(list);
            ListParts p;
            ReadList(c, &p);
            list = AdoptList(p);
        } else if (c->id == kSolidChunk) {
            BuildSolid(c, list);
        }
    }
    eResolveModelsForList(list);
    return 1;
}

int eUnloadSolidPackChunk(ChunkHeader* chunk) {
    SolidList* list = nullptr;
    ChunkWalker walker(chunk);
    std::vector<SolidList*> lists;
    while (ChunkHeader* c = walker.Next()) {
        if (c->id == kSolidListHeaderChunk) {
            ListParts p;
            list = ReadList(c, &p) && IsLinkedList(p.record) ? p.record : nullptr;
            if (list) lists.push_back(list);
        } else if (c->id == kSolidChunk && list) {
            RemoveSolid(c, list);
        }
    }
    for (SolidList* l : lists)
        UnlinkList(l);
    return 1;
}

bool eSolidListHeaderParsed(ChunkHeader* header, uint32_t headerSize, SolidHeaderResult* out) {
    *out = SolidHeaderResult{};
    ChunkHeader* c = WholeChunk(reinterpret_cast<uint8_t*>(header), headerSize);
    if (!c || c->id != kSolidListHeaderChunk) return false;
    ListParts p;
    if (!ReadList(c, &p) || IsLinkedList(p.record)) return false;
    SolidList* list = AdoptList(p);
    out->list = list;
    out->entryTable = p.entries;
    out->entryCount = p.entries ? p.count : 0;
    return true;
}

bool eStreamedSolidLoaded(SolidList* list, uint8_t* data, uint32_t size, int32_t) {
    ChunkHeader* c = WholeChunk(data, size);
    if (!list || !IsLinkedList(list) || !c || c->id != kSolidChunk) return false;
    SolidParts p;
    if (!ReadSolid(c, &p)) return false;
    SolidHashEntry* entry = Search(list, p.header->nameHash);
    if (!entry || entry->solid) return false;
    BuildSolid(c, list);
    eResolveModelsForList(list);
    return entry->solid != nullptr;
}

void eStreamedSolidUnloading(SolidList* list, uint8_t* data, uint32_t size, int32_t) {
    ChunkHeader* c = WholeChunk(data, size);
    if (!list || !IsLinkedList(list) || !c || c->id != kSolidChunk) return;
    SolidParts p;
    if (!ReadSolid(c, &p)) return;
    SolidHashEntry* entry = EntryOf(list, p.header);
    if (!entry && IsLoaded(p.header)) return; // not one of this list's
    RemoveSolid(c, list);
}

void eSolidListClosed(SolidList* list) {
    if (!list || !IsLinkedList(list)) return;
    UnlinkList(list);
}

void eSolidTexturesMoved() {
    for (eSolid* s = gLoadedHead; s; s = s->next) {
        auto* textures = static_cast<TextureHashEntry*>(s->textureTable);
        for (int i = 0; textures && i < s->textureCount; ++i)
            textures[i].texture = static_cast<TextureInfo*>(eRelocatePointer(textures[i].texture));
    }
}

void eSolidTexturesChanged(TexturePack* pack, TextureInfo*, bool) {
    TextureInfo* fallback = GetDefaultTexture();
    for (eSolid* s = gLoadedHead; s; s = s->next) {
        auto* textures = static_cast<TextureHashEntry*>(s->textureTable);
        for (int i = 0; textures && i < s->textureCount; ++i) {
            TextureInfo* t = textures[i].texture;
            if (!t || t == fallback || (t->pack == pack && !IsTextureResident(*t)))
                textures[i].texture = GetTextureInfo(textures[i].nameHash, 1);
        }
    }
}

uint32_t CloneCount(const eSolid* solid) {
    uint32_t n = 0;
    for (const eSolid* c = static_cast<const eSolid*>(solid->clones.head); c; c = c->next)
        ++n;
    return n;
}

eSolid* eCloneSolid(eSolid* solid) {
    if (!solid) return nullptr;
    if (!gClonePool) gClonePool = NewSlotPool(256, kClonePoolCount, "Cloned solids", 0);
    auto* clone = static_cast<eSolid*>(gClonePool ? gClonePool->Malloc() : nullptr);
    if (!clone) return nullptr;
    std::memcpy(static_cast<void*>(clone), solid, sizeof(eSolid));
    clone->models = eRecordList{nullptr, nullptr};
    clone->clones = eRecordList{nullptr, nullptr};
    clone->parent = solid;
    char name[64];
    std::snprintf(name, sizeof name, "%s-c%u", solid->name, CloneCount(solid));
    std::memset(clone->name, 0, sizeof clone->name);
    std::memcpy(clone->name, name, std::min<size_t>(std::strlen(name), sizeof(clone->name) - 1));
    clone->nameHash = StringHash(clone->name);
    // A private copy of the mesh records, their buffers not shared.
    clone->platformMesh = nullptr;
    if (auto* mesh = static_cast<PlatformMeshHeader*>(solid->platformMesh)) {
        auto* copy = static_cast<PlatformMeshHeader*>(MeshSlotPool()->Malloc());
        std::memcpy(copy, mesh, sizeof *copy);
        copy->parts = nullptr;
        if (mesh->parts && mesh->partCount > 0) {
            copy->parts = static_cast<PlatformMeshPart*>(
                PoolMalloc(int(sizeof(PlatformMeshPart)) * mesh->partCount, "Cloned parts", 0));
            std::memcpy(copy->parts, mesh->parts, sizeof(PlatformMeshPart) * size_t(mesh->partCount));
            for (int32_t i = 0; i < mesh->partCount; ++i) {
                copy->parts[i].firstIndex = 0;
                copy->parts[i].vertexBuffer = -1;
                copy->parts[i].firstElement = -1;
                copy->parts[i].vertexBytes = 0;
            }
        }
        copy->indexBuffer = nullptr;
        clone->platformMesh = copy;
    }
    // On the solid's clone list, and in the first runtime list with room.
    clone->next = nullptr;
    clone->prev = static_cast<eSolid*>(solid->clones.tail);
    if (clone->prev)
        clone->prev->next = clone;
    else
        solid->clones.head = clone;
    solid->clones.tail = clone;
    CloneList* list = nullptr;
    for (CloneList* l : gCloneLists)
        if (l->record.entryCount < kCloneListSize) {
            list = l;
            break;
        }
    if (!list) {
        list = new CloneList{};
        std::snprintf(list->record.name, sizeof list->record.name, "Cloned");
        list->record.hashes = list->entries;
        gCloneLists.push_back(list);
        LinkList(&list->record);
    }
    SolidHashEntry* e = list->entries;
    uint32_t n = list->record.entryCount++;
    e[n] = SolidHashEntry{clone->nameHash, clone};
    std::sort(e, e + n + 1,
              [](const SolidHashEntry& a, const SolidHashEntry& b) { return a.nameHash < b.nameHash; });
    ++gPresence[clone->nameHash & (kPresenceFilterSize - 1)];
    return clone;
}

void eDestroyClone(eSolid* clone) {
    if (!clone || !clone->parent) return;
    // A clone of this clone would outlive its parent: it goes first.
    eDestroyClones(clone);
    WaitForRenderThreadIdle();
    eSolid* parent = clone->parent;
    if (clone->prev)
        clone->prev->next = clone->next;
    else
        parent->clones.head = clone->next;
    if (clone->next)
        clone->next->prev = clone->prev;
    else
        parent->clones.tail = clone->prev;
    for (size_t i = 0; i < gCloneLists.size(); ++i) {
        CloneList* l = gCloneLists[i];
        SolidHashEntry* end = l->entries + l->record.entryCount;
        SolidHashEntry* at =
            std::find_if(l->entries, end, [&](const SolidHashEntry& e) { return e.solid == clone; });
        if (at == end) continue;
        std::move(at + 1, end, at);
        --l->record.entryCount;
        --gPresence[clone->nameHash & (kPresenceFilterSize - 1)];
        if (l->record.entryCount == 0) {
            UnlinkList(&l->record);
            delete l;
            gCloneLists.erase(gCloneLists.begin() + ptrdiff_t(i));
        }
        break;
    }
    while (eModel* m = FirstModelOf(clone))
        BindModel(m, nullptr);
    if (auto* mesh = static_cast<PlatformMeshHeader*>(clone->platformMesh)) {
        if (mesh->parts) PoolFree(mesh->parts);
        MeshSlotPool()->Free(mesh);
    }
    gClonePool->Free(clone);
}

void eDestroyClones(eSolid* solid) {
    while (solid && solid->clones.head)
        eDestroyClone(static_cast<eSolid*>(solid->clones.head));
}

uint32_t RegisteredSolidCount() {
    return gRegistered;
}

bool IsSolidFailed(const eSolid* solid) {
    for (eSolid* s = gFailedHead; s; s = s->next)
        if (s == solid) return true;
    return false;
}

void ShutdownSolids() {
    for (eSolid* s = gLoadedHead; s; s = s->next)
        eDestroyClones(s);
    gListsHead = gListsTail = nullptr;
    gLoadedHead = gLoadedTail = gFailedHead = nullptr;
    for (uint16_t& c : gPresence)
        c = 0;
    gRegistered = 0;
}

} // namespace render
