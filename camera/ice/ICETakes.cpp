/*
 * Checks take bundles, links their takes in place into groups under a fixed list of contexts, and
 * works out where the parts of a record lie. LoadTakes walks a bundle twice, first to check it and
 * then to link it, so a damaged one leaves nothing behind. The links point into the chunk, which
 * must stay in memory until UnloadTakes has removed its groups. The accessors work out offsets
 * anew on each call, packed by the channel headers for stored takes and at fixed capacity for
 * owned blocks.
 */
#include "camera/ice/ICETakes.h"

#include "core/Console.h"

#include <cstring>
#include <new>

namespace ICE {
namespace {

uint32_t Max0(int32_t v) {
    return v > 0 ? uint32_t(v) : 0u;
}

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Leaves room for 199 keys and 200 slots whatever the counts are, so keys can be added to an owned
// take without moving its other data. The slot map of channel 1 starts at 92 + 197 * 2 = 486, and
// the elements start at 14312.
void ComputeEditableLayout(TakeLayout* layout) {
    for (uint32_t c = 0; c < kNumChannels; ++c) {
        layout->slotMapOffset[c] = kTakeHeadSize + c * (kEditableKeys - 2) * 2;
        layout->keyTimeOffset[c] =
            kTakeHeadSize + kNumChannels * (kEditableKeys - 2) * 2 + c * (kEditableKeys - 1) * 2;
    }
    uint32_t off = kEditableHeadSize;
    for (uint32_t e = 0; e < kNumElements; ++e) {
        const ICEElementDesc& d = Desc(e);
        const uint32_t n = d.perKey != 0 ? kEditableKeys : kEditableSlots;
        layout->elementOffset[e] = off;
        off += (n * d.bits + 7) / 8;
        off = (off + 3) & ~3u;
    }
    layout->size = off;
}

// An owned block and a stored record with the same headers have different offsets, so the owned
// field must be right before a part of the record is reached.
void LayoutOf(const ICETakeData& take, TakeLayout* layout) {
    if (take.owned != 0)
        ComputeEditableLayout(layout);
    else
        ComputeLayout(take.channels, layout);
}

bool ChannelHasCurves(uint32_t channel) {
    for (uint32_t e = 0; e < kNumCurveElements; ++e)
        if (Desc(e).channel == channel) return true;
    return false;
}

} // namespace

uint32_t ElementValueCount(const ICETakeData& take, uint32_t element) {
    const ICEElementDesc& d = Desc(element);
    const ICEChannelHeader& h = take.channels[d.channel];
    return d.perKey != 0 ? h.keyCount : h.slotCount;
}

void ComputeLayout(const ICEChannelHeader* channels, TakeLayout* layout) {
    uint32_t off = kTakeHeadSize;
    for (uint32_t c = 0; c < kNumChannels; ++c) {
        layout->slotMapOffset[c] = off;
        off += 2 * Max0(int32_t(channels[c].keyCount) - 2);
    }
    for (uint32_t c = 0; c < kNumChannels; ++c) {
        layout->keyTimeOffset[c] = off;
        off += 2 * Max0(int32_t(channels[c].keyCount) - 1);
    }
    // The times may end on a half word: if only one channel has keys, and it has 4, its map takes
    // 4 bytes and its times 6, so 102 becomes 104.
    off = (off + 3) & ~3u;
    for (uint32_t e = 0; e < kNumElements; ++e) {
        const ICEElementDesc& d = Desc(e);
        const ICEChannelHeader& h = channels[d.channel];
        const uint32_t n = d.perKey != 0 ? h.keyCount : h.slotCount;
        layout->elementOffset[e] = off;
        // Values are packed by bits and each element is padded to whole 32-bit words: 3 values of
        // 10 bits take 4 bytes, 4 values take 8.
        off += 4 * ((n * d.bits + 31) / 32);
    }
    layout->size = off;
}

uint32_t TakeSize(const ICETakeData& take) {
    TakeLayout layout;
    LayoutOf(take, &layout);
    return layout.size;
}

// The order of the checks matters: the head must fit before the headers are copied, and the
// computed size must fit before the maps and times are read. The size is written only on success.
bool CheckTake(const uint8_t* record, uint32_t available, uint32_t* size, const char** why) {
    if ((reinterpret_cast<uintptr_t>(record) & 3u) != 0) {
        *why = "a take is not 4-byte aligned";
        return false;
    }
    if (available < kTakeHeadSize) {
        *why = "a take's head runs past its group";
        return false;
    }
    ICEChannelHeader channels[kNumChannels];
    std::memcpy(channels, record + 20, sizeof channels);
    // Bounded: 18 channels of at most 65535 keys and 87 elements of at most
    // 65535 32-bit values stay far below 2^32.
    TakeLayout layout;
    ComputeLayout(channels, &layout);
    if (layout.size > available) {
        *why = "a take's data runs past its group";
        return false;
    }
    // A non-zero field here would make the accessors use the editable layout, and ReleaseOwnedTake
    // would free memory inside the chunk.
    if (ReadU32(record + 16) != 0) {
        *why = "a stored take is marked as a run-time block";
        return false;
    }
    for (uint32_t c = 0; c < kNumChannels; ++c) {
        const uint32_t k = channels[c].keyCount;
        const uint32_t s = channels[c].slotCount;
        if (k > 0 && ChannelHasCurves(c)) {
            // Every segment reads the slot it names and the one after it.
            if (s < 2) {
                *why = "a take's channel has keys but fewer than two value slots";
                return false;
            }
            const uint8_t* map = record + layout.slotMapOffset[c];
            for (uint32_t i = 0; i + 2 < k; ++i) {
                uint16_t slot;
                std::memcpy(&slot, map + 2 * i, 2);
                // With 5 slots the highest entry allowed is 3, whose segment ends in slot 4.
                if (uint32_t(slot) + 1 >= s) {
                    *why = "a take's slot map names a value past its slots";
                    return false;
                }
            }
        }
        const uint8_t* times = record + layout.keyTimeOffset[c];
        uint16_t last = 0;
        for (uint32_t i = 0; i + 1 < k; ++i) {
            uint16_t t;
            std::memcpy(&t, times + 2 * i, 2);
            // Equal times pass and give a key of no length; falling times would break the binary
            // search in ICETake::EvaluateChannel.
            if (t < last) {
                *why = "a take's key times run backwards";
                return false;
            }
            last = t;
        }
    }
    *size = layout.size;
    return true;
}

// Works out the whole layout on each call, so ICETake keeps the pointer instead of asking again.
// In a stored record the pointer holds only while the counts stay as they are.
const uint16_t* SlotMap(const ICETakeData& take, uint32_t channel) {
    TakeLayout layout;
    LayoutOf(take, &layout);
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(&take) +
                                             layout.slotMapOffset[channel]);
}

const uint16_t* KeyTimes(const ICETakeData& take, uint32_t channel) {
    TakeLayout layout;
    LayoutOf(take, &layout);
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(&take) +
                                             layout.keyTimeOffset[channel]);
}

const uint8_t* ElementData(const ICETakeData& take, uint32_t element) {
    TakeLayout layout;
    LayoutOf(take, &layout);
    return reinterpret_cast<const uint8_t*>(&take) + layout.elementOffset[element];
}

uint8_t* ElementData(ICETakeData& take, uint32_t element) {
    return const_cast<uint8_t*>(ElementData(static_cast<const ICETakeData&>(take), element));
}

uint32_t EditableTakeSize() {
    TakeLayout layout;
    ComputeEditableLayout(&layout);
    return layout.size;
}

ICETakeData* CreateEditableTake() {
    // Zero-filled; an exhausted allocator stops the program.
    auto* take = static_cast<ICETakeData*>(FastMemAlloc(EditableTakeSize(), "ICETakeData"));
    // Must be set before an accessor is used: with 0 here the layout would follow the counts,
    // which are still zero.
    take->owned = 1;
    return take;
}

// Ignores null and stored takes, whose memory belongs to their chunk. A take that is still in a
// list must be unlinked first, as Clear does.
void ReleaseOwnedTake(ICETakeData* take) {
    if (take != nullptr && take->owned != 0) FastMemFree(take, EditableTakeSize(), "ICETakeData");
}

// ---- Contexts and groups ----

namespace {

struct ContextSpec {
    uint32_t number;
    const char* name;
    uint32_t chunkId;
    uint8_t scene;
    uint8_t shakeLibrary;
};

// The order of the table becomes the order of the context list, and the chunk id is how a bundle
// names a context.
const ContextSpec kContexts[] = {
    {0, "NISProto", 0x80000003u, 1, 0},     {1, "NISCrash", 0x80000004u, 1, 0},
    {2, "NISHubBack", 0x80000005u, 1, 0},   {3, "NISHubStory", 0x80000006u, 1, 0},
    {4, "NISKingStory", 0x80000007u, 1, 0}, {5, "NISKingStart", 0x80000008u, 1, 0},
    {6, "NISFinish", 0x80000009u, 1, 0},    {7, "NISKingEnd", 0x8000000Au, 1, 0},
    {8, "NISGenIntro", 0x8000000Bu, 1, 0},  {9, "FMV", 0x8000000Cu, 1, 0},
    {10, "MKR", 0x8000000Du, 1, 0},         {11, "Replay", 0x8000000Eu, 1, 0},
    {12, "Recorded", 0x8000000Fu, 1, 0},    {13, "Generic", 0x80000010u, 0, 0},
    {14, "FE", 0x80000011u, 0, 0},          {kShakeContext, "Shake", 0x80000002u, 0, 1},
};

ICEContext* gContexts = nullptr;
TakesLoadedHook gTakesLoaded = nullptr;

// Both links are overwritten, since the link fields of a stored record hold whatever the bundle
// had there.
void Append(TakeList& list, ICETakeData* take) {
    take->next = nullptr;
    take->prev = list.tail;
    if (list.tail != nullptr)
        list.tail->next = take;
    else
        list.head = take;
    list.tail = take;
    ++list.count;
}

void Clear(TakeList& list) {
    ICETakeData* t = list.head;
    while (t != nullptr) {
        ICETakeData* next = t->next;
        t->next = t->prev = nullptr;
        t->group = nullptr;
        ReleaseOwnedTake(t);
        t = next;
    }
    list = TakeList{};
}

ICETakeData* Nth(const TakeList& list, uint32_t n) {
    ICETakeData* t = list.head;
    while (t != nullptr && n > 0) {
        t = t->next;
        --n;
    }
    return t;
}

ICEContext* FindContextByChunk(uint32_t id) {
    for (ICEContext* c = gContexts; c != nullptr; c = c->next)
        if (c->chunkId == id) return c;
    return nullptr;
}

// Built before the program main runs; destroyed when the process ends.
struct ContextLifetime {
    ContextLifetime() { BuildContexts(); }
    ~ContextLifetime() { DestroyContexts(); }
} gContextLifetime;

} // namespace

void BuildContexts() {
    if (gContexts != nullptr) return;
    ICEContext** tail = &gContexts;
    for (const ContextSpec& s : kContexts) {
        auto* c = new ICEContext{s.number, s.name, s.chunkId, s.scene, s.shakeLibrary, nullptr, 0, nullptr};
        *tail = c;
        tail = &c->next;
    }
}

void DestroyContexts() {
    while (ICEContext* c = gContexts) {
        // At exit the bundles that held the takes may be gone already: the
        // groups go without touching their records.
        while (ICEGroup* g = c->groups) {
            c->groups = g->next;
            delete g;
        }
        gContexts = c->next;
        delete c;
    }
}

ICEContext* FirstContext() {
    return gContexts;
}

ICEContext* FindContext(uint32_t number) {
    for (ICEContext* c = gContexts; c != nullptr; c = c->next)
        if (c->number == number) return c;
    return nullptr;
}

ICEGroup* FindGroup(uint32_t context, uint32_t key) {
    ICEContext* c = FindContext(context);
    if (c == nullptr) return nullptr;
    for (ICEGroup* g = c->groups; g != nullptr; g = g->next)
        if (g->key == key) return g;
    return nullptr;
}

// Returns null for an unknown context number. New groups go to the end of the list, so they keep
// the order in which they were first asked for.
ICEGroup* FindOrCreateGroup(uint32_t context, uint32_t key) {
    if (ICEGroup* g = FindGroup(context, key)) return g;
    ICEContext* c = FindContext(context);
    if (c == nullptr) return nullptr;
    auto* g = new ICEGroup{key, context, {}, {}, nullptr};
    ICEGroup** tail = &c->groups;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = g;
    ++c->groupCount;
    return g;
}

// Accepts null, which UnloadTakes relies on when a key's group has already gone. An ICETake bound
// to one of these takes is not told, so it must be unbound or attached elsewhere beforehand.
void RemoveGroup(ICEGroup* group) {
    if (group == nullptr) return;
    Clear(group->plain);
    Clear(group->assembly);
    if (ICEContext* c = FindContext(group->context)) {
        for (ICEGroup** p = &c->groups; *p != nullptr; p = &(*p)->next) {
            if (*p == group) {
                *p = group->next;
                --c->groupCount;
                break;
            }
        }
    }
    delete group;
}

ICETakeData* NthTake(const ICEGroup* group, uint32_t n) {
    if (group == nullptr) return nullptr;
    // The index is not reduced by the assembly count: with 2 assembly and 5 plain takes, 1 gives
    // the second assembly take and 2 gives the third plain one.
    if (n < group->assembly.count) return Nth(group->assembly, n);
    return Nth(group->plain, n);
}

ICETakeData* NthPlainTake(const ICEGroup* group, uint32_t n) {
    return group != nullptr ? Nth(group->plain, n) : nullptr;
}

void SetTakesLoadedHook(TakesLoadedHook hook) {
    gTakesLoaded = hook;
}

// ---- The take bundle ----

namespace {

// A walk of {id, size} records inside a block, each checked against it.
struct Span {
    uint8_t* data;
    uint32_t size;
    uint32_t pos = 0;

    // The next record's id, payload and payload size; false at the end or
    // when a record runs past the block (then `bad` is set).
    bool Next(uint32_t* id, uint8_t** payload, uint32_t* payloadSize, bool* bad) {
        if (pos == size) return false;
        if (size - pos < 8) {
            *bad = true;
            return false;
        }
        *id = ReadU32(data + pos);
        const uint32_t n = ReadU32(data + pos + 4);
        // Comparing with what is left avoids the overflow that pos + 8 + n could have. In a block
        // of 24 bytes the first record can hold 16 bytes; a size of 17 sets bad.
        if (n > size - pos - 8) {
            *bad = true;
            return false;
        }
        *payload = data + pos + 8;
        *payloadSize = n;
        pos += 8 + n;
        return true;
    }
};

bool Refuse(const char* why) {
    ConsolePrintf("take bundle refused: %s\n", why);
    return false;
}

// Walks the bundle; with `link` false only checks it, with `link` true
// (after a successful check) links every take into its group.
bool WalkBundle(ChunkHeader* chunk, bool link) {
    if (chunk->size < 8) return Refuse("header shorter than 8 bytes");
    // The second word counts the bytes of context records after this 8-byte head. Chunk bytes
    // beyond that count are ignored.
    const uint32_t body = ReadU32(chunk->GetData() + 4);
    if (body > chunk->size - 8) return Refuse("contexts run past the chunk");
    Span contexts{chunk->GetData() + 8, body};
    uint32_t cid, csize;
    uint8_t* cdata;
    bool bad = false;
    while (contexts.Next(&cid, &cdata, &csize, &bad)) {
        ICEContext* context = FindContextByChunk(cid);
        if (context == nullptr) continue;
        Span groups{cdata, csize};
        uint32_t gid, gsize;
        uint8_t* gdata;
        while (groups.Next(&gid, &gdata, &gsize, &bad)) {
            if (gsize < 8) return Refuse("a group's head runs past its chunk");
            const uint32_t key = ReadU32(gdata);
            const uint32_t count = ReadU32(gdata + 4);
            // A key met again adds to the same group. The context was found above, so the group is
            // null only in the checking pass.
            ICEGroup* group = link ? FindOrCreateGroup(context->number, key) : nullptr;
            uint32_t pos = 8;
            // The stored count is not tested up front. Each take uses at least 92 bytes, so a
            // count that is too high fails in CheckTake once the group runs out.
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t size = 0;
                const char* why = nullptr;
                // Needed in the link pass too, for the size that leads to the next take. Linking
                // writes only the first 12 bytes of a record, which CheckTake does not read, so
                // both passes get the same answer.
                if (!CheckTake(gdata + pos, gsize - pos, &size, &why)) return Refuse(why);
                if (link) {
                    auto* take = reinterpret_cast<ICETakeData*>(gdata + pos);
                    take->group = group;
                    // Takes keep their bundle order within each list, and that order is the index
                    // SelectSubTake and NthTake count by.
                    Append(take->channels[kChannelAssembly].keyCount > 0 ? group->assembly : group->plain,
                           take);
                }
                pos += size;
            }
        }
        if (bad) return Refuse("a group chunk runs past its context");
    }
    if (bad) return Refuse("a context chunk runs past the bundle");
    return true;
}

} // namespace

int LoadTakes(ChunkHeader* chunk) {
    if (chunk == nullptr || (chunk->id & kChunkIdMask) != kTakeBundleChunk) return 0;
    // A damaged chunk links nothing: everything is checked first.
    if (!WalkBundle(chunk, false)) return 0;
    WalkBundle(chunk, true);
    if (gTakesLoaded != nullptr) gTakesLoaded();
    return 1;
}

// Must run while the chunk is still in memory, since clearing a group writes into its records.
// LoadTakes refuses a chunk that fails the two size tests, so nothing from it is linked; the
// result is still 1, as the id was this loader's.
int UnloadTakes(ChunkHeader* chunk) {
    if (chunk == nullptr || (chunk->id & kChunkIdMask) != kTakeBundleChunk) return 0;
    if (chunk->size < 8) return 1;
    const uint32_t body = ReadU32(chunk->GetData() + 4);
    if (body > chunk->size - 8) return 1;
    Span contexts{chunk->GetData() + 8, body};
    uint32_t cid, csize;
    uint8_t* cdata;
    bool bad = false;
    while (contexts.Next(&cid, &cdata, &csize, &bad)) {
        ICEContext* context = FindContextByChunk(cid);
        if (context == nullptr) continue;
        Span groups{cdata, csize};
        uint32_t gid, gsize;
        uint8_t* gdata;
        while (groups.Next(&gid, &gdata, &gsize, &bad)) {
            if (gsize >= 8) RemoveGroup(FindGroup(context->number, ReadU32(gdata)));
        }
        // The groups made for scenes or camera sets go with the bundle too.
        while (context->groups != nullptr)
            RemoveGroup(context->groups);
    }
    return 1;
}

namespace {
// Defined after gContextLifetime, so the contexts exist before this object is made and outlast it
// at exit.
const ChunkLoader gTakeBundleLoader(kTakeBundleChunk, LoadTakes, UnloadTakes);
} // namespace

} // namespace ICE
