#pragma once
// The props placed along the track: cones, signs, barrels, fences. Each is a
// scenery instance of a streamed section. While nobody touches it, the
// instance is drawn as part of the section's static scenery and costs the
// simulation an armed trigger box; when a car drives into the box the
// trigger asks for a "Smackable" physics object at the prop's place, the prop's
// model opens its own render connection, the static copy is hidden and the
// prop flies under the smackable's physics. Once out of every view for its
// attribute time it lets go and is gone until the world is reset; an unloaded
// section remembers for 180 s which of its props were knocked over.
//
// The props of a section arrive in chunk 0x34027; the models are made while a
// simulation exists. Game thread only.
#include "core/Chunk.h"
#include "core/Matrix.h"
#include "world/streaming/InPlaceList.h"

#include <cstdint>

namespace Props {

class Scenery;
class AnimHandle;

constexpr uint32_t kPropChunk = 0x34027;
constexpr uint32_t kSmackableClass = 0xCE70D7DB;
constexpr int kMaxSceneryModels = 2048;
constexpr int kMaxRememberedProps = 2048; // records per section that the memory keeps
constexpr int kMemoryRingSize = 96;
constexpr float kMemorySeconds = 180.0f;

// The chunk's header, at the first 16-byte boundary of its payload.
struct InstanceChunk {
    InPlaceLink links; // run time: the list of loaded chunks
    uint16_t sectionKey;
    uint16_t count;
    uint32_t prepared; // 1 once the loader has prepared the records
};
static_assert(sizeof(InstanceChunk) == 16);

// One placed prop (64 bytes, after the header).
struct InstanceRecord {
    float orientation[4]; // quaternion, simulation axes
    float position[3];    // simulation axes
    uint32_t unused28;
    uint32_t boundsKey;     // the model key of its collision bounds
    uint32_t smackableKey;  // its collection of the class "smackable"
    uint16_t instanceEntry; // its entry in the scenery instance table
    uint8_t flags;          // bit 0: animated
    uint8_t unused43;
    uint32_t animationKey;
    uint32_t exclusionMask;
    Scenery* prop;      // run time: its model, none until made
    AnimHandle* handle; // run time: its animation handle, none unless animated
    int16_t renderValues[2];

    InstanceRecord* Next() { return this + 1; }
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(InstanceRecord) == 64, "a prop record is 64 bytes with 32-bit pointer slots");
#endif
constexpr uint8_t kAnimated = 0x01;

// The chunk handlers: 1 taken, 0 not ours or refused (a damaged chunk is
// refused with a diagnostic and nothing of it is used).
int LoadInstanceChunk(ChunkHeader* chunk);
int UnloadInstanceChunk(ChunkHeader* chunk);

// The loaded chunks in load order.
InstanceChunk* FirstChunk();
InstanceChunk* NextChunk(InstanceChunk* chunk);
InstanceRecord* Records(InstanceChunk* chunk);

// The section pass over a chunk's records (run by the loader while a
// simulation exists, and when the simulation starts).
void ServiceSection(InstanceChunk* chunk);
// The unload pass: remembers the section's knocked-over props and deletes
// the chunk's props.
void ForgetSection(InstanceChunk* chunk);

// Whether the record has a prop; makes it unless the instance is disabled or
// its collection is missing.
bool EnsureProp(InstanceRecord* record);
// Deletes a record's prop (nothing without one).
void DeleteProp(InstanceRecord* record);
// Hides a record's instance: an animated one's node, a static one's copy.
void HideInstance(InstanceRecord* record);

// The exclusion bits: records whose mask meets the set get no prop.
void SetExclusion(uint32_t bits);
void ClearExclusion(uint32_t bits);
uint32_t GetExclusion();
// Resets every existing prop and makes the missing ones.
void RefreshAll();
// Resets every existing prop; makes none.
void ResetAllProps();
// Deletes the props of disabled instances and hides them.
void DisableAll();
// Deletes every prop of every loaded chunk (the simulation's end).
void DeleteAll();
// The scenery models alive.
int CountSceneryModels();

// The memory of knocked-over props, by section: 96 sections of 2048 bits,
// the newest first.
void ForgetKnockedOver();
bool IsRemembered(uint16_t sectionKey, int index);
int CountRemembered();
// The simulation time that stamps the memory (for tests); -1 to use the
// simulation's.
void SetMemoryClock(float seconds);

// The knock-over action of "ESpawnSmackable": for an idle model a
// "Smackable" is made at the transform; otherwise, and when that fails, the
// trigger is armed again.
void OnSpawnSmackable(uint32_t modelHandle, const float transform[16], const void* hitting);

// Steps the animated props (the animation update).
void UpdateAnimations(float dt);

// Installs the props into the world: their service, the knock-over action
// and the animation update.
void Install();

} // namespace Props
