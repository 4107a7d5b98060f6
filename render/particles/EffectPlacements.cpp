/*
 * Runs the effects placed in level data. Loading a chunk enters its records in a key-sorted list
 * and its trigger volumes in a circular list; unloading takes both out again. Between the two, the
 * updates start untriggered records by visibility and triggered ones when a probe point enters a
 * volume. Both lists point straight into the chunk's memory, so a chunk has to be unloaded here
 * before that memory goes. A record refers to one group at a time, and a null group pointer is
 * what allows the next start.
 */
#include "render/particles/EffectPlacements.h"

#include "core/Random.h"
#include "core/Timer.h"
#include "render/particles/EmitterCollections.h"
#include "render/particles/EmitterSystem.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace render {
namespace {

// The key repeats the record's own, so a search compares keys without following the pointer into
// the chunk.
struct Placed {
    uint32_t key;
    EffectPlacement* placement;
};

struct State {
    std::vector<Placed> placements;    // sorted by key, equal keys in insertion order
    EffectTrigger* triggers = nullptr; // circular list
    int triggerCount = 0;
    uint32_t triggerRandom = 0x2545F491;
    EmitterSystem::GroupResolver resolver = nullptr;
    EmitterSystem::ProbeSource probes = nullptr;
    EmitterSystem::TickClock clock = nullptr;
};

State& P() {
    static State state;
    return state;
}

float NowSeconds() {
    const uint32_t ticks = P().clock ? P().clock() : RealTimeTicks;
    // 4000 ticks come out as 1.0 second, the unit rearmDelay is compared in.
    return ticks * 0.00025f;
}

// The installed resolver, else the group collections of the database.
const EmitterGroupSpec* Resolve(uint32_t key) {
    return P().resolver ? P().resolver(key) : EmitterSystem::FindGroupSpec(key);
}

// Registered with every group started here. Clearing the pointer lets the record start again and
// tells AdvanceTriggers that a fired effect is over.
void ClearPlacementGroup(void* owner, EmitterGroup*) {
    static_cast<EffectPlacement*>(owner)->group = nullptr;
}

EmitterGroup* Start(EffectPlacement& p, uint32_t flags, bool initial) {
    EmitterGroup* g = EmitterSystem::CreateEmitterGroup(Resolve(p.key), flags);
    if (!g) return nullptr;
    g->SetOwnerCallback(&p, &ClearPlacementGroup);
    p.group = g;
    if (initial)
        g->SetLocalWorldInitial(p.world);
    else
        g->SetLocalWorld(p.world);
    g->flags |= kGroupUpdated;
    return g;
}

// A new trigger goes in just before the head, which in a ring is the end, so walks visit triggers
// in load order. With A and B linked, C lands between B and A.
void LinkTrigger(EffectTrigger* t) {
    State& s = P();
    if (!s.triggers) {
        t->next = t->prev = t;
        s.triggers = t;
    } else {
        t->prev = s.triggers->prev;
        t->next = s.triggers;
        s.triggers->prev->next = t;
        s.triggers->prev = t;
    }
    ++s.triggerCount;
}

// The head moves on if it is the one removed. The links are nulled last because the unload reads a
// null next as not linked.
void UnlinkTrigger(EffectTrigger* t) {
    State& s = P();
    if (t->next == t) {
        s.triggers = nullptr;
    } else {
        t->prev->next = t->next;
        t->next->prev = t->prev;
        if (s.triggers == t) s.triggers = t->next;
    }
    t->next = t->prev = nullptr;
    --s.triggerCount;
}

// Walks the placement records of a payload; false when one runs past it.
bool CheckPlacements(uint8_t* data, uint32_t size, int32_t& count) {
    if (size < 16) return false;
    std::memcpy(&count, data + 8, 4);
    if (count < 0) return false;
    uint32_t at = 16;
    for (int32_t i = 0; i < count; ++i) {
        // This has to pass before triggerCount may be read. The subtraction cannot wrap, since at
        // starts at 16 within a size of at least 16 and advances only by amounts already checked.
        if (size - at < sizeof(EffectPlacement)) return false;
        const auto* p = reinterpret_cast<const EffectPlacement*>(data + at);
        // A record takes 80 bytes plus 48 for each trigger, so one with two triggers takes 176.
        // The 16-bit count keeps the sum far below the 32-bit limit.
        const uint32_t bytes = sizeof(EffectPlacement) + sizeof(EffectTrigger) * uint32_t(p->triggerCount);
        if (size - at < bytes) return false;
        at += bytes;
    }
    return true;
}

} // namespace

namespace EmitterSystem {

void SetGroupResolver(GroupResolver resolver) {
    P().resolver = resolver;
}
void SetProbeSource(ProbeSource source) {
    P().probes = source;
}
void SetTickClock(TickClock clock) {
    P().clock = clock;
}
void SetTriggerRandomState(uint32_t state) {
    P().triggerRandom = state;
}
int TriggerCount() {
    return P().triggerCount;
}
int PlacementCount() {
    return static_cast<int>(P().placements.size());
}

// The lower bound lands on the first of several equal keys, hence the earliest loaded. The pointer
// returned leads into the chunk and lasts only until that chunk is unloaded.
const float* FindPlacementMatrix(uint32_t key) {
    const auto& v = P().placements;
    auto it =
        std::lower_bound(v.begin(), v.end(), key, [](const Placed& a, uint32_t k) { return a.key < k; });
    return (it != v.end() && it->key == key) ? it->placement->world : nullptr;
}

// Returns 1 for a chunk it accepts and 0 for one it refuses. Group record chunks are accepted
// unread. The whole payload is checked before anything is linked, so a malformed chunk leaves both
// lists unchanged.
int LoadEffectPlacementChunk(ChunkHeader* chunk) {
    if (chunk->id == kGroupRecordChunkId) return 1;
    if (chunk->id != kPlacementChunkId) return 0;
    uint8_t* data;
    uint32_t size;
    int32_t count = 0;
    if (!AlignedPayload(chunk, &data, &size) || !CheckPlacements(data, size, count)) return 0;
    const uint32_t prepared = 1;
    std::memcpy(data, &prepared, 4);
    State& s = P();
    uint32_t at = 16;
    for (int32_t i = 0; i < count; ++i) {
        auto* p = reinterpret_cast<EffectPlacement*>(data + at);
        at += sizeof(EffectPlacement) + sizeof(EffectTrigger) * p->triggerCount;
        // Whatever the data held here is not a live group, and the updates take any non-null value
        // for a running one.
        p->group = nullptr;
        // The upper bound puts a new record behind its equals: 5 added to 3, 5, 5, 8 goes just
        // before the 8.
        auto pos = std::upper_bound(s.placements.begin(), s.placements.end(), p->key,
                                    [](uint32_t k, const Placed& a) { return k < a.key; });
        s.placements.insert(pos, Placed{p->key, p});
        // An inert record can still be found by key, but its triggers are neither prepared nor
        // linked.
        if (p->kind == 0) continue;
        if (p->triggerCount == 0) {
            if (p->kind == kPlacedAtLoad) Start(*p, 0x8020000, true);
            continue;
        }
        for (uint16_t t = 0; t < p->triggerCount; ++t) {
            EffectTrigger* trigger = &p->Triggers()[t];
            trigger->state = 1;
            trigger->flags = 0;
            trigger->placement = p;
            LinkTrigger(trigger);
        }
    }
    return 1;
}

int UnloadEffectPlacementChunk(ChunkHeader* chunk) {
    if (chunk->id == kGroupRecordChunkId) return 1;
    if (chunk->id != kPlacementChunkId) return 0;
    uint8_t* data;
    uint32_t size;
    int32_t count = 0;
    if (!AlignedPayload(chunk, &data, &size) || !CheckPlacements(data, size, count)) return 0;
    State& s = P();
    uint32_t at = 16;
    for (int32_t i = 0; i < count; ++i) {
        auto* p = reinterpret_cast<EffectPlacement*>(data + at);
        at += sizeof(EffectPlacement) + sizeof(EffectTrigger) * p->triggerCount;
        // The group goes first, because its callback would otherwise still point at a record that
        // is about to disappear with the chunk.
        if (p->group) DestroyGroup(p->group);
        p->group = nullptr;
        for (uint16_t t = 0; t < p->triggerCount; ++t) {
            EffectTrigger* trigger = &p->Triggers()[t];
            // Triggers of an inert record were never linked and still hold the words from the
            // data, so the link and the placement are both tested.
            if (trigger->next && trigger->placement == p) UnlinkTrigger(trigger);
        }
        // Several records may share a key, so the pointer decides which entry is erased.
        auto it = std::find_if(s.placements.begin(), s.placements.end(),
                               [&](const Placed& e) { return e.key == p->key && e.placement == p; });
        if (it != s.placements.end()) s.placements.erase(it);
    }
    return 1;
}

// Arms every trigger again and starts each record that is not inert and has no group, including
// those with triggers. Trigger flags are kept, so a volume still marked as entered cannot fire
// until a test finds the probe outside it.
void RespawnPlacedEffects() {
    State& s = P();
    if (EffectTrigger* t = s.triggers) do {
            t->state = 1;
            t->coolingSince = 0;
            t = t->next;
        } while (t != s.triggers);
    for (const Placed& e : s.placements)
        if (!e.placement->group && e.placement->kind != 0) Start(*e.placement, kGroupEvictable, false);
}

void UpdatePlacedEffects() {
    for (const Placed& e : P().placements) {
        EffectPlacement& p = *e.placement;
        if (p.kind == 0 || p.kind == kPlacedAtLoad || p.triggerCount != 0) continue;
        const EmitterGroupSpec* spec = Resolve(p.key);
        if (!spec) continue;
        // The sphere tested sits at the matrix's translation and is 20 larger than the group's
        // radius: a radius of 5 is tested as 25.
        const bool visible = IsVisible(p.world + 12, spec->radius + 20, true, 0.55f);
        if (!visible && p.group)
            DestroyGroup(p.group);
        else if (visible && !p.group)
            Start(p, kGroupEvictable, true);
    }
}

void TestTriggers(const float probe[3]) {
    State& s = P();
    // Fired placements are collected first and started after the walk, so no group is created
    // while the ring is being traversed.
    std::vector<EffectPlacement*> fired;
    if (EffectTrigger* t = s.triggers) do {
            if (t->state == 1) {
                float d2 = 0;
                for (int i = 0; i < 3; ++i)
                    d2 += (probe[i] - t->centre[i]) * (probe[i] - t->centre[i]);
                // Squares are compared to avoid a root. The edge counts as outside: an offset of
                // (6, 8, 0) gives 100, which is not below a radius of 10 squared.
                if (d2 < t->radius * t->radius) {
                    if (!(t->flags & 0x1)) {
                        // The two extreme chances are settled without a draw and leave the
                        // generator state alone. Otherwise a chance of 16384 fires when the draw
                        // is below 16384.
                        bool fire = t->chance == 0xFFFF;
                        if (t->chance != 0 && t->chance != 0xFFFF)
                            fire = RandomIntWithState(65535, s.triggerRandom) < t->chance;
                        if (fire) {
                            t->flags |= 0x2;
                            t->state = 2;
                            fired.push_back(t->placement);
                        } else {
                            t->flags &= ~0x2;
                        }
                        // Set whether or not the roll succeeded, so an entry gets one roll instead
                        // of one per update.
                        t->flags |= 0x1;
                    }
                } else {
                    t->flags &= ~0x3;
                }
            }
            t = t->next;
        } while (t != s.triggers);
    for (EffectPlacement* p : fired) {
        // Two triggers of one placement can fire in the same pass, or its effect may still be
        // running. The extra one starts nothing, but stays in state 2 until the existing group is
        // gone.
        if (p->group) continue;
        EmitterGroup* g = EmitterSystem::CreateEmitterGroup(Resolve(p->key), 0xc000000);
        if (!g) continue;
        g->SetOwnerCallback(p, &ClearPlacementGroup);
        p->group = g;
        g->SetLocalWorldInitial(p->world);
        g->flags |= kGroupUpdated;
        if (Emitter* e = g->emitters) do {
                if (e->data->B(240)) e->flags |= kEmitterStopping;
                e = e->next;
            } while (e != g->emitters);
    }
}

// Moves a trigger at most one step per call: fired to cooling once its group is gone, cooling to
// armed once the delay has passed. If the end is seen at 12.0 s with a rearmDelay of 5, the first
// call after 17.0 s arms it. A fired trigger whose group could not be made starts cooling straight
// away.
void AdvanceTriggers() {
    State& s = P();
    const float now = NowSeconds();
    if (EffectTrigger* t = s.triggers) do {
            if (t->state == 2 && !t->placement->group) {
                t->state = 3;
                t->coolingSince = now;
            } else if (t->state == 3 && now - t->coolingSince > t->rearmDelay) {
                t->state = 1;
            }
            t = t->next;
        } while (t != s.triggers);
}

void UpdateTriggeredEffects() {
    if (P().probes) {
        float probes[16][3];
        // The cap keeps the loop inside the array even if the source reports more points than it
        // was offered.
        const int n = std::min(P().probes(probes, 16), 16);
        for (int i = 0; i < n; ++i)
            TestTriggers(probes[i]);
    }
    AdvanceTriggers();
}

} // namespace EmitterSystem

// Both chunk ids share the pair; a registration survives static linking
// because the library links whole.
static ChunkLoader gPlacementLoader(kPlacementChunkId, &EmitterSystem::LoadEffectPlacementChunk,
                                    &EmitterSystem::UnloadEffectPlacementChunk);
static ChunkLoader gGroupRecordLoader(kGroupRecordChunkId, &EmitterSystem::LoadEffectPlacementChunk,
                                      &EmitterSystem::UnloadEffectPlacementChunk);

} // namespace render
