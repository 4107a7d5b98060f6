/*
 * Turns the prop records of loaded track chunks into live models and takes them down again. A
 * chunk's load handler checks it, links it into one list and, while a simulation exists, passes it
 * to ServiceSection, which gives each record a model or hides its instance. Unloading runs
 * ForgetSection, which first notes the knocked-over records in a ring keyed by section, then
 * deletes the models; the next ServiceSection reads that ring. The exclusion bits decide which
 * records may have a model. Install must run before knock-over events and animation steps reach
 * this code.
 */
#include "world/props/Props.h"

#include "core/Console.h"
#include "files/Bundle.h"
#include "game/events/Events.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "vehicle/behavior/SmackableParams.h"
#include "vehicle/geometry/ModelTrigger.h"
#include "world/WorldServices.h"
#include "world/props/PropModels.h"
#include "world/streaming/Scenery.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Props {

int CountSceneryModels(); // PropModels.cpp

namespace {

// Built on the first call, so the list exists no matter which static object or handler asks for it
// first.
InPlaceList& Chunks() {
    static InPlaceList list;
    return list;
}

uint32_t gExclusion = 0;
// Any negative value selects the simulation's time; 0 already counts as a set clock.
float gMemoryClock = -1.0f;

// The memory of knocked-over props: the newest at the back.
struct MemoryEntry {
    float time;
    uint16_t sectionKey;
    // Record i is bit i % 32 of word i / 32: record 70 is bit 6 of word 2.
    uint32_t bits[kMaxRememberedProps / 32];
};
std::vector<MemoryEntry>& Memory() {
    static std::vector<MemoryEntry> ring;
    return ring;
}

float Now() {
    return gMemoryClock >= 0.0f ? gMemoryClock : Sim::GetTime();
}

// The result points into the vector, so it is dead after the next DropMemory, TakeMemory or
// ForgetKnockedOver.
MemoryEntry* FindMemory(uint16_t key) {
    auto& ring = Memory();
    for (auto it = ring.rbegin(); it != ring.rend(); ++it)
        if (it->sectionKey == key) return &*it;
    return nullptr;
}

// Erasing one match is enough, because TakeMemory removes a section's old entry before it adds the
// new one.
void DropMemory(uint16_t key) {
    auto& ring = Memory();
    for (auto it = ring.begin(); it != ring.end(); ++it)
        if (it->sectionKey == key) {
            ring.erase(it);
            return;
        }
}

// The section's entry at the newest place (made, overwriting the oldest of
// a full ring, when absent).
MemoryEntry& TakeMemory(uint16_t key) {
    auto& ring = Memory();
    MemoryEntry entry{};
    // The old entry is copied out before DropMemory erases it. Its bits carry over; a new section
    // starts with none set.
    if (MemoryEntry* found = FindMemory(key)) entry = *found;
    DropMemory(key);
    // The section's own entry is already gone here, so renewing one in a full ring pushes nobody
    // out: 96 falls to 95 and returns to 96. Only a section new to a full ring costs the oldest
    // its place.
    if (ring.size() >= size_t(kMemoryRingSize)) ring.erase(ring.begin());
    entry.sectionKey = key;
    ring.push_back(entry);
    return ring.back();
}

// An index of 2048 or more reads as not remembered. A negative one must be kept out by the caller.
bool BitSet(const MemoryEntry& e, int i) {
    return i < kMaxRememberedProps && ((e.bits[i / 32] >> (i % 32)) & 1u) != 0;
}

bool AnyBit(const MemoryEntry& e) {
    for (uint32_t w : e.bits)
        if (w != 0) return true;
    return false;
}

// One shared bit is enough: mask 0x6 is excluded by 0x4. A record with mask 0 is never excluded.
bool Excluded(const InstanceRecord& r) {
    return (r.exclusionMask & gExclusion) != 0;
}

// A record without an instance entry counts as enabled here, whereas KnockedOver counts a static
// one as knocked over.
bool Disabled(const InstanceRecord& r) {
    const SceneryInstanceEntry* e = GetSceneryInstanceEntry(r.instanceEntry);
    return e != nullptr && (e->flags & kSceneryDisabled) != 0;
}

bool Finite(const InstanceRecord& r) {
    for (float v : r.orientation)
        if (!std::isfinite(v)) return false;
    for (float v : r.position)
        if (!std::isfinite(v)) return false;
    return true;
}

// The checked header and records of a chunk; null when it is damaged.
InstanceChunk* ChunkOf(ChunkHeader* chunk) {
    uint8_t* data;
    uint32_t size;
    if (!AlignedPayload(chunk, &data, &size) || size < sizeof(InstanceChunk)) return nullptr;
    auto* h = reinterpret_cast<InstanceChunk*>(data);
    // The size test above comes first because this subtraction is unsigned and would wrap on a
    // payload shorter than the header. With 64-byte records, a size of 144 leaves 128 bytes: a
    // count of 2 passes, 3 is refused.
    if (uint64_t(h->count) * sizeof(InstanceRecord) > size - sizeof(InstanceChunk)) return nullptr;
    return h;
}

// Compares header addresses, not section keys.
bool IsLinked(const InstanceChunk* h) {
    return Chunks().Find<InstanceChunk>([h](InstanceChunk* c) { return c == h; }) != nullptr;
}

template <class F> void ForEachRecord(F&& f) {
    // The next link is read after the callback has seen the whole chunk, so a callback must not
    // unlink the chunk it is visiting.
    for (InstanceChunk* c = FirstChunk(); c != nullptr; c = NextChunk(c)) {
        InstanceRecord* r = Records(c);
        for (int i = 0; i < c->count; ++i)
            f(r[i]);
    }
}

// A record is knocked over when its static copy no longer shows.
bool KnockedOver(const InstanceRecord& r) {
    if ((r.flags & kAnimated) != 0) {
        // An animated record is judged by its node alone; with no handle or no node there is
        // nothing showing, which counts as knocked over.
        return r.handle == nullptr || r.handle->GetAnimator() == nullptr || !r.handle->GetAnimator()->IsNodeShown();
    }
    const SceneryInstanceEntry* e = GetSceneryInstanceEntry(r.instanceEntry);
    return e == nullptr || (e->flags & (kSceneryStaticHidden | kSceneryDisabled)) != 0;
}

bool NeverRemembered(const InstanceRecord& r) {
    if (r.prop != nullptr) return r.prop->ReadFlag(SmackableKeys::kNeverRemembered);
    // Without a model the flag is read straight from the record's collection. A missing attribute
    // means the prop may be remembered.
    const Attrib::Instance collection(kSmackableClass, r.smackableKey);
    const auto* p = static_cast<const uint8_t*>(collection.GetAttributePointer(SmackableKeys::kNeverRemembered, 0));
    return p != nullptr && *p != 0;
}

void ShowInstance(InstanceRecord& r, bool shown) {
    if ((r.flags & kAnimated) != 0) {
        // An animated record without a node is left as it is; its static entry is not touched
        // instead.
        if (r.handle != nullptr && r.handle->GetAnimator() != nullptr) r.handle->GetAnimator()->ShowNode(shown);
        return;
    }
    if (SceneryInstanceEntry* e = GetSceneryInstanceEntry(r.instanceEntry))
        e->SetFlags(uint16_t(~kSceneryStaticHidden), shown ? uint16_t(0) : uint16_t(kSceneryStaticHidden));
}

// Visits the records outside the exclusion set: existing props are reset,
// missing ones made.
void Refresh() {
    // EnsureProp makes nothing without a simulation. The pass does not consult the memory, so a
    // record hidden as remembered can get its model back here.
    if (!Sim::Exists()) return;
    ForEachRecord([](InstanceRecord& r) {
        if (Excluded(r)) return;
        if (r.prop != nullptr)
            r.prop->Reset();
        else
            EnsureProp(&r);
    });
}

// ---- the world's props service --------------------------------------------------------------

class PropsForWorld final : public WorldPropsServices {
public:
    // The Props:: prefix matters: inside the class the bare name would find the member itself and
    // recurse forever.
    void DisableAll() override { Props::DisableAll(); }
    void SetExclusion(uint32_t bits) override { Props::SetExclusion(bits); }
    void ClearExclusion(uint32_t bits) override { Props::ClearExclusion(bits); }
    void RefreshAll() override { Props::RefreshAll(); }
    void ResetProps() override { Props::ResetAllProps(); }
    void ForgetKnockedOver() override { Props::ForgetKnockedOver(); }
};

// The props' models come and go with the simulation: when it starts the
// records loaded meanwhile get their props; when it stops every prop goes.
void StartSceneryModels() {
    for (InstanceChunk* c = FirstChunk(); c != nullptr; c = NextChunk(c))
        ServiceSection(c);
}

Sim::Service sSceneryModelService("SceneryModel", &StartSceneryModels, &DeleteAll);
ChunkLoader sPropLoader(kPropChunk, &LoadInstanceChunk, &UnloadInstanceChunk);

} // namespace

// ---- chunks -----------------------------------------------------------------------------------

InstanceChunk* FirstChunk() {
    // The cast holds because links is the first member of InstanceChunk; moving it would break
    // both list walkers.
    return Chunks().IsEmpty() ? nullptr : reinterpret_cast<InstanceChunk*>(Chunks().First());
}

InstanceChunk* NextChunk(InstanceChunk* chunk) {
    return chunk->links.next == Chunks().End() ? nullptr : reinterpret_cast<InstanceChunk*>(chunk->links.next);
}

// The records start right behind the 16-byte header. Their count is only good for a chunk that
// passed ChunkOf.
InstanceRecord* Records(InstanceChunk* chunk) {
    return reinterpret_cast<InstanceRecord*>(chunk + 1);
}

int LoadInstanceChunk(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kPropChunk) return 0;
    InstanceChunk* h = ChunkOf(chunk);
    if (h == nullptr) {
        ConsolePrintf("Props refused: the records run past the chunk\n");
        return 0;
    }
    if (IsLinked(h)) {
        ConsolePrintf("Props of section %u refused: the chunk is loaded already\n", h->sectionKey);
        return 0;
    }
    const bool moving = ChunkRelocationOffset() != 0;
    InstanceRecord* records = Records(h);
    const int entries = GetSceneryInstanceEntryCount();
    // Every record is checked before anything is linked or written, so a refused chunk leaves no
    // trace. With 100 table entries, index 99 passes and 100 is refused; with an empty table the
    // range is not checked.
    for (int i = 0; i < h->count; ++i) {
        if (!Finite(records[i]) || (entries > 0 && records[i].instanceEntry >= entries)) {
            ConsolePrintf("Props of section %u refused: record %d is damaged\n", h->sectionKey, i);
            return 0;
        }
    }
    // A moved chunk needs linking too, since the unload at its old address took it off the list.
    Chunks().AddTail(&h->links);
    if (moving) {
        // Only the memory moved: the models and handles follow their records.
        for (int i = 0; i < h->count; ++i) {
            if (records[i].prop != nullptr) records[i].prop->SetRecord(&records[i]);
            if (records[i].handle != nullptr) GetAnimHandle(records[i].handle->GetKey(), &records[i], nullptr);
        }
        return 1;
    }
    // On a fresh load these fields hold whatever the chunk's data had. EnsureProp takes a non-null
    // prop for a live model, so they must be cleared before the section is serviced.
    for (int i = 0; i < h->count; ++i) {
        records[i].prop = nullptr;
        records[i].handle = nullptr;
    }
    h->prepared = 1;
    // Without a simulation the records wait, linked, until StartSceneryModels services them.
    if (Sim::Exists()) ServiceSection(h);
    return 1;
}

int UnloadInstanceChunk(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kPropChunk) return 0;
    InstanceChunk* h = ChunkOf(chunk);
    if (h == nullptr || !IsLinked(h)) return 1; // refused at load: nothing of it is used
    // When the memory is only being moved, the models and handles stay alive and their pointers
    // travel in the records for LoadInstanceChunk to rebind.
    if (ChunkRelocationOffset() == 0) ForgetSection(h);
    InPlaceList::Remove(&h->links);
    return 1;
}

// ---- the section passes -----------------------------------------------------------------------

void ServiceSection(InstanceChunk* chunk) {
    if (chunk == nullptr) return;
    const uint16_t key = chunk->sectionKey;
    MemoryEntry* memory = FindMemory(key);
    // An entry stamped at 100 s still counts at 280 s and is dropped just after. While the world
    // state is held, entries do not expire.
    if (memory != nullptr && !WorldGameplay().IsWorldStateHeld() && Now() - memory->time > kMemorySeconds) {
        std::memset(memory->bits, 0, sizeof memory->bits);
        DropMemory(key);
        memory = nullptr;
    }
    if (memory != nullptr && !AnyBit(*memory)) {
        DropMemory(key);
        memory = nullptr;
    }
    // Reached with no entry whether the section was never noted, its entry expired or it had no
    // bit set.
    if (memory == nullptr) WorldGameplay().MarkPendingOfKind14(key);
    InstanceRecord* records = Records(chunk);
    for (int i = 0; i < chunk->count; ++i) {
        InstanceRecord& r = records[i];
        // The handle is fetched before the tests below because hiding an animated instance goes
        // through it.
        if ((r.flags & kAnimated) != 0 && r.handle == nullptr) r.handle = GetAnimHandle(r.animationKey, &r, nullptr);
        if (memory != nullptr && BitSet(*memory, i)) {
            HideInstance(&r);
            continue;
        }
        if (Excluded(r)) {
            HideInstance(&r);
            continue;
        }
        // A disabled instance, a missing collection or a failed creation also hides the instance,
        // so no prop is drawn that cannot be hit.
        if (!EnsureProp(&r)) HideInstance(&r);
    }
}

void ForgetSection(InstanceChunk* chunk) {
    if (chunk == nullptr) return;
    InstanceRecord* records = Records(chunk);
    // Without a simulation the memory stays as it was, but the models and handles below are still
    // let go.
    if (Sim::Exists()) {
        MemoryEntry& memory = TakeMemory(chunk->sectionKey);
        memory.time = Now();
        for (int i = 0; i < chunk->count && i < kMaxRememberedProps; ++i) {
            const InstanceRecord& r = records[i];
            // Each bit is written both ways, because TakeMemory brings back the old ones: a prop
            // that stands again since the last unload loses its mark.
            const bool remember = KnockedOver(r) && !NeverRemembered(r) && !Disabled(r);
            if (remember)
                memory.bits[i / 32] |= 1u << (i % 32);
            else
                memory.bits[i / 32] &= ~(1u << (i % 32));
        }
    }
    // This must follow the memory pass, which reads the node through the handle and the attributes
    // through the prop.
    for (int i = 0; i < chunk->count; ++i) {
        DeleteProp(&records[i]);
        if (records[i].handle != nullptr) records[i].handle->ForgetInstance();
        records[i].handle = nullptr;
    }
}

bool EnsureProp(InstanceRecord* record) {
    if (record == nullptr) return false;
    if (record->prop != nullptr) return true;
    if (Disabled(*record) || !Sim::Exists()) return false;
    const Attrib::Instance attributes(kSmackableClass, record->smackableKey);
    if (attributes.GetCollection() == nullptr) return false;
    record->prop = CreateSceneryProp(record, attributes);
    return record->prop != nullptr;
}

void DeleteProp(InstanceRecord* record) {
    if (record == nullptr || record->prop == nullptr) return;
    Scenery* prop = record->prop;
    // Both links are cut before the delete, so during the destructor neither the record nor the
    // model leads to the other.
    record->prop = nullptr;
    prop->SetRecord(nullptr);
    delete prop;
}

void HideInstance(InstanceRecord* record) {
    if (record != nullptr) ShowInstance(*record, false);
}

// ---- exclusion and refresh ----------------------------------------------------------------------

void SetExclusion(uint32_t bits) {
    // Returns only when all the bits are already set; with 0x1 set, a call with 0x3 goes on and
    // adds 0x2.
    if ((gExclusion & bits) == bits) return;
    gExclusion |= bits;
    ForEachRecord([bits](InstanceRecord& r) {
        if ((r.exclusionMask & bits) == 0) return;
        DeleteProp(&r);
        HideInstance(&r);
    });
}

void ClearExclusion(uint32_t bits) {
    if ((gExclusion & bits) == 0) return;
    // A record with mask 0x3 stays excluded when 0x2 is cleared but 0x1 remains. The refresh also
    // resets existing props that the cleared bits never concerned.
    gExclusion &= ~bits;
    Refresh();
}

uint32_t GetExclusion() {
    return gExclusion;
}

void RefreshAll() {
    Refresh();
}

void ResetAllProps() {
    // Unlike Refresh, this ignores the exclusion bits and does not ask for a simulation.
    ForEachRecord([](InstanceRecord& r) {
        if (r.prop != nullptr) r.prop->Reset();
    });
}

void DisableAll() {
    ForEachRecord([](InstanceRecord& r) {
        // Sets no flag itself: it acts on instances already flagged as disabled.
        if (!Disabled(r)) return;
        DeleteProp(&r);
        HideInstance(&r);
    });
}

void DeleteAll() {
    // The chunks stay linked, so the next simulation start can give their records new models.
    ForEachRecord([](InstanceRecord& r) { DeleteProp(&r); });
}

// ---- memory ---------------------------------------------------------------------------------

void ForgetKnockedOver() {
    // Instances already hidden stay hidden; this only affects later section passes.
    Memory().clear();
}

bool IsRemembered(uint16_t sectionKey, int index) {
    // The age is not checked: an expired entry still answers until ServiceSection drops it.
    const MemoryEntry* e = FindMemory(sectionKey);
    return e != nullptr && index >= 0 && BitSet(*e, index);
}

int CountRemembered() {
    // Counts sections, at most 96, including those noted with no prop knocked over.
    return int(Memory().size());
}

void SetMemoryClock(float seconds) {
    gMemoryClock = seconds;
}

// ---- knock-over and animation ----------------------------------------------------------------------

void OnSpawnSmackable(uint32_t modelHandle, const float transform[16], const void* hitting) {
    (void)hitting;
    IModel* model = IModel::FindInstance(reinterpret_cast<HMODEL>(uintptr_t(modelHandle)));
    // A handle that finds no model, or one that is not a prop, ends here, as the cast of null
    // gives null.
    auto* prop = dynamic_cast<BaseModel*>(model);
    if (prop == nullptr) return;
    // Both tests keep a prop already in flight from getting a second smackable.
    if (!prop->IsLive() && prop->GetAttachedBody() == nullptr) {
        SmackableParams params;
        std::memcpy(&params.transform, transform, sizeof params.transform);
        params.model = prop;
        // The kind's low byte tells the smackable that the prop leaves its
        // standing place for the first time since its reset (a scenery
        // model that has opened no render connection yet).
        const auto* scenery = dynamic_cast<const Scenery*>(prop);
        // A prop part is no Scenery, so it gets 0.
        params.kind = scenery != nullptr && scenery->GetOpenings() == 0 ? 1u : 0u;
        // The smackable attaches itself to the model and has it open its
        // render connection.
        if (SimableFactory::CreateInstance(UCrc32("Smackable"), params) != nullptr) return;
    }
    if (prop->GetTrigger() != nullptr) prop->GetTrigger()->Enable();
}

void UpdateAnimations(float) {
    // Next is read after Step, so a step must not delete its own model.
    for (Animation* a = Animation::First(); a != nullptr; a = a->Next())
        a->Step();
}

void Install() {
    // Static because the world services are handed its address, which must outlive this call.
    static PropsForWorld props;
    InstallWorldServices(&props);
    ESpawnSmackable::SetAction(
        [](ESpawnSmackable& e) { OnSpawnSmackable(e.mModel, e.mTransform, e.mHitting); });
    Sim::SetHook(Sim::HOOK_PROP_ANIMATION, &UpdateAnimations);
    AnimatorLinkService::Install(&TheAnimatorLink());
}

} // namespace Props
