/*
 * Takes over marker records, drive-by trigger packs and kind records from loaded chunks, and runs
 * the queue of world events that the triggers feed. Records are linked where they lie in chunk
 * memory, so a chunk must stay in place until its unload function has unlinked them; a registry
 * per chunk type refuses double loads and lets an unload touch only what a load linked. A drive-by
 * query goes from section to pack to grid cell, tests the listed triggers and raises an event for
 * each hit. The dispatch then hands pending events to the handlers whose mask matches. Events and
 * handlers live in fixed pools, which InitEventPools must make before anything can be raised or
 * added.
 */
#include "world/streaming/WorldMarkers.h"

#include "core/CheckedData.h"
#include "core/Console.h"
#include "core/Hash.h"
#include "core/SlotPool.h"
#include "core/Timer.h"
#include "game/flow/GameFlowManager.h"
#include "world/WorldServices.h"
#include "world/streaming/Scenery.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// ---- markers -------------------------------------------------------------------------

InPlaceList& Markers() {
    // Built on first use, so the list exists however early a loader asks for it.
    static InPlaceList list;
    return list;
}

// The record runs of the loaded marker chunks, so that an unload touches only
// records its chunk's load linked.
struct MarkerRun {
    // Also identifies the chunk: load and unload both look a run up by this address.
    WorldMarker* first;
    uint32_t count;
};
std::vector<MarkerRun>& MarkerRuns() {
    static std::vector<MarkerRun> runs;
    return runs;
}

// The count is the number of whole records in the payload; a shorter remainder at the end is
// ignored.
bool MarkerPayload(ChunkHeader* chunk, WorldMarker** first, uint32_t* count) {
    uint8_t* data;
    uint32_t size;
    if (!AlignedPayload(chunk, &data, &size)) return false;
    *first = reinterpret_cast<WorldMarker*>(data);
    *count = size / sizeof(WorldMarker);
    return true;
}

// A marker with region 0 belongs to every region.
bool InRegion(const WorldMarker& m, int region) {
    return m.region == 0 || m.region == region;
}

int CurrentRegionId() {
    return int(TheGameFlowManager().CurrentRegion());
}

// ---- drive-by packs ------------------------------------------------------------------

InPlaceList& DriveByPacks() {
    static InPlaceList list;
    return list;
}

// The trigger count comes from the size of the trigger sub-chunk and is kept here for
// FindDriveByPack to report.
struct LoadedPack {
    DriveByPackHeader* header;
    uint32_t triggerCount;
};
std::vector<LoadedPack>& LoadedPacks() {
    static std::vector<LoadedPack> packs;
    return packs;
}

// Compares addresses only and never reads through the header.
LoadedPack* FindLoaded(const DriveByPackHeader* header) {
    for (LoadedPack& p : LoadedPacks())
        if (p.header == header) return &p;
    return nullptr;
}

// Pointers into the chunk, null for a sub-chunk that is absent. Only the header is required; a
// pack may come without grid or triggers.
struct PackParts {
    DriveByPackHeader* header = nullptr;
    uint8_t* grid = nullptr; // the sub-chunk's data (word 0 the pointer slot)
    uint32_t gridBytes = 0;
    DriveByTrigger* triggers = nullptr;
    uint32_t triggerCount = 0;
};

// The sub-chunks of a pack, each checked to hold its record; false for a
// damaged pack.
bool FindPackParts(ChunkHeader* chunk, PackParts* parts) {
    ChunkWalker walker(chunk);
    while (ChunkHeader* sub = walker.Next()) {
        uint8_t* data;
        uint32_t size;
        const uint32_t id = sub->id;
        // Other sub-chunks are skipped before their payload is looked at, so they cannot make the
        // pack fail.
        if (id != DriveByChunks::kHeader && id != DriveByChunks::kGrid && id != DriveByChunks::kTriggers)
            continue;
        if (!AlignedPayload(sub, &data, &size)) return false;
        if (id == DriveByChunks::kHeader) {
            if (size < sizeof(DriveByPackHeader) || parts->header != nullptr) return false;
            parts->header = reinterpret_cast<DriveByPackHeader*>(data);
        } else if (id == DriveByChunks::kGrid) {
            // The grid proper starts 16 bytes into the data, after the space that holds the
            // pointer slot, so the size must cover both. A second grid is refused, as is a second
            // header or trigger array.
            if (size < 16 + sizeof(DriveByGridHeader) || parts->grid != nullptr) return false;
            parts->grid = data;
            parts->gridBytes = size;
        } else {
            if (parts->triggers != nullptr) return false;
            parts->triggers = reinterpret_cast<DriveByTrigger*>(data);
            parts->triggerCount = size / sizeof(DriveByTrigger);
        }
    }
    // The walk also ends when the walker fails, so parts found before the damage do not count as a
    // complete pack.
    return !walker.Failed() && parts->header != nullptr;
}

// ---- world events --------------------------------------------------------------------

struct EventHandlerSlot {
    // Must stay the first member: FreeList hands the link's address to the pool as the address of
    // the slot.
    InPlaceLink links;
    WorldEventHandler function;
    uint32_t mask;
    // Adds not yet matched by a remove; the slot is freed when this reaches 0.
    int32_t references;
    float milliseconds;
};

SlotPool* gEventPool = nullptr;
SlotPool* gHandlerPool = nullptr;
InPlaceList& Pending() {
    static InPlaceList list;
    return list;
}
// Events raised by handlers wait here until the running dispatch is over, so that a handler that
// raises an event each time cannot keep the dispatch loop going for ever.
InPlaceList& RaisedDuringDispatch() {
    static InPlaceList list;
    return list;
}
InPlaceList& Handlers() {
    static InPlaceList list;
    return list;
}
bool gDispatching = false;
int gHandlerCount = 0;
int gHandlerPeak = 0;

constexpr int kMaxQueriedEvents = 40;
// One entry more than the limit, for the null that ends the list.
WorldEvent* gQueried[kMaxQueriedEvents + 1];

EventHandlerSlot* FindHandler(WorldEventHandler handler) {
    // Find stops at the first record for which the predicate returns true. Elsewhere a predicate
    // that returns false is used to visit the whole list.
    return Handlers().Find<EventHandlerSlot>(
        [handler](EventHandlerSlot* h) { return h->function == handler; });
}

// Unlinks each record before freeing it, since the pool may reuse the link's memory. Without a
// pool the records are only unlinked.
void FreeList(InPlaceList& list, SlotPool* pool) {
    while (!list.IsEmpty()) {
        InPlaceLink* l = list.First();
        InPlaceList::Remove(l);
        if (pool != nullptr) pool->Free(l);
    }
}

// ---- kind lists ----------------------------------------------------------------------

InPlaceList gKindLists[kNumKindLists];
int gKindCounts[kNumKindLists] = {};
// The address of the first record of each loaded chunk, which serves as the chunk's identity.
std::vector<uint8_t*>& KindChunks() {
    static std::vector<uint8_t*> chunks;
    return chunks;
}

struct KindListHeader {
    int32_t version;
    int32_t count;
    uint32_t unused[2];
};
static_assert(sizeof(KindListHeader) == 16);

// Picks the list from the integer at byte 72 and the float at byte 104. Kind 0 with value 0.0 goes
// to list 5, kind 0 with value 1.5 to list 0; a kind outside the lists gives -1 and the record is
// left out. Unloading calls this again, so both fields must keep their values while the chunk is
// loaded.
int KindOf(const uint8_t* record) {
    int32_t kind;
    float value;
    std::memcpy(&kind, record + 72, 4);
    std::memcpy(&value, record + 104, 4);
    if (kind == 0 && value == 0.0f) return 5;
    return kind >= 0 && kind < kNumKindLists ? kind : -1;
}

bool KindPayload(ChunkHeader* chunk, uint8_t** records, int32_t* count) {
    uint8_t* data;
    uint32_t size;
    if (!AlignedPayload(chunk, &data, &size) || size < sizeof(KindListHeader)) return false;
    KindListHeader h;
    std::memcpy(&h, data, sizeof h);
    // The sign is tested before the cast: a count of -1 would otherwise become 4294967295 records.
    if (h.version != 2 || h.count < 0 ||
        !CheckedData::ArrayInside(size, sizeof(KindListHeader), uint32_t(h.count), kKindRecordSize))
        return false;
    *records = data + sizeof(KindListHeader);
    *count = h.count;
    return true;
}

bool gCameraCut = false;
int gFreeCameras = 0;

} // namespace

// ---- markers -------------------------------------------------------------------------

int LoadWorldMarkers(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kWorldMarkerChunk) return 0;
    WorldMarker* first;
    uint32_t count;
    if (!MarkerPayload(chunk, &first, &count)) {
        ConsolePrintf("World markers refused: the chunk holds no records\n");
        return 0;
    }
    // Linking the same records twice would overwrite their links and break the list.
    for (const MarkerRun& r : MarkerRuns())
        if (r.first == first) {
            ConsolePrintf("World markers refused: the chunk is loaded already\n");
            return 0;
        }
    for (uint32_t i = 0; i < count; ++i)
        Markers().AddTail(&first[i].links);
    MarkerRuns().push_back(MarkerRun{first, count});
    WorldGameplay().NotifyMarkersChanged();
    return 1;
}

int UnloadWorldMarkers(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kWorldMarkerChunk) return 0;
    WorldMarker* first;
    uint32_t count;
    // The chunk id is ours, so the answer is 1 even when there is nothing to unlink.
    if (!MarkerPayload(chunk, &first, &count)) return 1;
    auto& runs = MarkerRuns();
    auto it =
        std::find_if(runs.begin(), runs.end(), [first](const MarkerRun& r) { return r.first == first; });
    if (it == runs.end()) return 1; // refused at load: nothing of it is linked
    for (uint32_t i = 0; i < it->count; ++i)
        InPlaceList::Remove(&first[i].links);
    runs.erase(it);
    WorldGameplay().NotifyMarkersChanged();
    return 1;
}

// Region 0 counts the key in all regions. Any other region counts exact matches only, without the
// region 0 markers that FindMarker also accepts, so the result is not an upper bound for its n.
int CountMarkers(int region, uint32_t key) {
    int n = 0;
    Markers().Find<WorldMarker>([&](WorldMarker* m) {
        if (m->nameKey == key && (region == 0 || m->region == region)) ++n;
        return false;
    });
    return n;
}

void ForEachMarker(bool (*f)(WorldMarker* marker, void* argument), void* argument) {
    if (f == nullptr) return;
    // The callback returns true to go on, while Find stops on true, hence the negation.
    Markers().Find<WorldMarker>([&](WorldMarker* m) { return !f(m, argument); });
}

WorldMarker* FindMarker(int region, uint32_t key, int n) {
    if (n < 0) return nullptr;
    // The order of the tests matters: n is counted down only for a marker that matches key and
    // region. With n = 2 the first two matches take it to 0 and the third is returned. Matches
    // come in list order, which is load order.
    return Markers().Find<WorldMarker>(
        [&](WorldMarker* m) { return m->nameKey == key && InRegion(*m, region) && n-- == 0; });
}

WorldMarker* FindMarkerByKey(uint32_t key, int n) {
    return FindMarker(CurrentRegionId(), key, n);
}

WorldMarker* FindMarkerByName(const char* name, int n) {
    return name != nullptr ? FindMarkerByKey(StringHash(name), n) : nullptr;
}

// ---- drive-by packs ------------------------------------------------------------------

namespace SpatialGrid {

// Proves every cell and every trigger index once at load, because FindLeaf and
// QueryDriveByTriggers follow them without further bounds checks. The count is the number of
// triggers the indices may refer to; with 0, every leaf must be empty.
bool Check(const uint8_t* grid, uint32_t bytes, uint32_t count) {
    if (grid == nullptr || bytes < sizeof(DriveByGridHeader)) return false;
    DriveByGridHeader h;
    std::memcpy(&h, grid, sizeof h);
    // The size test is written as a negated comparison so that a NaN fails it too.
    if (!std::isfinite(h.minX) || !std::isfinite(h.minY) || !(h.cellSize > 0.0f) ||
        !std::isfinite(h.cellSize))
        return false;
    const uint32_t cells = uint32_t(h.columns) * h.rows;
    if (!CheckedData::ArrayInside(bytes, sizeof h, cells, 4)) return false;
    // After the header comes one 32-bit offset per cell, counted from the start of the grid. It
    // leads to a leaf: the negated number of triggers as 16 bits, then that many 16-bit indices. A
    // leaf of three triggers starts with -3 and takes 8 bytes.
    for (uint32_t c = 0; c < cells; ++c) {
        uint32_t offset;
        std::memcpy(&offset, grid + sizeof h + 4 * c, 4);
        int16_t negated;
        if ((offset & 1) != 0 || !CheckedData::ReadI16(grid, bytes, offset, &negated) || negated > 0)
            return false;
        // Widened before the sign is turned, so that -32768 gives 32768.
        const uint32_t n = uint32_t(-int32_t(negated));
        if (!CheckedData::ArrayInside(bytes, offset + 2, n, 2)) return false;
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t index;
            std::memcpy(&index, grid + offset + 2 + 2 * i, 2);
            if (index >= count) return false;
        }
    }
    return true;
}

// Returns the leaf of the cell under the point, or null outside the grid; height plays no part.
// The grid must have passed Check.
const int16_t* FindLeaf(const uint8_t* grid, const float point[3]) {
    if (grid == nullptr || !std::isfinite(point[0]) || !std::isfinite(point[1])) return nullptr;
    DriveByGridHeader h;
    std::memcpy(&h, grid, sizeof h);
    const float cx = (point[0] - h.minX) / h.cellSize, cy = (point[1] - h.minY) / h.cellSize;
    // Tested before the casts, since converting a negative or too large float to unsigned is
    // undefined. The upper edges lie outside the grid.
    if (!(cx >= 0.0f && cy >= 0.0f && cx < float(h.columns) && cy < float(h.rows))) return nullptr;
    // Cells are stored row by row. With minX 100, cell size 50 and 4 columns, x = 230 gives 2.6,
    // so column 2; in row 1 that is cell 1 * 4 + 2 = 6.
    const uint32_t cell = uint32_t(cy) * h.columns + uint32_t(cx);
    uint32_t offset;
    std::memcpy(&offset, grid + sizeof h + 4 * cell, 4);
    return reinterpret_cast<const int16_t*>(grid + offset);
}

} // namespace SpatialGrid

// All refusals come before the first write to the pack, so a refused pack is left as it was read.
int LoadDriveByPack(ChunkHeader* chunk) {
    if (chunk->id != DriveByChunks::kPack) return 0;
    PackParts parts;
    if (!FindPackParts(chunk, &parts)) {
        ConsolePrintf("Drive-by triggers refused: damaged or missing parts\n");
        return 0;
    }
    DriveByPackHeader* h = parts.header;
    if (h->version != DriveByChunks::kVersion) {
        ConsolePrintf("Drive-by triggers refused: version %d\n", h->version);
        return 0;
    }
    if (FindLoaded(h) != nullptr) {
        ConsolePrintf("Drive-by triggers refused: the pack is loaded already\n");
        return 0;
    }
    if (parts.grid != nullptr &&
        !SpatialGrid::Check(parts.grid + 16, parts.gridBytes - 16, parts.triggerCount)) {
        ConsolePrintf("Drive-by triggers of section %d refused: damaged grid\n", h->section);
        return 0;
    }
    ScenerySectionEntry* entry = FindSceneryTableEntry(h->section);
    // Looked up without taking the entry, so that this refusal has nothing to release.
    if (entry != nullptr && entry->driveByPack != nullptr) {
        ConsolePrintf("Drive-by triggers of section %d refused: the section has a pack\n", h->section);
        return 0;
    }
    // Taken as the last check that can fail; UnloadDriveByPack gives it back with
    // ReleaseSceneryTableEntry.
    entry = TakeSceneryTableEntry(h->section);
    if (entry == nullptr) {
        ConsolePrintf("Drive-by triggers refused: section %d has no table entry\n", h->section);
        return 0;
    }
    entry->driveByPack = h;
    if (parts.grid != nullptr) {
        uint8_t* at16 = parts.grid + 16;
        // Puts the address of the grid proper into the slot at the start of the sub-chunk.
        std::memcpy(parts.grid, &at16, sizeof at16);
    }
    h->grid = parts.grid != nullptr ? parts.grid + 16 : nullptr;
    h->triggers = parts.triggers;
    h->loaded = 1;
    DriveByPacks().AddTail(&h->links);
    LoadedPacks().push_back(LoadedPack{h, parts.triggers != nullptr ? parts.triggerCount : 0});
    return 1;
}

int UnloadDriveByPack(ChunkHeader* chunk) {
    if (chunk->id != DriveByChunks::kPack) return 0;
    // A pack refused at load is not ours: the bundle layer then walks its
    // contents as it did at load.
    PackParts parts;
    if (!FindPackParts(chunk, &parts)) return 0;
    DriveByPackHeader* h = parts.header;
    auto& packs = LoadedPacks();
    auto it = std::find_if(packs.begin(), packs.end(), [h](const LoadedPack& p) { return p.header == h; });
    // This test keeps a refused pack from clearing or releasing the table entry that another pack
    // of the same section holds.
    if (it == packs.end()) return 0;
    packs.erase(it);
    if (ScenerySectionEntry* entry = FindSceneryTableEntry(h->section)) {
        // The entry is cleared only while it still names this pack.
        if (entry->driveByPack == h) entry->driveByPack = nullptr;
        ReleaseSceneryTableEntry(h->section);
    }
    InPlaceList::Remove(&h->links);
    h->loaded = 0;
    return 1;
}

// Returns the pack only when the loaded list confirms it. The count, when asked for, is set in
// every case, to 0 without a pack.
const DriveByPackHeader* FindDriveByPack(int section, uint32_t* count) {
    const ScenerySectionEntry* entry = FindSceneryTableEntry(section);
    auto* h = entry != nullptr ? static_cast<const DriveByPackHeader*>(entry->driveByPack) : nullptr;
    const LoadedPack* p = h != nullptr ? FindLoaded(h) : nullptr;
    if (count != nullptr) *count = p != nullptr ? p->triggerCount : 0;
    return p != nullptr ? h : nullptr;
}

// ---- world events --------------------------------------------------------------------

void InitEventPools() {
    // Calling this again keeps the existing pools.
    if (gEventPool == nullptr) {
        gEventPool = NewSlotPool(sizeof(WorldEvent), 60, "EventSlotPool", 0);
        // Without growth the pool stays at 60 events; RaiseEvent returns null once they are used
        // up.
        gEventPool->ClearFlags(SlotPool::kGrow);
    }
    if (gHandlerPool == nullptr) {
        gHandlerPool = NewSlotPool(sizeof(EventHandlerSlot), 20, "EventHandlerSlotPool", 0);
        gHandlerPool->ClearFlags(SlotPool::kGrow);
    }
}

void ShutdownEventPools() {
    // The lists are emptied while the pools still exist, as their records are pool slots.
    FreeList(Pending(), gEventPool);
    FreeList(RaisedDuringDispatch(), gEventPool);
    FreeList(Handlers(), gHandlerPool);
    gHandlerCount = 0;
    DeleteSlotPool(gEventPool);
    DeleteSlotPool(gHandlerPool);
    gEventPool = gHandlerPool = nullptr;
}

// Adding a handler again only counts another reference: the mask of the first add stays in force.
// False means a null handler or no free slot.
bool AddEventHandler(WorldEventHandler handler, uint32_t mask) {
    if (handler == nullptr) return false;
    if (EventHandlerSlot* h = FindHandler(handler)) {
        ++h->references;
        return true;
    }
    auto* h = gHandlerPool != nullptr ? static_cast<EventHandlerSlot*>(gHandlerPool->Malloc()) : nullptr;
    if (h == nullptr) return false;
    std::memset(h, 0, sizeof *h);
    h->function = handler;
    h->mask = mask;
    h->references = 1;
    Handlers().AddTail(&h->links);
    gHandlerPeak = std::max(gHandlerPeak, ++gHandlerCount);
    return true;
}

// Needs one call per add: after two adds the first remove leaves the handler active and the second
// frees it. An unknown handler is ignored.
void RemoveEventHandler(WorldEventHandler handler) {
    EventHandlerSlot* h = FindHandler(handler);
    if (h == nullptr || --h->references > 0) return;
    InPlaceList::Remove(&h->links);
    gHandlerPool->Free(h);
    --gHandlerCount;
}

// The caller fills in the rest of the event, which starts as zeros. Null when there is no pool or
// no free slot.
WorldEvent* RaiseEvent(uint32_t bits) {
    auto* e = gEventPool != nullptr ? static_cast<WorldEvent*>(gEventPool->Malloc()) : nullptr;
    if (e == nullptr) return nullptr;
    std::memset(e, 0, sizeof *e);
    e->eventBits = bits;
    (gDispatching ? RaisedDuringDispatch() : Pending()).AddTail(&e->links);
    return e;
}

// Null means there was nothing to search: no pack, grid, triggers or cell. A search without hits
// returns an empty list instead. The array is shared, so the next search overwrites it, and its
// events are also queued, so the pointers hold only until a dispatch frees them.
WorldEvent** QueryDriveByTriggers(const float point[3], int section) {
    uint32_t count = 0;
    const DriveByPackHeader* h = FindDriveByPack(section, &count);
    if (h == nullptr || h->grid == nullptr || h->triggers == nullptr) return nullptr;
    const int16_t* leaf = SpatialGrid::FindLeaf(h->grid, point);
    if (leaf == nullptr) return nullptr;
    int16_t negated;
    std::memcpy(&negated, leaf, 2);
    int n = 0;
    const int listed = negated < 0 ? -int(negated) : 0;
    // Stops after 40 hits, which leaves room for the closing null.
    for (int i = 0; i < listed && n < kMaxQueriedEvents; ++i) {
        uint16_t index;
        std::memcpy(&index, reinterpret_cast<const uint8_t*>(leaf) + 2 + 2 * i, 2);
        const DriveByTrigger& t = h->triggers[index];
        const float dx = point[0] - t.centre[0], dy = point[1] - t.centre[1], dz = point[2] - t.centre[2];
        // Compares squares to avoid a root. The surface is outside: with radius 5, an offset of
        // (3, 4, 0) gives 25 < 25 and is no hit.
        if (!(dx * dx + dy * dy + dz * dz < t.radius * t.radius)) continue;
        WorldEvent* e = RaiseEvent(t.eventBits);
        if (e == nullptr) break; // no event slot is free: the list ends here
        // Points into the pack's chunk memory, so it can be followed only while the pack is
        // loaded.
        e->trigger = &t;
        gQueried[n++] = e;
    }
    gQueried[n] = nullptr;
    return gQueried;
}

// Delivers each pending event once to every handler that shares a bit with it, then frees it
// unless a handler set keep.
void DispatchWorldEvents() {
    gDispatching = true;
    // Kept events are set aside, because putting them back at once would make this loop deliver
    // them again without end.
    InPlaceList kept;
    while (!Pending().IsEmpty()) {
        auto* e = reinterpret_cast<WorldEvent*>(Pending().First());
        InPlaceList::Remove(&e->links);
        // Each frame's handlers decide afresh whether the event stays.
        e->keep = 0;
        Handlers().Find<EventHandlerSlot>([e](EventHandlerSlot* h) {
            if ((h->mask & e->eventBits) == 0) return false;
            const uint32_t start = GetTicks();
            h->function(e);
            // Adds up over all calls since the handler was first added.
            h->milliseconds += TicksToMs(start, GetTicks());
            return false;
        });
        if (e->keep != 0)
            kept.AddTail(&e->links);
        else
            gEventPool->Free(e);
    }
    gDispatching = false;
    // Kept events go back ahead of the ones raised meanwhile, so older events are delivered first
    // next time.
    while (!kept.IsEmpty()) {
        InPlaceLink* l = kept.First();
        InPlaceList::Remove(l);
        Pending().AddTail(l);
    }
    while (!RaisedDuringDispatch().IsEmpty()) {
        InPlaceLink* l = RaisedDuringDispatch().First();
        InPlaceList::Remove(l);
        Pending().AddTail(l);
    }
}

// Leaves out events raised by handlers while a dispatch is still running; they join the pending
// list at its end.
int CountPendingWorldEvents() {
    int n = 0;
    Pending().Find<WorldEvent>([&n](WorldEvent*) {
        ++n;
        return false;
    });
    return n;
}

// Total milliseconds spent in the handler, 0 for one that is not registered.
float GetEventHandlerTime(WorldEventHandler handler) {
    const EventHandlerSlot* h = FindHandler(handler);
    return h != nullptr ? h->milliseconds : 0.0f;
}

// ---- kind lists ----------------------------------------------------------------------

int LoadKindLists(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kKindListChunk) return 0;
    uint8_t* records;
    int32_t count;
    if (!KindPayload(chunk, &records, &count)) {
        ConsolePrintf("Kind lists refused: damaged header or records\n");
        return 0;
    }
    // A second load would link the same records again and count them twice.
    if (std::find(KindChunks().begin(), KindChunks().end(), records) != KindChunks().end()) {
        ConsolePrintf("Kind lists refused: the chunk is loaded already\n");
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* record = records + size_t(i) * kKindRecordSize;
        const int kind = KindOf(record);
        if (kind < 0) continue;
        // The link lies over the first bytes of the record, so the record's address is the link's
        // address.
        gKindLists[kind].AddTail(reinterpret_cast<InPlaceLink*>(record));
        ++gKindCounts[kind];
    }
    KindChunks().push_back(records);
    return 1;
}

int UnloadKindLists(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kKindListChunk) return 0;
    uint8_t* records;
    int32_t count;
    if (!KindPayload(chunk, &records, &count)) return 1;
    auto it = std::find(KindChunks().begin(), KindChunks().end(), records);
    if (it == KindChunks().end()) return 1;
    KindChunks().erase(it);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* record = records + size_t(i) * kKindRecordSize;
        // Worked out again as at load, so that the same records are skipped and the same counter
        // goes down.
        const int kind = KindOf(record);
        if (kind < 0) continue;
        InPlaceList::Remove(reinterpret_cast<InPlaceLink*>(record));
        --gKindCounts[kind];
    }
    return 1;
}

int CountKindListRecords(int kind) {
    return kind >= 0 && kind < kNumKindLists ? gKindCounts[kind] : 0;
}

// ---- camera cut ---------------------------------------------------------------------

void SetCameraCutFlag() {
    gCameraCut = true;
}

void ClearCameraCutFlag() {
    gCameraCut = false;
}

bool GetCameraCutFlag() {
    // Reading does not reset the flag; it stays set until ClearCameraCutFlag.
    return gCameraCut;
}

void RaiseFreeCameraCount() {
    ++gFreeCameras;
}

void LowerFreeCameraCount() {
    // Never goes below 0, so a surplus call does not swallow the next raise.
    if (gFreeCameras > 0) --gFreeCameras;
}

int GetFreeCameraCount() {
    return gFreeCameras;
}
