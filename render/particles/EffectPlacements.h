#pragma once
// Effects placed in the level data (chunk 0x3bc00): each placement names an
// emitter-group key and a world matrix, and may carry trigger volumes that
// start the effect when a car drives through them. The records are used in
// place after their checks; their run-time words (the current group, the
// trigger links) live in the loaded chunk. Game thread only.
#include "core/Chunk.h"

#include <cstdint>

namespace render {

struct EmitterGroup;
struct EmitterGroupSpec;

struct EffectPlacement;

struct EffectTrigger {
    EffectTrigger* next;
    EffectTrigger* prev;
    EffectPlacement* placement;
    float radius;
    float centre[3];
    uint32_t unused28;
    float rearmDelay;
    uint16_t chance; // 0 never, 0xFFFF always
    uint8_t state;   // 1 armed, 2 fired, 3 cooling down
    uint8_t flags;   // 0x1 a car is inside, 0x2 fired on this entry
    float coolingSince;
    uint32_t unused44;
};
static_assert(sizeof(EffectTrigger) == 48);

struct EffectPlacement {
    uint32_t key;
    uint32_t unused4;
    uint16_t kind; // 0 inert, 2600 placed at load, else by camera distance
    uint16_t triggerCount;
    EmitterGroup* group;
    float world[16];
    EffectTrigger* Triggers() { return reinterpret_cast<EffectTrigger*>(this + 1); }
};
static_assert(sizeof(EffectPlacement) == 80);

constexpr uint32_t kPlacementChunkId = 0x3bc00;
constexpr uint32_t kGroupRecordChunkId = 0x3bb00;
constexpr uint16_t kPlacedAtLoad = 2600;

namespace EmitterSystem {

// Finds the emitter-group description of a key (null when it does not
// exist); without one the group collections of the attribute database are
// read.
using GroupResolver = const EmitterGroupSpec* (*)(uint32_t key);
void SetGroupResolver(GroupResolver resolver);
// The probe points of the cars for the triggers (render axes), filled by the
// vehicle side; returns how many were written (at most max).
using ProbeSource = int (*)(float (*probes)[3], int max);
void SetProbeSource(ProbeSource source);
// The real-time clock in 1/4000-s ticks (the tick counter by default).
using TickClock = uint32_t (*)();
void SetTickClock(TickClock clock);
// The trigger generator's state (tests pin it).
void SetTriggerRandomState(uint32_t state);

int LoadEffectPlacementChunk(ChunkHeader* chunk);
int UnloadEffectPlacementChunk(ChunkHeader* chunk);

// The matrix of the first placement of the key, or null.
const float* FindPlacementMatrix(uint32_t key);
void RespawnPlacedEffects();
void UpdatePlacedEffects();
void UpdateTriggeredEffects();
// Tests the probe against every armed trigger and starts the fired effects.
void TestTriggers(const float probe[3]);
void AdvanceTriggers();
int TriggerCount();
int PlacementCount();

} // namespace EmitterSystem
} // namespace render
