/*
 * Takes scenery chunks into use where they lie in memory and withdraws them again. The loaders at
 * the end check a chunk, link its section into the loaded list and the number table, and point its
 * header at the arrays inside it. Instance flags live in a table of their own: groups change them
 * there, and ApplyInstanceFlags copies them into a section, at once if it is loaded or else when
 * it loads. The instance table and shared model sets must come before the sections that use them,
 * because loading them does not revisit sections already loaded.
 */
#include "world/streaming/Scenery.h"

#include "core/CheckedData.h"
#include "core/Console.h"
#include "core/Hash.h"
#include "core/String.h"
#include "files/Bundle.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "world/WorldRecords.h"
#include "world/WorldServices.h"
#include "world/streaming/TrackSectionLayout.h"
#include "world/streaming/TrackStreamer.h"

#include <cstring>
#include <map>
#include <vector>

namespace {

// The models of the sky dome and the environment maps are the renderer's own.
constexpr uint32_t kReservedModelKeys[] = {0x72923C81u, 0x90F70174u, 0xBE43EDBBu,
                                           StringHash("SKYDOME_ENVMAP_XENON"), 0xED85BA82u};
// Ties the name to its key at build time, so a change in StringHash stops the build instead of
// quietly changing which model is reserved.
static_assert(StringHash("SKYDOME_ENVMAP_XENON") == 0xEC6185C8u);

constexpr UCrc32 kMNotifyCrowdInit{0x5E69929Au};
constexpr uint32_t kMNotifyCrowdInitSize = 16;
static_assert(Hermes::Ports::kGameplay.GetValue() == 0x20D60DBFu);

// Groups of these sections change their state but not their instances.
bool IsExemptSection(int number) {
    return number >= 2610 && number <= 2699;
}

// A fixed pool in which an entry with 0 references is free. Entries do not move, so pointers to
// them hold until the last reference is released.
ScenerySectionEntry gEntries[kSceneryTableEntries];
// Index into gEntries by section number, or -1 when the number has no entry.
int16_t gEntryByNumber[kSceneryTableNumbers];
bool gEntriesReady = false;

// Must run before gEntryByNumber is read: statics start as 0, a valid index, so without this each
// number would seem to own entry 0.
void EnsureEntries() {
    if (gEntriesReady) return;
    for (int16_t& e : gEntryByNumber)
        e = -1;
    gEntriesReady = true;
}

// Built on first use, so the circular head is ready even if another file's static initialiser asks
// for it.
InPlaceList& Loaded() {
    static InPlaceList list;
    return list;
}
InPlaceList& Groups() {
    static InPlaceList list;
    return list;
}
// Points at sets inside loaded chunks. The map does not own them, so UnloadModelSets has to erase
// them before the chunk goes.
std::map<uint32_t, SceneryModelSet*>& Sets() {
    static std::map<uint32_t, SceneryModelSet*> sets;
    return sets;
}

// Points into the instance table's chunk; null while no table is loaded.
SceneryInstanceEntry* gInstanceTable = nullptr;
int gInstanceCount = 0;
// Has 257 places so that the range of byte 255 can take its end from index 256.
int gInstanceIndex[257] = {};

// State by group index: 0 is off, 1 is on, 2 is added when mirrored and 4 when the record's flag
// is set. Groups with the same index share one state.
uint8_t gGroupStates[kSceneryGroupStates];
// The group with this key is passed over when EnableMatching or DisableAll switches groups off;
// Disable still acts on it when given the key.
const uint32_t gSmokeableKey = StringHash("SMOKEABLE");

const SceneryGroup::NamePrefix kPrefixes[] = {
    {"BARRIER_", 1}, {"BARRIERS_", 1}, {"PLAYER_BARRIERS_", 1}, {"SCENERY_GROUP_", 1}, {"FREE_ROAM", 0},
};

// The alignment must be a power of two for the mask to work: 0x1006 & 3 is 2, so that address
// fails for 4, while 0x1006 & 1 is 0 and it passes for 2.
bool Aligned(const void* p, uintptr_t alignment) {
    return (reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0;
}

bool IsReservedModelKey(uint32_t key) {
    for (uint32_t k : kReservedModelKeys)
        if (k == key) return true;
    return false;
}

// The key that the render model of a description's slot 0 was made for (slot
// 0 without a model of its own takes slot 1's); 0 when it has none.
uint32_t SlotZeroKey(const SceneryModelInfo& m) {
    if (m.models[0] == nullptr) return 0;
    const uint32_t k0 = m.modelKeys[0];
    // CreateSectionModels copies slot 1's model into an empty slot 0 but leaves the keys alone.
    // Equal models with different keys therefore reveal a copy: with keys A and B and no model for
    // A, both slots hold B's model and the answer is B.
    const bool own =
        k0 != 0 && !IsReservedModelKey(k0) && (m.models[0] != m.models[1] || k0 == m.modelKeys[1]);
    return own ? k0 : m.modelKeys[1];
}

// Stops as soon as f returns true. The next link is read after f returns, so f must not unlink the
// section it is given.
template <class F> void ForEachLoaded(F&& f) {
    InPlaceList& list = Loaded();
    for (const InPlaceLink* l = list.First(); l != list.End(); l = l->next)
        if (f(*reinterpret_cast<ScenerySectionHeader*>(const_cast<InPlaceLink*>(l)))) return;
}

// The switching functions call this once when their flags and states are written, not once per
// group.
void PostCrowdInit() {
    WorldRenderer().RequestCrowdReinit();
    Hermes::Message message(kMNotifyCrowdInit, kMNotifyCrowdInitSize);
    message.Post(Hermes::Ports::kGameplay);
}

// What CollectParts found, gathered before anything is changed. The pointers lead into the
// container and own nothing; a missing kind stays null with a count of 0.
struct SectionParts {
    ScenerySectionHeader* header = nullptr;
    SceneryModelInfo* models = nullptr;
    int modelCount = 0;
    SceneryInstance* instances = nullptr;
    int instanceCount = 0;
    SceneryCullNode* nodes = nullptr;
    int nodeCount = 0;
    const uint16_t* links = nullptr;
    int linkCount = 0;
    uint8_t* precull = nullptr;
    int precullCount = 0;
    void* renderA = nullptr;
    void* renderD = nullptr;
    void* renderE = nullptr;
    void* renderC00 = nullptr;
    uint8_t* linked = nullptr;
    int linkedCount = 0;
};

// Reads without writing, so a container refused here is left as it was. If a kind occurs twice,
// the last one counts.
bool CollectParts(ChunkHeader* container, SectionParts& p) {
    ChunkWalker walker(container);
    while (ChunkHeader* sub = walker.Next()) {
        uint8_t* data = sub->GetData();
        uint32_t size = sub->size;
        switch (sub->id & kChunkIdMask) {
        case SceneryChunks::kHeader:
            // AlignedPayload replaces data and size, so the size test applies to what is left
            // after alignment.
            if (!AlignedPayload(sub, &data, &size) || size < sizeof(ScenerySectionHeader)) return false;
            p.header = reinterpret_cast<ScenerySectionHeader*>(data);
            break;
        case SceneryChunks::kModels:
            if (!Aligned(data, 4)) return false;
            p.models = reinterpret_cast<SceneryModelInfo*>(data);
            // The division rounds down, so an incomplete record at the end is ignored; the other
            // counts work the same way.
            p.modelCount = int(size / sizeof(SceneryModelInfo));
            break;
        case SceneryChunks::kInstances:
            if (!AlignedPayload(sub, &data, &size)) return false;
            p.instances = reinterpret_cast<SceneryInstance*>(data);
            p.instanceCount = int(size / sizeof(SceneryInstance));
            break;
        case SceneryChunks::kNodes:
            if (!AlignedPayload(sub, &data, &size)) return false;
            p.nodes = reinterpret_cast<SceneryCullNode*>(data);
            p.nodeCount = int(size / sizeof(SceneryCullNode));
            break;
        case SceneryChunks::kFlagLinks:
            if (!Aligned(data, 2)) return false;
            p.links = reinterpret_cast<const uint16_t*>(data);
            // A link is two 16-bit values, 4 bytes in all: 10 bytes give 2 links and the last 2
            // bytes are dropped.
            p.linkCount = int(size / 4);
            break;
        case SceneryChunks::kPrecull:
            p.precull = data;
            p.precullCount = int(size / 512);
            break;
        case SceneryChunks::kRenderA:
            p.renderA = data;
            break;
        case SceneryChunks::kRenderD:
            p.renderD = data;
            break;
        case SceneryChunks::kRenderE:
            p.renderE = data;
            break;
        case SceneryChunks::kRenderC00:
            p.renderC00 = data;
            break;
        case SceneryChunks::kLinkedRecords:
            if (!Aligned(data, 4)) return false;
            p.linked = data;
            p.linkedCount = int(size / 32);
            break;
        default:
            break;
        }
    }
    // The walk also ends on a damaged chunk, so leaving the loop does not by itself mean that the
    // whole container was seen.
    return !walker.Failed();
}

// Every child index names a node or instance of the section, and no node can
// be reached from itself.
bool CheckCullingTree(const SectionParts& p) {
    for (int i = 0; i < p.nodeCount; ++i) {
        const SceneryCullNode& n = p.nodes[i];
        // Tested before the loop below, which relies on it to bound its reads of children.
        if (n.childCount < 0 || n.childCount > 10) return false;
        for (int c = 0; c < n.childCount; ++c) {
            const int child = n.children[c];
            // A negative child -k is node k, and 0 or more is an instance. With 3 nodes, -2 passes
            // and -3 is refused; with 5 instances, 4 passes and 5 is refused. Node 0 cannot be a
            // child, as 0 means instance 0.
            if (child < 0 ? -child >= p.nodeCount : child >= p.instanceCount) return false;
        }
    }
    // The walk below starts at node 0, so an empty tree has to leave first.
    if (p.nodeCount == 0) return true;
    std::vector<uint8_t> state(size_t(p.nodeCount), 0); // 1 on the path, 2 done
    struct Frame {
        int node;
        int next;
    };
    // An explicit stack replaces recursion, so a long chain of nodes costs heap memory and not
    // call stack.
    std::vector<Frame> stack{{0, 0}};
    state[0] = 1;
    while (!stack.empty()) {
        // The push_back further down may move the frames, so f must not be used after it.
        Frame& f = stack.back();
        const SceneryCullNode& n = p.nodes[f.node];
        if (f.next == n.childCount) {
            state[size_t(f.node)] = 2;
            stack.pop_back();
            continue;
        }
        // Moves on before going down, so that the walk resumes with the following child when it
        // comes back to this frame.
        const int child = n.children[f.next++];
        if (child >= 0) continue;
        const int k = -child;
        // A node still on the path closes a loop: if node 1 has child -2 and node 2 has child -1,
        // node 1 is met again in state 1. A finished node in state 2 is fine and is not walked
        // twice, so nodes may share a subtree.
        if (state[size_t(k)] == 1) return false;
        if (state[size_t(k)] == 0) {
            state[size_t(k)] = 1;
            stack.push_back(Frame{k, 0});
        }
    }
    return true;
}

// The 0x3410F records: bytes 16 and 20 are an instance and a model index on
// the first load, and pointers afterwards (shifted by delta when the data
// moved). True when every one names an element of its array.
bool CheckLinkedRecords(const SectionParts& p, bool fixedUp, intptr_t delta) {
    for (int i = 0; i < p.linkedCount; ++i) {
        uint32_t slots[2];
        // Copies both slots at once: slots[0] is at byte 16 and slots[1] at byte 20.
        std::memcpy(slots, p.linked + 32 * i + 16, sizeof slots);
        if (!fixedUp) {
            if (slots[0] >= uint32_t(p.instanceCount) || slots[1] >= uint32_t(p.modelCount)) return false;
            continue;
        }
        // The arithmetic is unsigned, so an address below the array wraps to a huge offset and
        // fails the range test. Example: 0x5040 stored, delta 0x100 and instances now at 0x5100
        // give offset 0x40, which must be a multiple of the record size.
        const uintptr_t inst =
            uintptr_t(slots[0]) + uintptr_t(delta) - reinterpret_cast<uintptr_t>(p.instances);
        const uintptr_t model =
            uintptr_t(slots[1]) + uintptr_t(delta) - reinterpret_cast<uintptr_t>(p.models);
        if (inst % sizeof(SceneryInstance) != 0 ||
            inst / sizeof(SceneryInstance) >= uint32_t(p.instanceCount))
            return false;
        if (model % sizeof(SceneryModelInfo) != 0 ||
            model / sizeof(SceneryModelInfo) >= uint32_t(p.modelCount))
            return false;
    }
    return true;
}

// Needs CheckLinkedRecords to have passed with the same arguments, since nothing is checked here.
// It runs once per load: a second run would shift the pointers again or take pointers for indices.
void FixLinkedRecords(const SectionParts& p, bool fixedUp, intptr_t delta) {
    for (int i = 0; i < p.linkedCount; ++i) {
        uint32_t slots[2];
        std::memcpy(slots, p.linked + 32 * i + 16, sizeof slots);
        if (!fixedUp) {
            slots[0] = uint32_t(reinterpret_cast<uintptr_t>(p.instances + slots[0]));
            slots[1] = uint32_t(reinterpret_cast<uintptr_t>(p.models + slots[1]));
        } else {
            slots[0] += uint32_t(delta);
            slots[1] += uint32_t(delta);
        }
        std::memcpy(p.linked + 32 * i + 16, slots, sizeof slots);
    }
}

void CreateSectionModels(ScenerySectionHeader& h) {
    WorldRenderServices& renderer = WorldRenderer();
    WorldCarRenderServices& listener = WorldCarRenderer();
    for (int i = 0; i < h.modelCount; ++i) {
        SceneryModelInfo& m = h.models[i];
        for (int slot = 0; slot < 4; ++slot) {
            const uint32_t key = m.modelKeys[slot];
            m.models[slot] = nullptr;
            if (key == 0 || IsReservedModelKey(key)) continue;
            // A key repeated within the description reuses the earlier slot's model, so it is
            // created once and the listener hears of it once.
            for (int earlier = 0; earlier < slot && m.models[slot] == nullptr; ++earlier)
                if (m.modelKeys[earlier] == key) m.models[slot] = m.models[earlier];
            if (m.models[slot] != nullptr) continue;
            m.models[slot] = renderer.CreateWorldModel(key);
            if (m.models[slot] != nullptr) listener.OnSceneryModelCreated(h.sectionNumber, i, m.models[slot]);
        }
        // Done after all four slots, when slot 1 is known. With keys {A, B, 0, 0} and no model for
        // A, the slots end as {B's, B's, B's, null}; slot 3 has no fallback. The copies were not
        // created separately and must not be released separately.
        if (m.models[2] == nullptr) m.models[2] = m.models[1];
        if (m.models[0] == nullptr) m.models[0] = m.models[1];
    }
    listener.OnScenerySectionLoaded(h.sectionNumber);
}

void ReleaseSectionModels(ScenerySectionHeader& h) {
    WorldRenderServices& renderer = WorldRenderer();
    WorldCarRenderServices& listener = WorldCarRenderer();
    for (int i = 0; i < h.modelCount; ++i) {
        SceneryModelInfo& m = h.models[i];
        for (int slot = 0; slot < 4; ++slot) {
            eModel* model = m.models[slot];
            // Compares models and not keys, because a fallback copy has another key than the slot
            // it came from. An empty slot counts as seen and is skipped.
            bool seen = model == nullptr;
            for (int earlier = 0; earlier < slot && !seen; ++earlier)
                seen = m.models[earlier] == model;
            if (seen) continue;
            // The listener is told before the renderer takes the model back, while the pointer
            // still stands for it.
            listener.OnSceneryModelReleased(h.sectionNumber, i, model);
            renderer.ReleaseWorldModel(model);
        }
        // Cleared after the slot loop, whose test for duplicates reads the earlier slots.
        for (eModel*& model : m.models)
            model = nullptr;
    }
}

uint32_t ModelSetSize(const ChunkHeader* set) {
    return set->size;
}

} // namespace

// ---- the shared section table -------------------------------------------------------

ScenerySectionEntry* FindSceneryTableEntry(int number) {
    EnsureEntries();
    if (number < 0 || number >= kSceneryTableNumbers) return nullptr;
    const int i = gEntryByNumber[number];
    return i >= 0 ? &gEntries[i] : nullptr;
}

// Each successful call adds a reference that needs one ReleaseSceneryTableEntry. Null means the
// number is out of range or all entries are in use.
ScenerySectionEntry* TakeSceneryTableEntry(int number) {
    EnsureEntries();
    if (number < 0 || number >= kSceneryTableNumbers) return nullptr;
    if (ScenerySectionEntry* e = FindSceneryTableEntry(number)) {
        ++e->references;
        return e;
    }
    for (int i = 0; i < kSceneryTableEntries; ++i) {
        if (gEntries[i].references != 0) continue;
        // Wiped before use, so that nothing from the section that last had this place carries
        // over.
        gEntries[i] = ScenerySectionEntry{};
        gEntries[i].number = int16_t(number);
        gEntries[i].references = 1;
        gEntryByNumber[number] = int16_t(i);
        return &gEntries[i];
    }
    return nullptr;
}

void ReleaseSceneryTableEntry(int number) {
    ScenerySectionEntry* e = FindSceneryTableEntry(number);
    // With two holders the count goes from 2 to 1 and the entry stays; the next release brings it
    // to 0 and frees both the entry and its number.
    if (e == nullptr || --e->references > 0) return;
    *e = ScenerySectionEntry{};
    gEntryByNumber[number] = -1;
}

// ---- instances -------------------------------------------------------------------------

SceneryInstanceEntry* GetSceneryInstanceEntry(int index) {
    // The count is 0 while no table is loaded, so the null table is not indexed.
    return index >= 0 && index < gInstanceCount ? &gInstanceTable[index] : nullptr;
}

int GetSceneryInstanceEntryCount() {
    return gInstanceCount;
}

// Gives a half-open range for a low section byte v: begin belongs to it and end does not. The two
// are equal when there are no entries.
void GetSceneryInstanceIndexRange(int v, int* begin, int* end) {
    if (v < 0 || v > 255 || gInstanceTable == nullptr) {
        *begin = *end = 0;
        return;
    }
    *begin = gInstanceIndex[v];
    *end = gInstanceIndex[v + 1];
}

ScenerySectionHeader* GetScenerySection(int number) {
    const ScenerySectionEntry* e = FindSceneryTableEntry(number);
    // An entry can exist without scenery, for instance when it was taken for another purpose, so
    // null does not mean that the number is unknown.
    return e != nullptr ? e->scenery : nullptr;
}

SceneryInstance* GetSceneryInstance(int number, int index) {
    ScenerySectionHeader* h = GetScenerySection(number);
    if (h == nullptr || index < 0 || index >= h->instanceCount) return nullptr;
    return &h->instances[index];
}

void ApplyInstanceFlags(ScenerySectionHeader* section, const SceneryInstanceEntry& entry) {
    if (section == nullptr || entry.instance < 0 || entry.instance >= section->instanceCount) return;
    SceneryInstance& inst = section->instances[entry.instance];
    // Compares the instance's present mirror bit with the table's, so the axis flips on a change
    // and not on a repeated call. This has to come before the flags are overwritten below, or the
    // old bit would be lost.
    if ((inst.flags & kSceneryMayMirror) != 0 &&
        ((inst.flags ^ entry.flags) & kSceneryMirroredByGroup) != 0) {
        // Mirrored by diag(-1, 1, 1): the x axis is negated, the position kept.
        for (int k = 0; k < 3; ++k)
            inst.rotation[0][k] = -inst.rotation[0][k];
    }
    // The low 16 bits come from the table and the high 16 stay: 0x00051234 with entry flags 0x0018
    // becomes 0x00050018.
    inst.flags = (inst.flags & 0xFFFF0000u) | entry.flags;
    WorldCarRenderer().RefreshWorldModel(inst.worldModelId);
}

void SceneryInstanceEntry::SetFlags(uint16_t keep, uint16_t set) {
    // keep masks the old bits and set is added on top, so set wins: flags 0x0013, keep 0x00F0 and
    // set 0x0008 give 0x0018. If the section is not loaded, the table holds the result until its
    // links are applied.
    flags = uint16_t(set | (keep & flags));
    if (ScenerySectionHeader* h = GetScenerySection(section)) ApplyInstanceFlags(h, *this);
}

const InPlaceList& LoadedScenerySections() {
    return Loaded();
}

const SceneryModelInfo* FindSceneryModelInfoByModelKey(uint32_t key) {
    const SceneryModelInfo* found = nullptr;
    ForEachLoaded([&](ScenerySectionHeader& h) {
        // The test on found ends the inner loop, and the value returned below ends the walk over
        // the sections, so the first match in list order wins.
        for (int i = 0; i < h.modelCount && found == nullptr; ++i)
            if (SlotZeroKey(h.models[i]) == key) found = &h.models[i];
        return found != nullptr;
    });
    return found;
}

const SceneryInstance* FindSceneryInstanceByModelKey(uint32_t key) {
    const SceneryInstance* found = nullptr;
    ForEachLoaded([&](ScenerySectionHeader& h) {
        for (int i = 0; i < h.instanceCount && found == nullptr; ++i) {
            const int m = h.instances[i].modelIndex;
            // An instance whose model index lies outside its section is skipped, not treated as an
            // error.
            if (m >= 0 && m < h.modelCount && SlotZeroKey(h.models[m]) == key) found = &h.instances[i];
        }
        return found != nullptr;
    });
    return found;
}

const SceneryInstance* FindSceneryInstanceByWorldModelId(int32_t id) {
    const SceneryInstance* found = nullptr;
    ForEachLoaded([&](ScenerySectionHeader& h) {
        for (int i = 0; i < h.instanceCount && found == nullptr; ++i)
            if (h.instances[i].worldModelId == id) found = &h.instances[i];
        return found != nullptr;
    });
    return found;
}

SceneryModelSet* FindSceneryModelSet(uint32_t key) {
    auto it = Sets().find(key);
    return it != Sets().end() ? it->second : nullptr;
}

uint32_t GetTrackObbChunkId() {
    return ChunkIdFromName(SceneryChunks::kTrackObb);
}

// ---- groups -------------------------------------------------------------------------------

namespace SceneryGroup {

uint32_t SmokeableKey() {
    return gSmokeableKey;
}

// An index out of range reads as 0, the same as a group that is switched off.
uint8_t State(int index) {
    return index >= 0 && index < kSceneryGroupStates ? gGroupStates[index] : 0;
}

SceneryGroupRecord* Find(uint32_t key) {
    return Groups().Find<SceneryGroupRecord>([key](SceneryGroupRecord* g) { return g->key == key; });
}

const NamePrefix* FindNamePrefix(const char* name) {
    if (name == nullptr) return nullptr;
    // The comparison covers the length of the prefix, so the name may go on after it. No prefix in
    // the list begins another, so their order does not matter: "BARRIERS_X" does not match
    // "BARRIER_".
    for (const NamePrefix& p : kPrefixes)
        if (StrNICmp(name, p.prefix, int(std::strlen(p.prefix))) == 0) return &p;
    return nullptr;
}

int ListSwitchedOnSections(int16_t* out, int capacity) {
    int n = 0;
    Groups().Find<SceneryGroupRecord>([&](SceneryGroupRecord* g) {
        // Tested before writing; returning true ends the walk once the output is full, so a
        // capacity of 0 writes nothing. Find serves here as a plain loop and its result is
        // dropped.
        if (n >= capacity) return true;
        if (gGroupStates[g->index] != 0 && g->sectionNumber != 0) out[n++] = g->sectionNumber;
        return false;
    });
    return n;
}

void SetInstancesOn(SceneryGroupRecord& group, bool mirrored) {
    if (!IsExemptSection(group.sectionNumber)) {
        for (int i = 0; i < group.count; ++i) {
            SceneryInstanceEntry* e = GetSceneryInstanceEntry(group.Entries()[i]);
            // An index outside the table, or any index while no table is loaded, is passed over
            // and the group still switches.
            if (e == nullptr) continue;
            // The mask drops the bits 0x0818 and keeps the rest, then the mirror bit is added on
            // request: unmirrored, 0x0019 becomes 0x0001.
            e->flags = uint16_t((e->flags & 0xF7E7u) | (mirrored ? kSceneryMirroredByGroup : 0u));
            ApplyInstanceFlags(GetScenerySection(e->section), *e);
        }
    }
    // Runs for exempt sections too; they skip only the changes to their instances.
    WorldProps().DisableAll();
    WorldRenderer().ResetWorldStateForRestart();
}

void SetInstancesOff(SceneryGroupRecord& group) {
    if (!IsExemptSection(group.sectionNumber)) {
        for (int i = 0; i < group.count; ++i) {
            SceneryInstanceEntry* e = GetSceneryInstanceEntry(group.Entries()[i]);
            if (e == nullptr) continue;
            // Bits are added and none removed, so the mirror bit survives and SetInstancesOn
            // decides it afresh later.
            e->flags = uint16_t(e->flags | kSceneryStaticHidden | kSceneryDisabled);
            ApplyInstanceFlags(GetScenerySection(e->section), *e);
        }
    }
    WorldProps().DisableAll();
}

void Enable(uint32_t key, bool mirrored) {
    SceneryGroupRecord* g = Find(key);
    if (g == nullptr) return;
    SetInstancesOn(*g, mirrored);
    // A mirrored group whose flag is set gets 1 + 2 + 4 = 7, a plain one gets 1.
    gGroupStates[g->index] = uint8_t(1 | (mirrored ? 2 : 0) | (g->flag != 0 ? 4 : 0));
    PostCrowdInit();
    // Comes last, when the instance flags and the group's state both describe the new situation.
    TrackStreamer::Get().RefreshZone();
}

void Disable(uint32_t key) {
    SceneryGroupRecord* g = Find(key);
    if (g == nullptr) return;
    SetInstancesOff(*g);
    gGroupStates[g->index] = 0;
    PostCrowdInit();
    TrackStreamer::Get().RefreshZone();
}

void EnableMatching(bool (*predicate)(uint32_t key)) {
    Groups().Find<SceneryGroupRecord>([predicate](SceneryGroupRecord* g) {
        // A match is switched on unmirrored, even the smokeable group. Without a predicate nothing
        // matches, and the other groups are switched off.
        if (predicate != nullptr && predicate(g->key)) {
            SetInstancesOn(*g, false);
            gGroupStates[g->index] = uint8_t(1 | (g->flag != 0 ? 4 : 0));
        } else if (g->key != gSmokeableKey) {
            SetInstancesOff(*g);
            gGroupStates[g->index] = 0;
        }
        // Returning false keeps Find going, so that each linked group is visited.
        return false;
    });
    PostCrowdInit();
    TrackStreamer::Get().RefreshZone();
}

void DisableAll(bool all) {
    Groups().Find<SceneryGroupRecord>([all](SceneryGroupRecord* g) {
        // With all false, groups already off are skipped; with all true, their instance flags are
        // written again as well.
        if ((all || gGroupStates[g->index] != 0) && g->key != gSmokeableKey) {
            SetInstancesOff(*g);
            gGroupStates[g->index] = 0;
        }
        return false;
    });
    PostCrowdInit();
    TrackStreamer::Get().RefreshZone();
}

} // namespace SceneryGroup

// ---- loaders ---------------------------------------------------------------------------------

namespace SceneryLoaders {

namespace {

// Every refusal comes before the section table entry is held, so returning 0 leaves nothing to
// undo. From there on no step fails.
int LoadContainer(ChunkHeader* chunk) {
    SectionParts p;
    if (!CollectParts(chunk, p) || p.header == nullptr) {
        ConsolePrintf("Scenery: damaged section container\n");
        return 0;
    }
    ScenerySectionHeader& h = *p.header;
    const int number = h.sectionNumber;
    // The number is used as an index and the tree is walked later, so both are tested before the
    // section becomes visible to others.
    if (number < 0 || number >= kSceneryTableNumbers || !CheckCullingTree(p)) {
        ConsolePrintf("Scenery: section %s refused\n", FormatSectionName(number));
        return 0;
    }
    const bool fixedUp = h.fixedUp != 0;
    // Loaded again after the chunk layer moved it: its pointers shift by the
    // distance moved (the layer's own figure, else the distance between the
    // instance table now and where this header last saw it).
    intptr_t delta = ChunkRelocationOffset();
    // Read here because h.instances is overwritten further down. If the header last saw the table
    // at 0x2000 and it is now at 0x2400, delta is 0x400.
    if (fixedUp && delta == 0)
        delta = intptr_t(reinterpret_cast<uintptr_t>(p.instances) - reinterpret_cast<uintptr_t>(h.instances));
    if (!CheckLinkedRecords(p, fixedUp, delta)) {
        ConsolePrintf("Scenery: section %s has a bad linked record\n", FormatSectionName(number));
        return 0;
    }
    // Linking the same header a second time would break the list. Another header with the same
    // number is accepted: it adds a reference and becomes the entry's current scenery.
    if (const ScenerySectionEntry* e = FindSceneryTableEntry(number); e != nullptr && e->scenery == &h) {
        ConsolePrintf("Scenery: section %s is loaded already\n", FormatSectionName(number));
        return 0;
    }
    ScenerySectionEntry* entry = TakeSceneryTableEntry(number);
    if (entry == nullptr) {
        ConsolePrintf("Scenery: no section table entry left for %s\n", FormatSectionName(number));
        return 0;
    }
    entry->scenery = &h;
    // These pointers are set afresh from the container on each load, so a move needs no correction
    // here; the linked records are what delta is for.
    h.models = p.models;
    h.modelCount = p.modelCount;
    h.instances = p.instances;
    h.instanceCount = p.instanceCount;
    h.renderA = p.renderA;
    h.nodes = p.nodes;
    h.nodeCount = p.nodeCount;
    h.precull = p.precull;
    h.precullCount = p.precullCount;
    h.renderD = p.renderD;
    h.renderE = p.renderE;
    h.renderC00 = p.renderC00;
    h.linkedRecords = p.linked;
    // Sections of this letter go to the front, so the searches through the loaded list meet them
    // before the others.
    if (TrackSectionNumbers::Letter(number) == TrackSectionNumbers::kLetterZ)
        Loaded().AddHead(&h.links);
    else
        Loaded().AddTail(&h.links);
    // Looked up at this moment: a key of 0 or a set that is not loaded leaves null.
    for (int i = 0; i < h.modelCount; ++i)
        h.models[i].sharedSet =
            h.models[i].sharedSetKey != 0 ? FindSceneryModelSet(h.models[i].sharedSetKey) : nullptr;
    for (int i = 0; i < p.linkCount; ++i) {
        const uint16_t tableIndex = p.links[2 * i];
        const uint16_t instance = p.links[2 * i + 1];
        const SceneryInstanceEntry* e = GetSceneryInstanceEntry(tableIndex);
        // The link counts if the table entry names this section and instance in return. The pair
        // (12, 3) is applied when entry 12 holds this section's number and instance 3, and ignored
        // otherwise.
        if (e != nullptr && e->section == number && e->instance == instance) ApplyInstanceFlags(&h, *e);
    }
    FixLinkedRecords(p, fixedUp, delta);
    // During a move the models stay alive: UnloadContainer keeps them when the offset is not 0,
    // and their pointers travel with the data. Creating them again would lose the old ones.
    if (ChunkRelocationOffset() == 0) CreateSectionModels(h);
    // Tells the next load that the linked records now hold pointers and no longer indices.
    h.fixedUp = 1;
    return 1;
}

// The header the loader takes from a container: the last header chunk
// directly inside it.
ScenerySectionHeader* HeaderOf(ChunkHeader* chunk) {
    ScenerySectionHeader* header = nullptr;
    ChunkWalker walker(chunk);
    while (ChunkHeader* sub = walker.Next()) {
        uint8_t* data;
        uint32_t size;
        if ((sub->id & kChunkIdMask) == SceneryChunks::kHeader && AlignedPayload(sub, &data, &size) &&
            size >= sizeof(ScenerySectionHeader))
            header = reinterpret_cast<ScenerySectionHeader*>(data);
    }
    return header;
}

int UnloadContainer(ChunkHeader* chunk) {
    // Only a container whose own header the loader linked is a section. One
    // the loader refused (no header, a bad one, or a section that was not
    // taken) had its chunks loaded one by one by the bundle layer, which
    // must unload them again the same way, sections nested in it included.
    ScenerySectionHeader* own = HeaderOf(chunk);
    // Found by address and not by number, because two headers with the same number can be linked
    // at once.
    ScenerySectionHeader* h =
        own == nullptr
            ? nullptr
            : Loaded().Find<ScenerySectionHeader>([own](ScenerySectionHeader* s) { return s == own; });
    if (h == nullptr) return 0;
    const int number = h->sectionNumber;
    if (ScenerySectionEntry* e = FindSceneryTableEntry(number)) {
        // A later header with this number may have taken over the entry, and its pointer must
        // stay. The reference is given back in either case, since each load took one.
        if (e->scenery == h) e->scenery = nullptr;
        ReleaseSceneryTableEntry(number);
    }
    InPlaceList::Remove(&h->links);
    // The counterpart of the test in LoadContainer: while the chunk is being moved, its models are
    // kept for the load that follows.
    if (ChunkRelocationOffset() == 0) ReleaseSectionModels(*h);
    WorldCarRenderer().OnScenerySectionUnloaded(number);
    return 1;
}

int LoadInstanceTable(ChunkHeader* chunk) {
    if (!Aligned(chunk->GetData(), 2)) {
        ConsolePrintf("Scenery: instance table refused\n");
        return 0;
    }
    // The table is used in place and not copied, so flag changes are written into the chunk
    // itself. A second table simply replaces the first.
    gInstanceTable = reinterpret_cast<SceneryInstanceEntry*>(chunk->GetData());
    gInstanceCount = int(chunk->size / sizeof(SceneryInstanceEntry));
    // For each first byte v the first entry with it (entries come ordered by
    // it); a byte without entries points at the next one that has some.
    int next = gInstanceCount;
    gInstanceIndex[256] = gInstanceCount;
    int first[256];
    for (int& f : first)
        f = -1;
    // Runs backwards, so the last write for a byte is its lowest index.
    for (int i = gInstanceCount; i-- > 0;)
        first[uint8_t(gInstanceTable[i].section & 0xFF)] = i;
    // Fills from the top so that gaps take the next start. Low bytes 3, 3, 7 give index 0 for v 0
    // to 3, 2 for 4 to 7 and 3 from 8 up: byte 3 has the range 0 to 2, byte 5 the empty range 2 to
    // 2 and byte 7 the range 2 to 3.
    for (int v = 255; v >= 0; --v) {
        if (first[v] >= 0) next = first[v];
        gInstanceIndex[v] = next;
    }
    return 1;
}

int UnloadInstanceTable(ChunkHeader* chunk) {
    // If another table has replaced this chunk's, it is left in place.
    if (reinterpret_cast<uint8_t*>(gInstanceTable) == chunk->GetData()) {
        gInstanceTable = nullptr;
        gInstanceCount = 0;
        std::memset(gInstanceIndex, 0, sizeof gInstanceIndex);
    }
    return 1;
}

bool CheckModelSet(ChunkHeader* sub) {
    if (!Aligned(sub->GetData(), 4) || sub->size < sizeof(SceneryModelSet) - sizeof(ChunkHeader))
        return false;
    // SceneryModelSet includes the chunk header, so the record starts one header before the
    // payload, and the sizes compared here leave that header out.
    const auto* set = reinterpret_cast<const SceneryModelSet*>(sub->GetData() - sizeof(ChunkHeader));
    // The entry count comes from the data, so it must fit in the payload after the fixed fields
    // before a loop uses it.
    return CheckedData::ArrayInside(ModelSetSize(sub), sizeof(SceneryModelSet) - sizeof(ChunkHeader),
                                    set->count, sizeof(SceneryModelSet::Entry));
}

// Every set of the chunk passes its checks: the chunk is one the loader takes.
bool ModelSetsValid(ChunkHeader* chunk, bool report) {
    ChunkWalker check(chunk);
    while (ChunkHeader* sub = check.Next())
        if (!CheckModelSet(sub)) {
            if (report) ConsolePrintf("Scenery: shared model set refused\n");
            return false;
        }
    if (check.Failed()) {
        if (report) ConsolePrintf("Scenery: damaged shared model sets\n");
        return false;
    }
    return true;
}

int LoadModelSets(ChunkHeader* chunk) {
    // All sets are checked before the first one is touched, so a bad set at the end does not leave
    // the earlier ones half loaded.
    if (!ModelSetsValid(chunk, true)) return 0;
    WorldRenderServices& renderer = WorldRenderer();
    ChunkWalker walker(chunk);
    while (ChunkHeader* sub = walker.Next()) {
        auto* set = reinterpret_cast<SceneryModelSet*>(sub->GetData() - sizeof(ChunkHeader));
        set->flags |= 2;
        // emplace keeps a set that already has this key. The later one still gets its models but
        // is not found by key, and so the unloader compares the pointer before erasing.
        Sets().emplace(set->key, set);
        for (int i = 0; i < set->count; ++i) {
            SceneryModelSet::Entry& e = set->Entries()[i];
            // Assigned even when the key is 0, so that what the chunk held in this field is not
            // taken for a model.
            e.model = e.modelKey != 0 ? renderer.CreateWorldModel(e.modelKey) : nullptr;
        }
    }
    return 1;
}

int UnloadModelSets(ChunkHeader* chunk) {
    // A chunk the loader refused was never taken (the bundle layer went on
    // without it): its sets are not read.
    if (!ModelSetsValid(chunk, false)) return 0;
    WorldRenderServices& renderer = WorldRenderer();
    ChunkWalker walker(chunk);
    while (ChunkHeader* sub = walker.Next()) {
        auto* set = reinterpret_cast<SceneryModelSet*>(sub->GetData() - sizeof(ChunkHeader));
        for (int i = 0; i < set->count; ++i) {
            SceneryModelSet::Entry& e = set->Entries()[i];
            if (e.model != nullptr) renderer.ReleaseWorldModel(e.model);
            e.model = nullptr;
        }
        set->flags &= uint8_t(~2u);
        auto it = Sets().find(set->key);
        if (it != Sets().end() && it->second == set) Sets().erase(it);
    }
    return 1;
}

int Accept(ChunkHeader*) {
    return 1;
}

// Records follow each other and vary in size with their count, so f may relink a record but must
// not change its count. On false, f has already run for the records before the bad one.
template <class F> bool WalkGroups(ChunkHeader* chunk, F&& f) {
    uint8_t* data = chunk->GetData();
    uint32_t at = 0;
    while (at < chunk->size) {
        const uint32_t left = chunk->size - at;
        // The fixed part must fit before count is read from it; the full size is tested after
        // that.
        if (left < sizeof(SceneryGroupRecord) || !Aligned(data + at, 4)) return false;
        auto* g = reinterpret_cast<SceneryGroupRecord*>(data + at);
        if (g->count < 0 || g->index < 0 || g->index >= kSceneryGroupStates || g->RecordSize() > left)
            return false;
        f(g);
        at += g->RecordSize();
    }
    return true;
}

} // namespace

int LoadSection(ChunkHeader* chunk) {
    switch (chunk->id & kChunkIdMask) {
    // The id was masked above, so the constant is masked as well; otherwise a bit outside the mask
    // would keep the two from matching.
    case SceneryChunks::kSectionContainer& kChunkIdMask:
        return LoadContainer(chunk);
    case SceneryChunks::kInstanceTable:
        return LoadInstanceTable(chunk);
    case SceneryChunks::kSharedModelSets& kChunkIdMask:
        return LoadModelSets(chunk);
    case SceneryChunks::kIgnored& kChunkIdMask:
        return Accept(chunk);
    default:
        return 0;
    }
}

int UnloadSection(ChunkHeader* chunk) {
    switch (chunk->id & kChunkIdMask) {
    case SceneryChunks::kSectionContainer& kChunkIdMask:
        return UnloadContainer(chunk);
    case SceneryChunks::kInstanceTable:
        return UnloadInstanceTable(chunk);
    case SceneryChunks::kSharedModelSets& kChunkIdMask:
        return UnloadModelSets(chunk);
    case SceneryChunks::kIgnored& kChunkIdMask:
        return Accept(chunk);
    default:
        return 0;
    }
}

int LoadGroups(ChunkHeader* chunk) {
    bool linked = false;
    // This first pass just looks: it checks the record layout and whether a record is linked
    // already, since adding one twice would break the list.
    if (!WalkGroups(chunk,
                    [&linked](SceneryGroupRecord* g) {
                        linked = linked || Groups().Find<SceneryGroupRecord>(
                                               [g](SceneryGroupRecord* r) { return r == g; });
                    }) ||
        linked) {
        ConsolePrintf("Scenery: scenery groups refused\n");
        return 0;
    }
    // The same data has just passed the check, so this second pass reaches every record.
    WalkGroups(chunk, [](SceneryGroupRecord* g) { Groups().AddTail(&g->links); });
    SetSceneryGroupStateTable(gGroupStates, kSceneryGroupStates);
    return 1;
}

int UnloadGroups(ChunkHeader* chunk) {
    // Only records the loader linked: a chunk it refused holds no links.
    WalkGroups(chunk, [](SceneryGroupRecord* g) {
        if (Groups().Find<SceneryGroupRecord>([g](SceneryGroupRecord* r) { return r == g; }))
            InPlaceList::Remove(&g->links);
    });
    // Clears the states of all groups, not just those in this chunk, and then leaves index 0 at 1.
    std::memset(gGroupStates, 0, sizeof gGroupStates);
    gGroupStates[0] = 1;
    return 1;
}

int LoadTrackObb(ChunkHeader* chunk) {
    uint8_t* data;
    uint32_t size;
    if (!AlignedPayload(chunk, &data, &size)) {
        ConsolePrintf("Scenery: track boxes refused\n");
        return 0;
    }
    // The list points into the chunk, so UnloadTrackObb must drop it before the memory goes.
    SetTrackObbList(reinterpret_cast<const TrackBoxRecord*>(data), size / sizeof(TrackBoxRecord));
    return 1;
}

int UnloadTrackObb(ChunkHeader* chunk) {
    uint8_t* data;
    uint32_t size;
    // The list is dropped if it starts at this chunk's data or is empty; one taken from another
    // chunk stays.
    if (AlignedPayload(chunk, &data, &size) &&
        (GetTrackObbCount() == 0 || GetTrackObb(0) == reinterpret_cast<const TrackBoxRecord*>(data)))
        SetTrackObbList(nullptr, 0);
    return 1;
}

} // namespace SceneryLoaders

namespace {
// This id and the next three share LoadSection and UnloadSection, which choose the handler from
// the chunk's id, so a new kind needs a case in both switches as well as a loader here.
ChunkLoader sContainerLoader(SceneryChunks::kSectionContainer, &SceneryLoaders::LoadSection,
                             &SceneryLoaders::UnloadSection);
ChunkLoader sInstanceTableLoader(SceneryChunks::kInstanceTable, &SceneryLoaders::LoadSection,
                                 &SceneryLoaders::UnloadSection);
ChunkLoader sModelSetLoader(SceneryChunks::kSharedModelSets, &SceneryLoaders::LoadSection,
                            &SceneryLoaders::UnloadSection);
ChunkLoader sIgnoredLoader(SceneryChunks::kIgnored, &SceneryLoaders::LoadSection,
                           &SceneryLoaders::UnloadSection);
ChunkLoader sGroupLoader(SceneryChunks::kGroups, &SceneryLoaders::LoadGroups, &SceneryLoaders::UnloadGroups);
// This chunk is registered by name; GetTrackObbChunkId gives the id that belongs to the same name.
ChunkLoaderByName sTrackObbLoader(SceneryChunks::kTrackObb, &SceneryLoaders::LoadTrackObb,
                                  &SceneryLoaders::UnloadTrackObb);
} // namespace
