/*
 * Turns solid chunks, the renderer's geometry records, into registered solids that models can bind
 * to, and takes them out again. ReadSolid and ReadList check a chunk without writing to it,
 * AdoptList and BuildSolid then fix up pointers inside the chunk's own memory, and RemoveSolid
 * undoes the registration. Lookups go through a presence count by hash and then the sorted tables
 * of the linked lists. Clones and merged solids live in pool slots instead of chunks. Lists also
 * record the texture packs their slots depend on, so that a pack's arrival or release reaches the
 * slots concerned.
 */
#include "render/resources/Solids.h"

#include "render/resources/StreamingPacks.h"

#include "core/CheckedData.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "core/SlotPool.h"
#include "core/bPNode.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/FrameHandOff.h"
#include "render/handoff/MergedMesh.h"
#include "render/handoff/PlatformMesh.h"
#include "render/handoff/VertexEditing.h"
#include "render/lighting/Lighting.h"
#include "render/resources/Models.h"
#include "render/resources/TexturePacks.h"
#include "render/resources/Textures.h"

#include "world/streaming/TrackStreamer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace render {
namespace {

constexpr uint16_t kSolidFlagNoDuplicateCheck = 0x10;
constexpr int kCloneListSize = 256;
constexpr int kClonePoolCount = 512;
// A mesh part whose seam normals have been smoothed (a runtime bit of the
// part's word at 80, cleared when the mesh is built).
constexpr uint16_t kPartSmoothed = 0x8000;

// The lists in search order, those of files and of clones together; FindInLists moves a list to
// the front when it finds a solid there.
SolidList* gListsHead = nullptr;
SolidList* gListsTail = nullptr;
// Solids built from chunks and registered, linked through next and prev. Clones use the same two
// links for their parent's clone list, so they must not be put on this one.
eSolid* gLoadedHead = nullptr;
eSolid* gLoadedTail = nullptr;
// Solids that could not be built or found no entry, linked through next only; RemoveSolid takes
// them off when their chunk goes.
eSolid* gFailedHead = nullptr;
// How many registered solids and clones share the low bits of a name hash. Zero proves that no
// such solid exists, while another count may come from a different name, so it only saves
// searches. An increment needs its matching decrement on removal, or lookups would miss solids
// still present or search for absent ones. The mask used with it needs a size that is a power of
// two.
uint16_t gPresence[kPresenceFilterSize];
uint32_t gRegistered = 0;
SlotPool* gClonePool = nullptr;
SlotPool* gClonePlatPool = nullptr;
constexpr int kClonePlatformRecordSize = 56;
static_assert(sizeof(PlatformMeshHeader) == kClonePlatformRecordSize);

// A runtime list of clones: a list record and its own table of 256 entries.
struct CloneList {
    // The record's hashes pointer refers to the array beside it, so a list must not change its
    // address; it is allocated on its own and gCloneLists holds pointers.
    SolidList record;
    SolidHashEntry entries[kCloneListSize];
};
std::vector<CloneList*> gCloneLists;
// Clones that draw their parent's geometry; their texture and light-material
// tables are their own.
std::vector<const eSolid*> gSharingClones;

// Compares addresses, so a destroyed clone must leave gSharingClones before its pool slot is
// handed out again.
bool IsSharing(const eSolid* s) {
    return std::find(gSharingClones.begin(), gSharingClones.end(), s) != gSharingClones.end();
}

// n must be a power of two: 0x1004 aligned to 16 is 0x1013 with the low four bits cleared, 0x1010.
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
    // A start equal to the end passes with zero bytes left, so a caller that needs content must
    // check the byte count as well.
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

// Relies on the table being sorted by hash, which ReadList checks and CloneSolid keeps up by
// sorting; equal hashes then lie side by side, and FirstIn and EntryOf walk on from the first of
// them.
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
    // A null result means that the name is not in the table or that other solids hold its entries.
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

// Fills in the pointers of both tables from their name hashes. A light entry is two 32-bit words,
// hash then pointer, so entry 3 has its hash in word 6 and its pointer in word 7; a name without a
// light material gets the default one.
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
    uint32_t* offsets = nullptr;
    SeamDescriptor* seams = nullptr;
    SeamNormal* seamNormals = nullptr;
    uint32_t seamNormalCount = 0;
    SeamVertex* seamVertices = nullptr;
    uint32_t seamVertexCount = 0;
    MorphTarget* morphs = nullptr;
    SolidIndexedTable* indexed = nullptr;
    SolidIndexedRecord* indexedRecords = nullptr;
    uint32_t indexedCount = 0;
    uint8_t* extension = nullptr;
    uint8_t* extensionBlocks[2] = {nullptr, nullptr};
    ChunkHeader* mesh = nullptr;
};

constexpr uint32_t kExtensionRecordSize = 128;

// A plain child's payload, 4-aligned, of at least `need` bytes.
uint8_t* Payload(ChunkHeader* c, uint32_t need) {
    if (!Aligned4(c->GetData()) || c->size < need) return nullptr;
    return c->GetData();
}

// `moved`: the chunk is a built solid's (being removed, or moved whole).
bool ReadSolid(ChunkHeader* chunk, SolidParts* p, bool moved = false) {
    // Stops with false at the first child that is misaligned, too short or wrongly repeated,
    // leaving the parts read so far in p. Unknown child ids are passed over. The counts in the
    // header are compared with the tables after the walk, because the header chunk may follow the
    // tables it describes.
    uint32_t textureBytes = 0, lightBytes = 0, markerBytes = 0;
    const uintptr_t chunkEnd = reinterpret_cast<uintptr_t>(chunk->GetData()) + chunk->size;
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
        case kSolidOffsetTableChunk: {
            uint8_t* at = Payload(c, 4);
            if (p->offsets || !at) return false;
            auto* table = reinterpret_cast<uint32_t*>(at);
            // Widening to 64 bits keeps the product from wrapping: a count of 0x40000000 times 4
            // would be 0 in 32 bits and pass. Payload has made sure of 4 bytes, so c->size - 4
            // does not wrap either.
            if (uint64_t(table[0]) * 4 > c->size - 4) return false;
            p->offsets = table;
            break;
        }
        case kSolidSeamDescriptorChunk:
            if (p->seams || !Payload(c, sizeof(SeamDescriptor))) return false;
            p->seams = reinterpret_cast<SeamDescriptor*>(c->GetData());
            break;
        case kSolidSeamNormalChunk:
            // The seam counts are limited to 0xFFFF because the descriptor that BuildSolid fills
            // stores them in 16 bits.
            if (p->seamNormals || !Payload(c, 0) || c->size % sizeof(SeamNormal) != 0 ||
                c->size / sizeof(SeamNormal) > 0xFFFF)
                return false;
            p->seamNormals = reinterpret_cast<SeamNormal*>(c->GetData());
            p->seamNormalCount = c->size / sizeof(SeamNormal);
            break;
        case kSolidSeamVertexChunk:
            if (p->seamVertices || !Payload(c, 0) || c->size % sizeof(SeamVertex) != 0 ||
                c->size / sizeof(SeamVertex) > 0xFFFF)
                return false;
            p->seamVertices = reinterpret_cast<SeamVertex*>(c->GetData());
            p->seamVertexCount = c->size / sizeof(SeamVertex);
            break;
        case kSolidMorphTableChunk:
            if (p->morphs || !Payload(c, kMorphSlots * sizeof(MorphTarget))) return false;
            p->morphs = reinterpret_cast<MorphTarget*>(c->GetData());
            break;
        case kSolidIndexedTableChunk:
            if (p->indexed || !Payload(c, sizeof(SolidIndexedTable))) return false;
            p->indexed = reinterpret_cast<SolidIndexedTable*>(c->GetData());
            break;
        case kSolidIndexedRecordChunk:
            if (p->indexedRecords || !Payload(c, 0) || c->size % sizeof(SolidIndexedRecord) != 0)
                return false;
            p->indexedRecords = reinterpret_cast<SolidIndexedRecord*>(c->GetData());
            p->indexedCount = c->size / sizeof(SolidIndexedRecord);
            break;
        case kSolidIndexedEntryChunk:
            // The 16-bit record number sits at byte 4, hence the minimum of 6.
            if (!Payload(c, 6)) return false;
            break;
        case kTextureExtensionRecordChunk: {
            uint32_t bytes = 0;
            uint8_t* at = Aligned16(c, &bytes);
            if (p->extension || !at || bytes < kExtensionRecordSize) return false;
            p->extension = at;
            break;
        }
        case kTextureExtensionBlock1Chunk:
        case kTextureExtensionBlock2Chunk: {
            uint32_t bytes = 0;
            uint8_t* at = Aligned16(c, &bytes);
            uint8_t*& block = p->extensionBlocks[c->id == kTextureExtensionBlock2Chunk];
            if (block || !at) return false;
            block = at;
            break;
        }
        case kMeshContainerChunk:
            // A built mesh has its pointers fixed up: it was checked before.
            if (p->mesh || (!moved && !ValidatePlatformMesh(c))) return false;
            p->mesh = c;
            break;
        default:
            break;
        }
    }
    if (walker.Failed() || !p->header) return false;
    const eSolid& h = *p->header;
    // Negative counts are refused before the casts below, where they would turn into huge unsigned
    // numbers. Texture and light entries are 8 bytes, so 3 textures need a table of at least 24.
    if (h.textureCount < 0 || h.lightMaterialCount < 0 || h.markerCount < 0) return false;
    if (h.textureCount > 0 && (!p->textures || uint32_t(h.textureCount) * 8 > textureBytes)) return false;
    if (h.lightMaterialCount > 0 && (!p->lights || uint32_t(h.lightMaterialCount) * 8 > lightBytes))
        return false;
    if (h.markerCount > 0 && (!p->markers || uint32_t(h.markerCount) * sizeof(eMarker) > markerBytes))
        return false;
    // Offsets point inside the solid chunk once made absolute (a moved
    // solid's are absolute already).
    if (p->offsets && !moved) {
        // The base is the first byte after the table: with two offsets it lies 12 bytes past the
        // start of the count word. An offset equal to the remaining distance, one past the end, is
        // still accepted.
        const uintptr_t base = reinterpret_cast<uintptr_t>(p->offsets + 1 + p->offsets[0]);
        for (uint32_t i = 0; i < p->offsets[0]; ++i)
            if (p->offsets[1 + i] > chunkEnd - base) return false;
    }
    // Entry chunks of the indexed table name records that exist.
    if (p->indexed) {
        // A second walk is needed because an entry chunk may come before the record chunk whose
        // count it is checked against.
        ChunkWalker entries(chunk);
        while (ChunkHeader* c = entries.Next()) {
            if (c->id != kSolidIndexedEntryChunk) continue;
            uint16_t record;
            std::memcpy(&record, c->GetData() + 4, 2);
            if (!p->indexedRecords || record >= p->indexedCount) return false;
        }
    }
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
    // Equal hashes are allowed, since a table may name several solids alike; a falling hash is
    // refused because it would break the searches. A list without a hash table passes with a count
    // of zero.
    for (uint32_t i = 1; i < p->count; ++i)
        if (p->hashes[i - 1].nameHash > p->hashes[i].nameHash) return false;
    return true;
}

// Dependency records: pointer nodes on one of a list's two node lists.
void AppendNode(bPNode*& head, bPNode*& tail, void* object) {
    auto* node = new bPNode(object);
    if (!node) return;
    node->Prev = tail;
    if (tail)
        tail->Next = node;
    else
        head = node;
    tail = node;
}

// Hands back the following node so that a walk can go on after deleting the one it stands on.
bPNode* RemoveNode(bPNode*& head, bPNode*& tail, bPNode* node) {
    bPNode* following = node->Next;
    if (node->Prev)
        node->Prev->Next = node->Next;
    else
        head = node->Next;
    if (node->Next)
        node->Next->Prev = node->Prev;
    else
        tail = node->Prev;
    delete node;
    return following;
}

void FreeNodes(bPNode*& head, bPNode*& tail) {
    while (head)
        RemoveNode(head, tail, head);
}

bool HasNode(const bPNode* head, const void* object) {
    for (; head; head = head->Next)
        if (head->Object == object) return true;
    return false;
}

// The count 0xFFFF marks the two node lists as out of date. They are rebuilt on the next question
// about them, so a run of solid loads costs one rebuild instead of one per solid. Null is accepted
// for a clone found in no list.
void MarkDependencies(SolidList* list) {
    if (list) list->dependencyCount = 0xFFFF;
}

// A table slot that shows the default texture (or nothing, when even the
// default is missing) waits for its own texture.
bool ShowsDefault(const TextureHashEntry& slot) {
    return !slot.texture || slot.texture == GetDefaultTexture();
}

template <class F> void ForEachSlot(SolidList* list, F f) {
    for (uint32_t i = 0; i < list->entryCount; ++i) {
        eSolid* s = list->hashes[i].solid;
        // A clone without its own table has its parent's pointer; the parent's list visits those
        // slots, and visiting them here would handle them twice.
        if (s && s->parent && !IsSharing(s)) continue; // on its parent's table
        auto* textures = s ? static_cast<TextureHashEntry*>(s->textureTable) : nullptr;
        for (int t = 0; textures && t < s->textureCount; ++t)
            f(textures[t]);
    }
}

// Every default slot once per hash, every other slot's pack once; the
// default texture's own pack too while any slot shows it, so that its
// release reaches them.
void RebuildDependencies(SolidList* list) {
    if (list->dependencyCount != 0xFFFF) return;
    FreeNodes(list->dependencyHead, list->dependencyTail);
    FreeNodes(list->defaultSlotHead, list->defaultSlotTail);
    uint32_t packs = 0, slots = 0;
    std::vector<uint32_t> hashes;
    ForEachSlot(list, [&](TextureHashEntry& slot) {
        TexturePack* pack = slot.texture ? slot.texture->pack : nullptr;
        // One node stands for all waiting slots of a hash; eSolidTexturesChanged reaches the
        // others by a full walk once that node's name turns up in a pack.
        if (ShowsDefault(slot) && std::find(hashes.begin(), hashes.end(), slot.nameHash) == hashes.end()) {
            hashes.push_back(slot.nameHash);
            AppendNode(list->defaultSlotHead, list->defaultSlotTail, &slot);
            ++slots;
        }
        if (pack && !HasNode(list->dependencyHead, pack)) {
            AppendNode(list->dependencyHead, list->dependencyTail, pack);
            ++packs;
        }
    });
    // The cap stays below 0xFFFF, which would read as the out-of-date mark and force a rebuild at
    // each question.
    list->dependencyCount = uint16_t(std::min<uint32_t>(packs, 0xFFFE));
    list->defaultSlotCount = uint16_t(std::min<uint32_t>(slots, 0xFFFF));
}

// Slot nodes point into the texture tables of solids, so they must not be used once that memory is
// gone.
void ForgetDependencies(SolidList* list) {
    FreeNodes(list->dependencyHead, list->dependencyTail);
    FreeNodes(list->defaultSlotHead, list->defaultSlotTail);
    list->dependencyCount = 0xFFFF;
    list->defaultSlotCount = 0;
}

SolidList* AdoptList(const ListParts& p) {
    // The record stays where it is, inside the chunk, so the chunk's memory must outlive the list.
    // The runtime fields are overwritten and the table's solid pointers cleared, because EntryOf
    // takes a non-null pointer for an occupied entry.
    SolidList* list = p.record;
    list->hashes = p.hashes;
    list->entryCount = p.count;
    list->streamEntries = p.entries;
    list->parsed = 1;
    list->dependencyCount = 0xFFFF;
    list->defaultSlotCount = 0;
    list->dependencyHead = list->dependencyTail = nullptr;
    list->defaultSlotHead = list->defaultSlotTail = nullptr;
    for (uint32_t i = 0; i < p.count; ++i)
        p.hashes[i].solid = nullptr;
    LinkList(list);
    return list;
}

void DropList(SolidList* list) {
    UnlinkList(list);
    ForgetDependencies(list);
}

// A chunk that lies whole inside [data, data + size).
ChunkHeader* WholeChunk(uint8_t* data, uint32_t size) {
    if (!data || size < sizeof(ChunkHeader) || !Aligned4(data)) return nullptr;
    auto* c = reinterpret_cast<ChunkHeader*>(data);
    if (c->size > size - sizeof(ChunkHeader)) return nullptr;
    return c;
}

template <class T> void Follow(T*& pointer) {
    pointer = static_cast<T*>(eRelocatePointer(const_cast<void*>(static_cast<const void*>(pointer))));
}

// A moved platform mesh: the header and everything inside the moved block
// it points at follow the move; vertex blocks and the index buffer stay.
void FollowMesh(PlatformMeshHeader* mesh) {
    if (!mesh) return;
    // The parts pointer has to follow first, because the loop below already reads the parts at
    // their new place.
    Follow(mesh->parts);
    Follow(mesh->indexData);
    Follow(mesh->extension);
    for (int32_t i = 0; mesh->parts && i < mesh->partCount; ++i) {
        PlatformMeshPart& part = mesh->parts[i];
        // firstIndex is an integer that holds an address, so it is cast to a pointer for the move
        // and back.
        part.firstIndex =
            reinterpret_cast<uintptr_t>(eRelocatePointer(reinterpret_cast<void*>(part.firstIndex)));
        Follow(part.vertexData);
    }
}

// A clone's copied header fields that pointed into its parent's moved block.
void FollowClone(eSolid* clone, eSolid* parent) {
    // The clone's own record has not moved, only the parent it refers to. Its mesh header and
    // parts come from the pool, so just the index data taken from the parent and a sharing clone's
    // vertex data need to follow.
    clone->parent = parent;
    Follow(clone->textureTable);
    Follow(clone->lightMaterialTable);
    Follow(clone->markerTable);
    Follow(clone->seamDescriptor);
    Follow(clone->morphTargetTable);
    Follow(clone->indexedTable);
    Follow(clone->offsetTable);
    Follow(clone->extensionRecord);
    if (auto* mesh = static_cast<PlatformMeshHeader*>(clone->platformMesh)) {
        Follow(mesh->indexData);
        const bool sharing = IsSharing(clone);
        for (int32_t i = 0; mesh->parts && i < mesh->partCount; ++i) {
            mesh->parts[i].firstIndex = reinterpret_cast<uintptr_t>(
                eRelocatePointer(reinterpret_cast<void*>(mesh->parts[i].firstIndex)));
            if (sharing) Follow(mesh->parts[i].vertexData);
        }
    }
    // Clones of this clone copied the same pointers.
    for (eSolid* c = static_cast<eSolid*>(clone->clones.head); c; c = c->next)
        FollowClone(c, clone);
}

bool SectionLoading() {
    return TrackStreamer::Get().GetPhase() != kLoadingIdle;
}

// Builds the solid of a checked chunk into the list. With a relocation
// distance the chunk is a registered solid's block moved whole: only its
// links are made again.
void BuildSolid(ChunkHeader* chunk, SolidList* list, int32_t relocation = 0) {
    // Callers must have run ReadSolid on the chunk already; its result is not tested again here. A
    // solid can still fail afterwards, when its mesh does not load or its name has no free entry;
    // it then goes to the failed list and not into the table.
    const bool moved = relocation != 0;
    SolidParts p;
    ReadSolid(chunk, &p, moved);
    eSolid* s = p.header;
    // A moved solid keeps its parent, clones and platform mesh, which are followed further down.
    // The model list and the list links are reset in either case, because RemoveSolid has already
    // taken the solid off its list and detached its models.
    if (!moved) {
        // What a file holds in the runtime words means nothing here.
        s->prepared = 0;
        s->flags &= uint16_t(~eSolid::kMorphTargetsResolved);
        s->platformMesh = nullptr;
        s->reserved168 = 0;
        s->parent = nullptr;
        s->clones = eRecordList{nullptr, nullptr};
    }
    s->morphTargetTable = nullptr;
    s->offsetTable = nullptr;
    s->models = eRecordList{nullptr, nullptr};
    s->next = s->prev = nullptr;
    s->textureTable = p.textures;
    s->lightMaterialTable = p.lights;
    s->markerTable = p.markers;
    s->seamDescriptor = p.seams;
    if (p.seams) {
        p.seams->normals = p.seamNormals;
        p.seams->vertices = p.seamVertices;
        p.seams->normalCount = uint16_t(p.seamNormalCount);
        p.seams->vertexCount = uint16_t(p.seamVertexCount);
    }
    s->indexedTable = p.indexed;
    if (p.indexed) {
        p.indexed->records = p.indexedRecords;
        p.indexed->count = p.indexedCount;
        ChunkWalker entries(chunk);
        while (ChunkHeader* c = entries.Next()) {
            if (c->id != kSolidIndexedEntryChunk) continue;
            uint16_t record;
            std::memcpy(&record, c->GetData() + 4, 2);
            p.indexedRecords[record].payload = c->GetData();
        }
    }
    s->extensionRecord = p.extension;
    if (p.extension) {
        std::memcpy(p.extension + 120, &p.extensionBlocks[0], 4);
        std::memcpy(p.extension + 124, &p.extensionBlocks[1], 4);
    }
    s->morphTargetTable = p.morphs;
    // Weights start at zero, so no target takes part until one is set. A moved solid's slots keep
    // their pointers, which the loop at the end of this function follows.
    for (int i = 0; p.morphs && i < kMorphSlots; ++i) {
        p.morphs[i].weight = 0.0f;
        if (!moved) p.morphs[i].solid = nullptr;
    }
    s->offsetTable = p.offsets;
    if (p.offsets) {
        uint32_t* table = p.offsets;
        // A fresh table holds offsets from the byte after it: with two entries at 0x1000 the base
        // is 0x100C, and offset 0x20 becomes 0x102C. A moved table is absolute already and gets
        // the distance added; unsigned wrap-around lets a negative distance work too, so -0x100
        // turns 0x102C into 0xF2C.
        const uintptr_t base = reinterpret_cast<uintptr_t>(table + 1 + table[0]);
        for (uint32_t i = 0; i < table[0]; ++i)
            table[1 + i] = moved ? uint32_t(uintptr_t(table[1 + i]) + uintptr_t(relocation))
                                 : uint32_t(uintptr_t(table[1 + i]) + base);
    }

    bool built = true;
    if (moved) {
        auto* mesh = static_cast<PlatformMeshHeader*>(eRelocatePointer(s->platformMesh));
        s->platformMesh = mesh;
        FollowMesh(mesh);
        // A chunk that contains a mesh must still have one after the move, otherwise the solid
        // counts as failed.
        built = !p.mesh || mesh;
        for (eSolid* c = static_cast<eSolid*>(s->clones.head); c; c = c->next)
            FollowClone(c, s);
    } else {
        // A second solid of a registered name: both are marked duplicates.
        if (!(s->flags & eSolid::kDuplicateName) && !(s->flags & kSolidFlagNoDuplicateCheck)) {
            // The search runs before this solid enters its table, so a hit is another solid of the
            // name. DetachModels uses the mark later to look for a replacement.
            if (eSolid* other = eFindSolid(s->nameHash, nullptr)) {
                uint16_t mark = eSolid::kDuplicateName;
                if (!SectionLoading()) mark |= eSolid::kDuplicateOutsideSection;
                s->flags |= mark;
                other->flags |= mark;
            }
        }
        PlatformMeshHeader* mesh = nullptr;
        if (p.mesh) built = LoadPlatformMesh(p.mesh, &mesh);
        // Clearing the mark lets eSmoothSeamNormals work on the fresh vertices again.
        for (int32_t i = 0; mesh && mesh->parts && i < mesh->partCount; ++i)
            mesh->parts[i].word80 &= uint16_t(~kPartSmoothed);
        s->platformMesh = mesh;
        ResolveTables(s);
    }
    s->prepared = 1;
    MarkDependencies(list);
    // Among several entries of one name, the solid takes the first free one. Table, loaded list,
    // registered count and presence count change together here and are undone together in
    // RemoveSolid; leaving one out would make lookups and removal disagree.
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
    if (moved) {
        // Other solids' morph slots that named the moved one.
        for (eSolid* o = gLoadedHead; o; o = o->next)
            for (int i = 0; o->morphTargetTable && i < kMorphSlots; ++i)
                Follow(static_cast<MorphTarget*>(o->morphTargetTable)[i].solid);
    }
    SolidsChanged = true;
}

void DetachModels(eSolid* s, int32_t relocation) {
    // For a move the models are parked, and eResolveModelsForList puts them back once the block
    // has been built at its new place. Both loops rely on the call taking the model off the
    // solid's list; otherwise they would not end.
    if (relocation != 0) {
        while (eModel* m = FirstModelOf(s))
            ParkModelForRelocation(m, relocation);
        return;
    }
    eSolid* heir = nullptr;
    // RemoveSolid has already emptied the table entry and lowered the presence count, so the
    // search can turn up another solid of the name. Without one the models are bound to null.
    if (s->flags & eSolid::kDuplicateName) heir = eFindSolid(s->nameHash, nullptr);
    if (heir == s) heir = nullptr;
    while (eModel* m = FirstModelOf(s))
        BindModel(m, heir);
}

void RemoveSolid(ChunkHeader* chunk, SolidList* list, int32_t relocation = 0) {
    const bool moved = relocation != 0;
    SolidParts p;
    // Read with the moved flag, because a built solid's mesh pointers and offsets are absolute and
    // do not fit the checks meant for file data.
    if (!ReadSolid(chunk, &p, true)) return;
    eSolid* s = p.header;
    const bool failed = !IsLoaded(s);
    if (failed) {
        // Walking by the address of each link removes the first solid the same way as a later one.
        // A failed solid was in no table or count, so nothing else is undone for it.
        for (eSolid** at = &gFailedHead; *at; at = &(*at)->next)
            if (*at == s) {
                *at = s->next;
                break;
            }
        return;
    }
    if (!moved) s->flags &= uint16_t(~eSolid::kClearedOnRemoval);
    if (s->flags & eSolid::kMorphTargetsResolved) {
        s->flags &= uint16_t(~eSolid::kMorphTargetsResolved);
        s->morphTargetTable = nullptr;
    }
    if (!moved) {
        // Clones go first, since they still use this solid's tables and index data. The render
        // thread must then be idle before the buffers are released, so that no frame is still
        // drawing from them.
        eDestroyClones(s);
        if (auto* mesh = static_cast<PlatformMeshHeader*>(s->platformMesh)) {
            WaitForRenderThreadIdle();
            ReleaseMeshBuffers(*mesh);
            if (p.mesh) UnloadPlatformMesh(p.mesh);
        }
        s->platformMesh = nullptr;
        // Morph slots of other solids that named this one.
        for (eSolid* o = gLoadedHead; o; o = o->next)
            for (int i = 0; o->morphTargetTable && i < kMorphSlots; ++i)
                if (static_cast<MorphTarget*>(o->morphTargetTable)[i].solid == s)
                    static_cast<MorphTarget*>(o->morphTargetTable)[i].solid = nullptr;
    }
    // EntryOf may answer with a free entry of the same name, so the pointer is compared before it
    // is cleared.
    if (SolidHashEntry* entry = list ? EntryOf(list, s) : nullptr)
        if (entry->solid == s) entry->solid = nullptr;
    --gRegistered;
    --gPresence[s->nameHash & (kPresenceFilterSize - 1)];
    MarkDependencies(list);
    UnlinkLoaded(s);
    DetachModels(s, relocation);
    SolidsChanged = true;
}

eSolid* FindInLists(uint32_t hash) {
    // A hit moves its list to the front, so lists A, B, C become C, A, B after a find in C.
    // Repeated lookups get shorter, and among solids of the same name in different lists the one
    // in the foremost list wins. Code walking the lists must not call this on the way, as the
    // order changes under it.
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
    // The count covers all lists, so a zero also answers for a single list passed in; a non-zero
    // count still needs the search.
    if (gPresence[hash & (kPresenceFilterSize - 1)] == 0) return nullptr;
    if (list) return FirstIn(static_cast<SolidList*>(list), hash);
    return FindInLists(hash);
}

void eResolveModelsForList(SolidList* list) {
    if (!list) return;
    // During a move the models parked by DetachModels are restored instead of being looked up by
    // name.
    if (StreamingRelocationDistance() != 0) {
        RestoreRelocatedModels();
        return;
    }
    eModel* m = FirstUnboundModel();
    while (m) {
        // The next model is fetched first, because binding can change the model's links. A model
        // with name hash 0 asks for no solid and is left alone.
        eModel* following = m->next;
        if (m->nameHash != 0)
            if (eSolid* s = FirstIn(list, m->nameHash)) BindModel(m, s);
        m = following;
    }
}

// Works in two walks: the first only checks, so a return of 0 leaves no half-registered pack
// behind, and the second registers what has passed.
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
                // The list is not adopted yet, so a temporary one with just the table and its
                // count serves the search.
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
            // A new header ends the previous list, whose models are resolved now; the call after
            // the loop does it for the last list. Before the first header the list is null and the
            // call does nothing.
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
            // A list that is not linked was not adopted or is already gone, and its solids are
            // skipped with it.
            list = ReadList(c, &p) && IsLinkedList(p.record) ? p.record : nullptr;
            if (list) lists.push_back(list);
        } else if (c->id == kSolidChunk && list) {
            RemoveSolid(c, list);
        }
    }
    for (SolidList* l : lists)
        DropList(l);
    return 1;
}

// The header's memory becomes the live list record, so it has to stay in place until
// eSolidListClosed unlinks it. A record that is linked already is refused, since linking it twice
// would corrupt the chain.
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

bool eStreamedSolidLoaded(SolidList* list, uint8_t* data, uint32_t size, int32_t relocation) {
    ChunkHeader* c = WholeChunk(data, size);
    if (!list || !IsLinkedList(list) || !c || c->id != kSolidChunk) return false;
    SolidParts p;
    if (!ReadSolid(c, &p, relocation != 0)) return false;
    SolidHashEntry* entry = Search(list, p.header->nameHash);
    if (!entry) return false;
    // EntryOf returns either a free entry or this solid's own, so a filled one means that this
    // very block is registered already. When other solids hold the entries of the name it returns
    // null; BuildSolid then puts the solid on the failed list and the result is false.
    if (relocation == 0 && EntryOf(list, p.header) && EntryOf(list, p.header)->solid) return false;
    BuildSolid(c, list, relocation);
    eResolveModelsForList(list);
    return IsLoaded(p.header);
}

void eStreamedSolidUnloading(SolidList* list, uint8_t* data, uint32_t size, int32_t relocation) {
    ChunkHeader* c = WholeChunk(data, size);
    if (!list || !IsLinkedList(list) || !c || c->id != kSolidChunk) return;
    SolidParts p;
    if (!ReadSolid(c, &p, true)) return;
    SolidHashEntry* entry = EntryOf(list, p.header);
    // A failed solid may have no entry in the table and still goes on to RemoveSolid, which takes
    // it off the failed list.
    if (!entry && IsLoaded(p.header)) return; // not one of this list's
    RemoveSolid(c, list, relocation);
}

// The solids are not touched here, so they should have been unloaded through
// eStreamedSolidUnloading first; that call does nothing once the list is unlinked.
void eSolidListClosed(SolidList* list) {
    if (!list || !IsLinkedList(list)) return;
    DropList(list);
}

void eSolidTexturesMoved() {
    auto follow = [](const eSolid* s) {
        auto* textures = static_cast<TextureHashEntry*>(s->textureTable);
        for (int i = 0; textures && i < s->textureCount; ++i)
            Follow(textures[i].texture);
    };
    for (eSolid* s = gLoadedHead; s; s = s->next)
        follow(s);
    for (const eSolid* c : gSharingClones)
        follow(c);
}

// When a pack arrives, slots that show the default texture are matched by name against it. When
// one is released, slots whose texture in the pack is no longer resident are looked up again. In
// both cases the dependency nodes are brought up to date first, because they decide which lists
// have work to do.
void eSolidTexturesChanged(TexturePack* pack, TextureInfo* single, bool attached) {
    if (StreamingRelocationDistance() != 0) {
        // A moved block: slots pointing into it follow; nothing is resolved.
        if (!attached) eSolidTexturesMoved();
        (void)single;
        return;
    }
    for (SolidList* list = gListsHead; list; list = list->next) {
        RebuildDependencies(list);
        if (attached) {
            bool changed = false;
            for (bPNode* n = list->defaultSlotHead; n;) {
                auto* slot = static_cast<TextureHashEntry*>(n->Object);
                if (TextureInfo* t = FindTextureInPack(pack, slot->nameHash)) {
                    slot->texture = t;
                    t->usedMark = 1;
                    changed = true;
                    n = RemoveNode(list->defaultSlotHead, list->defaultSlotTail, n);
                    --list->defaultSlotCount;
                } else {
                    n = n->Next;
                }
            }
            // Each waiting name has one recorded slot, so when none of those matched, no other
            // slot of the list can match either.
            if (!changed) continue;
            if (!HasNode(list->dependencyHead, pack)) {
                AppendNode(list->dependencyHead, list->dependencyTail, pack);
                ++list->dependencyCount;
            }
            // Other slots of the same names wait on the pack too.
            ForEachSlot(list, [&](TextureHashEntry& slot) {
                if (!ShowsDefault(slot)) return;
                if (TextureInfo* t = FindTextureInPack(pack, slot.nameHash)) {
                    slot.texture = t;
                    t->usedMark = 1;
                }
            });
        } else {
            // Without a node for the pack, no slot of this list has a texture in it.
            if (!HasNode(list->dependencyHead, pack)) continue;
            bool changed = false;
            TextureInfo* fallback = GetDefaultTexture();
            ForEachSlot(list, [&](TextureHashEntry& slot) {
                TextureInfo* t = slot.texture;
                if (!t || t->pack != pack || IsTextureResident(*t)) return;
                TextureInfo* found = GetTextureInfo(slot.nameHash, 0);
                // The default texture may itself sit in the released pack, so it is used only
                // while resident; otherwise the slot becomes null, which ShowsDefault also counts
                // as waiting.
                if (!found) found = fallback && IsTextureResident(*fallback) ? fallback : nullptr;
                slot.texture = found;
                changed = true;
            });
            if (changed) MarkDependencies(list);
        }
    }
}

uint32_t SolidListDependencyCount(SolidList* list) {
    RebuildDependencies(list);
    return list->dependencyCount;
}

uint32_t SolidListDefaultSlotCount(SolidList* list) {
    RebuildDependencies(list);
    return list->defaultSlotCount;
}

bool SolidListDependsOn(SolidList* list, const TexturePack* pack) {
    RebuildDependencies(list);
    return HasNode(list->dependencyHead, pack);
}

uint32_t CloneCount(const eSolid* solid) {
    uint32_t n = 0;
    for (const eSolid* c = static_cast<const eSolid*>(solid->clones.head); c; c = c->next)
        ++n;
    return n;
}

void CreateClonePools() {
    // Can be called more than once; CloneSolid and BuildMerged call it too, so the pools exist
    // whichever runs first. The 256-byte slots must hold a whole eSolid, as CloneSolid copies one
    // into them.
    if (!gClonePool) gClonePool = NewSlotPool(256, kClonePoolCount, "Cloned solids", 0);
    if (!gClonePlatPool)
        gClonePlatPool = NewSlotPool(kClonePlatformRecordSize, kClonePoolCount, "Cloned solid plat", 0);
}

namespace {

// None gives a clone that draws nothing, Own gives it vertices of its own, and Shared leaves it
// the parent's vertices but private texture and light tables.
enum class CloneGeometry { None, Own, Shared };

// A private table of kCloneTableCapacity entries starting with the solid's.
void* CopyTable(const void* table, int count) {
    // The copy has its full capacity from the start, so AddTableEntry can append in place and the
    // table keeps its address. The count passed in must fit that capacity.
    auto* copy = static_cast<SolidTableEntry*>(
        PoolMalloc(int(sizeof(SolidTableEntry)) * kCloneTableCapacity, "Cloned tables", 0));
    std::memset(copy, 0, sizeof(SolidTableEntry) * kCloneTableCapacity);
    if (table && count > 0) std::memcpy(copy, table, sizeof(SolidTableEntry) * size_t(count));
    return copy;
}

// The clone's runtime list (null when it is in none).
CloneList* ListOf(const eSolid* clone) {
    for (CloneList* l : gCloneLists) {
        SolidHashEntry* end = l->entries + l->record.entryCount;
        if (std::find_if(l->entries, end, [&](const SolidHashEntry& e) { return e.solid == clone; }) != end)
            return l;
    }
    return nullptr;
}

// Returns the entry's index, or -1 when the table is full. A pair already present gives its old
// index, while the same hash with another object gets a new entry: with 3 entries used, a new pair
// goes to index 3 and the count becomes 4.
int AddTableEntry(void*& table, int8_t& count, uint32_t hash, const void* object) {
    auto* entries = static_cast<SolidTableEntry*>(table);
    const int n = count > 0 ? count : 0;
    for (int i = 0; i < n; ++i)
        if (entries[i].hash == hash && entries[i].object == object) return i;
    if (n >= kCloneTableCapacity) return -1;
    entries[n] = SolidTableEntry{hash, object};
    count = int8_t(n + 1);
    return n;
}

eSolid* CloneSolid(eSolid* solid, CloneGeometry geometry) {
    if (!solid) return nullptr;
    CreateClonePools();
    auto* clone = static_cast<eSolid*>(gClonePool ? gClonePool->Malloc() : nullptr);
    if (!clone) return nullptr;
    // Shared vertex blocks are copied by number: the solid's pending ones
    // must have theirs first.
    if (geometry == CloneGeometry::Shared) FlushDeferredCommandsAndWait();
    // The bytewise copy brings the parent's table pointers along, which is wanted, but also its
    // model and clone lists, which must be emptied or the clone would claim the parent's.
    std::memcpy(static_cast<void*>(clone), solid, sizeof(eSolid));
    clone->models = eRecordList{nullptr, nullptr};
    clone->clones = eRecordList{nullptr, nullptr};
    clone->parent = solid;
    char name[64];
    // Numbered by the parent's present clones: the first is c0, the third c2. After c0 of two
    // clones is destroyed the next one is c1 again, so a name or hash does not identify one clone
    // for certain.
    std::snprintf(name, sizeof name, "%s-c%u", solid->name, CloneCount(solid));
    std::memset(clone->name, 0, sizeof clone->name);
    std::memcpy(clone->name, name, std::min<size_t>(std::strlen(name), sizeof(clone->name) - 1));
    clone->nameHash = StringHash(clone->name);
    // A private copy of the mesh records. With geometry of its own each gets
    // vertex data and a vertex block of its own; sharing, each keeps the
    // solid's; the indices are shared either way. Without, nothing draws.
    clone->platformMesh = nullptr;
    if (auto* mesh = static_cast<PlatformMeshHeader*>(solid->platformMesh)) {
        auto* copy = static_cast<PlatformMeshHeader*>(gClonePlatPool->Malloc());
        std::memcpy(copy, mesh, sizeof *copy);
        copy->parts = nullptr;
        if (geometry == CloneGeometry::None) {
            copy->indexData = nullptr;
            copy->indexBytes = 0;
            copy->indexBuffer = nullptr;
        }
        if (mesh->parts && mesh->partCount > 0) {
            copy->parts = static_cast<PlatformMeshPart*>(
                PoolMalloc(int(sizeof(PlatformMeshPart)) * mesh->partCount, "Cloned parts", 0));
            std::memcpy(copy->parts, mesh->parts, sizeof(PlatformMeshPart) * size_t(mesh->partCount));
            for (int32_t i = 0; i < mesh->partCount; ++i) {
                PlatformMeshPart& part = copy->parts[i];
                const PlatformMeshPart& from = mesh->parts[i];
                part.editPointer = nullptr;
                if (geometry == CloneGeometry::Shared) continue;
                part.vertexData = nullptr;
                // Here -1 stands for no block. QueueCreateVertexBlock is given the addresses of
                // both fields, so the parts must stay in place until the flush below.
                part.vertexBuffer = -1;
                part.firstElement = -1;
                if (geometry == CloneGeometry::None) {
                    part.firstIndex = 0;
                    continue;
                }
                // A part without vertices keeps a null pointer, which eDestroyClone takes to mean
                // that there is nothing to free.
                if (!from.vertexData || from.vertexBytes == 0 || from.Stride() == 0) continue;
                part.vertexData =
                    static_cast<uint8_t*>(PoolMalloc(int(from.vertexBytes), "Cloned vertices", 0));
                std::memcpy(part.vertexData, from.vertexData, from.vertexBytes);
                QueueCreateVertexBlock(&part.vertexBuffer, &part.firstElement, part.Stride(),
                                       part.vertexBytes, part.vertexData);
            }
        }
        clone->platformMesh = copy;
    }
    if (geometry == CloneGeometry::Shared) {
        clone->textureTable = CopyTable(solid->textureTable, solid->textureCount);
        clone->lightMaterialTable = CopyTable(solid->lightMaterialTable, solid->lightMaterialCount);
        if (clone->textureCount < 0) clone->textureCount = 0;
        if (clone->lightMaterialCount < 0) clone->lightMaterialCount = 0;
        gSharingClones.push_back(clone);
    }
    // Waits for the queued vertex block work, so that the clone is not linked or returned while it
    // is still pending.
    FlushDeferredCommandsAndWait();
    // On the solid's clone list, and in the first runtime list with room.
    clone->next = nullptr;
    clone->prev = static_cast<eSolid*>(solid->clones.tail);
    if (clone->prev)
        clone->prev->next = clone;
    else
        solid->clones.head = clone;
    solid->clones.tail = clone;
    CloneList* list = nullptr;
    // A list takes 256 clones; when the lists at hand are full, a further clone opens a new one.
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
    // n is the index of the new last entry, and the sort covers n + 1 entries. Sorting moves
    // entries about, so no pointer to one may be kept across the making of a clone.
    uint32_t n = list->record.entryCount++;
    e[n] = SolidHashEntry{clone->nameHash, clone};
    std::sort(e, e + n + 1,
              [](const SolidHashEntry& a, const SolidHashEntry& b) { return a.nameHash < b.nameHash; });
    MarkDependencies(&list->record);
    // Clones raise the presence count so that eFindSolid finds them, but not the registered count.
    ++gPresence[clone->nameHash & (kPresenceFilterSize - 1)];
    return clone;
}

} // namespace

eSolid* eCloneSolid(eSolid* solid, bool withGeometry) {
    return CloneSolid(solid, withGeometry ? CloneGeometry::Own : CloneGeometry::None);
}

eSolid* eCloneSolidSharingGeometry(eSolid* solid) {
    return CloneSolid(solid, CloneGeometry::Shared);
}

bool IsGeometrySharingClone(const eSolid* solid) {
    return solid && IsSharing(solid);
}

int eAddCloneTexture(eSolid* clone, uint32_t nameHash, TextureInfo* texture) {
    // Other clones point at their parent's table, and an entry added there would change the parent
    // as well.
    if (!IsGeometrySharingClone(clone)) return -1;
    const int index = AddTableEntry(clone->textureTable, clone->textureCount, nameHash, texture);
    // Its list records the slots and packs the new entry waits on.
    if (index >= 0) {
        CloneList* list = ListOf(clone);
        MarkDependencies(list ? &list->record : nullptr);
    }
    return index;
}

int eAddCloneLightMaterial(eSolid* clone, uint32_t nameHash, const void* material) {
    if (!IsGeometrySharingClone(clone)) return -1;
    return AddTableEntry(clone->lightMaterialTable, clone->lightMaterialCount, nameHash, material);
}

void eDestroyClone(eSolid* clone) {
    if (!clone || !clone->parent) return;
    // A clone of this clone would outlive its parent: it goes first.
    eDestroyClones(clone);
    // The code below frees memory that a frame in progress may read, so the render thread has to
    // finish first.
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
        // Shifting the later entries down keeps the table sorted.
        std::move(at + 1, end, at);
        --l->record.entryCount;
        --gPresence[clone->nameHash & (kPresenceFilterSize - 1)];
        // Its records may point into the clone's tables.
        ForgetDependencies(&l->record);
        // An empty list is unlinked before it is deleted, otherwise the chain of lists would keep
        // a dangling pointer.
        if (l->record.entryCount == 0) {
            UnlinkList(&l->record);
            delete l;
            gCloneLists.erase(gCloneLists.begin() + ptrdiff_t(i));
        }
        break;
    }
    // The models are left without a solid, not handed to the parent.
    while (eModel* m = FirstModelOf(clone))
        BindModel(m, nullptr);
    // The position found here serves twice: it tells whether the vertices are the parent's, and it
    // is erased at the end.
    const auto sharing = std::find(gSharingClones.begin(), gSharingClones.end(), clone);
    if (auto* mesh = static_cast<PlatformMeshHeader*>(clone->platformMesh)) {
        // Shared vertex data stays with the parent.
        for (int32_t i = 0; sharing == gSharingClones.end() && mesh->parts && i < mesh->partCount; ++i) {
            PlatformMeshPart& part = mesh->parts[i];
            if (!part.vertexData) continue;
            QueueReleaseVertexBlock(part.vertexBuffer, part.firstElement);
            PoolFree(part.vertexData);
        }
        if (mesh->parts) PoolFree(mesh->parts);
        gClonePlatPool->Free(mesh);
    }
    if (sharing != gSharingClones.end()) {
        PoolFree(clone->textureTable);
        PoolFree(clone->lightMaterialTable);
        gSharingClones.erase(sharing);
    }
    gClonePool->Free(clone);
}

void eDestroyClones(eSolid* solid) {
    // eDestroyClone moves the head on, which ends the loop.
    while (solid && solid->clones.head)
        eDestroyClone(static_cast<eSolid*>(solid->clones.head));
}

MorphTarget* MorphTargets(eSolid* solid) {
    return solid ? static_cast<MorphTarget*>(solid->morphTargetTable) : nullptr;
}

// A slot with hash 0 or an unknown name becomes null and is left out of the morph. The flag is set
// when at least one slot resolved, and RemoveSolid uses it to drop the table pointer.
void eResolveMorphTargets(eSolid* solid) {
    MorphTarget* slots = MorphTargets(solid);
    if (!slots) return;
    bool any = false;
    for (int i = 0; i < kMorphSlots; ++i) {
        slots[i].solid = slots[i].nameHash ? eFindSolid(slots[i].nameHash, nullptr) : nullptr;
        any = any || slots[i].solid;
    }
    if (any) solid->flags |= eSolid::kMorphTargetsResolved;
}

namespace {

PlatformMeshHeader* MeshOf(const eSolid* s) {
    return s ? static_cast<PlatformMeshHeader*>(s->platformMesh) : nullptr;
}

// The part of another solid's mesh that matches part i of the same layout.
const PlatformMeshPart* MatchingPart(const eSolid* s, int32_t i, const PlatformMeshPart& like) {
    // The byte check lets the caller read as many vertices as its own part has without passing the
    // end of the other one.
    const PlatformMeshHeader* mesh = MeshOf(s);
    if (!mesh || !mesh->parts || i >= mesh->partCount) return nullptr;
    const PlatformMeshPart& part = mesh->parts[i];
    if (!part.vertexData || part.Stride() != like.Stride() || part.vertexBytes < like.vertexBytes)
        return nullptr;
    return &part;
}

} // namespace

// Writes the base plus the weighted differences of the targets, starting from slot 0's vertices
// each time, so repeated calls do not add up. With a base coordinate of 1, a target of 3 and a
// weight of 0.25 the result is 1 + 0.25 * 2 = 1.5. Slot 0's own weight is not read.
void eApplyMorph(eSolid* solid) {
    MorphTarget* slots = MorphTargets(solid);
    PlatformMeshHeader* mesh = MeshOf(solid);
    if (!slots || !slots[0].solid || !mesh || !mesh->parts) return;
    for (int32_t i = 0; i < mesh->partCount; ++i) {
        PlatformMeshPart& out = mesh->parts[i];
        if (!out.vertexData || out.Stride() != kMeshVertexBytes) continue;
        const PlatformMeshPart* base = MatchingPart(slots[0].solid, i, out);
        if (!base) continue;
        const PlatformMeshPart* targets[kMorphSlots] = {};
        // A weight of zero, a negative one or NaN fails the test and leaves the target out.
        for (int k = 1; k < kMorphSlots; ++k)
            if (slots[k].weight > 0.0f) targets[k] = MatchingPart(slots[k].solid, i, out);
        if (!BeginVertexEdit(out)) continue;
        const uint32_t count = out.vertexBytes / kMeshVertexBytes;
        for (uint32_t v = 0; v < count; ++v) {
            MeshVertex b;
            std::memcpy(&b, base->vertexData + size_t(v) * kMeshVertexBytes, sizeof b);
            float pos[3], uv[2], nrm[3], tan[3];
            for (int c = 0; c < 3; ++c) {
                pos[c] = UnpackPosition(b.position[c]);
                nrm[c] = UnpackUnit(b.normal[c]);
                tan[c] = UnpackUnit(b.tangent[c]);
            }
            uv[0] = b.texCoord[0];
            uv[1] = b.texCoord[1];
            for (int k = 1; k < kMorphSlots; ++k) {
                if (!targets[k]) continue;
                const float w = slots[k].weight;
                MeshVertex t;
                std::memcpy(&t, targets[k]->vertexData + size_t(v) * kMeshVertexBytes, sizeof t);
                for (int c = 0; c < 3; ++c)
                    pos[c] += w * (UnpackPosition(t.position[c]) - UnpackPosition(b.position[c]));
                for (int c = 0; c < 2; ++c)
                    uv[c] += w * float(t.texCoord[c] - b.texCoord[c]);
                for (int c = 0; c < 3; ++c) {
                    nrm[c] += w * (UnpackUnit(t.normal[c]) - UnpackUnit(b.normal[c]));
                    tan[c] += w * (UnpackUnit(t.tangent[c]) - UnpackUnit(b.tangent[c]));
                }
            }
            // Starting from the base vertex keeps the fields that are not blended.
            MeshVertex r = b;
            for (int c = 0; c < 3; ++c) {
                r.position[c] = PackPosition(pos[c]);
                r.normal[c] = PackUnit(nrm[c]);
                r.tangent[c] = PackUnit(tan[c]);
            }
            // Clamping comes before the conversion to 16 bits, so 40000 is stored as 32767 instead
            // of wrapping.
            for (int c = 0; c < 2; ++c)
                r.texCoord[c] = int16_t(std::lrint(std::clamp(uv[c], -32768.0f, 32767.0f)));
            // Both copies are written: the edit pointer's for the open edit, vertexData for later
            // readers such as a clone made from this solid.
            std::memcpy(out.editPointer + size_t(v) * kMeshVertexBytes, &r, sizeof r);
            std::memcpy(out.vertexData + size_t(v) * kMeshVertexBytes, &r, sizeof r);
        }
        EndVertexEdit(out);
    }
}

// A marker that has a counterpart in slot 0's solid starts from that one's matrix, and the
// weighted differences of the targets are added; a marker without one keeps its matrix.
void eMorphMarkers(eSolid* solid) {
    MorphTarget* slots = MorphTargets(solid);
    auto* markers = static_cast<eMarker*>(solid ? solid->markerTable : nullptr);
    if (!slots || !slots[0].solid || !markers) return;
    // The marker of a slot's solid named after this one with "_T<slot>".
    auto find = [&](int slot, uint32_t nameHash) -> const eMarker* {
        const eSolid* s = slots[slot].solid;
        const auto* table = static_cast<const eMarker*>(s ? s->markerTable : nullptr);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_T%d", slot);
        // The suffix is hashed on from the marker's own hash, so the full name is not needed: slot
        // 2 looks for the marker's name followed by _T2.
        const uint32_t hash = StringHash33(suffix, nameHash);
        for (int i = 0; table && i < s->markerCount; ++i)
            if (table[i].nameHash == hash) return &table[i];
        return nullptr;
    };
    const eSolid* base = slots[0].solid;
    for (int i = 0; i < solid->markerCount; ++i) {
        const eMarker* b = find(0, markers[i].nameHash);
        if (!b) continue;
        float result[4][4];
        std::memcpy(result, b->matrix, sizeof result);
        for (int k = 1; k < kMorphSlots; ++k) {
            const float w = slots[k].weight;
            if (!(w > 0.0f) || !slots[k].solid) continue;
            const eMarker* e = find(k, markers[i].nameHash);
            if (!e) continue;
            // Each matrix is taken relative to its solid's reference matrix, so a different origin
            // does not count as a change. With target 5 and reference 4, base 0.5 and reference 0,
            // and weight 0.5, the element grows by 0.5 * (1 - 0.5) = 0.25 to 0.75.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    result[r][c] += w * ((e->matrix[r][c] - slots[k].solid->referenceMatrix[r][c]) -
                                         (b->matrix[r][c] - base->referenceMatrix[r][c]));
        }
        std::memcpy(markers[i].matrix, result, sizeof result);
    }
}

// Gathers the seam normals of the named solids, then gives each seam vertex the normalised sum of
// those with its key and an admitted group. Solids that share a seam must be passed together,
// since only normals gathered in this call are summed. Names that are not found are skipped, and
// at most 256 solids are used.
void eSmoothSeamNormals(const uint32_t* hashes, int count) {
    constexpr int kMaxSolids = 256;
    eSolid* solids[kMaxSolids];
    int n = 0;
    for (int i = 0; hashes && i < count && n < kMaxSolids; ++i)
        if (eSolid* s = eFindSolid(hashes[i], nullptr)) solids[n++] = s;
    std::vector<SeamNormal> normals;
    for (int i = 0; i < n; ++i)
        if (auto* d = static_cast<SeamDescriptor*>(solids[i]->seamDescriptor); d && d->normals)
            normals.insert(normals.end(), d->normals, d->normals + d->normalCount);
    // Sorting by key lets equal_range find the normals of a key; the stable sort keeps equal keys
    // in gathering order, so the floating-point sums come out the same for the same input.
    std::stable_sort(normals.begin(), normals.end(),
                     [](const SeamNormal& a, const SeamNormal& b) { return a.key < b.key; });
    for (int i = 0; i < n; ++i) {
        eSolid* s = solids[i];
        PlatformMeshHeader* mesh = MeshOf(s);
        auto* d = static_cast<SeamDescriptor*>(s->seamDescriptor);
        if (!mesh || !mesh->parts || !d || !d->vertices) continue;
        // One marked part is enough to skip the solid; its normals have still gone into the
        // others' sums.
        bool smoothed = false;
        for (int32_t p = 0; p < mesh->partCount; ++p)
            smoothed = smoothed || (mesh->parts[p].word80 & kPartSmoothed);
        if (smoothed) continue;
        for (uint32_t v = 0; v < d->vertexCount; ++v) {
            const SeamVertex& sv = d->vertices[v];
            auto range =
                std::equal_range(normals.begin(), normals.end(), SeamNormal{sv.key, 0, 0, 0, 0},
                                 [](const SeamNormal& a, const SeamNormal& b) { return a.key < b.key; });
            if (range.first == range.second) continue; // no normal of that key: the vertex keeps its own
            float sum[3] = {0, 0, 0};
            for (auto it = range.first; it != range.second; ++it) {
                // Bit g of the mask admits group g, so a mask of 5 takes groups 0 and 2. Groups
                // above 31 have no bit, and shifting by them would be undefined.
                if (it->group > 31 || !(sv.groupMask & (1u << it->group))) continue;
                float x = it->x / 127.0f, y = it->y / 127.0f, z = it->z / 127.0f;
                // Normalising first gives each normal the same weight despite the rounding to
                // bytes: (1, 0, 0) and (0, 1, 0) sum to (1, 1, 0) and end as about (0.707, 0.707,
                // 0).
                const float len = std::sqrt(x * x + y * y + z * z);
                if (len > 0.0f) {
                    x /= len;
                    y /= len;
                    z /= len;
                }
                sum[0] += x;
                sum[1] += y;
                sum[2] += z;
            }
            // The sum can be zero when the mask admits none of the normals found or when they
            // cancel out.
            const float len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            // A zero sum normalises to (1, 0, 0).
            const float out[3] = {len > 0.0f ? sum[0] / len : 1.0f, len > 0.0f ? sum[1] / len : 0.0f,
                                  len > 0.0f ? sum[2] / len : 0.0f};
            SetVertexNormal(*mesh, sv.vertexIndex, out[0], out[1], out[2]);
        }
        for (int32_t p = 0; p < mesh->partCount; ++p) {
            PlatformMeshPart& part = mesh->parts[p];
            if (part.vertexData && BeginVertexEdit(part)) {
                std::memcpy(part.editPointer, part.vertexData, part.vertexBytes);
                EndVertexEdit(part);
            }
            // The mark is set even if the edit could not begin, so the solid is not treated again
            // until its mesh is built anew.
            part.word80 |= kPartSmoothed;
        }
    }
}

// The merged solid takes a clone pool slot but enters no list, so eFindSolid does not find it. The
// members are set after the merge has succeeded, and on failure the slot goes back. An earlier
// merge is not released here, so Destroy has to come first when one exists.
bool eMergedModel::BuildMerged(eSolid* const* solids, const uint16_t* partIds, uint32_t count) {
    CreateClonePools();
    auto* solid = static_cast<eSolid*>(gClonePool ? gClonePool->Malloc() : nullptr);
    if (!solid) return false;
    std::memset(static_cast<void*>(solid), 0, sizeof(eSolid));
    PlatformMeshHeader* mesh = nullptr;
    MergeRangeTable* table = BuildMergedMesh(&mesh, "MergedSolid", solid, solids, partIds, count);
    if (!table) {
        gClonePool->Free(solid);
        return false;
    }
    solid->platformMesh = mesh;
    merged = solid;
    ranges = table;
    inputCount = count;
    model.SetSolid(solid);
    return true;
}

void eMergedModel::Destroy() {
    if (!merged) return;
    ReleaseMergeData(ranges, inputCount);
    // The render thread must be idle before the mesh and tables go, and the model is shut down
    // before the solid's slot is freed.
    WaitForRenderThreadIdle();
    ReleaseMergedMesh(static_cast<PlatformMeshHeader*>(merged->platformMesh));
    PoolFree(merged->textureTable);
    PoolFree(merged->lightMaterialTable);
    model.UnInit();
    gClonePool->Free(merged);
    merged = nullptr;
    ranges = nullptr;
    inputCount = 0;
}

// Counts solids built from chunks; clones, merged and failed solids are not included.
uint32_t RegisteredSolidCount() {
    return gRegistered;
}

bool IsSolidFailed(const eSolid* solid) {
    for (eSolid* s = gFailedHead; s; s = s->next)
        if (s == solid) return true;
    return false;
}

void ShutdownSolids() {
    // Destroying the clones also deletes their runtime lists once empty, so this must come before
    // the list heads are cleared.
    for (eSolid* s = gLoadedHead; s; s = s->next)
        eDestroyClones(s);
    for (SolidList* l = gListsHead; l; l = l->next)
        ForgetDependencies(l);
    gListsHead = gListsTail = nullptr;
    gLoadedHead = gLoadedTail = gFailedHead = nullptr;
    for (uint16_t& c : gPresence)
        c = 0;
    gRegistered = 0;
}

} // namespace render
